# Run by CPack once it has made a package: makes the .tar.gz or the .zip again from the same
# files, listed by name where CPack lists them as the file system happens to, with the time
# SOURCE_DATE_EPOCH gives (tools/package.sh sets it), one mode for each kind of file, root
# as their owner, and no time in the gzip header: one commit makes the same bytes wherever
# it is packed. The .deb is so already.
if(CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP epoch "%s" UTC)
endif()
set(archive ${CPACK_PACKAGE_FILES})
set(staging ${CPACK_TEMPORARY_DIRECTORY})
# zip adds to an archive it finds: none from a run cut short may be there.
file(REMOVE ${archive}.new)

if(CPACK_GENERATOR STREQUAL "TGZ")
  # The files under their top folder, the staging folder's name.
  get_filename_component(top ${staging} NAME)
  get_filename_component(parent ${staging} DIRECTORY)
  execute_process(
    COMMAND tar --create --file=- --sort=name --format=gnu --mtime=@${epoch}
            --owner=root:0 --group=root:0 --mode=u=rwX,go=rX ${top}
    COMMAND gzip -9n
    WORKING_DIRECTORY ${parent}
    OUTPUT_FILE ${archive}.new
    COMMAND_ERROR_IS_FATAL ANY)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # A zip keeps local times, in the time zone of whoever packs it: UTC here.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staging} "${staging}/*")
  list(SORT files)
  execute_process(COMMAND chmod u=rwX,go=rX ${files} WORKING_DIRECTORY ${staging}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND touch --date=@${epoch} ${files} WORKING_DIRECTORY ${staging}
                  COMMAND_ERROR_IS_FATAL ANY)
  list(JOIN files "\n" names)
  file(WRITE ${archive}.names "${names}\n")
  set(ENV{TZ} UTC)
  execute_process(COMMAND zip --quiet -X ${archive}.new -@
                  INPUT_FILE ${archive}.names
                  WORKING_DIRECTORY ${staging}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${archive}.names)
else()
  message(FATAL_ERROR "package_archives.cmake: no rule for ${CPACK_GENERATOR}")
endif()
file(RENAME ${archive}.new ${archive})
