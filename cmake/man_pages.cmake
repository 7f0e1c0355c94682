# Manual pages: packaging/man/PROGRAM.1.in made into PROGRAM.1.gz at build time
# (packaging/man_page.sh) and installed into share/man/man1. A page of mode help takes its
# synopsis, summary, options and exit status from PROGRAM --help, so that its option list
# is the program's; a page of mode messages is written out whole, and lists the failure
# lines of a program that takes no options. A test renders each page with every groff
# warning on and holds it to its program (packaging/check_man_page.sh).

# The date of a page is that of the release it documents, from CHANGELOG.md.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_headings REGEX "^## ")
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
# A second release of a day gives its time too, "(YYYY-MM-DD HH:MM UTC)"; a page shows the day.
string(REGEX MATCH "## ${version_pattern} \\(([0-9-]+)( [0-9][0-9]:[0-9][0-9] UTC)?\\)"
             release_heading "${release_headings}")
if(NOT release_heading)
  message(FATAL_ERROR "CHANGELOG.md has no heading \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
set(JOINT_RELEASE_DATE ${CMAKE_MATCH_1})

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)

# add_man_page(PROGRAM help|messages)
function(add_man_page program mode)
  set(template ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.in)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  if(mode STREQUAL "help")
    set(help_of $<TARGET_FILE:${program}>)
  endif()
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/man_page.sh ${template} ${page} ${PROJECT_VERSION}
            ${JOINT_RELEASE_DATE} ${help_of}
    DEPENDS ${template} ${PROJECT_SOURCE_DIR}/packaging/man_page.sh ${program}
    COMMENT "Manual page ${program}.1"
    VERBATIM)
  add_custom_target(${program}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(BUILD_TESTING)
    add_test(NAME man_page_${program}
             COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_man_page.sh ${page} ${mode}
                     $<TARGET_FILE:${program}>)
    set_tests_properties(man_page_${program} PROPERTIES TIMEOUT 60)
  endif()
endfunction()
