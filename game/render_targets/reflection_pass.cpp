// Planar reflections each frame: the scene objects of the active groups drawn from the mirrored
// camera into the shared texture, the texture laid over the screen; and the script-side
// configuration: plane, opacity, groups of named scene objects and the broadcasts.
#include "game/render_targets/render_targets.h"
#include "game/renderer_core/renderer_core.h"

using namespace gx;
using namespace rt;

GX_DECL(0002A630);  // end the timed render section (0)
GX_DECL(0002A5A0);  // begin a timed render section (0)
GX_DECL(00026240);  // ViewObject: draw the gathered draw list
GX_DECL(0002DA40);  // ViewObject: render target back to the screen
GX_DECL(0002F420);  // ViewObject: matrix as the view transform
GX_DECL(0002A5C0);  // current view from the ViewObject
GX_DECL(00027FF0);  // SceneObject: attached object present and shown
GX_DECL(0002B040);  // SceneObject: draw matrix set-up
GX_DECL(0002C950);  // SceneObject: per-object drawing pass (context)
GX_DECL(00052020);  // RoomDrawer: per-frame room pass (context)
GX_DECL(00030720);  // ViewObject: render-state cache setter (byte, value)
GX_DECL(0002FB20);  // ViewObject: render preset
GX_DECL(00032010);  // ViewObject: textured screen rectangle
GX_DECL(000413B0);  // render list: render objects by scene-object name (name, out, max)
GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(0020DB30);  // PlanarReflection: mirrored camera and target
GX_DECL(0020DFA0);
GX_DECL(0020D890);
GX_DECL(0020E210);
GX_DECL(0020D5F0);

namespace {
constexpr va kEffectPointer = 0x2FA868, kRoomObject = 0x310044, kRoomDrawer = 0x30FB40;
constexpr va kRoomSwitch = 0x30CF40, kObjectSwitch = 0x30CF41, kAlphaScale = 0x2CA1D8;
constexpr va kRenderList = 0x3119B0, kNoName = 0x2C81CC;
constexpr u32 kRoomContext = 8, kObjectContext = 24;

// The reflection pass's frame (EBP-based).
constexpr i32 rSavedPointer = -0x18, rThis = -0x14, rGroup = -0x10, rShown = -0xC, rFlags = -8, rCursor = -4;

va at(va ebp, i32 off) { return ebp + static_cast<u32>(off); }
void set_flags(va obj, u32 v) { st<u32>(obj + kSceneFlags, v); }
u32 flags(va obj) { return ld<u32>(obj + kSceneFlags); }
}  // namespace

// ---- the frame -----------------------------------------------------------------------------------------

// Draw hook (unused argument): stdcall.
GX_FN(0020E260, 4) { f.call<sub_0020E210>(); }

// Every enabled reflection of the frame, then the overlay; nothing at all while the head is off.
GX_FN(0020E210, 0) {
  const u32 ebx = f.r.ebx, esi = f.r.esi, edi = f.r.edi;
  va head = ld<u32>(kReflHead);
  if (ld<u8>(head + fEnabled) != 1) return;
  st<u8>(kReflClearPending, 1);
  for (va o = head; o; o = ld<u32>(o + fNext))
    if (ld<u8>(o + fEnabled) == 1) f.thiscall<sub_0020DFA0>(o);
  f.thiscall<sub_0002DA40>(ld<u32>(kViewPtr));
  f.r.ebx = ebx;
  f.r.esi = esi;
  f.r.edi = edi;
  f.r.ecx = head;
  f.jump<sub_0020D890>();
}

// One reflection: its active groups drawn from the mirrored camera into the shared texture.
GX_FN(0020DFA0, 0) {
  va o = f.self();
  va ebp = f.frame(0x18);
  st<u32>(at(ebp, rThis), o);
  va view = ld<u32>(kViewPtr);
  f.call<sub_0002A630>(0u);
  f.thiscall<sub_00026240>(view);
  st<u32>(at(ebp, rSavedPointer), ld<u32>(kEffectPointer));
  st<u32>(kEffectPointer, 0);
  f.thiscall<sub_0020DB30>(o);
  f.call<sub_0002A5A0>(0u);
  st<u32>(at(ebp, rShown), 0);
  st<u32>(at(ebp, rFlags), 0);
  for (i32 k = 0; k < ld<i32>(o + fGroupCount); k++) {
    st<i32>(at(ebp, rGroup), k);
    va g = o + fGroups + kGroupSize * static_cast<u32>(k);
    st<u32>(at(ebp, rCursor), g + grForce);
    va obj = 0;
    for (u32 j = 0; j < kGroupObjects; j++) {
      va e = ld<u32>(g + 4 * j);
      if (!e) break;
      if (ld<u32>(e + kSceneAttached) && (f.thiscall<sub_00027FF0>(e) & 0xFF)) {
        obj = e;
        break;
      }
    }
    if (!obj || ld<u8>(g + grActive) != 1) continue;
    const bool hide = ld<u8>(g + grHide) != 0, force = ld<u8>(g + grForce) == 1;
    if (hide) set_flags(obj, flags(obj) & ~kKeptOut);
    va attached = ld<u32>(obj + kSceneAttached);
    if (force) {
      st<u32>(at(ebp, rFlags), flags(obj));
      st<u8>(at(ebp, rShown), (ld<u8>(attached + 88) & 1) ? 0 : 1);
      f.vcall(attached, 7 * 4, 1u);
      set_flags(obj, ld<u32>(at(ebp, rFlags)) | kBit21);
    }
    if (!(flags(obj) & kDrawMatrixDone)) f.thiscall<sub_0002B040>(obj);
    if (obj == ld<u32>(kRoomObject)) {
      if (ld<u8>(kRoomSwitch)) f.thiscall<sub_00052020>(ld<u32>(kRoomDrawer), kRoomContext);
    } else if (ld<u8>(kObjectSwitch)) {
      f.thiscall<sub_0002C950>(obj, kObjectContext);
    }
    set_flags(obj, flags(obj) | kDrawMatrixDone);
    if (force) {
      set_flags(obj, ld<u32>(at(ebp, rFlags)));
      f.vcall(attached, 7 * 4, static_cast<u32>(ld<u8>(at(ebp, rShown))));
    }
    if (hide) set_flags(obj, flags(obj) | kKeptOut);
  }
  f.call<sub_0002A630>(0u);
  f.thiscall<sub_00026240>(view);
  f.thiscall<sub_0002DA40>(view);
  f.thiscall<sub_0002F420>(view, o + fSavedView);
  f.call<sub_0002A5C0>();
  f.call<sub_0002A5A0>(0u);
  st<u32>(kEffectPointer, ld<u32>(at(ebp, rSavedPointer)));
}

