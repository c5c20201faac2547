# Floating point: formulas associate exactly as written, no contraction into
# fused multiply-adds, never fast-math. On 32-bit x86 every double is an IEEE
# double held in SSE registers, never in x87 extended precision.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()
add_compile_options(-Wall -Wextra)

# MinGW: every DLL and program carries its own copy of libgcc, libstdc++ and
# winpthread, so that loading one needs no MinGW run-time DLL. (The copies are
# one reason why a raise never unwinds across modules: see mex/mex.h.)
# printf and friends are MinGW's C99 ones, not msvcrt's, so that "%.17g"
# prints doubles, nan and inf included, as the C library does on Linux.
if(MINGW)
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
endif()

if(SFB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Fuzzing (preset "fuzz", clang only): every library, MEX file and program is
# compiled with libFuzzer's coverage instrumentation and checked by
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link
# the fuzzer's driver (fuzz/CMakeLists.txt).
if(SFB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SFB_FUZZ needs clang and libFuzzer: configure with the preset fuzz")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
