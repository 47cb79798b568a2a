// Shared names of the scene models and the view's base part: record offsets, fixed globals and the
// small steps many routines repeat (scene-heap allocation, node-block walks).
#pragma once
#include "guest/gx.h"

GX_DECL(00041530);  // scene heap: allocator reference (record, tag)
GX_DECL(0001A4F0);  // game heap: operator new (size, reference)
GX_DECL(0001A510);  // game heap: operator delete (block)

namespace sm {
using namespace gx;

constexpr va kViewPtr = 0x30F948;  // the view object (its base part is ours)
constexpr va kOne = 0x2C87D4;      // image float 1.0

// SceneModel (536 bytes).
namespace mdl {
constexpr u32 kSize = 536;
constexpr u32 kVtbl = 0, kIface = 176, kRefs = 180, kFlags = 184, kBlocks = 192, kMatTable = 196,
              kMatCount = 200, kMatArray = 204, kBox = 208, kName = 212, kRoot = 216, kPose = 220,
              kStamp = 224, kLoadFlags = 228, kMaster = 232, kRoutine = 236, kRooms = 240,
              kMeshTable = 244, kMeshCount = 248, kSetA = 252, kSetB = 256, kBaseColour = 260,
              kColour = 272, kOpacity = 276, kOwnLight = 280, kVisCode = 284, kCopied = 288,
              kCleared292 = 292, kHier = 296, kPendingName = 300, kPendingArg = 428, kLightDir = 432,
              kRotPair = 444, kQueryPoint = 448, kQueryWeight = 460, kPendLink = 464,
              kPendCount = 468, kCacheNext = 472, kLightList = 476, kLastPos = 480, kScores = 492,
              kIndices = 504, kSelCount = 507, kPrev = 508, kNext = 512, kOwned = 516, kInRooms = 520,
              kImage = 524, kCleared532 = 532, kHeaderVec = 164;
constexpr va kVtblModel = 0x2CA7B4, kVtblIface = 0x2CA7AC, kVtblBase = 0x2CA768;
}  // namespace mdl

// SceneNode fields.
namespace node {
constexpr u32 kParent = 4, kChild = 8, kSibling = 12, kLocal = 16, kTrans = 64, kType = 84,
              kIndex = 86, kFlags = 88, kBoxRec = 96, kModel = 100, kMesh = 108, kMeshFlags = 112,
              kOverride = 128;
}

// NodeBlock fields.
namespace blk {
constexpr u32 kSlots = 0, kCount = 4, kNext = 8;
}

// An allocator reference for the scene heap with `tag` in the caller's frame, then operator new.
inline va scene_new(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}
inline void game_delete(Fn& f, va block) { f.call<sub_0001A510>(block); }

// Calls `fn(node)` for every node of every block of a chain, in chain order.
template <class F>
inline void for_each_node(va first_block, F fn) {
  for (va b = first_block; b; b = ld<u32>(b + blk::kNext)) {
    u32 n = ld<u16>(b + blk::kCount);
    va slots = ld<u32>(b + blk::kSlots);
    for (u32 i = 0; i < n; i++) fn(ld<u32>(slots + 4 * i), i);
  }
}

inline void copy3(va dst, va src) { copy(dst, src, 12); }
inline void set3(va dst, float x, float y, float z) {
  stf(dst, x);
  stf(dst + 4, y);
  stf(dst + 8, z);
}
// Sets every 16-byte row of `rows` rows to (0, 0, 0, 1).
inline void unit_rows(va at, u32 rows) {
  for (u32 i = 0; i < rows; i++) {
    fill(at + 16 * i, 0, 12);
    stf(at + 16 * i + 12, 1.0f);
  }
}

}  // namespace sm

namespace sm {
// A scene-heap allocator reference with `tag` in the caller's frame.
inline gx::va scene_new_ref(gx::Fn& f, gx::u32 tag) {
  gx::va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return rec;
}
}  // namespace sm
