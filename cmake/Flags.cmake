# Floating point: formulas associate exactly as written, no contraction into
# fused multiply-adds, never fast-math. On 32-bit x86 every double is an IEEE
# double held in SSE registers, never in x87 extended precision.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()
add_compile_options(-Wall -Wextra)

if(SFB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
