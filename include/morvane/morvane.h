#pragma once
// The whole core: include this where the member operations of Array<T>
// (declared in array.h, defined per family) are used.

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/creation.h"
#include "morvane/dtype.h"
#include "morvane/elementwise.h"
#include "morvane/linalg/cholesky.h"
#include "morvane/linalg/eigen.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/matmul.h"
#include "morvane/linalg/qr.h"
#include "morvane/linalg/rank.h"
#include "morvane/reduce.h"
#include "morvane/shape_ops.h"
#include "morvane/slicing.h"
#include "morvane/strided.h"
#include "morvane/thread_pool.h"
#include "morvane/vector_ops.h"
