// Caption, camera, command and prop nodes of a cutscene: a caption shown with priority 10, a camera
// made from the session's current one, command texts run at the node's start and stop, and a world
// object that exists while the cutscene needs it.
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001B7100);  // kind-269 node constructor (record)
GX_DECL(001B7390);  // kind-266 node constructor (record)
GX_DECL(001B7410);  // kind-266: its camera (+20)
GX_DECL(001B76E0);  // kind-265 node constructor (record)
GX_DECL(001B7790);  // kind-264 node constructor (record)
GX_DECL(001B77F0);  // kind-264: its object (+44)
GX_DECL(001B77E0);  // kind-264 destructor
GX_DECL(001B7A10);  // kind-263 node constructor (record)
GX_DECL(001B7A80);  // kind-263: its object (+48)
GX_DECL(001B7A60);  // kind-263 destructor
GX_DECL(001AF3D0);  // UI: show a caption (object, value)
GX_DECL(0001A530);  // new on the default small heap (size)
GX_DECL(0001A510);  // delete (block)
GX_DECL(000372D0);  // camera: default constructor
GX_DECL(001B91A0);  // InGameSession
GX_DECL(0013E041);  // _stricmp
GX_DECL(001B8C70);  // RegistryFacade
GX_DECL(001B8940);  // facade: call by key (key word, name word, reserve size)
GX_DECL(001B88D0);  // facade: resolve (key object, out or 0)
GX_DECL(0001A770);  // game-wide object
GX_DECL(0006A300);  // bind a name (name, out word*)
GX_DECL(0003D550);  // world object: create (kind flag, value, position*, 0, scale)
GX_DECL(0003D680);  // object manager: add
GX_DECL(0003D5E0);  // object manager: remove

GX_DECL(000616A0);
GX_DECL(00063480);

namespace {
constexpr va kCaptionVtable = 0x2CF1D8, kCameraVtable = 0x2CF21C, kCommandVtable = 0x2CF25C;
constexpr va kProp264Vtable = 0x2CF2B4, kProp263Vtable = 0x2CF2FC;
constexpr va kNearScale = 0x2CF24C;
constexpr va kKindFacade = 0x2CF298, kKindParty = 0x2CF28C, kFacadeKey = 0x2CEEE0;
constexpr va kObjectManager = 0x311598;
constexpr i32 kCaptionPriority = 10;
constexpr u32 kCameraBytes = 132;
constexpr u32 kSessionGetCamera = 6 * 4, kSessionTakeCamera = 33 * 4, kObjectDestroy = 14 * 4;

va record(va n) { return ld<u32>(n + 4); }

// A prop's object: created with its kind flag, kept through the base's setter.
template <fn_t Setter>
void create_prop(Fn& f, u32 flag) {
  va n = f.self();
  va rec = record(n);
  va zero = f.local(12);
  fill(zero, 0, 12);
  va obj = f.call<sub_0003D550>(flag, ld<u32>(rec + 16), zero, 0u, 1.0f);
  if (!obj) return;
  st<u32>(obj + 88, ld<u32>(rec + 12));
  f.thiscall<sub_0003D680>(ld<u32>(kObjectManager), obj);
  f.thiscall<Setter>(n, obj);
}

void remove_prop(Fn& f, u32 word) {
  va n = f.self();
  va obj = ld<u32>(n + word);
  if (!obj) return;
  f.thiscall<sub_0003D5E0>(ld<u32>(kObjectManager), obj);
  if (ld<u32>(n + word)) f.vcall(obj, kObjectDestroy, 1u);
  st<u32>(n + word, 0);
}

template <fn_t BaseDtor>
void deleting_dtor(Fn& f) {
  va n = f.self();
  f.thiscall<BaseDtor>(n);
  if (f.arg(0) & 1) f.call<sub_0001A510>(n);
  f.ret(n);
}
}  // namespace

// ---- CaptionNode ------------------------------------------------------------------------------

GX_FN(00063220, 4) {
  va n = f.self();
  f.thiscall<sub_001B7100>(n, f.arg(0));
  st<u32>(n, kCaptionVtable);
  st<u32>(n + 20, 0);
  f.ret(n);
}

