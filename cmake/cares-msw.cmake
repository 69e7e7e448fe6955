# c-ares for the Windows build: built once by scripts/build-cares-msw.sh from Debian's source
# into a cache folder outside the checkout (and reused). Sets LIRABO_CARES_ROOT.
set(LIRABO_CARES_MSW_DIR "$ENV{HOME}/.cache/lirabo/c-ares-msw" CACHE PATH
    "where the static c-ares build for Windows is kept")
if(NOT EXISTS "${LIRABO_CARES_MSW_DIR}/.lirabo-complete" OR
   NOT EXISTS "${LIRABO_CARES_MSW_DIR}/share/licenses/c-ares/LICENSE.md")
  message(STATUS "c-ares for Windows: building into ${LIRABO_CARES_MSW_DIR} (once)")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-cares-msw.sh
                          ${LIRABO_CARES_MSW_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the c-ares build for Windows failed (${rc}); "
                        "-DLIRABO_DNS_PRECHECK=OFF builds without the DNS pre-check")
  endif()
endif()
set(LIRABO_CARES_ROOT "${LIRABO_CARES_MSW_DIR}")
