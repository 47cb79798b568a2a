// The scene hierarchy: SceneNode fields, the scene heap, the matrix stack and the small helpers the
// scene code and the room code share.
#pragma once
#include <atomic>

#include "game/math/math_x87.h"
#include "guest/gx.h"
#include "kernel/kernel_log.h"

GX_DECL(00041530);  // scene heap HeapRef (out, tag)
GX_DECL(0001A4F0);  // the game's new (size, HeapRef)
GX_DECL(0001A510);  // the game's delete (block)

namespace scene {
using namespace gx;

// ---- SceneNode -----------------------------------------------------------------------------------
constexpr u32 kParent = 4, kFirstChild = 8, kNextSibling = 12, kLocal = 16, kName = 80;
constexpr u32 kType = 84, kLevelByte = 85, kMatrixIndex = 86, kFlags = 88, kVisibility = 92;
constexpr u32 kBounds = 96, kOwner = 100, kRoom = 104, kNodeSize = 108;
constexpr va kNodeVtable = 0x2CCCF8, kType4Vtable = 0x2CCD50;
// Virtual slots, as byte offsets into the table.
constexpr u32 kSlotNestedRoom = 7 * 4, kSlotName = 11 * 4, kSlotDelete = 14 * 4, kSlotLocalBox = 17 * 4;

// Flag bits of SceneNode +88.
constexpr u32 kFlagPassed = 0x2, kFlagBoxFilled = 0x4, kFlagBox = 0x8, kFlagScaled = 0x100, kFlagRoom = 0x400;

// ---- shared records and globals ----------------------------------------------------------------
constexpr u32 kOwnerFlags = 184, kOwnerNodeBlocks = 192, kOwnerPalette = 220;
constexpr va kIdentity = 0x3771A8;
constexpr va kRoomSetPtr = 0x30FB40;  // the second RoomSet, 0 when there is none
constexpr va kViewPtr = 0x30F948;
constexpr u32 kFltMaxBits = 0x7F7FFFFF, kNegFltMaxBits = 0xFF7FFFFF, kOneBits = 0x3F800000;
constexpr va kHalfK = 0x2C87F8;  // centre factor of the box routines

// ---- the matrix stack -----------------------------------------------------------------------------
constexpr va kStackDepth = 0x362478, kStackBase = 0x362480;
constexpr u32 kStackEntries = 52;

// Takes the next entry; 0 (and the depth untouched) when all 52 are in use or the depth word is out
// of range. The refusal is reported once.
va matrix_stack_push();
// Gives the top entry back.
inline void matrix_stack_pop() { st<i32>(kStackDepth, ld<i32>(kStackDepth) - 1); }

// ---- allocation ---------------------------------------------------------------------------------
// The game's allocation pattern: a HeapRef from the scene heap getter with `tag` in an 8-byte local,
// then new with the size.
inline va scene_new(Fn& f, u32 size, i32 tag) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, tag);
  return f.call<sub_0001A4F0>(size, ref);
}
inline void game_delete(Fn& f, va block) { f.call<sub_0001A510>(block); }

// ---- small helpers ------------------------------------------------------------------------------
// A warning of the scene code, written once per `flag`.
#define SCENE_REPORT_ONCE(...)                        \
  do {                                                \
    static std::atomic<bool> reported_{false};        \
    if (!reported_.exchange(true)) xbox_log(kLogWarn, "scene", __VA_ARGS__); \
  } while (0)

inline void set_vec4(va v, u32 x, u32 y, u32 z, u32 w) {
  st<u32>(v, x);
  st<u32>(v + 4, y);
  st<u32>(v + 8, z);
  st<u32>(v + 12, w);
}
// Every 16-byte row of a Matrix4 as (0, 0, 0, 1.0).
inline void default_rows(va m) {
  for (u32 r = 0; r < 4; r++) set_vec4(m + 16 * r, 0, 0, 0, kOneBits);
}

// Returns from a function entered part-way (its frame already built: EBP frame with the caller's
// EBP at [EBP] and the return address above it), popping `arg_bytes` of its arguments.
inline void leave_frame(Fn& f, u32 arg_bytes) {
  va ebp = f.r.ebp;
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + arg_bytes - f.esp0 - 4);
}

}  // namespace scene
