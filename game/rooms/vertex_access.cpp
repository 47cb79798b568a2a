// Vertex access through the mesh builder: the locked vertices of an existing MeshData read and
// written through position, normal and colour cursors, and whole vertices of the fixed layouts.
// Accesses outside the locked data are not made.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(000511C0);  // MeshData: vertex stride
GX_DECL(00268E10);  // vertex-buffer lock (buffer, flags): the CPU address
GX_DECL(000507D0);
GX_DECL(00050850);

namespace {
constexpr u32 kUvOffset = 28, kColourOffset = 32, kRecord = 36, kPos = 104, kNormal = 108, kColour = 112,
              kEnd = 116, kStart = 120, kStride = 124, kMode = 128;
constexpr u32 kRecVertexCount = 12, kRecFormat = 16, kRecVertexBuffer = 20;

// n bytes at a inside the locked vertices.
bool inside(va b, va a, u32 n) {
  va start = ld<u32>(b + kStart), end = ld<u32>(b + kEnd);
  return start && a >= start && static_cast<u64>(a) + n <= end;
}
void advance(va b, u32 cursor, u32 by) { st<u32>(b + cursor, ld<u32>(b + cursor) + by); }

// Locks the record's vertices (flags) and points every cursor at them; a record without a vertex
// buffer gets no data.
void lock(Fn& f, va b, va rec, u32 flags, u32 stride) {
  va vb = ld<u32>(rec + kRecVertexBuffer);
  va data = vb ? f.stdcall<sub_00268E10>(vb, flags) : 0;
  for (u32 c : {kStart, kPos, kNormal, kColour}) st<u32>(b + c, data);
  st<u32>(b + kEnd, data ? data + ld<u16>(rec + kRecVertexCount) * stride : 0);
}

// The colour word with its alpha scaled from 0..255 to 0..128.
u32 colour(va p) {
  u32 a = ld<u8>(p + 15);
  u32 scaled = static_cast<u32>((static_cast<u64>(a << 7) * 0x80808081u) >> 39);
  return (ld<u32>(p + 12) & 0x00FFFFFFu) | (scaled << 24);
}
}  // namespace

// Lock for writing (record).
GX_FN(00050720, 4) {
  va b = f.self(), rec = f.arg(0);
  st<u32>(b + kRecord, rec);
  lock(f, b, rec, 0, ld<u32>(b + kStride));
  f.ret(1);
}

// Begin access (record, mode).
GX_FN(00050930, 8) {
  va b = f.self(), rec = f.arg(0);
  u32 mode = f.arg(1);
  st<u32>(b + kMode, mode);
  st<u32>(b + kRecord, rec);
  u32 stride = f.thiscall<sub_000511C0>(rec);
  st<u32>(b + kStride, stride);
  lock(f, b, rec, (mode & 0xAAAAAAAAu) ? 0 : 0x80, stride);
  u32 uv = 12, col = 12;
  u8 fmt = ld<u8>(rec + kRecFormat);
  if (fmt & 2) uv = col = 24;
  if (fmt & 4) uv += 4;
  st<u32>(b + kUvOffset, uv);
  st<u32>(b + kColourOffset, col);
  f.ret(1);
}

GX_FN(00050750, 0) {
  va b = f.self();
  st<u32>(b + kPos, ld<u32>(b + kStart));
  st<u32>(b + kRecord, 0);
  f.ret(ld<u32>(b + kStart));
}

GX_FN(000509C0, 0) {
  advance(f.self(), kPos, ld<u32>(f.self() + kStride));
  f.ret(ld<u32>(f.self() + kStride));
}
GX_FN(000509D0, 4) {
  va b = f.self();
  st<u32>(b + kPos, ld<u32>(b + kStart) + f.arg(0) * ld<u32>(b + kStride));
  f.ret(ld<u32>(b + kPos));
}
GX_FN(00050A10, 0) { f.ret(ld<u32>(f.self() + kPos)); }
GX_FN(00050A20, 4) {
  va b = f.self(), c = ld<u32>(b + kPos);
  if (inside(b, c, 12)) copy(c, f.arg(0), 12);
  advance(b, kPos, ld<u32>(b + kStride));
  f.ret(ld<u32>(b + kPos));
}

GX_FN(00050A50, 0) {
  advance(f.self(), kNormal, ld<u32>(f.self() + kStride));
  f.ret(ld<u32>(f.self() + kStride));
}
GX_FN(000509F0, 4) {
  va b = f.self();
  st<u32>(b + kNormal, ld<u32>(b + kStart) + f.arg(0) * ld<u32>(b + kStride));
  f.ret(ld<u32>(b + kNormal));
}
GX_FN(00050A60, 0) { f.ret(ld<u32>(f.self() + kNormal) + 12); }
GX_FN(00050A70, 4) {
  va b = f.self(), c = ld<u32>(b + kNormal) + 12;
  if (inside(b, c, 12)) copy(c, f.arg(0), 12);
  advance(b, kNormal, ld<u32>(b + kStride));
  f.ret(ld<u32>(b + kStride));
}

