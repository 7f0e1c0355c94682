# What only the .deb holds, as component deb (cmake/package_contents.cmake): Debian's
# changelog, made from CHANGELOG.md; the systemd units, joint_player's only where it is
# built; a lintian override; and the maintainer scripts, which keep systemd up to date as
# the package comes and goes but never enable or start a unit. A test checks the units with
# systemd-analyze.
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          joint-server ${JOINT_MAINTAINER} ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.sh
  COMMENT "Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${docs} COMPONENT deb EXCLUDE_FROM_ALL)

set(units joint-server.service)
if(TARGET joint_player)
  list(APPEND units joint-player.service)
endif()
# In the order of their names, as the package's folder lists them.
list(SORT units)
set(unit_dir lib/systemd/system)
list(TRANSFORM units PREPEND packaging/systemd/ OUTPUT_VARIABLE unit_files)
install(FILES ${unit_files} DESTINATION ${unit_dir} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/systemd/joint-.service.d/sandbox.conf
        DESTINATION ${unit_dir}/joint-.service.d COMPONENT deb EXCLUDE_FROM_ALL)

# The lintian tag it overrides, with the reason.
install(FILES packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME joint-server
        COMPONENT deb EXCLUDE_FROM_ALL)

list(JOIN units " " units)
foreach(script postinst prerm postrm)
  configure_file(packaging/debian/${script}.in debian/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(BUILD_TESTING)
  # Every unit, joint_player's too: a program not built is checked against a stand-in.
  set(programs $<TARGET_FILE:joint_server>)
  if(TARGET joint_player)
    list(APPEND programs $<TARGET_FILE:joint_player>)
  endif()
  add_test(NAME systemd_units
           COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_units.sh --stand-ins
                   ${PROJECT_SOURCE_DIR}/packaging/systemd ${CMAKE_BINARY_DIR}/man ${programs})
  set_tests_properties(systemd_units PROPERTIES TIMEOUT 60)
endif()
