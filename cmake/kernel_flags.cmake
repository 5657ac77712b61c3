# Instruction sets of the kernel units, by file suffix: src/kernels/*_avx2.cpp
# is compiled for AVX2, *_avx512.cpp for AVX-512, and everything else in the
# library for the baseline instruction set. The AVX2 units need FMA as well:
# select_isa() asks for both. The build never contracts floating-point
# expressions (-ffp-contract=off), so -mfma changes no rounding: only the
# fused multiply-adds a unit writes out are fused.
#
# The kernel tables (table_<isa>.cpp) only take the addresses of their units'
# entry points and run at the baseline, whatever their instruction set. The
# dispatching entries reach a unit only through the table of active_isa().
# Off x86-64 the x86-64 units are left out of the build and the portable
# units are the only ones.
set(MORVANE_ISA_SUFFIXES _avx2 _avx512)
set(MORVANE_ISA_FLAGS__avx2 -mavx2 -mfma)
set(MORVANE_ISA_FLAGS__avx512 -mavx512f -mavx2 -mfma)
# -O2: the register tiles of these units are written out by hand, and -O3's
# extra unrolling and loop versioning made them measurably slower.
set(MORVANE_HAND_TILED_UNITS gemm_avx2 gemm_avx512 elimination_update_avx512)

set(MORVANE_X86_64 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(MORVANE_X86_64 ON)
endif()

foreach(suffix IN LISTS MORVANE_ISA_SUFFIXES)
  file(GLOB units CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/kernels/*${suffix}.cpp)
  foreach(unit IN LISTS units)
    get_filename_component(name ${unit} NAME_WE)
    if(NOT MORVANE_X86_64)
      set_source_files_properties(${unit} PROPERTIES HEADER_FILE_ONLY ON)
    elseif(NOT name MATCHES "^table_")
      set(flags ${MORVANE_ISA_FLAGS_${suffix}})
      if(name IN_LIST MORVANE_HAND_TILED_UNITS)
        list(APPEND flags -O2)
      endif()
      set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
  endforeach()
endforeach()
