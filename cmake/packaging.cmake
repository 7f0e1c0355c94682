# What a user takes away: install rules for the programs and their documents, and the
# packages CPack makes of them (tools/package.sh). Nothing of the tests is installed.
include(GNUInstallDirs)
set(JOINT_MAINTAINER "the joint_server authors <maintainers@joint-server.invalid>"
    CACHE STRING "Who the packages name as their maintainer")

# joint_grade, joint_convert and joint_view are built where the headers of their libraries
# are (grade/CMakeLists.txt, convert/CMakeLists.txt, view/CMakeLists.txt); joint_view never
# on Windows.
set(programs joint_server joint_client joint_player)
foreach(program joint_grade joint_convert joint_view)
  if(TARGET ${program})
    list(APPEND programs ${program})
  endif()
endforeach()

if(WIN32)
  # The zip holds the exes, the loop that restarts the server and two text files, all at its
  # top, with the CR LF line ends that Windows XP's Notepad needs (and cmd, to find a label),
  # and the sample captures in a folder of their own.
  install(TARGETS ${programs} RUNTIME DESTINATION .)
  install(DIRECTORY samples/ DESTINATION samples)
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  # Copied as they are but for the line ends (configure_file would replace @NAME@ too).
  foreach(file LICENSE packaging/joint_server_loop.cmd)
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(extension ${file} EXT)
    if(NOT extension)
      set(extension .txt)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_BINARY_DIR}/${name}${extension} "${content}")
    install(FILES ${CMAKE_BINARY_DIR}/${name}${extension} DESTINATION .)
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME joint-server-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(docs ${CMAKE_INSTALL_DATAROOTDIR}/doc/joint-server)
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md CHANGELOG.md packaging/copyright DESTINATION ${docs})
  # The README's links into docs/ hold where it is installed too, and docs/motions.md's
  # into samples/.
  install(DIRECTORY docs/ DESTINATION ${docs}/docs)
  install(DIRECTORY samples/ DESTINATION ${docs}/samples)
  # The .deb's copyright file holds the licence already, so LICENSE goes everywhere else.
  install(FILES LICENSE DESTINATION ${docs} COMPONENT licence)
  include(cmake/man_pages.cmake)
  add_man_page(joint_server messages)
  add_man_page(joint_client help)
  add_man_page(joint_player help)
  if(TARGET joint_view)
    add_man_page(joint_view help)
  endif()
  if(TARGET joint_convert)
    add_man_page(joint_convert help)
  endif()
  if(TARGET joint_grade)
    add_man_page(joint_grade help)
  endif()
  include(cmake/debian_files.cmake)

  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME joint-server-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Under the summary, which CPack puts first, the long description: CPack indents each
  # line by one space, and Debian wants none longer than 80 characters.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "joint_server listens on TCP port 1433 and serves one client the 3-D\n"
      "positions of 14 body joints, head to right_foot: a frame of 42 fixed 8-byte\n"
      "text slots at once, and one more for every byte the client sends. The values\n"
      "never change, so developers of tracking clients get a source whose every\n"
      "byte they can predict. joint_client shows what such a server sends, or\n"
      "checks it against the wire rules. joint_player serves many clients at\n"
      "once, on any port, with motion, recorded sessions, frames pushed at a rate\n"
      "and network faults on demand. joint_grade grades a client of one's own\n"
      "against a battery of cases, every fault and edge value, with reports for\n"
      "CI. joint_convert turns motion capture files (BVH) into recordings and\n"
      "recordings into spreadsheets (CSV) and JSON lines; sample captures of each\n"
      "of joint_player's motions of a person come with it. joint_view\n"
      "shows any such stream live in a web page, and joint_client --osc sends it\n"
      "on as OSC over UDP. Their systemd units, installed but not enabled, keep\n"
      "a source running for one client after another.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
endif()

set(CPACK_PACKAGE_NAME joint-server)
set(CPACK_PACKAGE_VENDOR "the joint_server authors")
set(CPACK_PACKAGE_CONTACT "${JOINT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stand-in body tracker streaming 14 fixed joint positions over TCP")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Packages made by one commit are the same bytes wherever they are made
# (SOURCE_DATE_EPOCH, which tools/package.sh sets, gives their times): the programs are
# stripped as Debian strips them, and the archives list their files in one order.
set(CPACK_JOINT_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_archives.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_contents.cmake)
include(CPack)
