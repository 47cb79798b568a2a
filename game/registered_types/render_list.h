// The render list's layout and its scan, shared by its membership routines and the frame passes.
#pragma once
#include <functional>

#include "guest/gx.h"

namespace rl {
using gx::va;
constexpr va kRenderList = 0x3119B0;
constexpr va kModelHead = 0x311164;
constexpr gx::u32 kNext = 8, kFlags = 20, kPriority = 24;

// Visits the priority chains from priority 15 down to -16, each from its head; stops (and returns
// false) when `visit` returns false.
bool for_each(va list, const std::function<bool(va)>& visit);
}  // namespace rl
