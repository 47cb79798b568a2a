// LightNode (node type 3): construction, the colour with its weighted intensity and bright bit,
// describe, the load from a 56-byte light record, destruction; and BareNode (node type 5).
#include "game/light_nodes/light_nodes.h"

using namespace gx;
using namespace scene;
using namespace light_nodes;
using game::math::X87;

GX_DECL(00042C90);  // SceneNode constructor (type)
GX_DECL(00041840);  // SceneNode destructor body
GX_DECL(000429F0);  // SceneNode set name (text)
GX_DECL(0003D5E0);  // renderer light list: take a light out (light)
GX_DECL(0013DEA6);  // runtime: sprintf
GX_DECL(00056870);

namespace {
constexpr u32 kLightType = 108, kLightFlags = 112, kLightMode = 116, kColour = 120, kIntensity = 132;
constexpr u32 kAuxWord = 136, kRange = 140, kNextInSet = 144;
constexpr va kWeights = 0x2CD498, kBright = 0x2CA5D0, kUnsetRange = 0x2C8738;
constexpr va kDescribeFormat = 0x2CD430, kTypeName0 = 0x2CD48C, kTypeName1 = 0x2CD490, kTypeNameOther = 0x2CCD48;
constexpr u32 kRange100 = 0x42C80000, kRange800 = 0x44480000;
constexpr u32 kDefaultFlags = 0x43, kFlagBright = 0x20;
constexpr u32 kRecordSize = 56, kRecRange = 12, kRecType = 16, kRecOption = 20, kRecName = 21;
constexpr u32 kRecNameRoom = kRecordSize - kRecName;
constexpr u32 kBareWord0 = 0x6C, kBareWord1 = 0x70, kBareRecordSize = 4;
// Room for the dropped description: seven floats as %f stay far below it.
constexpr u32 kDescribeRoom = 1024;

void construct_light(Fn& f, va n, i32 type, i32 mode, va colour, u32 aux, u32 range_bits) {
  f.thiscall<sub_00042C90>(n, 3u);
  st<i32>(n + kLightType, type);
  st<u32>(n + kAuxWord, aux);
  st<u32>(n + kRange, range_bits);
  st<u32>(n, kLightVtable);
  st<i32>(n + kLightMode, mode);
  st<u32>(n + kLightFlags, mode == 2 ? 0x01u : kDefaultFlags);
  f.thiscall<sub_00056870>(n, colour);
  st<u32>(n + kNextInSet, 0);
  f.ret(n);
}
}  // namespace

// Default constructor: a white point light of range 100.
GX_FN(00056950, 0) {
  const va n = f.self();
  f.thiscall<sub_00042C90>(n, 3u);
  st<i32>(n + kLightType, 1);
  st<i32>(n + kLightMode, 1);
  st<u32>(n, kLightVtable);
  st<u32>(n + kAuxWord, 0);
  st<u32>(n + kRange, kRange100);
  st<u32>(n + kLightFlags, kDefaultFlags);
  const va white = f.local(12);
  for (u32 k = 0; k < 3; k++) st<u32>(white + 4 * k, kOneBits);
  f.thiscall<sub_00056870>(n, white);
  st<u32>(n + kNextInSet, 0);
  f.ret(n);
}

// Constructor (type, mode, colour, aux word, range).
GX_FN(000568E0, 20) {
  construct_light(f, f.self(), f.argi(0), f.argi(1), f.arg(2), f.arg(3), f.arg(4));
}

// Set colour (colour): the intensity and the bright bit follow.
GX_FN(00056870, 4) {
  const va n = f.self(), c = f.arg(0);
  copy(n + kColour, c, 12);
  X87 x;
  double i = x.add(x.mul(ldf(c + 8), ldf(kWeights + 8)), x.mul(ldf(c + 4), ldf(kWeights + 4)));
  i = x.add(i, x.mul(ldf(c), ldf(kWeights)));
  const float intensity = static_cast<float>(i);
  stf(n + kIntensity, intensity);
  u32 flags = ld<u32>(n + kLightFlags);
  flags = (intensity > ldf(kBright) && (flags & 1)) ? (flags | kFlagBright) : (flags & ~kFlagBright);
  st<u32>(n + kLightFlags, flags);
}

