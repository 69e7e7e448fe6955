# The public-suffix tables (net/public_suffix_data.h) written at build time from Debian's
# publicsuffix list by tools/public_suffix_gen.cpp. The generator is compiled for and run on
# the build machine, so a cross build makes the same tables the same way.
set(LIRABO_PUBLIC_SUFFIX_LIST "/usr/share/publicsuffix/public_suffix_list.dat" CACHE FILEPATH
    "the Public Suffix List whose ICANN section gives the accepted suffixes (package publicsuffix)")
if(NOT EXISTS "${LIRABO_PUBLIC_SUFFIX_LIST}")
  message(FATAL_ERROR "no ${LIRABO_PUBLIC_SUFFIX_LIST}: install the package publicsuffix "
                      "(scripts/setup.sh)")
endif()
if(CMAKE_CROSSCOMPILING)
  find_program(LIRABO_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
else()
  set(LIRABO_HOST_CXX "${CMAKE_CXX_COMPILER}")
endif()

set(public_suffix_gen "${CMAKE_BINARY_DIR}/tools/public_suffix_gen")
set(public_suffix_data "${CMAKE_BINARY_DIR}/net/public_suffix_data.cpp")
add_custom_command(
  OUTPUT "${public_suffix_gen}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/tools"
  COMMAND "${LIRABO_HOST_CXX}" -std=c++20 -O1 -o "${public_suffix_gen}"
          "${PROJECT_SOURCE_DIR}/tools/public_suffix_gen.cpp"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/public_suffix_gen.cpp"
  COMMENT "Building the public-suffix table generator for the build machine"
  VERBATIM)
add_custom_command(
  OUTPUT "${public_suffix_data}"
  COMMAND "${public_suffix_gen}" "${LIRABO_PUBLIC_SUFFIX_LIST}" "${public_suffix_data}"
  DEPENDS "${public_suffix_gen}" "${LIRABO_PUBLIC_SUFFIX_LIST}"
  COMMENT "Writing the public-suffix tables from ${LIRABO_PUBLIC_SUFFIX_LIST}"
  VERBATIM)
