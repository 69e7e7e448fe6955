# Readies wine for the tests at configure time: the prefix is made (a cold one takes long
# enough to fail a test's time-out) and a wine server is kept running between the programs.
# Both leave processes in the background, which must not hold on to the pipes of the call.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "wine not found: the Windows tests cannot run here")
  return()
endif()
get_filename_component(lirabo_wine_dir ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
find_program(LIRABO_WINESERVER NAMES wineserver64 wineserver HINTS ${lirabo_wine_dir})
find_program(LIRABO_WINEBOOT NAMES wineboot)
# Persistent for 10 minutes after its last program ends; one already running stays as it is.
execute_process(COMMAND sh -c "'${LIRABO_WINESERVER}' -p600 </dev/null >/dev/null 2>&1")
execute_process(COMMAND sh -c "'${LIRABO_WINEBOOT}' -i </dev/null >/dev/null 2>&1"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(WARNING "wineboot -i failed (${rc}): the Windows tests may time out")
endif()