// Show (caption object) or hide (0) with priority 10.
GX_FN(000632E0, 4) {
  va n = f.self(), obj = f.arg(0);
  if (obj) {
    st<u32>(n + 20, obj);
    u32 value = ld<u32>(record(n) + 12);
    va s = f.call<sub_000616A0>();
    if (ld<u8>(s + kDisplay) && ld<i32>(kShownPriority) <= kCaptionPriority) {
      f.call<sub_001AF3D0>(obj, value);
      st<u32>(kShownCaption, obj);
      st<i32>(kShownPriority, kCaptionPriority);
    }
    return;
  }
  va shown = ld<u32>(n + 20);
  if (shown && shown == ld<u32>(kShownCaption) && ld<i32>(kShownPriority) <= kCaptionPriority) {
    f.call<sub_001AF3D0>(0u, 0u);
    st<u32>(kShownCaption, 0);
    st<u32>(kShownPriority, 0);
  }
}

// ---- CameraNode -------------------------------------------------------------------------------

GX_FN(00063380, 4) {
  va n = f.self();
  f.thiscall<sub_001B7390>(n, f.arg(0));
  st<u32>(n, kCameraVtable);
  f.ret(n);
}

// Make the camera: a default camera with the planes of the session's current one.
GX_FN(000633A0, 4) {
  va n = f.self();
  va cam = f.call<sub_0001A530>(kCameraBytes);
  if (cam) cam = f.thiscall<sub_000372D0>(cam);
  va cur = f.vcall(f.call<sub_001B91A0>(), kSessionGetCamera);
  if (cur && cam) {
    stf(cam + 112, static_cast<float>(static_cast<double>(ldf(cur + 112)) * ldf(kNearScale)));
    st<u32>(cam + 116, ld<u32>(cur + 116));
  }
  if (cam) f.thiscall<sub_001B7410>(n, cam);
}

GX_FN(00063430, 0) {
  va n = f.self();
  va cam = ld<u32>(n + 20);
  if (!cam) return;
  f.vcall(f.call<sub_001B91A0>(), kSessionTakeCamera, cam);
  st<u32>(n + 20, 0);
}

// ---- CommandNode ------------------------------------------------------------------------------

GX_FN(00063460, 4) {
  va n = f.self();
  f.thiscall<sub_001B76E0>(n, f.arg(0));
  st<u32>(n, kCommandVtable);
  f.ret(n);
}

// Run one command text, by the record's command kind: through the registry facade's key, or bound
// by the current party member and resolved.
GX_FN(00063480, 4) {
  va n = f.self(), text = f.arg(0);
  if (!ld<u8>(text)) return;
  va kind = record(n) + 24;
  if (f.call<sub_0013E041>(kind, kKindFacade) == 0) {
    f.thiscall<sub_001B8940>(f.call<sub_001B8C70>(), kFacadeKey, text, 0u);
  } else if (f.call<sub_0013E041>(kind, kKindParty) == 0) {
    va g = f.call<sub_0001A770>();
    va obj = ld<u32>(ld<u32>(g + 168) + 80 * ld<u32>(g + 196) + 28);
    if (!obj) return;
    va out = f.local(4);
    st<u32>(out, 0);
    if (f.thiscall<sub_0006A300>(obj, text, out) & 0xFF)
      f.thiscall<sub_001B88D0>(f.call<sub_001B8C70>(), ld<u32>(out), 0u);
  }
}

GX_FN(00063540, 0) { f.thiscall<sub_00063480>(f.self(), record(f.self()) + 40); }
GX_FN(00063560, 0) { f.thiscall<sub_00063480>(f.self(), record(f.self()) + 56); }

// ---- PropNode ---------------------------------------------------------------------------------

GX_FN(00063580, 4) {
  va n = f.self();
  f.thiscall<sub_001B7790>(n, f.arg(0));
  st<u32>(n, kProp264Vtable);
  f.ret(n);
}

GX_FN(00063680, 4) {
  va n = f.self();
  f.thiscall<sub_001B7A10>(n, f.arg(0));
  st<u32>(n, kProp263Vtable);
  f.ret(n);
}

GX_FN(000635A0, 4) { create_prop<sub_001B77F0>(f, 0); }
GX_FN(000636A0, 4) { create_prop<sub_001B7A80>(f, 1); }
GX_FN(00063610, 0) { remove_prop(f, 44); }
GX_FN(00063710, 0) { remove_prop(f, 48); }
GX_FN(00063640, 4) { deleting_dtor<sub_001B77E0>(f); }
GX_FN(00063740, 4) { deleting_dtor<sub_001B7A60>(f); }
GX_FN(00063670, 0) { f.jump<sub_001B77E0>(); }
GX_FN(00063770, 0) { f.jump<sub_001B7A60>(); }
