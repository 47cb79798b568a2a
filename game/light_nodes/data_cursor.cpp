// DataCursor, the read position and end over data read in place, with its string reader; and
// LoadedFile, a whole file loaded by name with a cursor over it.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0013A060);  // load a whole file (name, HeapRef, &data, &size, 0, 0) -> negative on failure
GX_DECL(0005C1F0);

namespace {
constexpr u32 kPos = 0, kEnd = 4, kBlock = 8;
}

// Set up (block, length) -> this.
GX_FN(0005C240, 8) {
  const va c = f.self(), block = f.arg(0);
  st<u32>(c + kPos, block);
  st<u32>(c + kEnd, block + f.arg(1));
  f.ret(c);
}

// Read a string (destination, destination size) -> AL 1. Strings are stored with their NUL and
// padded to four bytes. The search for the NUL stops at the cursor's end and the position never
// passes it; at most size - 1 characters and the NUL reach the destination.
GX_FN(0005C1F0, 8) {
  const va c = f.self(), dest = f.arg(0);
  const u32 size = f.arg(1);
  const va p = ld<u32>(c + kPos), end = ld<u32>(c + kEnd);
  va q = p;
  while (q < end && ld<u8>(q)) q++;
  if (q >= end && p < end) SCENE_REPORT_ONCE("a string of the data runs to its end at %08X", end);
  va next = p + ((q - p + 4) & ~3u);
  if (p >= end) next = p;
  else if (next > end) next = end;
  st<u32>(c + kPos, next);
  if (size) {
    const u32 n = (q - p) < size - 1 ? (q - p) : size - 1;
    if (n) copy(dest, p, n);
    st<u8>(dest + n, 0);
  }
  f.retb(1);
}

// The string reader's second name.
GX_FN(0005C260, 8) { f.jump<sub_0005C1F0>(); }

// Load a file (name, allocation argument) -> this; an empty cursor when the load fails.
GX_FN(0005C270, 8) {
  const va lf = f.self();
  st<u32>(lf + kPos, 0);
  st<u32>(lf + kEnd, 0);
  st<u32>(lf + kBlock, 0);
  const i32 res = static_cast<i32>(f.call<sub_0013A060>(f.arg(0), f.arg(1), lf + kBlock, f.arg_va(1), 0u, 0u));
  if (res >= 0) {
    const va block = ld<u32>(lf + kBlock);
    st<u32>(lf + kPos, block);
    st<u32>(lf + kEnd, block + ld<u32>(f.arg_va(1)));
  }
  f.ret(lf);
}

// Release: the loaded block freed (the word is left as it is).
GX_FN(0005C2C0, 0) {
  if (const va block = ld<u32>(f.self() + kBlock)) scene::game_delete(f, block);
}
