// NodePool layout and functions.
#pragma once
#include "guest/gx.h"

namespace game::pool {
constexpr gx::u32 kSizeof = 36;
constexpr gx::u32 kBlocks = 0, kFree = 4, kNext = 8, kLeft = 12, kStride = 16, kSize = 20, kGrowth = 24,
                  kHeapRef = 28;
}  // namespace game::pool

GX_DECL(001A7BD0);  // constructor (node size, initial count, growth count, HeapRef*)
GX_DECL(001A7AB0);  // AddBlock (n)
GX_DECL(001A7AF0);  // Get
GX_DECL(001A7B40);  // Put (node)
GX_DECL(001A7A90);  // release all blocks
GX_DECL(001A7B60);  // operator new in a pool (size, pool): cdecl
GX_DECL(001A7BB0);  // operator delete in a pool (node, pool): cdecl
