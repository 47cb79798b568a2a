// Animation bank entries: the entry's constructors, the initialiser of a bank's entry array and
// that of the pointer array every entry carries.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(00129350);  // set an owned name (name word, format, ...)
GX_DECL(0012C400);  // 2 MB animation heap getter (HeapRef, tag)
GX_DECL(0013F0CE);  // console runtime: eh vector constructor iterator
GX_DECL(0003FF50);
GX_DECL(0003FFE0);

namespace {
constexpr va kBaseVtable = 0x2CBBB4, kVtable = 0x2CBBD4, kEntryCtor = 0x3FF30, kEntryDtor = 0x362D0;
constexpr u32 kEntrySize = 72;
}  // namespace

// Base constructor.
GX_FN(0003FF50, 0) {
  va e = f.self();
  st<u32>(e + 4, 0);
  f.call<sub_00129350>(e + 4, 0u);
  st<u32>(e, kBaseVtable);
  fill(e + 8, 0, 36);
  va ref = f.local(8);
  f.call<sub_0012C400>(ref, 120u);
  f.thiscall<sub_0003FFE0>(e + 44, ref, 1u, 0u);
  f.ret(e);
}

// Constructor.
GX_FN(0003FF30, 0) {
  va e = f.self();
  f.thiscall<sub_0003FF50>(e);
  st<u32>(e, kVtable);
  st<u32>(e + 68, 0);
  f.ret(e);
}

// Entry array initialiser (HeapRef, growth, capacity, construct now). Without storage the array
// starts empty rather than pointing into nothing.
GX_FN(0003FE80, 16) {
  va a = f.self(), ref = f.arg(0);
  u32 growth = f.arg(1) ? f.arg(1) : 20u, n = f.arg(2);
  bool now = static_cast<u8>(f.arg(3)) != 0;
  fill(a, 0, 12);
  st<u32>(a + 12, growth);
  if (!n) return f.ret(a);
  va block = f.call<sub_0001A4F0>(n * kEntrySize + 4, ref);
  if (!block) return f.ret(a);
  st<u32>(block, n);
  f.stdcall<sub_0013F0CE>(block + 4, kEntrySize, n, kEntryCtor, kEntryDtor);
  st<u32>(a, block + 4);
  st<u32>(a + 8, n);
  st<u32>(a + 4, now ? n : 0u);
  f.ret(a);
}

// Pointer array initialiser (HeapRef, growth, capacity). Without storage the capacity stays 0.
GX_FN(0003FFE0, 12) {
  va a = f.self();
  u32 growth = f.arg(1) ? f.arg(1) : 10u, n = f.arg(2);
  va store = n ? f.call<sub_0001A4F0>(n * 4, f.arg(0)) : 0u;
  st<u32>(a + 4, store);
  st<u32>(a + 12, store ? n : 0u);
  st<u32>(a + 8, 0);
  st<u32>(a + 20, 0);
  st<u32>(a + 16, growth);
  st<u32>(a, ld<u32>(a) & ~1u);
  f.ret(a);
}
