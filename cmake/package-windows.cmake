# The release zip of the Windows build (the workflow's package step): the two programs,
# statically linked and stripped, and a short Chinese read-me, in one folder.
install(TARGETS lirabo-cli RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/res/readme-zh.txt DESTINATION . RENAME "README-zh.txt")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME lirabo)
set(CPACK_PACKAGE_VENDOR Lirabo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME lirabo-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
