# cmake -DREADELF=<readelf> -DPROGRAM=<program> [-DSTATIC_RUNTIME=ON] -P VantuoLeanCheck.cmake
# Fails when the terminal program records a library of the window (drawing,
# text, images, the window system, sound servers): one stray reference from
# its road to the application's services brings them all back, and with them
# most of its start-up time and memory. Fails too when it records ALSA or
# libxml2 (opened when first needed), or the shared C++ runtime where it is
# linked in (STATIC_RUNTIME; the sanitized build keeps the shared one), or
# no longer exports the hook that spares GnuTLS's set-up at load
# (docs/building.md, "Start-up of the terminal program").
execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read ${PROGRAM}'s dynamic section")
endif()
# Fails with the names of the recorded libraries that match the pattern,
# between the two halves of the reason.
function(fail_when_recorded pattern before after)
  string(REGEX MATCHALL "${pattern}" found "${dynamic}")
  if(found)
    list(JOIN found " " names)
    message(FATAL_ERROR "${PROGRAM} ${before} ${names}${after}")
  endif()
endfunction()
fail_when_recorded("lib(cairo|pango|rsvg|gio|gobject|glib|gdk|SDL2|X11|xcb|wayland|pulse)[-_a-z0-9.]*\\.so"
  "needs the window's libraries" ": its road names something of the application's services (docs/building.md, \"Two programs\")")
fail_when_recorded("lib(asound|xml2)[-_a-z0-9.]*\\.so" "records"
  ", which the play road opens only when it needs them: something now calls them directly instead of through its SystemLibrary")
if(STATIC_RUNTIME)
  fail_when_recorded("lib(stdc\\+\\+|gcc_s)\\.so[.0-9]*" "records"
    ": the C++ runtime is linked into the terminal program (vantuo_lean_program), one library fewer at every start")
endif()
execute_process(COMMAND "${READELF}" --dyn-syms -W "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES " _gnutls_global_init_skip\n")
  message(FATAL_ERROR "${PROGRAM} does not export _gnutls_global_init_skip: GnuTLS would set itself up "
    "at every start (the program's link options)")
endif()
