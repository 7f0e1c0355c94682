# Run by CPack once it has installed the files of a Linux package: strips the programs as
# Debian does (dh_strip), the compilers' .comment section included, which strip keeps.
# The Windows exes are stripped when they are linked.
if(CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(file MATCHES "/bin/[^/]+$")
    execute_process(COMMAND ${CPACK_JOINT_STRIP} --remove-section=.comment
                            --remove-section=.note ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
