# Read by CPack for each package it makes: the .deb holds the component deb (Debian's
# changelog, the systemd units) and leaves out the licence, which its copyright file holds;
# the other packages hold what a plain install does.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
  set(CPACK_INSTALL_CMAKE_PROJECTS ${build} ${project} Unspecified / ${build} ${project} deb /)
endif()
