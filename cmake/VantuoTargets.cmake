# Helpers for the per-folder libraries and test programs.
#
# Every stand-in layer (platform/<layer>, and a layer's own sub-libraries in
# platform/<layer>/<sub>) and every application folder (src/<folder>) is its
# own static library with declared dependencies, so a folder builds and tests
# without the rest of the tree. `vantuo_platform` and `vantuo_core` gather
# them. The application's folders depend on each other one way only; see
# cmake/VantuoGraph.cmake.

# The folder libraries that exist in this tree: vantuo_<layer> for
# platform/<layer>, vantuo_<layer>_<sub> for platform/<layer>/<sub>,
# vantuo_<a>_<b> for src/<a>/<b>. A dependency on one that is not in the tree
# yet is left out, so a folder can name the layers it will use before they
# land.
set(VANTUO_KNOWN_LIBRARIES "")
file(GLOB_RECURSE platform_lists ${PROJECT_SOURCE_DIR}/platform/*/CMakeLists.txt)
foreach(list ${platform_lists})
  get_filename_component(dir ${list} DIRECTORY)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/platform ${dir})
  string(REPLACE "/" "_" name ${rel})
  list(APPEND VANTUO_KNOWN_LIBRARIES vantuo_${name})
endforeach()
# Layers split into sub-libraries: platform/<layer>/<sub> is vantuo_<layer>_<sub>.
file(GLOB platform_sublists ${PROJECT_SOURCE_DIR}/platform/*/*/CMakeLists.txt)
foreach(list ${platform_sublists})
  get_filename_component(dir ${list} DIRECTORY)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/platform ${dir})
  string(REPLACE "/" "_" name ${rel})
  list(APPEND VANTUO_KNOWN_LIBRARIES vantuo_${name})
endforeach()
file(GLOB_RECURSE src_lists ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt)
foreach(list ${src_lists})
  get_filename_component(dir ${list} DIRECTORY)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${dir})
  string(REPLACE "/" "_" name ${rel})
  list(APPEND VANTUO_KNOWN_LIBRARIES vantuo_${name})
endforeach()

# Libraries named vantuo_* that are not folder libraries (test harnesses,
# the gathering targets, tools) are always kept.
set(VANTUO_NON_FOLDER_LIBRARIES "^vantuo_(support_.*|test_support|core|platform|demo_station|demo_service)$")

function(vantuo_known_only out)
  set(result "")
  foreach(dep ${ARGN})
    if(dep MATCHES "^vantuo_" AND NOT dep MATCHES "${VANTUO_NON_FOLDER_LIBRARIES}"
       AND NOT dep IN_LIST VANTUO_KNOWN_LIBRARIES AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND result ${dep})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Folders whose files compile one by one even when the libraries build in
# batches (VANTUO_UNITY): a folder whose file-local names clash while they
# are being made distinct (a build with -DVANTUO_UNITY_BATCH=0, one batch
# per library, names them). A path below one of them matches. None today.
set(VANTUO_UNITY_SEPARATE_FOLDERS)

