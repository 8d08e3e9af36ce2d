# Helpers for the per-folder libraries and test programs.
#
# Every stand-in layer (platform/<layer>) and every application folder
# (src/<folder>) is its own static library with declared dependencies, so a
# folder builds and tests without the rest of the tree. `vantuo_platform` and
# `vantuo_core` gather them.

# vantuo_library(<target> [DEPS targets...])
# Sources: every .cpp below the calling folder (not in subfolders that have
# their own CMakeLists.txt).
function(vantuo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE sublists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${sublists})
    get_filename_component(subdir ${list} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subdir}/.*")
  endforeach()
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VANTUO_LIBRARIES ${target})
endfunction()

# vantuo_test(<name> KIND unit|integration SOURCES ... LIBS ...)
function(vantuo_test name)
  cmake_parse_arguments(ARG "" "KIND" "SOURCES;LIBS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} vantuo_test_support)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_KIND} TIMEOUT 900)
endfunction()
