# Fails if configuring the release preset, the README's first command, prints a CMake warning
# where GoogleTest is missing, as on a machine with only cmake and g++; or if it fails.
# Run as: cmake -DSOURCE=<the project> -DBINARY=<a folder of its own> -P configure_without_googletest.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} --preset release -B ${BINARY}
                        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${BINARY})
if(failed)
  message(FATAL_ERROR "configuring without GoogleTest failed:\n${out}${err}")
endif()
if(NOT out MATCHES "GoogleTest not found")
  message(FATAL_ERROR "GoogleTest was found all the same:\n${out}")
endif()
if("${out}${err}" MATCHES "CMake Warning")
  message(FATAL_ERROR "configuring without GoogleTest warns:\n${err}")
endif()
message(STATUS "configured without GoogleTest, with no warning")
