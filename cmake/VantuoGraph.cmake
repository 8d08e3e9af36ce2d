# The one-way graph of the application's folders, checked at configure time.
#
# Levels of src/, lowest first; a folder may include and link folders of its
# own level or below, never above:
#   0 platform/*          the stand-in layers (never include src/)
#   1 system              the helpers on system classes (dates, bundles,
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
#
# Two folders of the same level may use each other only along an edge listed
# in VANTUO_SAME_LEVEL_EDGES, so that each new one is a decision.
#
# platform/ has levels of its own (vantuo_platform_level), checked the same
# way for its includes and its libraries' declared links.

# "from>to": the same-level folders (relative to src/ or platform/) that one
# may include. Add a line with the reason.
set(VANTUO_SAME_LEVEL_EDGES
  # The home embeds the sticky player.
  "ui/browse>ui/player"
  # The home shows the ad views in its sponsored rows.
  "ui/browse>ui/ads"
  # Episode, song and alarm-station lists build on the list screens.
  "ui/podcasts>ui/browse"
  "ui/songs>ui/browse"
  "ui/timer>ui/browse"
  # The timer screens edit the timers.
  "ui/timer>timer"
  # The station page: its header's play and favourite buttons and its mini
  # player, its sections (station lists, episodes, playlist), and sharing.
  "ui/station>ui/player"
  "ui/station>ui/browse"
  "ui/station>ui/podcasts"
  "ui/station>ui/songs"
  # The search results reuse the station rows' play states and station taps.
  "ui/search>ui/browse"
  # My stuff and the for-you page: station lists and liked songs as their
  # sections, and the full-screen player's pan switched off while rows are
  # reordered.
  "ui/mystuff>ui/browse"
  "ui/mystuff>ui/songs"
  "ui/mystuff>ui/player"
  # The settings header shows the timer buttons and the timers' state.
  "ui/settings>ui/timer"
  "ui/settings>timer"
  # The landing screen offers the sign-in picker and opens the login form.
  "ui/shell>ui/account"
  # The activity sheet opens the mail composer.
  "share/views>mail/views"
)

# Levels of platform/, lowest first:
#   0 foundation
#   1 the layers on foundation alone: rx, mapping, data, net, media,
#     location, mail, notify
#   2 the layers on those: audio, sdk, web
#   3 audio/ffmpeg, device
#   4 share (the activity model, no toolkit)
#   5 ui/layout (the solver: no view types)
#   6 ui/core
#   7 ui/controls, ui/animation
#   8 ui/lists, ui/controllers
#   9 ui/host
#  10 ui (application state and alerts), ui/testing
#  11 the stand-ins' screens: <layer>/views
function(vantuo_platform_level folder out)
  if(folder STREQUAL "foundation")
    set(level 0)
  elseif(folder MATCHES "^(rx|mapping|data|net|media|location|mail|notify)$")
    set(level 1)
  elseif(folder MATCHES "^(audio|sdk|web)$")
    set(level 2)
  elseif(folder MATCHES "^(audio/ffmpeg|device)$")
    set(level 3)
  elseif(folder STREQUAL "share")
    set(level 4)
  elseif(folder STREQUAL "ui/layout")
    set(level 5)
  elseif(folder STREQUAL "ui/core")
    set(level 6)
  elseif(folder MATCHES "^ui/(controls|animation)$")
    set(level 7)
  elseif(folder MATCHES "^ui/(lists|controllers)$")
    set(level 8)
  elseif(folder STREQUAL "ui/host")
    set(level 9)
  elseif(folder MATCHES "^ui(/testing)?$")
    set(level 10)
  elseif(folder MATCHES "^[a-z]+/views$")
    set(level 11)
  else()
    message(FATAL_ERROR "platform/${folder} has no place in the graph of layers: give it a level in cmake/VantuoGraph.cmake")
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

function(vantuo_src_level folder out)
  if(folder STREQUAL "system")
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

