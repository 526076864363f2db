# Cross build for 64-bit Windows with MinGW-w64 on Debian. The -posix compilers give std::thread
# and std::mutex; -static keeps the .exe files free of the compiler's DLLs, so Wine (and a
# Windows machine) runs them as they are. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# The static Qt for Windows that scripts/build-qt-windows.sh builds, when the build has one: its
# packages are searched there too, and its host tools (moc, rcc, uic) are the Linux Qt's own.
if(TACHYRA_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TACHYRA_QT_WINDOWS_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TACHYRA_QT_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TACHYRA_WINE NAMES wine wine64 REQUIRED)
# Through a small runner: a test's output goes through a file, so that the Wine session's
# desktop process, which inherits it, cannot hold CTest's pipe open (cmake/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TACHYRA_WINE})
