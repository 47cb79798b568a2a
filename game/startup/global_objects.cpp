// Initialisers of the game's global objects: each constructs one object in place, fills one
// global record or copies one value, and hands the object's exit routine to atexit where it has
// one.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0013D945);  // atexit
GX_DECL(00039A30);  // member function that only returns this
GX_DECL(001A6990);  // copies the image's default text into a character buffer
GX_DECL(000372D0);  // camera default constructor
GX_DECL(00050230);  // rooms-side object constructor
GX_DECL(00034B20);  // renderer core's global object constructor
GX_DECL(00051480);  // rooms-side record constructor
GX_DECL(0001AD60);  // Matrix4 assignment
GX_DECL(0004B190);  // rendering-effects object constructor
GX_DECL(001A71D0);  // settings lookup (name, buffer, size)
GX_DECL(00011000);  // vector constructor iterator
GX_DECL(000965C0);  // record pool constructor
GX_DECL(0006A9B0);  // party heap HeapRef (out, tag)
GX_DECL(0006AA30);  // character heap HeapRef (out, tag)
GX_DECL(0001A4F0);  // the game's new (size, HeapRef)
GX_DECL(0009A1B0);  // GameString from a text, party heap

namespace {
constexpr va kIdentity = 0x3771A8;
constexpr va kFourFloatCtor = 0x1ACF0;  // (0, 0, 0, 1.0)
constexpr u32 kOneBits = 0x3F800000;

// Exit routines of the objects below.
constexpr va kCameraExit = 0x264290, kRoomsExit = 0x2642A0, kEffectsExit = 0x264300, kVtableExit = 0x264380,
             kPoolExit = 0x264440, kSlotBlockExit = 0x264450, kStringExit = 0x264480;

void at_exit(Fn& f, va routine) { f.call<sub_0013D945>(routine); }

void four_float_records(va first, u32 count) {
  for (u32 k = 0; k < count; k++) {
    va r = first + 16 * k;
    st<u32>(r, 0);
    st<u32>(r + 4, 0);
    st<u32>(r + 8, 0);
    st<u32>(r + 12, kOneBits);
  }
}
}  // namespace

GX_FN(00256C40, 0) {
  f.r.ecx = 0x30E060;
  f.jump<sub_00039A30>();
}

GX_FN(002572F0, 0) {
  f.r.ecx = 0x30EE28;
  f.jump<sub_001A6990>();
}

GX_FN(00257300, 0) {
  f.thiscall<sub_000372D0>(0x30F9A0u);
  at_exit(f, kCameraExit);
}

GX_FN(00257320, 0) {
  f.thiscall<sub_00050230>(0x30FA70u);
  at_exit(f, kRoomsExit);
}

GX_FN(00257340, 0) {
  f.r.ecx = 0x30FB30;
  f.jump<sub_00034B20>();
}

GX_FN(00257350, 0) {
  f.r.ecx = 0x311A34;
  f.jump<sub_00051480>();
}

GX_FN(00257360, 0) {
  u32 v = ld<u32>(0x2FA7B8);
  st<u32>(0x311AA4, v);
  f.ret(v);
}

GX_FN(00257370, 0) { f.thiscall<sub_0001AD60>(0x313938u, kIdentity); }

GX_FN(00257380, 0) {
  f.thiscall<sub_0004B190>(0x313A80u);
  at_exit(f, kEffectsExit);
}

// A start-up setting present (by the name of the image's string) sets the byte.
GX_FN(002573A0, 0) {
  if (f.call<sub_001A71D0>(0x2CD1B4u, 0u, 0xFFFFFFFFu) & 0xFF) st<u8>(0x35FEA4, 1);
}

GX_FN(002573C0, 0) { four_float_records(0x35FEE8, 32); }
GX_FN(002573F0, 0) { four_float_records(0x3600E8, 32); }

// The matrix stack's 52 entries: four (0, 0, 0, 1.0) rows each.
GX_FN(00257420, 0) {
  for (u32 k = 0; k < 52; k++) f.stdcall<sub_00011000>(0x362480 + 64 * k, 16u, 4u, kFourFloatCtor);
}

GX_FN(00257450, 0) { at_exit(f, kVtableExit); }

GX_FN(00257550, 0) {
  f.thiscall<sub_000965C0>(0x3675D0u);
  at_exit(f, kPoolExit);
}

// Room for 100 four-byte entries from the party heap, none in use.
GX_FN(00257570, 0) {
  va record = f.local(8);
  f.call<sub_0006A9B0>(record, 5u);
  va block = f.call<sub_0001A4F0>(400u, record);
  st<u32>(0x367600, block);
  st<u32>(0x367604, 100);
  st<u32>(0x367608, 0);
  at_exit(f, kSlotBlockExit);
}

GX_FN(00259350, 0) {
  f.call<sub_0009A1B0>(0x36A884u, 0x2D39F4u);
  at_exit(f, kStringExit);
}

// Clears the first 24 bytes of each of 32 records of 40 bytes.
GX_FN(0025FFE0, 0) {
  for (u32 k = 0; k < 32; k++) fill(0x375ED0 + 40 * k, 0, 24);
}

// The one path curve of the spell and carry code: 44 bytes from the character heap.
GX_FN(00260010, 0) {
  va record = f.local(8);
  f.call<sub_0006AA30>(record, 63u);
  va block = f.call<sub_0001A4F0>(44u, record);
  if (block) {
    st<u32>(block, 0x2D8DDC);
    for (u32 o : {16u, 20u, 28u, 32u, 36u, 40u}) st<u32>(block + o, 0);
    st<u32>(block + 24, 0xCCBEBC20);  // -1e8
  }
  st<u32>(0x376474, block);
}
