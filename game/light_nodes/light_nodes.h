// The node classes of types 3 (light), 5 (bare), 7 (point array) and 8 (doorway): their tables,
// and the bounded reads of their records from scene data.
#pragma once
#include "game/scene/scene.h"

namespace light_nodes {
using namespace gx;

constexpr va kLightVtable = 0x2CCDA0, kBareVtable = 0x2CCE40, kPointArrayVtable = 0x2CCDF0;
constexpr va kLightManagerPtr = 0x311598;

// DoorwayNode fields.
constexpr va kDoorVtable = 0x2CD520;
constexpr u32 kDoorPoints = 0x6C, kDoorPartner = 0x70, kDoorPartnerRoom = 0x74, kDoorNext = 0x78, kDoorRoom = 0x7C;
constexpr u32 kDoorRecordWord = 0x84, kDoorPointCount = 0x88, kDoorNormal = 0x8C, kDoorCentre = 0x98;
constexpr u32 kDoorFrame = 0xA4, kDoorSize = 228;

// The scene data's DataCursor: the position, and the end word after it.
constexpr u32 kCursorPos = 0, kCursorEnd = 4;

// Bytes left before the cursor's end (0 when the position is at or past it).
inline u32 bytes_left(va cursor) {
  const va pos = ld<u32>(cursor + kCursorPos), end = ld<u32>(cursor + kCursorEnd);
  return pos < end ? end - pos : 0;
}

// Takes a record of `size` bytes at the cursor and advances past it; 0 (the cursor untouched) when
// the record would pass the end.
inline va take_record(va cursor, u64 size) {
  if (size > bytes_left(cursor)) return 0;
  const va pos = ld<u32>(cursor + kCursorPos);
  st<u32>(cursor + kCursorPos, pos + static_cast<u32>(size));
  return pos;
}

}  // namespace light_nodes
