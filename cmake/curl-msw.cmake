# libcurl for the Windows build: built by scripts/build-curl-msw.sh from Debian's source with
# Schannel, statically, into a cache folder outside the checkout (rebuilt there only when the
# source version or the script has changed), and found through the CMake package it installs.
# Defines CURL::libcurl.
set(LIRABO_CURL_MSW_DIR "$ENV{HOME}/.cache/lirabo/curl-msw" CACHE PATH
    "where the static libcurl build for Windows is kept")
set(lirabo_curl_script ${PROJECT_SOURCE_DIR}/scripts/build-curl-msw.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lirabo_curl_script})
# The script returns at once when the folder holds the build it would make.
execute_process(COMMAND bash ${lirabo_curl_script} ${LIRABO_CURL_MSW_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the libcurl build for Windows failed (${rc}); "
                      "-DLIRABO_RDAP=OFF builds without the RDAP check")
endif()
find_package(CURL 7.85 REQUIRED CONFIG PATHS ${LIRABO_CURL_MSW_DIR} NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)
