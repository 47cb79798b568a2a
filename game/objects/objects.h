// The object system's shared layouts: the handle table, the handle-linked lists, the component
// table and component base, and the common game object. Every translated subsystem and the trainer
// read these records at the same offsets.
#pragma once
#include "guest/gx.h"

namespace game::objects {

using gx::u32;
using gx::va;

// Handle table: entry h holds the owner of handle h (1..4095) or 0.
constexpr va kHandleTable = 0x3BDCF0;
constexpr va kLastHandle = 0x3C1CF0;  // 16-bit: the handle given out most recently
constexpr va kFreeHandles = 0x30D068;  // 16-bit count of free handles
constexpr u32 kHandleCount = 4096;

// HandleObject.
constexpr va kHandleObjectVtable = 0x2EA388;
constexpr va kHandleObjectBaseVtable = 0x2D1B70;
constexpr u32 kHoHandle = 4, kHoLinks = 8;

// ListLink (6 bytes) and ListHead (6 bytes).
constexpr u32 kLinkNext = 0, kLinkPrev = 2, kLinkLinked = 4, kLinkSize = 6;
constexpr u32 kHeadFirst = 0, kHeadLast = 2, kHeadCount = 4;

// ComponentTable (20 bytes).
constexpr u32 kCtOwner = 0, kCtCapacity = 4, kCtCount = 8, kCtPairs = 12, kCtListeners = 16;
// Component.
constexpr va kComponentVtable = 0x2EA408, kComponentRefVtable = 0x2EA3FC;
constexpr va kDerivedComponentVtable = 0x2D0FAC, kDerivedComponentRefVtable = 0x2D0FA0;
constexpr va kBindingBaseVtable = 0x2D1220;
constexpr u32 kCoRef = 16, kCoRefCount = 20, kCoId = 24, kCoListen = 28, kCoInactive = 32, kCoFlags = 36;
constexpr u32 kCoOwner = 40;  // the derived component base's owner word
// Component virtual slots (byte offsets).
constexpr u32 kCompAttach = 9 * 4, kCompMessage = 10 * 4, kCompType = 11 * 4, kCompSetActive = 13 * 4;

// GameObject.
constexpr va kGameObjectVtable = 0x2D8818, kGameObjectBindingVtable = 0x2D87F4;
constexpr va kEmbeddedListenerVtable = 0x2D0328;
constexpr u32 kGoBinding = 12, kGoLink0 = 28, kGoLink1 = 34, kGoTable = 40, kGoAnimSetUp = 44;
constexpr u32 kGoHeld = 48, kGoHeldCount = 35, kGoMaterial = 188, kGoAnim = 192, kGoModel = 196;
constexpr u32 kGoFlags = 200, kGoFlags2 = 201, kGoState = 208, kGoGroupKey = 212, kGoMask = 216;
constexpr u32 kGoSnapshot = 220, kGoListener = 228, kGoListenerOwner = 232, kGoProperty = 236;
constexpr u32 kModelInstance = 32;  // the model's word: its scene-side instance

// TransformComponent: world matrix and position.
constexpr u32 kTrMatrix = 44, kTrPosition = 92;
constexpr u32 kTypeTransform = 11;

// Image floats shared by the object code.
constexpr va kFloatZero = 0x2C8738;
constexpr va kFloatOne = 0x2C87D4;
constexpr va kUnsignedAddend = 0x2C87A0;
constexpr va kAngleScale = 0x2CA2A8;

inline va handle_entry(u32 h) { return kHandleTable + 4 * h; }

}  // namespace game::objects

GX_DECL(00080A10);  // TransformComponent lookup: cdecl (table, id)

namespace game::objects {

// The object's first transform component, or 0 (also when the object has no component table).
inline va transform_of(gx::Fn& f, va obj) {
  va table = gx::ld<u32>(obj + kGoTable);
  return table ? f.call<sub_00080A10>(table, 0u) : 0;
}
// The model's scene-side instance, or 0 when the object has no model or the model no instance.
inline va model_instance(va obj) {
  va model = gx::ld<u32>(obj + kGoModel);
  return model ? gx::ld<u32>(model + kModelInstance) : 0;
}
// A name value of 0 or a text whose first character is 0 is empty.
inline bool empty_name(va name) { return name == 0 || gx::ld<gx::u8>(name) == 0; }

}  // namespace game::objects
