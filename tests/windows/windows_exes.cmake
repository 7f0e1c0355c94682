# The shipped exes, checked from the files themselves: what each imports against the oldest
# Windows that has it, and the version information Windows shows for it.
foreach(program joint_server joint_client)
  add_test(NAME ${program}_imports
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${program}>
                   -DLIST=${CMAKE_CURRENT_LIST_DIR}/windows_imports.tsv -P
                   ${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake)
  add_test(NAME ${program}_version_info
           COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DEXE=$<TARGET_FILE:${program}>
                   -DPROGRAM=${program} -DVERSION=${PROJECT_VERSION} -P
                   ${CMAKE_CURRENT_LIST_DIR}/check_version_info.cmake)
endforeach()

# The stand-in WSOCK32.DLL, for the release tree's suites to make one socket call fail. It
# sits in a folder of its own with copies of the programs, never beside the shipped exes: a
# Windows machine would load it from there too.
set(standin ${CMAKE_BINARY_DIR}/standin)
add_library(wsock32_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/wsock32_standin.c
                                   ${CMAKE_CURRENT_LIST_DIR}/wsock32_standin.def)
set_target_properties(wsock32_standin PROPERTIES OUTPUT_NAME WSOCK32 PREFIX "" SUFFIX ".DLL"
                                                 RUNTIME_OUTPUT_DIRECTORY ${standin})
target_link_libraries(wsock32_standin PRIVATE ws2_32)
foreach(program joint_server joint_client)
  add_custom_command(OUTPUT ${standin}/${program}.exe
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${standin}/
                     DEPENDS ${program})
endforeach()
add_custom_target(standin_programs ALL DEPENDS ${standin}/joint_server.exe
                                               ${standin}/joint_client.exe wsock32_standin)
