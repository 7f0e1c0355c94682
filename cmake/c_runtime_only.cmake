# joint_server throws nothing, allocates nothing and asks no object its type, so it needs
# nothing of the C++ runtime: without it, a run loads libc alone instead of libstdc++, libm
# and libgcc_s as well. Its code and the libraries it links are compiled so that they cannot
# call on that runtime, and it is linked so that a call that creeps in fails the link.

# Compiles target's C++ without exceptions and run-time type information.
function(compile_without_cxx_runtime target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti>)
  # UBSan's vptr check needs run-time type information; clang would warn that it drops it.
  if(JOINT_SANITIZE OR JOINT_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# Compiles target so, and links it with the C driver, which adds no C++ library: a symbol of
# one is then undefined. Of the libraries named, only those used are loaded.
function(link_without_cxx_runtime target)
  compile_without_cxx_runtime(${target})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  # CMake would name the C++ libraries itself for the C++ objects of a target linked as C, in
  # the caller's folder; a target linked as C++ gets them from its driver all the same.
  set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "" PARENT_SCOPE)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--as-needed)
  endif()
endfunction()