# The folders with a CMakeLists.txt of their own below base, relative to it.
function(_vantuo_library_folders base out)
  file(GLOB_RECURSE lists ${base}/*/CMakeLists.txt)
  set(folders "")
  foreach(list ${lists})
    get_filename_component(dir ${list} DIRECTORY)
    file(RELATIVE_PATH folder ${base} ${dir})
    list(APPEND folders ${folder})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Appends to errors_var each include of a folder under base (src or
# platform, named by kind) that reaches a higher folder, or a folder of the
# same level along an edge not listed in VANTUO_SAME_LEVEL_EDGES.
function(_vantuo_check_includes root kind errors_var)
  set(base ${root}/${kind})
  _vantuo_library_folders(${base} folders)
  set(errors ${${errors_var}})
  foreach(folder ${folders})
    cmake_language(CALL vantuo_${kind}_level ${folder} level)
    _vantuo_folder_files(${base}/${folder} files)
    foreach(file ${files})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${includes})
        if(NOT line MATCHES "\"([^\"]+)\"")
          continue()
        endif()
        set(path ${CMAKE_MATCH_1})
        if(NOT EXISTS ${base}/${path} OR IS_DIRECTORY ${base}/${path})
          continue()  # another tree's header or one beside the file
        endif()
        _vantuo_owning_folder(${path} "${folders}" other)
        if(NOT other OR other STREQUAL folder)
          continue()
        endif()
        cmake_language(CALL vantuo_${kind}_level ${other} other_level)
        file(RELATIVE_PATH rel ${root} ${file})
        if(other_level GREATER level)
          list(APPEND errors "${rel} includes ${path}: ${kind}/${folder} is below ${kind}/${other}")
        elseif(other_level EQUAL level AND NOT "${folder}>${other}" IN_LIST VANTUO_SAME_LEVEL_EDGES)
          list(APPEND errors "${rel} includes ${path}: ${kind}/${folder} and ${kind}/${other} share a level and \"${folder}>${other}\" is not in VANTUO_SAME_LEVEL_EDGES")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${errors_var} ${errors} PARENT_SCOPE)
endfunction()

# Fails the configure step when a folder includes or links one above it.
# ROOT: the tree to check (the project's by default; the graph's own test
# checks scratch trees).
function(vantuo_check_graph)
  cmake_parse_arguments(ARG "" "ROOT" "" ${ARGN})
  set(root ${PROJECT_SOURCE_DIR})
  if(ARG_ROOT)
    set(root ${ARG_ROOT})
  endif()
  set(src ${root}/src)
  set(platform ${root}/platform)

  set(errors "")
  _vantuo_check_includes(${root} src errors)
  _vantuo_check_includes(${root} platform errors)

  # Includes of platform/ layers: never src/.
  file(GLOB_RECURSE platform_files ${platform}/*.h ${platform}/*.cpp)
  foreach(file ${platform_files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(line MATCHES "\"([^\"]+)\"")
        set(path ${CMAKE_MATCH_1})
        if(EXISTS ${src}/${path} AND NOT EXISTS ${platform}/${path})
          file(RELATIVE_PATH rel ${root} ${file})
          list(APPEND errors "${rel} includes ${path}: platform/ never includes src/")
        endif()
      endif()
    endforeach()
  endforeach()

  # Declared link dependencies: a folder library links its own tree at its
  # level or below (platform/ never links src/).
  get_property(libraries GLOBAL PROPERTY VANTUO_LIBRARIES)
  foreach(target ${libraries})
    get_target_property(dir ${target} VANTUO_FOLDER)
    get_target_property(deps ${target} VANTUO_DECLARED_DEPS)
    if(NOT deps)
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT rel MATCHES "^(src|platform)/(.*)$")
      continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    cmake_language(CALL vantuo_${kind}_level ${CMAKE_MATCH_2} level)
    foreach(dep ${deps})
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(dep_dir ${dep} VANTUO_FOLDER)
      if(NOT dep_dir)
        continue()
      endif()
      file(RELATIVE_PATH dep_rel ${PROJECT_SOURCE_DIR} ${dep_dir})
      if(NOT dep_rel MATCHES "^(src|platform)/(.*)$")
        continue()
      endif()
      set(dep_kind ${CMAKE_MATCH_1})
      set(dep_folder ${CMAKE_MATCH_2})
      if(NOT dep_kind STREQUAL kind)
        if(kind STREQUAL "platform")
          list(APPEND errors "${target} (${rel}) links ${dep} (src/${dep_folder}): platform/ never links src/")
        endif()
        continue()
      endif()
      cmake_language(CALL vantuo_${kind}_level ${dep_folder} dep_level)
      if(dep_level GREATER level)
        list(APPEND errors "${target} (${rel}) links ${dep} (${kind}/${dep_folder}), a folder above it")
      endif()
    endforeach()
  endforeach()

  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "The folders' graph runs one way (cmake/VantuoGraph.cmake):\n  ${text}")
  endif()
endfunction()