GX_FN(00050AA0, 4) {
  va b = f.self();
  st<u32>(b + kColour, ld<u32>(b + kStart) + f.arg(0) * ld<u32>(b + kStride));
  f.ret(ld<u32>(b + kColour));
}
GX_FN(00050AC0, 4) {
  va b = f.self(), c = ld<u32>(b + kColour) + ld<u32>(b + kColourOffset);
  if (inside(b, c, 4)) st<u32>(c, ld<u32>(f.arg(0)));
  advance(b, kColour, ld<u32>(b + kStride));
  f.ret(ld<u32>(b + kStride));
}

// Read a 24-byte vertex (position, colour, u, v).
GX_FN(00050760, 16) {
  va b = f.self(), p = ld<u32>(b + kPos);
  if (inside(b, p, 24)) {
    copy(f.arg(0), p, 12);
    st<u32>(f.arg(1), colour(p));
    st<u32>(f.arg(2), ld<u32>(p + 16));
    st<u32>(f.arg(3), ld<u32>(p + 20));
  }
  advance(b, kPos, 24);
  f.ret(ld<u32>(b + kPos));
}

namespace {
// The rest of the 32-byte reader from the colour's store: colour word, four words, the advance.
void finish_read32(va b, va p, u32 col, va col_out, const va* outs) {
  st<u32>(col_out, col);
  for (u32 i = 0; i < 4; i++) st<u32>(outs[i], ld<u32>(p + 16 + 4 * i));
  advance(b, kPos, 32);
}
}  // namespace

// Read a 32-byte vertex (position, colour, four words).
GX_FN(000507D0, 24) {
  va b = f.self(), p = ld<u32>(b + kPos);
  if (!inside(b, p, 32)) {
    advance(b, kPos, 32);
    return f.ret(ld<u32>(b + kPos));
  }
  copy(f.arg(0), p, 12);
  const va outs[4] = {f.arg(2), f.arg(3), f.arg(4), f.arg(5)};
  finish_read32(b, p, colour(p), f.arg(1), outs);
  f.ret(ld<u32>(b + kPos));
}

// Second entry at the store of the converted alpha: ESI = p, ECX = this, EDX = the alpha product's
// high word, the first three colour bytes at EBP+8; EDI, ESI, EBP to restore from the stack.
GX_FN(0005080D, 0) {
  va b = f.r.ecx, p = f.r.esi, ebp = f.r.ebp;
  st<u8>(ebp + 11, static_cast<u8>(f.r.edx >> 7));
  const va outs[4] = {ld<u32>(ebp + 16), ld<u32>(ebp + 20), ld<u32>(ebp + 24), ld<u32>(ebp + 28)};
  if (inside(b, p, 32)) finish_read32(b, p, ld<u32>(ebp + 8), ld<u32>(ebp + 12), outs);
  else advance(b, kPos, 32);
  f.r.eax = ld<u32>(b + kPos);
  // Frame: [EDI][ESI] below EBP, the saved EBP at EBP, then the return address and 24 bytes.
  f.r.edi = ld<u32>(ebp - 8);
  f.r.esi = ld<u32>(ebp - 4);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + 24 - f.esp0 - 4);
}

// Read a 32-byte vertex (position, normal, u, v).
GX_FN(00050850, 16) {
  va b = f.self(), p = ld<u32>(b + kPos);
  if (inside(b, p, 32)) {
    copy(f.arg(0), p, 12);
    copy(f.arg(1), p + 12, 12);
    st<u32>(f.arg(2), ld<u32>(p + 24));
    st<u32>(f.arg(3), ld<u32>(p + 28));
  }
  advance(b, kPos, 32);
  f.ret(ld<u32>(b + kPos));
}

// Second entry at the cursor advance: ECX = this; EDI, ESI, EBP on the stack from ESP.
GX_FN(00050893, 0) {
  va b = f.r.ecx, sp = f.esp0;
  advance(b, kPos, 32);
  f.r.eax = ld<u32>(b + kPos);
  f.r.edi = ld<u32>(sp);
  f.r.esi = ld<u32>(sp + 4);
  f.r.ebp = f.r.seh_ebp = ld<u32>(sp + 8);
  f.set_pops(sp + 12 + 4 + 16 - sp - 4);
}
