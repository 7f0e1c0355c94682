# Cross build for 32-bit Windows with Debian's MinGW-w64; programs run here under Wine.
#
# The shipped programs use the win32 thread model. The posix one links winpthreads, which
# imports GetTickCount64, and Windows XP's loader refuses a program that imports it. Only
# GoogleTest needs threads (std::mutex, in the posix model alone), so the windows-unit preset
# builds the unit tests with JOINT_MINGW_THREADS=posix in a tree of their own.
if(NOT JOINT_MINGW_THREADS)
  set(JOINT_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES JOINT_MINGW_THREADS)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${JOINT_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${JOINT_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Windows XP is NT 5.1: the headers offer nothing newer, and the PE header asks for nothing
# newer. The compiler's own runtime goes into the executable, so it needs only Windows' DLLs,
# and the symbols are stripped at the link, so the file tested is the file shipped.
set(xp "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_C_FLAGS_INIT "${xp}")
set(CMAKE_CXX_FLAGS_INIT "${xp}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -s -Wl,--major-os-version,5,--minor-os-version,1,--major-subsystem-version,5,--minor-subsystem-version,1")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -s")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
