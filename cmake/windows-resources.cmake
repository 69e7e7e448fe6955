# The manifest and version block of each program of the Windows build (res/program.rc.in,
# res/lirabo.manifest.in), as an object library to link into the program:
#   lirabo_program_resources(TARGET NAME DESCRIPTION [ICON] [COMMON_CONTROLS])
# ICON gives the program the main icon; COMMON_CONTROLS asks for version 6 of the common
# controls (the dialog's themed look).
function(lirabo_program_resources target name description)
  cmake_parse_arguments(arg "ICON;COMMON_CONTROLS" "" "" ${ARGN})
  set(LIRABO_MANIFEST_NAME ${name})
  set(LIRABO_EXE_DESCRIPTION ${description})
  set(LIRABO_VERSION_QUAD ${PROJECT_VERSION})
  string(REPLACE "." ", " LIRABO_VERSION_COMMAS ${PROJECT_VERSION})
  set(LIRABO_MANIFEST_DEPENDENCY "")
  if(arg_COMMON_CONTROLS)
    set(LIRABO_MANIFEST_DEPENDENCY [=[  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>]=])
  endif()
  set(LIRABO_EXE_ICON "")
  if(arg_ICON)
    set(LIRABO_EXE_ICON "1 ICON \"${PROJECT_SOURCE_DIR}/res/lirabo.ico\"")
  endif()
  set(LIRABO_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/res/lirabo.manifest.in ${LIRABO_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/res/program.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}_program.rc @ONLY)
  add_library(${target} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${name}_program.rc)
endfunction()
