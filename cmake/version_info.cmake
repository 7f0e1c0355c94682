# Gives a Windows program a VERSIONINFO resource with the project's version, so that the file
# says what it is. Elsewhere it does nothing.
function(add_version_info target description)
  if(NOT WIN32)
    return()
  endif()
  set(program ${target})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
