// VertexContainer: the per-vertex arrays of one piece of geometry on heap 49, the StreamBlock laid
// over a packed vertex buffer, and the name of a vertex format.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005D290);  // heap 49 allocation argument (out, tag)
GX_DECL(0013DEA6);  // runtime: sprintf
GX_DECL(0005D0B0);
GX_DECL(0005CAB0);
GX_DECL(0005CB00);
GX_DECL(0005CD20);
GX_DECL(0005D160);
GX_DECL(0005D260);
GX_DECL(0005C9A0);
GX_DECL(0005C9B0);
GX_DECL(0005C8E0);
GX_DECL(0005C790);

namespace {
constexpr va kVtable = 0x2CDB28, kRootVtable = 0x2CDB20;
constexpr u32 kPositionCount = 8, kNormalCount = 12, kColourCount = 16, kTexCounts = 20, kTexSets = 36;
constexpr u32 kPositions = 40, kNormals = 44, kColours = 48, kTexArrays = 52, kWeights = 68;
constexpr u32 kWeightIndices = 72, kExtra1 = 76, kExtra2 = 80;
constexpr u32 kMaxTexSets = 4;
// Allocation tags of the arrays.
constexpr i32 kTagPositions = 8, kTagWeightIndices = 9, kTagWeights = 10, kTagExtra1 = 11, kTagExtra2 = 12;
constexpr i32 kTagNormals = 13, kTagColours = 14, kTagTexSet = 15;

// Format name: the static buffer and the texts of bits 0 to 4 and of the set count.
constexpr va kNameBuffer = 0x363FE8;
constexpr u32 kNameSize = 64;
constexpr va kBitNames[5] = {0x2CDB0C, 0x2CDB00, 0x2CDAF8, 0x2CDAEC, 0x2CDAE0};
constexpr va kSetCountFormat = 0x2CDAD4;

u32 tex_sets(va self) {
  const u32 s = ld<u32>(self + kTexSets);
  return s < kMaxTexSets ? s : kMaxTexSets;  // a damaged count never walks past the four slots
}

// An array of `bytes` from heap 49 under `tag`, zero-filled on request.
va heap49_array(Fn& f, u32 bytes, i32 tag, bool zero) {
  const va ref = f.local(8);
  f.call<sub_0005D290>(ref, tag);
  const va block = f.call<sub_0001A4F0>(bytes, ref);
  if (block && zero) fill(block, 0, bytes);
  return block;
}

void free_slot(Fn& f, va slot) {
  if (const va p = ld<u32>(slot)) {
    f.call<sub_0001A510>(p);
    st<u32>(slot, 0);
  }
}

// Appends a guest text to the name buffer, never past its last byte.
void append_name(va text) {
  u32 n = 0;
  while (n < kNameSize - 1 && ld<u8>(kNameBuffer + n)) n++;
  for (u32 i = 0; n < kNameSize - 1; i++, n++) {
    const u8 ch = ld<u8>(text + i);
    if (!ch) break;
    st<u8>(kNameBuffer + n, ch);
  }
  st<u8>(kNameBuffer + n, 0);
}
}  // namespace

// Construct with counts (P, N, K, texture counts, S, weights, first extra, second extra).
GX_FN(0005D0B0, 32) {
  const va s = f.self();
  st<u32>(s, kVtable);
  st<u32>(s + 4, 1);
  st<u32>(s + kPositionCount, f.arg(0));
  st<u32>(s + kNormalCount, f.arg(1));
  st<u32>(s + kColourCount, f.arg(2));
  const u32 sets = f.arg(4) > kMaxTexSets ? kMaxTexSets : f.arg(4);
  st<u32>(s + kTexSets, sets);
  for (u32 i = 0; i < kMaxTexSets; i++) st<u32>(s + kTexCounts + 4 * i, i < sets ? ld<u32>(f.arg(3) + 4 * i) : 0);
  f.thiscall<sub_0005CB00>(s, f.arg(5) & 0xFF, f.arg(6) & 0xFF, f.arg(7) & 0xFF);
  f.ret(s);
}

// Construct empty.
GX_FN(0005CAB0, 0) {
  const va s = f.self();
  st<u32>(s, kVtable);
  st<u32>(s + 4, 1);
  fill(s + 8, 0, kExtra2 + 4 - 8);
  f.ret(s);
}

