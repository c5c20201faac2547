# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers (posix
# thread variant: std::thread and friends over winpthreads; DWARF-2 exception
# handling).
#
#   cmake --preset win32
#
# The run-time libraries (libgcc, libstdc++, winpthread) are linked statically
# into every DLL and program (see cmake/Flags.cmake), so nothing but Windows'
# own DLLs and ours is needed at load time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
# Flags.cmake keys the 32-bit x86 floating-point options on this name.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SFB_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SFB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SFB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SFB_MINGW_TRIPLE}-windres)

# Headers, libraries and packages come from the target's sysroot only;
# programs that run during the build are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${SFB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine (the preset may name another runner).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(SFB_WINE wine)
  if(SFB_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SFB_WINE})
  endif()
endif()
