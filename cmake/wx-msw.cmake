# wxWidgets for the Windows build: the msw port, built once by scripts/build-wx-msw.sh into a
# cache folder outside the checkout (and reused), found through its wx-config. Sets the
# variables that find_package(wxWidgets) sets on Linux.
set(LIRABO_WX_MSW_DIR "$ENV{HOME}/.cache/lirabo/wx-msw-3.2.2" CACHE PATH
    "where the static wxWidgets msw build is kept")
# The script returns at once when the folder holds the build it would make.
set(lirabo_wx_script ${PROJECT_SOURCE_DIR}/scripts/build-wx-msw.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lirabo_wx_script})
execute_process(COMMAND bash ${lirabo_wx_script} ${LIRABO_WX_MSW_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the wxWidgets msw build failed (${rc})")
endif()
set(lirabo_wx_config "${LIRABO_WX_MSW_DIR}/bin/wx-config")
execute_process(COMMAND ${lirabo_wx_config} --static=yes --cxxflags
                OUTPUT_VARIABLE wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${lirabo_wx_config} --static=yes --libs webview core base
                OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(wx_cxxflags UNIX_COMMAND "${wx_cxxflags}")
separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")
set(wxWidgets_INCLUDE_DIRS "")
set(wxWidgets_DEFINITIONS "")
foreach(flag ${wx_cxxflags})
  if(flag MATCHES "^-I(.*)")
    list(APPEND wxWidgets_INCLUDE_DIRS "${CMAKE_MATCH_1}")
  elseif(flag MATCHES "^-D(.*)")
    list(APPEND wxWidgets_DEFINITIONS "${CMAKE_MATCH_1}")
  endif()
endforeach()
# The subsystem is the program's own choice: the dialog is a windows program, the test
# programs that link the dialog are console programs.
set(wxWidgets_LIBRARIES "")
foreach(lib ${wx_libs})
  if(NOT lib MATCHES "^-mwindows$|subsystem")
    list(APPEND wxWidgets_LIBRARIES "${lib}")
  endif()
endforeach()
set(wxWidgets_CXX_FLAGS "")
