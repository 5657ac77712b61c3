#pragma once
// Sparse matrices whose element type is known at run time: the variants over
// CsrMatrix<T> and CscMatrix<T> for every element type that sparse storage
// holds.

#include "morvane/any_array.h"
#include "morvane/sparse/storage.h"

namespace morvane {

/// Sparse matrices hold numbers: every element type but bool.
using SparseElementTypes = without_t<bool, ElementTypes>;

/// One of the typed CSR matrices, chosen at run time.
using AnyCsr = variant_over<CsrMatrix, SparseElementTypes>;

/// One of the typed CSC matrices, chosen at run time.
using AnyCsc = variant_over<CscMatrix, SparseElementTypes>;

}  // namespace morvane