// Allocate the arrays for the counts (weights, first extra, second extra options).
GX_FN(0005CB00, 12) {
  const va s = f.self();
  const u32 p = ld<u32>(s + kPositionCount), n = ld<u32>(s + kNormalCount), k = ld<u32>(s + kColourCount);
  const bool weights = f.arg(0) & 0xFF, extra1 = f.arg(1) & 0xFF, extra2 = f.arg(2) & 0xFF;
  st<u32>(s + kPositions, p ? heap49_array(f, 12 * p, kTagPositions, true) : 0);
  st<u32>(s + kWeights, weights && p ? heap49_array(f, 16 * p, kTagWeights, false) : 0);
  st<u32>(s + kWeightIndices, weights && p ? heap49_array(f, 4 * p, kTagWeightIndices, false) : 0);
  st<u32>(s + kExtra1, extra1 && n ? heap49_array(f, 12 * n, kTagExtra1, true) : 0);
  st<u32>(s + kExtra2, extra2 && n ? heap49_array(f, 12 * n, kTagExtra2, true) : 0);
  st<u32>(s + kNormals, n ? heap49_array(f, 12 * n, kTagNormals, true) : 0);
  st<u32>(s + kColours, k ? heap49_array(f, 4 * k, kTagColours, false) : 0);
  const u32 sets = tex_sets(s);
  for (u32 i = 0; i < kMaxTexSets; i++) {
    const u32 t = i < sets ? ld<u32>(s + kTexCounts + 4 * i) : 0;
    st<u32>(s + kTexArrays + 4 * i, t ? heap49_array(f, 8 * t, kTagTexSet, false) : 0);
  }
}

// Release the arrays.
GX_FN(0005CD20, 0) {
  const va s = f.self();
  for (u32 off : {kPositions, kWeights, kWeightIndices, kNormals, kColours, kExtra1, kExtra2}) free_slot(f, s + off);
  const u32 sets = tex_sets(s);
  for (u32 i = 0; i < sets; i++) free_slot(f, s + kTexArrays + 4 * i);
}

// Destructor.
GX_FN(0005D160, 0) {
  const va s = f.self();
  st<u32>(s, kVtable);
  f.thiscall<sub_0005CD20>(s);
  st<u32>(s, kRootVtable);
}

// Deleting destructor (flags).
GX_FN(0005D260, 4) {
  const va s = f.self();
  f.thiscall<sub_0005D160>(s);
  if (f.arg(0) & 1) f.call<sub_0001A510>(s);
  f.ret(s);
}

// Root destructor.
GX_FN(0005C9A0, 0) { st<u32>(f.self(), kRootVtable); }

// Root deleting destructor (flags).
GX_FN(0005C9B0, 4) {
  const va s = f.self();
  f.thiscall<sub_0005C9A0>(s);
  if (f.arg(0) & 1) f.call<sub_0001A510>(s);
  f.ret(s);
}

// Lays this StreamBlock over a packed buffer (cursor, vertex count, format flags); the cursor
// moves past every array present.
GX_FN(0005C8E0, 12) {
  const va b = f.self(), cursor = f.arg(0);
  const u32 v = f.arg(1), flags = f.arg(2);
  u32 c = ld<u32>(cursor);
  if (flags & 1) {
    st<u32>(b + 0, c);
    c += 12 * v;
  }
  if (flags & 2) {
    st<u32>(b + 4, c);
    c += 12 * v;
  }
  if (flags & 4) {
    st<u32>(b + 8, c);
    c += 4 * v;
  }
  const u32 sets = (flags >> 8) & 7;
  for (u32 i = 0; i < sets; i++) {
    st<u32>(b + 12 + 4 * i, c);
    c += 8 * v;
  }
  if (flags & 8) {
    st<u32>(b + 48, c);
    st<u32>(b + 52, c + 16 * v);
    c = c + 16 * v + 4 * v;
  }
  if (flags & 0x10) {
    st<u32>(b + 44, c);
    c += v;
  }
  st<u32>(cursor, c);
  f.retb(1);
}

// The name of a vertex format (flags), in the static buffer.
GX_FN(0005C790, 0) {
  const u32 flags = f.arg(0);
  fill(kNameBuffer, 0, kNameSize);
  for (u32 bit = 0; bit < 5; bit++)
    if (flags & (1u << bit)) append_name(kBitNames[bit]);
  const va local = f.local(kNameSize);
  f.call<sub_0013DEA6>(local, kSetCountFormat, (flags >> 8) & 7);
  append_name(local);
  f.ret(kNameBuffer);
}
