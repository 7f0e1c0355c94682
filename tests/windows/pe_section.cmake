# One section of the exe EXE, read with objcopy, for the checks that look inside it:
# pe_section(.rsrc hex "has no resource section") gives its bytes as hex digits,
# pe_section(.idata names "…" REGEX ...) its printable strings that file(STRINGS) keeps.
# A section objcopy cannot give ends the check with the message MISSING.
function(pe_section section out missing)
  set(file ${EXE}${section})
  execute_process(COMMAND ${OBJCOPY} -O binary --only-section=${section} ${EXE} ${file}
                  RESULT_VARIABLE failed)
  if(failed OR NOT EXISTS ${file})
    file(REMOVE ${file})
    message(FATAL_ERROR "${EXE} ${missing}")
  endif()
  if(ARGN)
    file(STRINGS ${file} content ${ARGN})
  else()
    file(READ ${file} content HEX)
  endif()
  file(REMOVE ${file})
  set(${out} "${content}" PARENT_SCOPE)
endfunction()
