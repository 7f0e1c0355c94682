# Libraries of headers alone (nlohmann's JSON, rapidxml) serve the Windows build too, from
# Debian's /usr/include. The cross compiler must not see the rest of the system's headers, so
# a cross build is given each in a folder of its own.

# Lets target include the header libraries named, each a folder of /usr/include.
function(use_header_libraries target)
  if(NOT CMAKE_CROSSCOMPILING)
    return()  # the system's own include folder has them
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_headers)
  file(MAKE_DIRECTORY ${folder})
  foreach(library IN LISTS ARGN)
    file(CREATE_LINK /usr/include/${library} ${folder}/${library} SYMBOLIC)
  endforeach()
  target_include_directories(${target} SYSTEM PRIVATE ${folder})
endfunction()
