# The configure check of the folders' graph, run on scratch trees:
#   cmake -DWORK=<scratch folder> -P tests/cmake/GraphCheck.cmake
# A clean tree passes; a back edge in src/ or in platform/, a platform layer
# that includes src/, and an unlisted edge between two screen areas each
# fail with a line that names the file.
cmake_minimum_required(VERSION 3.20)
set(check ${CMAKE_CURRENT_LIST_DIR}/../../cmake/VantuoGraphCheck.cmake)
if(NOT WORK)
  message(FATAL_ERROR "set WORK to a scratch folder")
endif()
# A folder of this run's own under WORK: copies of the suite that share a
# build folder run this check at the same time.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND mktemp -d ${WORK}/run-XXXXXX OUTPUT_VARIABLE WORK OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make a scratch folder under ${WORK}")
endif()

# A small tree: two platform layers, three src folders.
function(make_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(folder platform/foundation platform/ui/core src/model src/ui/browse src/ui/player src/ui/search)
    file(WRITE ${root}/${folder}/CMakeLists.txt "")
  endforeach()
  file(WRITE ${root}/platform/foundation/Value.h "#pragma once\n")
  file(WRITE ${root}/platform/ui/core/UIView.h "#pragma once\n#include \"foundation/Value.h\"\n")
  file(WRITE ${root}/src/model/Station.h "#pragma once\n#include \"foundation/Value.h\"\n")
  file(WRITE ${root}/src/ui/player/Player.h "#pragma once\n#include \"model/Station.h\"\n")
  file(WRITE ${root}/src/ui/search/Search.h "#pragma once\n")
  file(WRITE ${root}/src/ui/browse/Home.cpp "#include \"ui/player/Player.h\"\n#include \"ui/core/UIView.h\"\n")
endfunction()

function(expect name file line expected)
  set(root ${WORK}/${name})
  make_tree(${root})
  if(file)
    file(APPEND ${root}/${file} "${line}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "pass")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: the check failed a clean tree:\n${err}")
    endif()
  else()
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: the check passed a tree with ${expected}")
    endif()
    string(FIND "${err}" "${file} includes" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the failure does not name ${file}:\n${err}")
    endif()
  endif()
endfunction()

expect(clean "" "" pass)
expect(platform_back_edge platform/foundation/Value.h "#include \"ui/core/UIView.h\"" "a back edge in platform/")
expect(platform_includes_src platform/ui/core/UIView.h "#include \"model/Station.h\"" "platform/ including src/")
expect(src_back_edge src/model/Station.h "#include \"ui/player/Player.h\"" "a back edge in src/")
expect(unlisted_same_level src/ui/search/Search.h "#include \"ui/player/Player.h\"" "an unlisted same-level edge")
file(REMOVE_RECURSE ${WORK})
