#pragma once
// Elementwise operations: the table of operations and the map engine that
// applies its rows, with promotion and broadcasting.

#include "morvane/ops/map.h"
#include "morvane/ops/promotion.h"
#include "morvane/ops/table.h"
