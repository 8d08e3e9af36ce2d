# The one-way graph of the application's folders, checked at configure time.
#
# Levels, lowest first; a folder may include and link folders of its own
# level or below, never above:
#   0 platform/*          the stand-in layers (never include src/)
#   1 ui/kit/system       the helpers on system classes (dates, bundles,
#                         locales, containers) that every folder uses
#   2 model
#   3 service
#   4 tracking            the tracking helper that playback reports to
#   5 playback/engine
#   6 playback
#   7 ui/kit
#   8 ui/<area>, timer    the screens (ui/timer: the timer screens), and the
#                         timer store with its scheduler (timer)
#   9 app
# A lower folder reaches a higher one only through an interface or a handler
# that the higher one installs at launch (see docs/building.md). A new folder
# of src/ must be given its level here.

function(vantuo_src_level folder out)
  if(folder STREQUAL "ui/kit/system")
    set(level 1)
  elseif(folder STREQUAL "model")
    set(level 2)
  elseif(folder STREQUAL "service")
    set(level 3)
  elseif(folder STREQUAL "tracking")
    set(level 4)
  elseif(folder STREQUAL "playback/engine")
    set(level 5)
  elseif(folder STREQUAL "playback")
    set(level 6)
  elseif(folder STREQUAL "ui/kit")
    set(level 7)
  elseif(folder MATCHES "^ui/[^/]+$" OR folder STREQUAL "timer")
    set(level 8)
  elseif(folder STREQUAL "app")
    set(level 9)
  else()
    message(FATAL_ERROR "src/${folder} has no place in the graph of folders: give it a level in cmake/VantuoGraph.cmake")
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The src/ folder with a library that holds the path (relative to src/), or
# empty when none does.
function(_vantuo_owning_folder path folders out)
  set(best "")
  foreach(folder ${folders})
    string(LENGTH "${folder}" n)
    string(LENGTH "${best}" m)
    if(path MATCHES "^${folder}/" AND n GREATER m)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The project-relative files of a library folder (its own, not those of
# subfolders with a CMakeLists.txt of their own).
function(_vantuo_folder_files dir out)
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.hpp ${dir}/*.cpp)
  file(GLOB_RECURSE sublists ${dir}/*/CMakeLists.txt)
  foreach(list ${sublists})
    get_filename_component(subdir ${list} DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${subdir}/.*")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Fails the configure step when a folder includes or links one above it.
function(vantuo_check_graph)
  set(src ${PROJECT_SOURCE_DIR}/src)
  set(platform ${PROJECT_SOURCE_DIR}/platform)
  file(GLOB_RECURSE src_lists ${src}/*/CMakeLists.txt)
  set(folders "")
  foreach(list ${src_lists})
    get_filename_component(dir ${list} DIRECTORY)
    file(RELATIVE_PATH folder ${src} ${dir})
    list(APPEND folders ${folder})
  endforeach()

  set(errors "")
  # Includes of src/ folders.
  foreach(folder ${folders})
    vantuo_src_level(${folder} level)
    _vantuo_folder_files(${src}/${folder} files)
    foreach(file ${files})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${includes})
        if(NOT line MATCHES "\"([^\"]+)\"")
          continue()
        endif()
        set(path ${CMAKE_MATCH_1})
        if(NOT EXISTS ${src}/${path} OR IS_DIRECTORY ${src}/${path})
          continue()  # a platform header or one beside the file
        endif()
        _vantuo_owning_folder(${path} "${folders}" other)
        if(NOT other OR other STREQUAL folder)
          continue()
        endif()
        vantuo_src_level(${other} other_level)
        if(other_level GREATER level)
          file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
          list(APPEND errors "${rel} includes ${path}: src/${folder} is below src/${other}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Includes of platform/ layers: never src/.
  file(GLOB_RECURSE platform_files ${platform}/*.h ${platform}/*.cpp)
  foreach(file ${platform_files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(line MATCHES "\"([^\"]+)\"")
        set(path ${CMAKE_MATCH_1})
        if(EXISTS ${src}/${path} AND NOT EXISTS ${platform}/${path})
          file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
          list(APPEND errors "${rel} includes ${path}: platform/ never includes src/")
        endif()
      endif()
    endforeach()
  endforeach()

  # Declared link dependencies.
  get_property(libraries GLOBAL PROPERTY VANTUO_LIBRARIES)
  foreach(target ${libraries})
    get_target_property(dir ${target} VANTUO_FOLDER)
    get_target_property(deps ${target} VANTUO_DECLARED_DEPS)
    if(NOT deps)
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    set(level 0)
    if(rel MATCHES "^src/(.*)$")
      vantuo_src_level(${CMAKE_MATCH_1} level)
    endif()
    foreach(dep ${deps})
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(dep_dir ${dep} VANTUO_FOLDER)
      if(NOT dep_dir)
        continue()
      endif()
      file(RELATIVE_PATH dep_rel ${PROJECT_SOURCE_DIR} ${dep_dir})
      if(NOT dep_rel MATCHES "^src/(.*)$")
        continue()
      endif()
      set(dep_folder ${CMAKE_MATCH_1})
      vantuo_src_level(${dep_folder} dep_level)
      if(dep_level GREATER level)
        list(APPEND errors "${target} (${rel}) links ${dep} (src/${dep_folder}), a folder above it")
      endif()
    endforeach()
  endforeach()

  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "The folders' graph runs one way (cmake/VantuoGraph.cmake):\n  ${text}")
  endif()
endfunction()
