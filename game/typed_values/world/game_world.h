// GameWorld: the game-wide object every live GameObject registers with (its object lists, time
// fields and flags), and the GameObject fields and slots the world uses.
#pragma once
#include "guest/gx.h"

namespace game::world {

constexpr gx::va kWorldPtr = 0x30E2AC;
constexpr gx::va kBaseVtable = 0x2CFAB4;
constexpr gx::va kHandleTable = 0x3BDCF0;
constexpr gx::u32 kHandleCount = 4096;

// GameWorld fields.
constexpr gx::u32 kObjects = 4, kObjectsTail = 6, kBound = 10, kBoundTail = 12, kEntryTable = 16;
constexpr gx::u32 kNow = 84, kPrevious = 88, kLastTick = 92, kFrames = 96, kFlags = 100;
constexpr gx::u32 kScale = 104, kField108 = 108, kField112 = 112, kByte116 = 116, kByte117 = 117;
constexpr gx::u32 kByte118 = 118, kRange = 120, kElapsedTotal = 124;

// GameObject fields and virtual slots (byte offsets into the table).
namespace obj {
constexpr gx::u32 kHandle = 4, kNext = 28, kBoundPrev = 36, kComponents = 40, kModel = 196;
constexpr gx::u32 kState = 200, kOwner = 212, kScaleIndex = 244, kType13Flags = 2309;
constexpr gx::u32 kSlotUpdate = 5 * 4, kSlotElapsed = 7 * 4, kSlotType = 8 * 4, kSlotQuery = 9 * 4;
constexpr gx::u32 kSlotPlace = 19 * 4, kSlotRemove = 46 * 4, kSlotSwitch = 47 * 4, kSlotValue = 52 * 4;
}  // namespace obj

// The object for a 16-bit handle (0 for handle 0, handles beyond the table and empty entries).
inline gx::va object_of(gx::u32 handle) {
  handle &= 0xFFFF;
  return handle && handle < kHandleCount ? gx::ld<gx::u32>(kHandleTable + 4 * handle) : 0;
}

// Walks `objects` from its head; the next handle (link 0) is read after `work` on each object.
template <class W>
void each_object(gx::va world, W work) {
  for (gx::u32 h = gx::ld<gx::u16>(world + kObjects); h;) {
    gx::va o = object_of(h);
    if (!o) break;
    work(o);
    h = gx::ld<gx::u16>(o + obj::kNext);
  }
}

}  // namespace game::world
