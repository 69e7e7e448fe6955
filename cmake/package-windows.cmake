# The release zip of the Windows build (the workflow's package step): the two programs,
# statically linked and stripped, a short Chinese read-me and the licences, in one folder.
install(TARGETS lirabo-cli RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/res/readme-zh.txt DESTINATION . RENAME "README-zh.txt")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME "LICENSE.txt")
# The notices of the libraries linked into the programs whose licences ask for them in every
# copy: c-ares (the DNS pre-check), libcurl and nghttp2 (RDAP).
if(LIRABO_DNS_PRECHECK AND LIRABO_CARES_MSW_DIR)  # the c-ares of scripts/build-cares-msw.sh
  install(FILES ${LIRABO_CARES_MSW_DIR}/share/licenses/c-ares/LICENSE.md DESTINATION .
          RENAME "LICENSE-c-ares.txt")
endif()
if(LIRABO_RDAP AND LIRABO_CURL_MSW_DIR)  # the libcurl of scripts/build-curl-msw.sh
  foreach(library curl nghttp2)
    install(FILES ${LIRABO_CURL_MSW_DIR}/share/licenses/${library}/COPYING DESTINATION .
            RENAME "LICENSE-${library}.txt")
  endforeach()
endif()
# The public-suffix tables compiled into both programs come from the Public Suffix List (MPL-2.0):
# its copyright and licence as Debian's package states them.
install(FILES /usr/share/doc/publicsuffix/copyright DESTINATION . RENAME "LICENSE-publicsuffix.txt")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME lirabo)
set(CPACK_PACKAGE_VENDOR Lirabo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME lirabo-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# The same zip from every build of one commit: each entry's times are the commit's time, read
# by cpack itself when it packs (so a build configured at an earlier commit packs the time of
# the one it holds), through SOURCE_DATE_EPOCH, which cpack's archive writer honours; the
# entries in a fixed order.
set(lirabo_cpack_config ${CMAKE_BINARY_DIR}/lirabo-cpack-windows.cmake)
file(WRITE ${lirabo_cpack_config} "
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_rc ERROR_QUIET)
  if(NOT git_rc EQUAL 0 OR NOT commit_time MATCHES \"^[0-9]+$\")
    set(commit_time 1767225600)  # 2026-01-01 UTC, for a tree outside git
  endif()
  set(ENV{SOURCE_DATE_EPOCH} \${commit_time})
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${lirabo_cpack_config})
include(CPack)
