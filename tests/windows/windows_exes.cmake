# The shipped exes, checked from the files themselves: what each imports against the oldest
# Windows that has it, and the version information Windows shows for it.
function(add_import_check test exe)
  add_test(NAME ${test}
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DOBJCOPY=${CMAKE_OBJCOPY}
                   -DEXE=${exe} -DLIST=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_imports.tsv -P
                   ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_imports.cmake)
  set_tests_properties(${test} PROPERTIES TIMEOUT 60)
endfunction()

set(shipped joint_server joint_client joint_player)
foreach(program joint_grade joint_convert)
  if(TARGET ${program})
    list(APPEND shipped ${program})
  endif()
endforeach()
foreach(program ${shipped})
  add_import_check(${program}_imports $<TARGET_FILE:${program}>)
  add_test(NAME ${program}_version_info
           COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DEXE=$<TARGET_FILE:${program}>
                   -DPROGRAM=${program} -DVERSION=${PROJECT_VERSION} -P
                   ${CMAKE_CURRENT_LIST_DIR}/check_version_info.cmake)
  set_tests_properties(${program}_version_info PROPERTIES TIMEOUT 60)
endforeach()

# Two exes that the import check must reject, for the imports that objdump's list leaves
# out: one imports a function by its ordinal, one delay-loads it, which GNU ld does without
# filling in the header's delay-import entry.
set(fixtures ${CMAKE_CURRENT_LIST_DIR}/import_fixtures)
foreach(kind ordinal delay)
  set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${kind}_import.a)
  if(kind STREQUAL "delay")
    set(output -y)
  else()
    set(output -l)
  endif()
  add_custom_command(OUTPUT ${library}
                     COMMAND ${CMAKE_DLLTOOL} -d ${fixtures}/${kind}_import.def ${output} ${library}
                     DEPENDS ${fixtures}/${kind}_import.def)
  add_custom_target(${kind}_import_library DEPENDS ${library})
  add_executable(${kind}_import_fixture ${fixtures}/import_fixture.c)
  add_dependencies(${kind}_import_fixture ${kind}_import_library)
  target_link_libraries(${kind}_import_fixture PRIVATE ${library})
  add_import_check(import_check_rejects_${kind} $<TARGET_FILE:${kind}_import_fixture>)
endforeach()
set_tests_properties(import_check_rejects_ordinal PROPERTIES PASS_REGULAR_EXPRESSION
                     "ordinal 1 from FIXTURE.DLL is imported by number, not name")
set_tests_properties(import_check_rejects_delay PROPERTIES PASS_REGULAR_EXPRESSION
                     "it delay-loads FIXTURE.DLL: its import data names it beyond the table")

# The stand-in WSOCK32.DLL, for the release tree's suites to make one socket call fail. It
# sits in a folder of its own with copies of the programs, never beside the shipped exes: a
# Windows machine would load it from there too.
set(standin ${CMAKE_BINARY_DIR}/standin)
add_library(wsock32_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/wsock32_standin.c
                                   ${CMAKE_CURRENT_LIST_DIR}/wsock32_standin.def)
set_target_properties(wsock32_standin PROPERTIES OUTPUT_NAME WSOCK32 PREFIX "" SUFFIX ".DLL"
                                                 RUNTIME_OUTPUT_DIRECTORY ${standin})
target_include_directories(wsock32_standin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../injectors)
target_link_libraries(wsock32_standin PRIVATE ws2_32)
foreach(program joint_server joint_client joint_player)
  add_custom_command(OUTPUT ${standin}/${program}.exe
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${standin}/
                     DEPENDS ${program})
endforeach()
add_custom_target(standin_programs ALL DEPENDS ${standin}/joint_server.exe
                                               ${standin}/joint_client.exe
                                               ${standin}/joint_player.exe wsock32_standin)

# The helper that starts many copies of a program at once on a desktop of their own, for the
# release tree's suites; never shipped.
add_executable(start_on_new_desktop ${CMAKE_CURRENT_LIST_DIR}/start_on_new_desktop.c)
target_link_libraries(start_on_new_desktop PRIVATE user32)
