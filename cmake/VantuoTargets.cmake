# Helpers for the per-folder libraries and test programs.
#
# Every stand-in layer (platform/<layer>) and every application folder
# (src/<folder>) is its own static library with declared dependencies, so a
# folder builds and tests without the rest of the tree. `vantuo_platform` and
# `vantuo_core` gather them.

# The folder libraries that exist in this tree: vantuo_<layer> for
# platform/<layer>, vantuo_<a>_<b> for src/<a>/<b>. A dependency on one that
# is not in the tree yet is left out, so a folder can name the layers it will
# use before they land (and folders may depend on each other in a cycle).
set(VANTUO_KNOWN_LIBRARIES "")
file(GLOB platform_lists ${PROJECT_SOURCE_DIR}/platform/*/CMakeLists.txt)
foreach(list ${platform_lists})
  get_filename_component(dir ${list} DIRECTORY)
  get_filename_component(layer ${dir} NAME)
  list(APPEND VANTUO_KNOWN_LIBRARIES vantuo_${layer})
endforeach()
file(GLOB_RECURSE src_lists ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt)
foreach(list ${src_lists})
  get_filename_component(dir ${list} DIRECTORY)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${dir})
  string(REPLACE "/" "_" name ${rel})
  list(APPEND VANTUO_KNOWN_LIBRARIES vantuo_${name})
endforeach()

function(vantuo_known_only out)
  set(result "")
  foreach(dep ${ARGN})
    if(dep MATCHES "^vantuo_(foundation|rx|mapping|data|net|audio|ui|media|notify|location|web|mail|share|device|sdk|model|service|playback|app|timer|tracking)"
       AND NOT dep IN_LIST VANTUO_KNOWN_LIBRARIES)
      continue()
    endif()
    list(APPEND result ${dep})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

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
  vantuo_known_only(deps ${ARG_DEPS})
  if(NOT sources)
    # A folder whose first sources have not landed yet.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${placeholder} "// ${target} has no sources yet\n")
    set(sources ${placeholder})
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${deps})
  set_property(GLOBAL APPEND PROPERTY VANTUO_LIBRARIES ${target})
endfunction()

# vantuo_test(<name> KIND unit|integration SOURCES ... LIBS ...)
function(vantuo_test name)
  cmake_parse_arguments(ARG "" "KIND" "SOURCES;LIBS" ${ARGN})
  # A program whose source has not been written yet is skipped, so a folder
  # can list its tests ahead of them.
  set(sources "")
  foreach(src ${ARG_SOURCES})
    if(IS_ABSOLUTE ${src})
      set(path ${src})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(EXISTS ${path})
      list(APPEND sources ${path})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  vantuo_known_only(libs ${ARG_LIBS})
  target_link_libraries(test_${name} PRIVATE ${libs} vantuo_test_support)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_KIND} TIMEOUT 900)
endfunction()

# vantuo_test_folder(<prefix> LIBS ...): every *_test.cpp (unit) and
# *_itest.cpp (integration) in the calling folder becomes its own program,
# linked only with the given libraries, so the folder's tests build while
# the rest of the tree is in progress.
function(vantuo_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_itest.cpp)
  foreach(file ${files})
    get_filename_component(fname ${file} NAME)
    string(REGEX REPLACE "\\.cpp$" "" name "${fname}")
    string(REPLACE "+" "_" name "${name}")
    if(fname MATCHES "_itest\\.cpp$")
      set(kind integration)
    else()
      set(kind unit)
    endif()
    vantuo_test(${prefix}_${name} KIND ${kind} SOURCES ${file} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
