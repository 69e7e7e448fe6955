# Cross-build for 64-bit Windows with mingw-w64 (the posix thread model, for std::thread);
# the test programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LIRABO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LIRABO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LIRABO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LIRABO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LIRABO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 and later: CancelIoEx, WSAPoll, IdnToAscii.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
# libstdc++ 12 on mingw loses wake-ups in std::binary_semaphore and std::atomic::wait built on
# its futex-less fallback; the POSIX semaphore form (winpthreads) does not.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
# Everything linked in, so the programs run with nothing else installed.
# No link time in the PE header, so two builds of one commit give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

find_program(LIRABO_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(LIRABO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LIRABO_WINE})
endif()
