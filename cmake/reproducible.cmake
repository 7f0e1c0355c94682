# Builds of one commit in different folders make the same bytes: paths baked into the
# programs (debug information, which the build ID hashes, and __FILE__) are written relative
# to the source folder; Windows exes carry no link time (ld would take SOURCE_DATE_EPOCH,
# but the exes shipped are those the tests built, before tools/package.sh sets it); and
# installed folders get one mode whatever the umask. The packages' own times and order are
# set by the CPack scripts that cmake/packaging.cmake names.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>")
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
