# Instruction sets of the kernel units. Everything else in the library is
# built for the baseline x86-64 instruction set; the dispatcher calls a unit
# only after checking that the processor and the operating system support it.
# -O2: the register tiles are written out by hand, and -O3's extra unrolling
# and loop versioning made them measurably slower.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/gemm_avx2.cpp
                            PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-O2")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/gemm_avx512.cpp
                            PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma;-O2")