# A library compiles its files in batches of VANTUO_UNITY_BATCH (a unity
# build): the files of a folder include the same heavy headers (the signals
# library, JSON, the stores), which a batch parses and instantiates once.
# The files of a batch share one scope, so a helper in a file's anonymous
# namespace (or a file-level static) needs a name no other file of the
# library defines; a clash is a compile error naming both.
function(_vantuo_library_unity target)
  if(NOT VANTUO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${VANTUO_UNITY_BATCH})
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    foreach(folder ${VANTUO_UNITY_SEPARATE_FOLDERS})
      if(rel MATCHES "^${folder}/")
        set_source_files_properties(${src} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        break()
      endif()
    endforeach()
  endforeach()
endfunction()

# _vantuo_unity_groups(<target> <size> <name> <files>...): the files (those a
# target has not kept out of its batches) in named batches <name>_0,
# <name>_1, ... of up to <size> files (0: one batch), in the order given.
# The target compiles named batches only (UNITY_BUILD_MODE GROUP), so every
# file it batches must be given a group; a file without one compiles alone.
function(_vantuo_unity_groups target size name)
  if(size LESS_EQUAL 0)
    set(size 1000000)
  endif()
  set(count 0)
  foreach(src ${ARGN})
    get_source_file_property(alone ${src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    math(EXPR batch "${count} / ${size}")
    math(EXPR count "${count} + 1")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${name}_${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# vantuo_library_apart(<target> FILES <file>...): these files of a library
# (paths relative to the calling folder) compile in batches of their own,
# never with its other files, and without the precompiled header its other
# files may share: a program that needs only them (the terminal program's
# road in src/app) then takes none of the other files' static initializers
# or headers. Without unity batches they compile file by file.
function(vantuo_library_apart target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(apart "")
  foreach(file ${ARG_FILES})
    list(APPEND apart ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set_source_files_properties(${apart} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(NOT VANTUO_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(others ${sources})
  list(REMOVE_ITEM others ${apart})
  _vantuo_unity_groups(${target} ${VANTUO_UNITY_BATCH} batch ${others})
  _vantuo_unity_groups(${target} ${VANTUO_UNITY_BATCH} apart ${apart})
  # A batch is one generated file: the header is skipped there.
  list(LENGTH apart count)
  get_target_property(bindir ${target} BINARY_DIR)
  foreach(batch RANGE ${count})
    set_source_files_properties(${bindir}/CMakeFiles/${target}.dir/Unity/unity_apart_${batch}_cxx.cxx
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

# The sanitized test build compiles the libraries at -O1. With
# VANTUO_TEST_FAST_COMPILE, only the libraries the tests spend their running
# time in stay there (the run loop and strings, signals, the store's queries,
# sockets and HTTP, decoding, the stream engine, the layout solver and the
# view tree under every screen); every other library (the stores' and
# screens' glue, the toolkit's controllers and lists, the SDK stand-ins)
# compiles at -O0, in about half the compile time. Off: the application's
# integration tests ran 2.6 times longer with it (docs/building.md, "Eighth
# round").
option(VANTUO_TEST_FAST_COMPILE "Sanitized build: -O0 for the libraries outside VANTUO_TEST_OPTIMISED_LIBRARIES" OFF)
set(VANTUO_TEST_OPTIMISED_LIBRARIES
  vantuo_foundation vantuo_rx vantuo_data vantuo_net vantuo_mapping
  vantuo_audio vantuo_playback_engine vantuo_ui_layout vantuo_ui_core)

function(_vantuo_library_test_optimisation target)
  if(VANTUO_SANITIZE AND VANTUO_TEST_FAST_COMPILE AND NOT target IN_LIST VANTUO_TEST_OPTIMISED_LIBRARIES)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# vantuo_library(<target> [DEPS targets...] [EXCLUDE regexes...])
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
    # Written once: rewriting it at every configure would rebuild the
    # library and relink everything above it.
    if(NOT EXISTS ${placeholder})
      file(WRITE ${placeholder} "// ${target} has no sources yet\n")
    endif()
    set(sources ${placeholder})
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${deps})
  _vantuo_library_unity(${target} ${sources})
  _vantuo_library_test_optimisation(${target})
  set_property(GLOBAL APPEND PROPERTY VANTUO_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY VANTUO_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${target} PROPERTY VANTUO_DECLARED_DEPS ${deps})
endfunction()

# Precompiled headers that carry their own code (clang, the sanitized build's
# default): the header's inline functions and template instances are
# compiled once, into an object of the library that makes the header,
# instead of into every file that uses it. A user still sees their bodies
# and inlines them at -O1; it only no longer generates machine code for its
# own copies of them: 8 to 15 % of a screen batch's compile, about 9 % of a
# test batch's (docs/building.md, "Eleventh round"). Every user must link
# that library.
if(VANTUO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(vantuo_default_pch_codegen ON)
else()
  set(vantuo_default_pch_codegen OFF)
endif()
option(VANTUO_PCH_CODEGEN "Compile the precompiled headers' inline code once, into their own object (clang)"
  ${vantuo_default_pch_codegen})

function(vantuo_pch_codegen target)
  if(NOT VANTUO_PCH_CODEGEN)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fpch-codegen -fpch-debuginfo)
  get_target_property(bindir ${target} BINARY_DIR)
  set(pch ${bindir}/CMakeFiles/${target}.dir/cmake_pch.hxx.pch)
  target_sources(${target} PRIVATE ${pch})
  # In the sanitized build that object is compiled unoptimised: the users see
  # the bodies and inline what pays at -O1 themselves, so the object only
  # serves the calls they leave out of line, and at -O1 it was one of the
  # build's longest steps (the screens' header: 43 CPU-s, 22 at -O0).
  set(pch_object_level "")
  if(VANTUO_SANITIZE)
    set(pch_object_level ";-O0")
  endif()
  # The header itself is the source of that object: "-x none" lets clang
  # take it by its extension (CMake would have it read as C++).
  set_source_files_properties(${pch} TARGET_DIRECTORY ${target} PROPERTIES
    GENERATED ON LANGUAGE CXX SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON
    COMPILE_OPTIONS "-Wno-unused-command-line-argument;-x;none${pch_object_level}"
    # Ninja names the header's build by its relative path and this source
    # by its absolute one; the object must wait for the former.
    OBJECT_DEPENDS ${pch})
  # That object holds every inline function of the header, called or not,
  # and a few of the standard library's call its internals that the shared
  # library does not export (std::filesystem::path's private constructor):
  # a program that links it keeps only the functions something reaches.
  target_link_options(${target} INTERFACE -Wl,--gc-sections)
endfunction()

# A precompiled header shared by a group of libraries (the sanitized build's
# default): the screens' batches each parse the same standard, foundation,
# toolkit and kit headers, which one header made once saves them. The donor
# is a library of its own that links what the header includes; each user
# reuses its header and links the donor, so a user must be allowed to include
# everything the header lists (the folder graph), and be built with the same
# macros and -pthread. Files a user compiles alone (outside its batches) keep
# to what they include themselves: the terminal program's files must not
# gain the window's headers.
if(VANTUO_SANITIZE)
  set(vantuo_default_library_pch ON)
else()
  set(vantuo_default_library_pch OFF)
endif()
option(VANTUO_LIBRARY_PCH "Precompile the headers the screens' libraries share (vantuo_shared_pch)"
  ${vantuo_default_library_pch})

# vantuo_shared_pch(<donor> DEPS libraries... HEADERS headers... USERS libraries...)
function(vantuo_shared_pch donor)
  cmake_parse_arguments(ARG "" "" "DEPS;HEADERS;USERS" ${ARGN})
  if(NOT VANTUO_LIBRARY_PCH)
    return()
  endif()
  set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${donor}.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "// ${donor}: the precompiled header its users share\n")
  endif()
  add_library(${donor} STATIC ${placeholder})
  target_link_libraries(${donor} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${donor} PRIVATE ${ARG_HEADERS})
  vantuo_pch_codegen(${donor})
  foreach(user ${ARG_USERS})
    if(NOT TARGET ${user})
      continue()
    endif()
    target_precompile_headers(${user} REUSE_FROM ${donor})
    target_link_libraries(${user} PUBLIC ${donor})
    get_target_property(sources ${user} SOURCES)
    foreach(src ${sources})
      get_source_file_property(alone ${src} TARGET_DIRECTORY ${user} SKIP_UNITY_BUILD_INCLUSION)
      if(alone)
        set_source_files_properties(${src} TARGET_DIRECTORY ${user}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# The test programs' own code (not the libraries they test) builds without
# optimisation in the sanitized build: its template-heavy test bodies
# compile about a third faster at -O0, and run briefly either way.
function(vantuo_test_compile_options target)
  if(VANTUO_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# A sanitized test program linked position-dependent: as a position-
# independent executable it carried about 700,000 relocations that the loader
# applied at each of the few hundred starts of a test run (one process per
# test file); fixed addresses resolve them once, at link time, which also
# links a little faster.
function(_vantuo_test_link_options target)
  if(VANTUO_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# The GoogleTest suites a test file defines (TEST, TEST_F, TEST_P,
# TYPED_TEST, TYPED_TEST_P), as a --gtest_filter pattern list; empty when it
# defines none that a pattern can find.
function(_vantuo_gtest_patterns file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
  set(suites "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z0-9_]+)")
      list(APPEND suites ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(patterns "")
  foreach(suite ${suites})
    # Plain and fixture tests: Suite.Name; value-parameterized:
    # Prefix/Suite.Name/N; typed: Suite/N.Name.
    list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*")
  endforeach()
  list(JOIN patterns ":" joined)
  set(${out} "${joined}" PARENT_SCOPE)
  set(${out}_SUITES ${suites} PARENT_SCOPE)
endfunction()

# The single tests a file defines, as <Suite>.<Name> (a name may stand on
# the line after its suite), each with the --gtest_filter that runs it
# whatever its form: plain or fixture (Suite.Name), value-parameterized
# (Prefix/Suite.Name/N), typed (Suite/N.Name).
function(_vantuo_gtest_cases file out)
  file(READ ${file} text)
  string(REGEX MATCHALL "\n[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
         found "${text}")
  set(cases "")
  foreach(match ${found})
    if(match MATCHES "\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$")
      list(APPEND cases "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES cases)
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

function(_vantuo_gtest_case_filter case out)
  string(REPLACE "." ";" parts "${case}")
  list(GET parts 0 suite)
  list(GET parts 1 name)
  set(${out} "${suite}.${name}:*/${suite}.${name}/*:${suite}/*.${name}" PARENT_SCOPE)
endfunction()

# How long one test program may run before ctest stops it: a guard against
# a hang, far above a passing run. Eight sanitized copies of the suite on
# two busy cores give a test about a twelfth of a core, which stretches the
# window program's and the launch tests' few minutes of work to a quarter of
# an hour, so integration tests get twice the unit tests' limit.
set(VANTUO_TEST_TIMEOUT_unit 900)
set(VANTUO_TEST_TIMEOUT_integration 1800)

# On a clean build ctest has no timings yet and would start tests in the
# order they were declared, so a long integration test declared last ends
# the run alone. Integration tests (servers, real time) start first.
function(_vantuo_test_cost test kind)
  if(kind STREQUAL "integration")
    set_tests_properties(${test} PROPERTIES COST 10)
  endif()
endfunction()

# vantuo_test(<name> KIND unit|integration SOURCES ... LIBS ... [EACH_TEST])
# One program, test_<name>, with one CTest test <name>. A source that does
# not exist yet is skipped, so a folder can list its tests ahead of them.
# With EACH_TEST, each single test of the sources is a CTest test of its own,
# <name>_<Test> (and <name>_rest runs what their filters miss); <name>_TESTS
# lists them all for the caller.
function(vantuo_test name)
  cmake_parse_arguments(ARG "EACH_TEST" "KIND" "SOURCES;LIBS" ${ARGN})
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
  _vantuo_test_program(test_${name} SOURCES ${sources} LIBS ${ARG_LIBS})
  if(NOT ARG_EACH_TEST)
    add_test(NAME ${name} COMMAND test_${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_KIND} TIMEOUT ${VANTUO_TEST_TIMEOUT_${ARG_KIND}})
    _vantuo_test_cost(${name} ${ARG_KIND})
    set(${name}_TESTS ${name} PARENT_SCOPE)
    return()
  endif()
  set(all_filters "")
  set(tests "")
  foreach(src ${sources})
    _vantuo_gtest_cases(${src} cases)
    foreach(case ${cases})
      _vantuo_gtest_case_filter(${case} filter)
      string(REGEX REPLACE "^.*\\." "" test_name "${case}")
      _vantuo_add_filtered_test(${name}_${test_name} test_${name} "${filter}" ${ARG_KIND})
      list(APPEND all_filters ${filter})
      list(APPEND tests ${name}_${test_name})
    endforeach()
  endforeach()
  list(JOIN all_filters ":" joined)
  add_test(NAME ${name}_rest COMMAND test_${name} --gtest_filter=-${joined})
  set_tests_properties(${name}_rest PROPERTIES LABELS ${ARG_KIND} TIMEOUT ${VANTUO_TEST_TIMEOUT_${ARG_KIND}})
  list(APPEND tests ${name}_rest)
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

function(_vantuo_test_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEPARATE" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  vantuo_known_only(libs ${ARG_LIBS})
  target_link_libraries(${target} PRIVATE ${libs} vantuo_test_support)
  vantuo_test_compile_options(${target})
  _vantuo_test_link_options(${target})
  if(VANTUO_TEST_PCH AND VANTUO_LIBRARY_PCH AND "vantuo_core" IN_LIST libs
     AND "vantuo_ui_testing" IN_LIST libs)
    # A screens' test program: the wider header (tests/CMakeLists.txt).
    target_link_libraries(${target} PRIVATE vantuo_test_support_screens)
    target_precompile_headers(${target} REUSE_FROM vantuo_test_support_screens)
  elseif(VANTUO_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM vantuo_test_support)
  endif()
  if(VANTUO_TEST_UNITY)
    # The files of a program share their fixture headers (stores, rx, the
    # fake service) and most template instances, so compiling them in
    # batches parses and instantiates those once per batch instead of once
    # per file. Helpers in a file's anonymous namespace then share a scope
    # with the other files of its batch: give them distinct names, or list
    # the file under SEPARATE. Unit and integration files batch apart, so a
    # helper's name need only be distinct among the files of its kind.
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${VANTUO_TEST_UNITY_BATCH})
    foreach(src ${ARG_SEPARATE})
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    set(integration ${ARG_SOURCES})
    list(FILTER integration INCLUDE REGEX "_itest\\.cpp$")
    set(unit ${ARG_SOURCES})
    list(FILTER unit EXCLUDE REGEX "_itest\\.cpp$")
    if(unit AND integration)
      _vantuo_unity_groups(${target} ${VANTUO_TEST_UNITY_BATCH} unit ${unit})
      _vantuo_unity_groups(${target} ${VANTUO_TEST_UNITY_BATCH} integration ${integration})
    endif()
  endif()
endfunction()

# vantuo_test_files(<prefix> KIND unit|integration FILES ... LIBS ... [SEPARATE names...])
# One program, test_<prefix>_<kind>, built from all the files; each file
# stays its own CTest test (<prefix>_<file name>, run as a filter on its
# suites), so tests run in parallel and separately as before. A last test,
# <prefix>_<kind>_rest, runs whatever no file's filter matched, so a suite the
# patterns miss still runs.
function(vantuo_test_files prefix)
  cmake_parse_arguments(ARG "" "KIND" "FILES;LIBS;SEPARATE;EACH_TEST" ${ARGN})
  _vantuo_file_tests(test_${prefix}_${ARG_KIND} ${prefix} ${prefix}_${ARG_KIND}_rest KIND ${ARG_KIND}
    FILES ${ARG_FILES} LIBS ${ARG_LIBS} SEPARATE ${ARG_SEPARATE} EACH_TEST ${ARG_EACH_TEST})
endfunction()

# _vantuo_file_tests(<program> <prefix> <rest test> [KIND kind] FILES ... LIBS ... SEPARATE ...):
# the program and its tests; without KIND a file's kind is its name's
# (*_test.cpp unit, *_itest.cpp integration).
function(_vantuo_file_tests program prefix rest)
  cmake_parse_arguments(ARG "" "KIND" "FILES;LIBS;SEPARATE;EACH_TEST" ${ARGN})
  if(NOT ARG_FILES)
    return()
  endif()
  set(separate "")
  foreach(file ${ARG_FILES})
    get_filename_component(fname ${file} NAME)
    if(fname IN_LIST ARG_SEPARATE)
      list(APPEND separate ${file})
    endif()
  endforeach()
  _vantuo_test_program(${program} SOURCES ${ARG_FILES} LIBS ${ARG_LIBS} SEPARATE ${separate})
  set(all_patterns "")
  set(seen_suites "")
  set(rest_kind integration)
  foreach(file ${ARG_FILES})
    # A changed list of suites must reach the filters.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    get_filename_component(fname ${file} NAME)
    string(REGEX REPLACE "\\.cpp$" "" name "${fname}")
    string(REPLACE "+" "_" name "${name}")
    set(kind ${ARG_KIND})
    if(NOT kind)
      if(fname MATCHES "_itest\\.cpp$")
        set(kind integration)
      else()
        set(kind unit)
      endif()
    endif()
    if(kind STREQUAL "unit")
      set(rest_kind unit)
    endif()
    _vantuo_gtest_patterns(${file} patterns)
    foreach(suite ${patterns_SUITES})
      if(suite IN_LIST seen_suites)
        message(FATAL_ERROR "${file}: the suite ${suite} is also defined by another file of ${program}; "
                            "rename one so that each file's tests run once")
      endif()
      list(APPEND seen_suites ${suite})
    endforeach()
    if(NOT patterns)
      continue()
    endif()
    list(LENGTH patterns_SUITES suite_count)
    if(fname IN_LIST ARG_EACH_TEST)
      _vantuo_each_case_tests(${file} ${prefix}_${name} ${program} ${kind} case_filters)
      list(APPEND all_patterns ${case_filters})
    elseif(suite_count EQUAL 1 OR NOT kind STREQUAL "integration")
      list(APPEND all_patterns ${patterns})
      _vantuo_add_filtered_test(${prefix}_${name} ${program} "${patterns}" ${kind})
    else()
      # Each suite of an integration file its own test
      # (<prefix>_<file>_<suite>): the heavy screen walks then run beside
      # the rest of their file, and no one process holds a whole file's
      # worth of sanitized frames. Unit files stay whole: their tests take
      # less than a process start.
      list(APPEND all_patterns ${patterns})
      foreach(suite ${patterns_SUITES})
        _vantuo_add_filtered_test(${prefix}_${name}_${suite} ${program} "${suite}.*:*/${suite}.*:${suite}/*" ${kind})
      endforeach()
    endif()
  endforeach()
  list(JOIN all_patterns ":" joined)
  add_test(NAME ${rest} COMMAND ${program} --gtest_filter=-${joined})
  set_tests_properties(${rest} PROPERTIES LABELS ${rest_kind} TIMEOUT ${VANTUO_TEST_TIMEOUT_${rest_kind}})
endfunction()

# Each single test of `file` its own CTest test, <base>_<Name> (with its
# suite, <base>_<Suite>_<Name>, when the file defines several), for the
# files whose few tests each take minutes (several runs of the programs,
# each against its own home): as one test they decided how long a whole run
# took. Sets `out` to the filters used, which the rest test leaves out.
function(_vantuo_each_case_tests file base program kind out)
  _vantuo_gtest_cases(${file} cases)
  set(suites "")
  foreach(case ${cases})
    string(REGEX REPLACE "\\..*$" "" suite "${case}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(LENGTH suites suite_count)
  set(filters "")
  foreach(case ${cases})
    _vantuo_gtest_case_filter(${case} filter)
    if(suite_count EQUAL 1)
      string(REGEX REPLACE "^.*\\." "" test_name "${case}")
    else()
      string(REPLACE "." "_" test_name "${case}")
    endif()
    _vantuo_add_filtered_test(${base}_${test_name} ${program} "${filter}" ${kind})
    list(APPEND filters ${filter})
  endforeach()
  set(${out} ${filters} PARENT_SCOPE)
endfunction()

function(_vantuo_add_filtered_test name program filter kind)
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES LABELS ${kind} TIMEOUT ${VANTUO_TEST_TIMEOUT_${kind}})
  _vantuo_test_cost(${name} ${kind})
endfunction()

# vantuo_test_folder(<prefix> [DIR folder] LIBS ... [EXCLUDE names...] [SEPARATE names...]):
# every *_test.cpp (unit) and *_itest.cpp (integration) of the folder joins
# one program, test_<prefix>, linked only with the given libraries, so the
# folder's tests build while the rest of the tree is in progress; each file
# is a test of its own kind (label), and <prefix>_rest runs what no file's
# filter matched. One program, not one for each kind: a sanitized program
# that links the application takes about 5 CPU-s to link, and the two kinds'
# files share their fixtures, which one set of batches compiles once.
# EXCLUDE leaves out files (by name) that the folder builds on their own;
# SEPARATE keeps files (by name) in the program but out of its unity batches.
function(vantuo_test_folder prefix)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;EXCLUDE;SEPARATE;EACH_TEST" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB unit CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  file(GLOB integration CONFIGURE_DEPENDS ${ARG_DIR}/*_itest.cpp)
  foreach(name ${ARG_EXCLUDE})
    list(REMOVE_ITEM unit ${ARG_DIR}/${name})
    list(REMOVE_ITEM integration ${ARG_DIR}/${name})
  endforeach()
  _vantuo_file_tests(test_${prefix} ${prefix} ${prefix}_rest FILES ${unit} ${integration}
    LIBS ${ARG_LIBS} SEPARATE ${ARG_SEPARATE} EACH_TEST ${ARG_EACH_TEST})
endfunction()

# vantuo_lean_program(<target>): the program keeps only the code its main
# reaches (--gc-sections over the per-function sections) and records only
# the shared libraries that code calls (--as-needed), so linking a folder
# library for one function does not make the program load every library the
# folder could use. The terminal program `vantuo` relies on it to start
# without the toolkit's libraries; a check after the link fails the build
# when it would load one. The sanitized clang build (CI) links and checks it
# the same way, so a stray reference fails CI and not only a user's build.
function(vantuo_lean_program target)
  target_link_options(${target} PRIVATE -Wl,--as-needed)
  if(NOT VANTUO_LEAN_LINK)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  set(runtime "")
  if(NOT VANTUO_SANITIZE)
    # The C++ runtime linked in, of which --gc-sections keeps what the program
    # uses: one shared library fewer to map and relocate at every start, and
    # no symbol lookups into it (docs/building.md, "CPU while playing"). The
    # sanitizers' runtimes want the shared one.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    set(runtime -DSTATIC_RUNTIME=ON)
  endif()
  if(CMAKE_READELF)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:${target}> ${runtime}
        -P ${PROJECT_SOURCE_DIR}/cmake/VantuoLeanCheck.cmake
      VERBATIM)
  endif()
endfunction()
