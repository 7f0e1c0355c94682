# Each platform difference lives in a pair of files, stem_posix.cpp and stem_windows.cpp, in
# the folder of the target that has it.

# Gives target the file of each stem's pair that the system being built for takes.
function(add_platform_sources target)
  if(WIN32)
    set(system windows)
  else()
    set(system posix)
  endif()
  foreach(stem IN LISTS ARGN)
    target_sources(${target} PRIVATE ${stem}_${system}.cpp)
  endforeach()
endfunction()
