#pragma once
// Sparse matrices: storage and construction, conversions, products, conjugate gradient.

#include "morvane/sparse/storage.h"
#include "morvane/sparse/convert.h"
#include "morvane/sparse/products.h"
#include "morvane/sparse/cg.h"
