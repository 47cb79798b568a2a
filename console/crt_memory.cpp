// Console runtime-library memory routines called by the translated game.
#include "console/crt.h"
#include "runtime/guest_heap.h"

using namespace gx;

// memcpy (dst, src, n): cdecl; EAX = dst.
GX_FN(0013E2F0, 0) {
  copy(f.arg(0), f.arg(1), f.arg(2));
  f.ret(f.arg(0));
}

// memset (dst, byte, n): cdecl; EAX = dst.
GX_FN(00140260, 0) {
  fill(f.arg(0), static_cast<u8>(f.arg(1)), f.arg(2));
  f.ret(f.arg(0));
}

// malloc (size): cdecl; EAX = a block of the console heap or 0. A size of 0 gives a block too.
GX_FN(0013F73E, 0) { f.ret(xbox_HeapAlloc(f.arg(0) ? f.arg(0) : 1, 8)); }

// free (address): cdecl; 0 is ignored.
GX_FN(0013F693, 0) {
  if (f.arg(0)) xbox_HeapFree(f.arg(0));
}

// memmove (dst, src, n): cdecl; copies correctly when the ranges overlap. EAX = dst.
GX_FN(0013FF20, 0) {
  copy(f.arg(0), f.arg(1), f.arg(2));
  f.ret(f.arg(0));
}
