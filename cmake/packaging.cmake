# What a user takes away: install rules for the two programs and their documents, and the
# packages CPack makes of them (tools/package.sh). Nothing of the tests is installed.
include(GNUInstallDirs)

if(WIN32)
  # The zip holds the exes and two text files, all at its top, with the CR LF line ends that
  # Windows XP's Notepad needs.
  install(TARGETS joint_server joint_client joint_player RUNTIME DESTINATION .)
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt COPYONLY)
  file(READ ${CMAKE_BINARY_DIR}/LICENSE.txt license)
  string(REPLACE "\n" "\r\n" license "${license}")
  file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${license}")
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME joint-server-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(docs ${CMAKE_INSTALL_DATAROOTDIR}/doc/joint-server)
  install(TARGETS joint_server joint_client joint_player RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE CHANGELOG.md packaging/copyright DESTINATION ${docs})

  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME joint-server-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Under the summary, which CPack puts first, the long description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "joint_server listens on TCP port 1433 and serves one client the 3-D positions of 14\n"
      "body joints, head to right_foot: a frame of 42 fixed 8-byte text slots at once, and\n"
      "one more for every byte the client sends. The values never change, so developers of\n"
      "tracking clients get a source whose every byte they can predict. joint_client shows\n"
      "what such a server sends, or checks it against the wire rules.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
endif()

set(CPACK_PACKAGE_NAME joint-server)
set(CPACK_PACKAGE_VENDOR "the joint_server authors")
set(JOINT_MAINTAINER "the joint_server authors <maintainers@joint-server.invalid>"
    CACHE STRING "Who the packages name as their maintainer")
set(CPACK_PACKAGE_CONTACT "${JOINT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stand-in body tracker streaming 14 fixed joint positions over TCP")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
