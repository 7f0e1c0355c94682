# Fails unless EXE carries the version information Windows shows for a file: a VERSIONINFO
# resource whose fixed part and strings hold VERSION, and whose names say what PROGRAM is.
# Run as: cmake -DOBJCOPY=... -DEXE=... -DPROGRAM=... -DVERSION=1.2.3 -P check_version_info.cmake
include(${CMAKE_CURRENT_LIST_DIR}/pe_section.cmake)
pe_section(.rsrc hex "has no resource section")

# Text as the resource holds it: UTF-16LE, as hex digits.
function(utf16 text out)
  string(HEX "${text}" ascii)
  string(REGEX REPLACE "(..)" "\\100" wide "${ascii}")
  set(${out} ${wide} PARENT_SCOPE)
endfunction()

set(problems "")
# The fixed part: its signature 0xFEEF04BD and structure version 1.0, then the file version and
# the product version, each as two 32-bit numbers (major << 16 | minor, patch << 16 | 0).
string(REPLACE "." ";" numbers "${VERSION}")
list(GET numbers 0 major)
list(GET numbers 1 minor)
list(GET numbers 2 patch)
function(le32 high low out)
  math(EXPR value "(${high} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" value "${value}")
  string(LENGTH "${value}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" value "${zeros}${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
le32(${major} ${minor} ms)
le32(${patch} 0 ls)
string(TOLOWER "bd04effe00000100${ms}${ls}${ms}${ls}" fixed)
string(FIND "${hex}" "${fixed}" at)
if(at EQUAL -1)
  list(APPEND problems "no fixed version ${VERSION}.0 for the file and the product")
endif()

# Each string: its name and value, NUL-terminated, padded to 32 bits between them.
set(strings "FileVersion=${VERSION}" "ProductVersion=${VERSION}" "ProductName=joint_server"
            "InternalName=${PROGRAM}" "OriginalFilename=${PROGRAM}.exe")
foreach(pair ${strings})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  utf16("${name}" name_hex)
  utf16("${value}" value_hex)
  string(TOLOWER "${name_hex}0000(0000)?${value_hex}0000" pattern)
  if(NOT hex MATCHES "${pattern}")
    list(APPEND problems "no string ${name} = ${value}")
  endif()
endforeach()
foreach(name FileDescription LegalCopyright)
  utf16("${name}" name_hex)
  string(TOLOWER "${name_hex}" name_hex)
  if(NOT hex MATCHES "${name_hex}0000(0000)?([1-9a-f].|.[1-9a-f])00")
    list(APPEND problems "no string ${name}, or an empty one")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "${EXE}:\n  ${problems}")
endif()
message(STATUS "${EXE}: version information of ${PROGRAM} ${VERSION}")
