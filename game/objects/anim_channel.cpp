// Animation channel records: a remembered controller and channel with play, stop and weight, and the
// slot form that restarts its channel only for a different, real animation.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001ACE0);  // clear three words
GX_DECL(00215B70);  // AnimChannelRef: bind (controller, channel)
GX_DECL(00215BB0);  // AnimChannelRef: channel setting (setting)
GX_DECL(00215BD0);  // AnimChannelRef: weight (weight)
GX_DECL(00128C60);  // AnimController: play (channel, id, six words)
GX_DECL(001286B0);  // AnimController: stop (channel)
GX_DECL(00087AF0);  // AnimId: differs from another (other*): AL

namespace {
constexpr va kNoAnimation = 0x301268;
constexpr u32 kController = 0, kChannel = 4, kSetting = 12, kLastId = 16;
}  // namespace

// ---- AnimChannelRef -------------------------------------------------------------------------------

GX_FN(00213220, 0) {
  f.thiscall<sub_0001ACE0>(f.self());
  f.ret(f.self());
}

// Bind (controller, channel), setting 1.
GX_FN(00213230, 8) {
  va s = f.self();
  f.thiscall<sub_00215B70>(s, f.arg(0), f.arg(1));
  f.thiscall<sub_00215BB0>(s, 1u);
}

// Play (id, a, b).
GX_FN(00213260, 12) {
  va s = f.self();
  f.thiscall<sub_00128C60>(ld<u32>(s + kController), ld<u32>(s + kChannel), f.arg(0), f.arg(1), 0u, f.arg(2), 0u,
                           0u, 0u);
}

GX_FN(00213290, 0) {
  va s = f.self();
  f.thiscall<sub_001286B0>(ld<u32>(s + kController), ld<u32>(s + kChannel));
}

// ---- AnimChannelSlot ------------------------------------------------------------------------------

GX_FN(00212F40, 0) {
  va s = f.self();
  f.thiscall<sub_0001ACE0>(s);
  st<u32>(s + kLastId, ld<u32>(kNoAnimation));
  f.ret(s);
}

// Bind (controller, channel), setting 4.
GX_FN(00212F60, 8) {
  va s = f.self();
  f.thiscall<sub_00215B70>(s, f.arg(0), f.arg(1));
  f.thiscall<sub_00215BB0>(s, 4u);
}

// Play if changed (id): neither the running animation again nor the no-animation id.
GX_FN(00212F90, 4) {
  va s = f.self();
  u32 id = f.arg(0);
  if (!(f.thiscall<sub_00087AF0>(s + kLastId, f.arg_va(0)) & 0xFF)) return;
  if (id == ld<u32>(kNoAnimation)) return;
  f.thiscall<sub_00215BB0>(s, ld<u32>(s + kSetting));
  f.thiscall<sub_00128C60>(ld<u32>(s + kController), ld<u32>(s + kChannel), id, 1u, 0u, fbits(1.0f), 0u, 0u, 0u);
  st<u32>(s + kLastId, id);
}

GX_FN(00212FF0, 0) {
  va s = f.self();
  f.thiscall<sub_001286B0>(ld<u32>(s + kController), ld<u32>(s + kChannel));
  st<u32>(s + kLastId, ld<u32>(kNoAnimation));
}

// Weight (weight): the reference's setter.
GX_FN(00213010, 4) { f.jump<sub_00215BD0>(); }
