# The release zip of the Windows build (the workflow's package step): the two programs,
# statically linked and stripped, a short Chinese read-me and the licence, in one folder.
install(TARGETS lirabo-cli RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/res/readme-zh.txt DESTINATION . RENAME "README-zh.txt")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME "LICENSE.txt")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME lirabo)
set(CPACK_PACKAGE_VENDOR Lirabo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME lirabo-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# The same zip from every build of one commit: each entry's times are the commit's time
# (cpack reads SOURCE_DATE_EPOCH, set here in its own process), the entries in a fixed order.
execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE lirabo_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE lirabo_git_rc ERROR_QUIET)
if(NOT lirabo_git_rc EQUAL 0 OR NOT lirabo_commit_time MATCHES "^[0-9]+$")
  set(lirabo_commit_time 1767225600)  # 2026-01-01 UTC, for a tree outside git
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(lirabo_commit_time $ENV{SOURCE_DATE_EPOCH})
endif()
set(lirabo_cpack_config ${CMAKE_BINARY_DIR}/lirabo-cpack-windows.cmake)
file(WRITE ${lirabo_cpack_config} "set(ENV{SOURCE_DATE_EPOCH} ${lirabo_commit_time})\n")
set(CPACK_PROJECT_CONFIG_FILE ${lirabo_cpack_config})
include(CPack)
