// NodePool: fixed-size nodes handed out from heap blocks and recycled through a free list.
#include "game/core/node_pool.h"

using namespace gx;
using namespace game::pool;

GX_DECL(0001A4F0);  // operator new (size, HeapRef*)
GX_DECL(0001A510);  // operator delete

// Constructor (node size, initial count, growth count, HeapRef*).
GX_FN(001A7BD0, 16) {
  va p = f.self();
  i32 size = f.argi(0), initial = f.argi(1);
  st<u32>(p + kGrowth, f.arg(2));
  st<u32>(p + kBlocks, 0);
  st<u32>(p + kFree, 0);
  st<u32>(p + kNext, 0);
  st<u32>(p + kLeft, 0);
  st<i32>(p + kStride, size);
  st<i32>(p + kSize, size);
  st<u32>(p + kHeapRef, ld<u32>(f.arg(3)));
  st<u32>(p + kHeapRef + 4, ld<u32>(f.arg(3) + 4));
  if (size > 3) {
    if (size & 3) st<u32>(p + kStride, (static_cast<u32>(size) + 3) & ~3u);
  } else {
    st<u32>(p + kStride, 4);
  }
  if (initial > 0) f.thiscall<sub_001A7AB0>(p, static_cast<u32>(initial));
  f.ret(p);
}

// AddBlock (n): EAX = the block's first node, or 0 when the heap gave no block (the pool then keeps
// its old blocks and state).
GX_FN(001A7AB0, 4) {
  va p = f.self();
  u32 n = f.arg(0);
  va block = f.call<sub_0001A4F0>(n * ld<u32>(p + kStride) + 4, p + kHeapRef);
  if (!block) {
    f.ret(0);
    return;
  }
  st<u32>(block, ld<u32>(p + kBlocks));
  st<u32>(p + kBlocks, block);
  st<u32>(p + kLeft, n);
  st<u32>(p + kNext, block + 4);
  f.ret(block + 4);
}

// Get: a freed node first, then a never-used one; 0 when none is left and the pool cannot grow.
GX_FN(001A7AF0, 0) {
  va p = f.self();
  va node = ld<u32>(p + kFree);
  if (node) {
    st<u32>(p + kFree, ld<u32>(node));
    f.ret(node);
    return;
  }
  if (ld<u32>(p + kLeft) == 0) {
    u32 growth = ld<u32>(p + kGrowth);
    if (!growth) {
      f.ret(0);
      return;
    }
    f.thiscall<sub_001A7AB0>(p, growth);
    if (ld<u32>(p + kLeft) == 0) {
      f.ret(0);
      return;
    }
  }
  node = ld<u32>(p + kNext);
  st<u32>(p + kNext, node + ld<u32>(p + kStride));
  st<u32>(p + kLeft, ld<u32>(p + kLeft) - 1);
  f.ret(node);
}

// Put (node): onto the free list; Put(0) empties the free list.
GX_FN(001A7B40, 4) {
  va p = f.self();
  va node = f.arg(0);
  if (node) {
    st<u32>(node, ld<u32>(p + kFree));
    st<u32>(p + kFree, node);
  } else {
    st<u32>(p + kFree, 0);
  }
}

// Releases every block.
GX_FN(001A7A90, 0) {
  va block = ld<u32>(f.self() + kBlocks);
  while (block) {
    va next = ld<u32>(block);
    f.call<sub_0001A510>(block);
    block = next;
  }
}

// Operator new in a pool (size, pool): cdecl.
GX_FN(001A7B60, 0) { f.ret(f.thiscall<sub_001A7AF0>(f.arg(1))); }

// Operator delete in a pool (node, pool): cdecl.
GX_FN(001A7BB0, 0) { f.thiscall<sub_001A7B40>(f.arg(1), f.arg(0)); }
