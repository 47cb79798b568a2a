// GameObject model links: a bool handed to a named part of the model, the duration of a named
// animation, links between model instances, camera registration and the slot-62 record.
#include "game/objects/object_args.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0006AF80);  // GameObject: the model's slot 11 (value), when there is a model
GX_DECL(00028670);  // model instance: named part (name, entry*, index*): AL found
GX_DECL(00129110);  // AnimId cell: look a name up in a bank set (bank set, name)
GX_DECL(00087AF0);  // AnimId: differs from another (other*): AL
GX_DECL(00127B80);  // AnimController: channel's bank set (channel)
GX_DECL(0009D9E0);  // animation bank set: duration of an AnimId, x87 top
GX_DECL(0003B800);  // the model-instance link manager
GX_DECL(00038C60);  // CameraManager

namespace {
constexpr va kNoAnimationLookup = 0x3012A8;
constexpr u32 kPartSetBool = 7 * 4;
constexpr u32 kLink = 0;
constexpr u32 kCameraRegister = 4 * 4, kCameraUnregister = 5 * 4;
constexpr u32 kRecordSlot = 62 * 4;
}  // namespace

// Bool to a named part (b, name): an empty name hands it to the whole model.
GX_FN(000E27D0, 8) {
  va self = f.self();
  u32 b = f.arg(0);
  va name = f.arg(1);
  if (empty_name(name)) {
    f.thiscall<sub_0006AF80>(self, b);
    return;
  }
  va node = model_instance(self);
  if (!node) return;
  va entry = f.local(4);
  st<u32>(entry, 0);
  if ((f.thiscall<sub_00028670>(node, name, entry, 0u) & 0xFF) && ld<u32>(entry)) {
    f.vcall(ld<u32>(entry), kPartSetBool, b);
  }
}

// Duration of a named animation (name): x87 top; the zero value when anything is missing.
GX_FN(000E3D40, 4) {
  va self = f.self(), name = f.arg(0);
  va node = model_instance(self);
  if (empty_name(name) || !node) {
    f.retf(ldf(kFloatZero));
    return;
  }
  va id = f.local(4);
  st<u32>(id, 0xFFFFFFFFu);
  f.thiscall<sub_00129110>(id, node, name);
  va ctrl = ld<u32>(self + kGoAnim);
  if (!(f.thiscall<sub_00087AF0>(id, kNoAnimationLookup) & 0xFF) || !ctrl) {
    f.retf(ldf(kFloatZero));
    return;
  }
  va bank_set = f.thiscall<sub_00127B80>(ctrl, 0u);
  f.thiscall<sub_0009D9E0>(bank_set, ld<u32>(id));
}

// Link of the model instance with another object's (f, b1, h, b2, n): h = -1 for none; b2 swaps the
// two instances. Nothing happens when either instance is missing.
GX_FN(000E2C00, 20) {
  va self = f.self();
  u32 h = f.arg(2);
  va own = model_instance(self);
  if (!own) return;
  va other = 0;
  if (h != 0xFFFFFFFFu) {
    u32 hh = h & 0xFFFF;
    va o = (hh != 0 && hh < kHandleCount) ? ld<u32>(handle_entry(hh)) : 0;
    other = o ? model_instance(o) : 0;
    if (!other) return;
  }
  va m = f.call<sub_0003B800>();
  if (f.arg(3) & 0xFF) f.vcall(m, kLink, other, own, f.arg(0), f.arg(1), 0u, f.arg(4));
  else f.vcall(m, kLink, own, other, f.arg(0), f.arg(1), 0u, f.arg(4));
}

// Camera registration (b, v, p, q): registers with copies of p and q when b is exactly 1.
GX_FN(000E2C80, 16) {
  va self = f.self();
  va node = model_instance(self);
  if (!node) return;
  va cm = f.call<sub_00038C60>();
  if ((f.arg(0) & 0xFF) == 1) {
    va p = f.local(12), q = f.local(12);
    copy(p, f.arg(2), 12);
    copy(q, f.arg(3), 12);
    f.vcall(cm, kCameraRegister, node, f.arg(1), p, q);
  } else {
    f.vcall(cm, kCameraUnregister, node);
  }
}

// The slot-62 record (list, result, extra): eleven arguments and the extra word.
GX_FN(000E3420, 12) {
  va self = f.self();
  Args a{f, f.arg(0)};
  u32 v0 = a.value(0), b1 = a.boolean(1), b2 = a.boolean(2), b3 = a.boolean(3);
  u32 f4 = a.real(4), i5 = a.integer(5), i6 = a.integer(6), f7 = a.real(7);
  u32 b8 = a.boolean(8), b9 = a.boolean(9), b10 = a.boolean(10);
  if (!a.ok) return;
  va rec = f.local(32);
  st<u32>(rec, v0);
  st<u8>(rec + 4, b1);
  st<u8>(rec + 5, b2);
  st<u8>(rec + 6, b3);
  st<u32>(rec + 8, f4);
  stf(rec + 12, static_cast<float>(static_cast<i32>(i5)));
  stf(rec + 16, static_cast<float>(static_cast<i32>(i6)));
  st<u32>(rec + 20, f7);
  st<u8>(rec + 24, b8);
  st<u8>(rec + 25, b9);
  st<u8>(rec + 26, b10);
  st<u32>(rec + 28, f.arg(2));
  f.vcall(self, kRecordSlot, rec);
}