// The overlay: the shared texture over the whole screen with the head's opacity.
GX_FN(0020D890, 0) {
  va o = f.self();
  va view = ld<u32>(kViewPtr);
  u32 alpha = static_cast<u32>(rc::trunc_x87(f, x87::mul(ldf(o + fOpacity), ldf(kAlphaScale)))) & 0xFF;
  u32 colour = alpha << 24 | 0x7F7F7Fu;
  f.thiscall<sub_00030720>(view, 0u, 2u);
  f.thiscall<sub_0002FB20>(view, 2u);
  f.thiscall<sub_00032010>(view, 0.0f, 0.0f, 640.0f, 480.0f, colour, ld<u32>(kReflTexture), 0.0f, 0.0f, 1.0f,
                           1.0f);
  f.thiscall<sub_00030720>(view, 1u, 2u);
}

// ---- configuration ---------------------------------------------------------------------------------------

// Plane (point, normal).
GX_FN(0020D6C0, 8) {
  va o = f.self();
  copy(o + fPoint, f.arg(0), 12);
  copy(o + fNormal, f.arg(1), 12);
}

// Append a group (name, hide outside, force shown); at most forty.
GX_FN(0020D9F0, 12) {
  va o = f.self();
  i32 count = ld<i32>(o + fGroupCount);
  if (count > 39) return;
  va g = o + fGroups + kGroupSize * static_cast<u32>(count);
  f.stdcall<sub_0020D5F0>(f.arg(0), g);
  const u8 hide = static_cast<u8>(f.arg(1));
  st<u8>(g + grHide, hide);
  st<u8>(g + grActive, 1);
  st<u8>(g + grForce, static_cast<u8>(f.arg(2)));
  if (hide) {
    for (u32 j = 0; j < kGroupObjects; j++)
      if (va e = ld<u32>(g + 4 * j)) set_flags(e, flags(e) | kKeptOut);
  }
  st<i32>(o + fGroupCount, ld<i32>(o + fGroupCount) + 1);
}

// Switch the first group whose first object carries the name (name, active).
GX_FN(0020D650, 8) {
  va o = f.self();
  for (i32 k = 0; k < ld<i32>(o + fGroupCount); k++) {
    va g = o + fGroups + kGroupSize * static_cast<u32>(k);
    va e = ld<u32>(g);
    if (!e) continue;
    va name = ld<u32>(e + kSceneName);
    if (!name) name = kNoName;
    if (f.call<sub_0013E041>(name, f.arg(0)) == 0) {
      st<u8>(g + grActive, static_cast<u8>(f.arg(1)));
      return;
    }
  }
}

// Enabled (byte).
GX_FN(0020D9E0, 4) { st<u8>(f.self() + fEnabled, static_cast<u8>(f.arg(0))); }

// Opacity (value): EAX = its bits.
GX_FN(0020D790, 4) {
  st<u32>(f.self() + fOpacity, f.arg(0));
  f.ret(f.arg(0));
}

namespace {
void broadcast(Fn& f, u32 slot) {
  for (va o = ld<u32>(kReflHead); o; o = ld<u32>(o + fNext)) f.vcall(o, slot * 4, f.arg(0));
}
}  // namespace

// Float value to every instance through slot 6, 7 or 8 (cdecl).
GX_FN(0020D700, 0) { broadcast(f, 6); }
GX_FN(0020D730, 0) { broadcast(f, 7); }
GX_FN(0020D760, 0) { broadcast(f, 8); }

// Fill a group's objects with the scene objects carrying a name (name, group): EAX = their number.
GX_FN(0020D5F0, 8) {
  va slots = f.local(32);
  fill(slots, 0, 32);
  f.thiscall<sub_000413B0>(kRenderList, f.arg(0), slots, 8u);
  va g = f.arg(1);
  u32 n = 0;
  for (; n < kGroupObjects; n++) {
    va ro = ld<u32>(slots + 4 * n);
    if (!ro) break;
    st<u32>(g + 4 * n, ld<u32>(ro + 32));
  }
  f.ret(n);
}

// The static zero vector, zeroed on first use.
GX_FN(0020D7A0, 0) {
  if (guard_once8(kReflZeroGuard)) fill(kReflZero, 0, 12);
  f.ret(kReflZero);
}
