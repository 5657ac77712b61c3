# Instruction sets of the kernel units. Everything else in the library is
# built for the baseline instruction set; the dispatching entries call a unit
# only where active_isa() says the processor and the operating system support
# it. The x86-64 vector units exist on x86-64 only: elsewhere they are left
# out of the build and the portable units are the only ones.
set(
  MORVANE_X86_64_UNITS
  gemm_avx2.cpp
  gemm_avx512.cpp
  rows_avx2.cpp
  rotations_avx2.cpp
  rotations_avx512.cpp
  subtract_avx2.cpp
  subtract_avx512.cpp
  elementwise_avx2.cpp
  extreme_avx2.cpp
  chain_sum_avx2.cpp
  sparse_rows_avx2.cpp
  sparse_rows_avx512.cpp
)
list(TRANSFORM MORVANE_X86_64_UNITS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # -O2: the register tiles are written out by hand, and -O3's extra unrolling
  # and loop versioning made them measurably slower.
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/gemm_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-O2"
  )
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/gemm_avx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma;-O2"
  )
  # No -mfma: every lane computes the scalar expression, multiplies and
  # subtractions separate.
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/subtract_avx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-O2"
  )
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/rows_avx2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/rotations_avx2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/subtract_avx2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/elementwise_avx2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/extreme_avx2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/chain_sum_avx2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/sparse_rows_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2"
  )
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/rotations_avx512.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/sparse_rows_avx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2"
  )
else()
  set_source_files_properties(${MORVANE_X86_64_UNITS} PROPERTIES HEADER_FILE_ONLY ON)
endif()
