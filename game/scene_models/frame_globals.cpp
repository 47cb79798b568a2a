// Frame-wide globals of the model draw: the view, projection and view-projection matrices, the
// light-set base colours, the shared light set, the drawing-section brackets, the one-shot variant
// selection, and the array deleting destructor of the model materials.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;

GX_DECL(0002F860);  // view object: copy of the view matrix (out)
GX_DECL(0002F840);  // view object: copy of the projection matrix (out)
GX_DECL(0001ADC0);  // Matrix4 product (out, right)
GX_DECL(00047040);  // effects: view direction from the view matrix (cdecl)
GX_DECL(00046B50);  // effects: per-level drawing set-up
GX_DECL(00046C70);  // effects: per-level drawing tear-down
GX_DECL(00032C60);  // view object: new LightSet
GX_DECL(0004B320);  // effects: open a drawing section
GX_DECL(0004BC10);  // effects: close a drawing section (cdecl)
GX_DECL(0004A3C0);  // effects: render-target pass
GX_DECL(0013E998);  // console runtime: vector destructor iterator
GX_DECL(0004B280);  // ModelMaterial: destructor

namespace {
constexpr va kBaseM = 0x2FA5D0, kViewM = 0x2FA610, kProjM = 0x2FA650, kViewProj = 0x2FA7C8;
constexpr va kIdentity = 0x3771A8, kShared = 0x30F530, kSetUp = 0x30F6C5, kSharedColour = 0x2FA4EC;
}  // namespace

GX_FN(0002A5C0, 0) {  // frame matrices
  va view = ld<u32>(kViewPtr);
  f.thiscall<sub_0002F860>(view, kViewM);
  copy(kBaseM, kIdentity, 64);
  f.thiscall<sub_0002F840>(view, kProjM);
  va prod = f.local(64);
  f.thiscall<sub_0001ADC0>(kViewM, prod, kProjM);
  copy(kViewProj, prod, 64);
  f.call<sub_00047040>(kViewM);
}

GX_FN(000278D0, 0) { copy3(0x2FA590, f.arg(0)); }
GX_FN(00027900, 0) { f.ret(0x2FA590); }
GX_FN(00027950, 0) { copy3(0x30F700, f.arg(0)); }
GX_FN(00027980, 0) { f.ret(0x30F700); }
GX_FN(00027910, 0) {
  copy3(0x2FA5A8, f.arg(0));
  copy3(0x30F718, f.arg(1));
}
GX_FN(00027990, 0) {
  copy3(0x2FA5B4, f.arg(0));
  copy3(0x30F724, f.arg(1));
}

GX_FN(000279D0, 0) {  // variant selection for the next model load
  st<u32>(0x30F6D4, f.arg(0));
  st<u32>(0x30F6D8, f.arg(1));
  st<u32>(0x30F6E0, f.arg(2));
  st<u32>(0x30F6DC, f.arg(3));
  st<u8>(0x30F6D3, 1);
}

GX_FN(0002A350, 0) {  // drawing set-up with the shared light set
  if (ld<u8>(kSetUp)) {
    f.retb(1);
    return;
  }
  f.call<sub_00046B50>();
  va set = f.thiscall<sub_00032C60>(ld<u32>(kViewPtr));
  st<u32>(kShared, set);
  if (set) {
    f.vcall(set, 4, kSharedColour);
    va colour = f.local(4);
    st<u8>(colour, 0x7F);
    st<u8>(colour + 1, 0x7F);
    st<u8>(colour + 2, 0x7F);
    st<u8>(colour + 3, 0xFF);
    f.vcall(set, 20, colour);
    f.vcall(set, 16);
    st<u16>(set + 6, ld<u16>(set + 6) | 1);
  }
  st<u8>(kSetUp, 1);
  f.retb(1);
}

GX_FN(0002A3D0, 0) {  // drawing tear-down
  va set = ld<u32>(kShared);
  if (set) f.vcall(set, 0, 1u);
  f.call<sub_00046C70>();
  st<u8>(kSetUp, 0);
}

GX_FN(0002A5A0, 0) { f.call<sub_0004B320>(); }
GX_FN(0002A630, 0) { f.call<sub_0004BC10>(f.arg(0)); }
GX_FN(0002A590, 0) { f.thiscall<sub_0004A3C0>(0x313A80u); }

GX_FN(00028D90, 4) {  // vector deleting destructor of ModelMaterial
  va o = f.self();
  u32 flags = f.arg(0);
  if (flags & 2) {
    f.stdcall<sub_0013E998>(o, 140u, ld<u32>(o - 4), 0x4B280u);
    if (flags & 1) game_delete(f, o - 4);
    f.ret(o - 4);
  } else {
    f.thiscall<sub_0004B280>(o);
    if (flags & 1) game_delete(f, o);
    f.ret(o);
  }
}
