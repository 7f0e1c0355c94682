# The hardening Debian builds its packages with (dpkg-buildflags on Debian 12 with
# hardening=+all): a stack protector, checked string and memory calls, a GOT made read-only
# once bound at start, position-independent executables. Set here for every Linux target, so
# that the programs the tests run are built as the packages ship them. The sanitizer and
# fuzz builds, never shipped, go without: fortified calls slip past some of ASan's checks,
# and their Debug builds lack the optimisation _FORTIFY_SOURCE needs. So do the Windows
# exes: MinGW's stack protector and fortified calls need libssp.
if(WIN32 OR JOINT_SANITIZE OR JOINT_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# A compiler may define _FORTIFY_SOURCE itself (Ubuntu's does); Debian's level holds.
set(c_or_cxx $<COMPILE_LANGUAGE:C,CXX>)
add_compile_options(
  "$<${c_or_cxx}:-fstack-protector-strong;-Wformat;-Werror=format-security;-Wdate-time>"
  "$<$<AND:${c_or_cxx},$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
