# cmake -DREADELF=<readelf> -DPROGRAM=<program> -P VantuoLeanCheck.cmake
# Fails when the terminal program records a library of the window (drawing,
# text, images, the window system, sound servers): one stray reference from
# its road to the application's services brings them all back, and with them
# most of its start-up time and memory.
execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read ${PROGRAM}'s dynamic section")
endif()
string(REGEX MATCHALL "lib(cairo|pango|rsvg|gio|gobject|glib|gdk|SDL2|X11|xcb|wayland|pulse)[-_a-z0-9.]*\\.so"
  window_libraries "${dynamic}")
if(window_libraries)
  list(JOIN window_libraries " " names)
  message(FATAL_ERROR "${PROGRAM} needs the window's libraries (${names}): "
    "its road names something of the application's services (docs/building.md, \"Two programs\")")
endif()
