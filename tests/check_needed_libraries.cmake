# Fails unless EXE, an ELF program, needs no shared library but libc, and those that ALLOWED
# (a regular expression, optional) matches: each library it needs is printed, and a culprit
# by its name.
# Run as: cmake -DREADELF=... -DEXE=... [-DALLOWED=regex] -P check_needed_libraries.cmake
execute_process(COMMAND ${READELF} --dynamic ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} could not read ${EXE}")
endif()

# readelf shows each one as "(NEEDED)  Shared library: [name]".
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]\n]+\\]" entries "${dump}")
set(problems "")
set(has_libc FALSE)
foreach(entry ${entries})
  string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" library "${entry}")
  message(STATUS "  ${EXE} needs ${library}")
  if(library MATCHES "^libc\\.so\\.[0-9]+$")
    set(has_libc TRUE)
  elseif(NOT (ALLOWED AND library MATCHES "${ALLOWED}"))
    list(APPEND problems "${library}")
  endif()
endforeach()
if(NOT has_libc)
  message(FATAL_ERROR "${EXE} does not need libc: not a dynamic program as expected")
endif()
if(problems)
  list(JOIN problems ", " problems)
  message(FATAL_ERROR "${EXE} loads more than the C library: ${problems}")
endif()
