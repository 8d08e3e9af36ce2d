# vantuo_soname(<out> <prefix> <name>): the name the dynamic loader knows the
# library lib<name> by (its SONAME, "libasound.so.2"), read from the file
# pkg-config found for <prefix> (<prefix>_LINK_LIBRARIES). Code that opens a
# library itself (ns::SystemLibrary) is given this name, so a distribution
# whose library carries another version opens its own. Without a readable
# SONAME (no readelf or objdump, a linker script) it falls back to the
# library's resolved path, which works on the machine that built it, and
# says so.
function(vantuo_soname out prefix name)
  set(file "")
  foreach(lib IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(fname "${lib}" NAME)
    if(fname MATCHES "^lib${name}\\.so")
      set(file "${lib}")
      break()
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "pkg-config found no lib${name}.so for ${prefix} (${${prefix}_LINK_LIBRARIES})")
  endif()

  set(soname "")
  find_program(VANTUO_READELF NAMES ${CMAKE_READELF} readelf)
  find_program(VANTUO_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump)
  if(VANTUO_READELF)
    execute_process(COMMAND "${VANTUO_READELF}" -d "${file}" OUTPUT_VARIABLE dynamic ERROR_QUIET)
    if(dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^\n]+)\\]")
      set(soname "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT soname AND VANTUO_OBJDUMP)
    execute_process(COMMAND "${VANTUO_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers ERROR_QUIET)
    if(headers MATCHES "SONAME[ \t]+([^ \t\r\n]+)")
      set(soname "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT soname)
    file(REAL_PATH "${file}" soname)
    message(WARNING "no SONAME read from ${file}; lib${name} is opened as ${soname}")
  endif()
  set(${out} "${soname}" PARENT_SCOPE)
endfunction()