// Describe: formats the light into a local text that is dropped; the character count.
GX_FN(000567E0, 0) {
  const va n = f.self();
  const i32 type = ld<i32>(n + kLightType);
  const va name = type == 0 ? kTypeName0 : type == 1 ? kTypeName1 : kTypeNameOther;
  const va v = n + (type == 1 ? 64 : 48);
  const va buf = f.local(kDescribeRoom);
  auto d = [](va a) { return static_cast<double>(ldf(a)); };
  f.ret(f.call<sub_0013DEA6>(buf, kDescribeFormat, name, d(v), d(v + 4), d(v + 8), d(n + kColour),
                             d(n + kColour + 4), d(n + kColour + 8), d(n + kRange)));
}

// Load (cursor, context) from a 56-byte light record; AL 0 when the record passes the data's end.
GX_FN(000569C0, 8) {
  const va n = f.self(), cursor = f.arg(0);
  const va rec = take_record(cursor, kRecordSize);
  if (!rec) {
    SCENE_REPORT_ONCE("light node %08X: its record passes the end of the scene data", n);
    return f.retb(0);
  }
  f.thiscall<sub_00056870>(n, rec);
  st<i32>(n + kLightType, ld<i32>(rec + kRecType));
  st<i32>(n + kLightMode, 1);
  st<u32>(n + kAuxWord, 0);
  st<u32>(n + kRange, ld<u32>(rec + kRecRange));
  const u32 flags = ld<u32>(n + kLightFlags);
  st<u32>(n + kLightFlags, ld<u8>(rec + kRecOption) ? (flags | 2) : (flags & ~2u));
  if (ld<i32>(n + kLightType) == 1 && ldf(n + kRange) == ldf(kUnsetRange)) st<u32>(n + kRange, kRange800);
  // The name ends inside the record: a name without its NUL there is cut at the record's end.
  const va name = f.local(kRecNameRoom + 4);
  copy(name, rec + kRecName, kRecNameRoom);
  st<u8>(name + kRecNameRoom, 0);
  f.thiscall<sub_000429F0>(n, name);
  st<u32>(n + 28, 0);
  st<u32>(n + 44, 0);
  st<u32>(n + 60, 0);
  st<u32>(n + 76, kOneBits);
  f.retb(1);
}

// Destructor: out of the renderer's light list, then the SceneNode part.
GX_FN(00056780, 0) {
  const va n = f.self();
  st<u32>(n, kLightVtable);
  st<u32>(n + kOwner, 0);
  f.thiscall<sub_0003D5E0>(ld<u32>(kLightManagerPtr), n);
  f.thiscall<sub_00041840>(n);
}

// BareNode constructor.
GX_FN(00056A60, 0) {
  const va n = f.self();
  f.thiscall<sub_00042C90>(n, 5u);
  st<u32>(n + kBareWord0, 0);
  st<u32>(n + kBareWord1, 0);
  st<u32>(n, kBareVtable);
  f.ret(n);
}

// BareNode destructor body.
GX_FN(00056A80, 0) {
  const va n = f.self();
  st<u32>(n, kBareVtable);
  st<u32>(n + kBareWord0, 0);
  f.thiscall<sub_00041840>(n);
}

// BareNode load (cursor, context): steps over its 4-byte record.
GX_FN(00056AA0, 8) {
  if (!take_record(f.arg(0), kBareRecordSize)) {
    SCENE_REPORT_ONCE("bare node %08X: its record passes the end of the scene data", f.self());
    return f.retb(0);
  }
  f.retb(1);
}
