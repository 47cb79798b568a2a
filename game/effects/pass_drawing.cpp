// Drawing a scene node's render pass: stage by stage at once (material assignments' layered drawing
// or the material's own passes) or deferred into the view's distance-sorted list, and the drawing
// of those sorted entries later in the frame with their sort keys.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(0002A5A0);  // timed drawing section begin (kind): cdecl
GX_DECL(0002A630);  // timed drawing section end (kind): cdecl
GX_DECL(00044300);  // SceneNode: light set to draw with (owner)
GX_DECL(000442E0);  // SceneNode: node flag (AL)
GX_DECL(00033610);  // ViewObject: world transform and light set
GX_DECL(0002F8D0);  // ViewObject: cull mode (byte)
GX_DECL(000307D0);  // ViewObject: depth writes (byte)
GX_DECL(00030800);  // ViewObject: colour write mask
GX_DECL(00033220);  // ViewObject: prepare a geometry record
GX_DECL(0002F280);  // ViewObject: draw a geometry record
GX_DECL(000263B0);  // ViewObject: frame-buffer space (size)
GX_DECL(00026390);  // ViewObject: file a draw entry
GX_DECL(000263F0);  // ViewObject: camera distance of a point (point, matrix): x87
GX_DECL(0003A260);  // active material assignment (material, owner)
GX_DECL(000470E0);  // RenderPass: bound material of a slot
GX_DECL(0005A4B0);  // MaterialClock: layered material drawing (eight words)
GX_DECL(0005A270);  // MaterialClock: layered material drawing of a stage (five words)
GX_DECL(0004E5F0);  // the rooms object
GX_DECL(0005A860);  // tracked-object override begin
GX_DECL(0005A880);  // tracked-object override end
GX_DECL(0004D630);  // Material: all passes of a stage entry
GX_DECL(00047120);
GX_DECL(00047490);
GX_DECL(00047370);
GX_DECL(000480D0);
GX_DECL(000479A0);
GX_DECL(00047DC0);
GX_DECL(00047E40);
GX_DECL(00047900);
GX_DECL(00047950);

namespace {
constexpr va kSkipNodeFlag = 0x31391D, kLayeredOn = 0x2FA868, kClock = 0x3112BC, kSystem = 0x3112C0;
constexpr va kTransformDone = 0x312AF4, kSelector = 0x313924, kRenderFlags = 0x30F6C8, kChainTail = 0x30F6F4;
constexpr va kPresetX = 0x2CD0B4, kPresetY = 0x2CD0B0, kNameStep = 0x2CD0AC, kEmptyText = 0x2C81CC;
constexpr va kSortedVtable = 0x2CD0B8, kChainedVtable = 0x2CD0BC;
// Draw entries.
constexpr u32 dKey = 4, dOwner = 12, dNode = 16, dStage = 20, dFlags = 28, dMatrix = 32, dOpacity = 96, dNext = 100;
// Records.
constexpr u32 pTable = 8, pCount = 12, pFlags = 16, pName = 48, pBindings = 52;
constexpr u32 oFlags = 184, oFlagByte = 188, oMaterials = 196, oOpacity = 276, oFilter = 516, oRooms = 520;
constexpr u32 oChain = 532;

u32 raw_binding(va pass, u32 i) { return ld<u32>(ld<u32>(ld<u32>(pass + pBindings) + 12) + 4 * i); }
va bound_material(va pass, u32 i, va owner) {
  u32 e = raw_binding(pass, i);
  return ld<u8>(ld<u32>(pass + pBindings) + 8) ? ld<u32>(ld<u32>(owner + oMaterials) + 4 * e) : e;
}
va stage_entry(va pass, u32 i) { return ld<u32>(ld<u32>(pass + pTable) + 4 * i); }

// World transform and lights of a node, and the effect globals that go with them.
void node_transform(Fn& f, va pass, va node, va owner, va world, u32 selector) {
  va lights = f.thiscall<sub_00044300>(node, owner);
  f.thiscall<sub_00033610>(view(), world, lights, (ld<u32>(pass + pFlags) >> 5) & 1,
                           (ld<u32>(node + 88) >> 9) & 1, 1u);
  u8 flag = ld<u8>(kSkipNodeFlag) ? 0 : static_cast<u8>(f.thiscall<sub_000442E0>(node));
  st<u32>(kLightSetOfStage, lights);
  st<u8>(kNodeFlag, flag);
  st<u32>(kLightMapHolder, selector);
}

bool prefix(va name, const char* p) {
  for (u32 i = 0; p[i]; i++)
    if (ld<u8>(name + i) != static_cast<u8>(p[i])) return false;
  return true;
}
}  // namespace

// ---- sorted entries --------------------------------------------------------------------------------------

// Draw one entry: its stage with its own matrix and opacity.
GX_FN(00047120, 0) {
  va e = f.self();
  va node = ld<u32>(e + dNode), owner = ld<u32>(e + dOwner);
  va pass = ld<u32>(node + 108);
  u32 i = ld<u32>(e + dStage);
  va stage = stage_entry(pass, i);
  f.call<sub_0002A5A0>(1u);
  va lights = f.thiscall<sub_00044300>(node, owner);
  f.thiscall<sub_00033610>(view(), e + dMatrix, lights, (ld<u32>(pass + pFlags) >> 5) & 1,
                           (ld<u32>(node + 88) >> 9) & 1, 1u);
  u8 flag = ld<u8>(kSkipNodeFlag) ? 0 : static_cast<u8>(f.thiscall<sub_000442E0>(node));
  st<u32>(kLightSetOfStage, lights);
  st<u8>(kNodeFlag, flag);
  st<u32>(kLightMapHolder, 0);
  va m = bound_material(pass, i, owner);
  if (va filter = ld<u32>(owner + oFilter)) {
    if (!f.vcall(filter, 4, 0u, ld<u32>(stage + eGeometry))) {
      f.call<sub_0002A630>(1u);
      return;
    }
  }
  u32 saved = ld<u32>(owner + oOpacity);
  st<u32>(owner + oOpacity, ld<u32>(e + dOpacity));
  bool translucent = ld<u32>(e + dOpacity) != 0x3F800000u;
  f.thiscall<sub_0002F8D0>(view(), (ld<u32>(pass + pFlags) >> 7) & 1);
  va assign_var = f.local(4);
  st<u32>(assign_var, f.thiscall<sub_0003A260>(ld<u32>(kSystem), bound_material(pass, i, owner), owner));
  va clock = ld<u32>(kClock);
  bool layered = ld<u32>(kLayeredOn) != 0 && !translucent;
  bool drawn = false;
  if (layered && ld<u32>(assign_var)) {
    va a = ld<u32>(assign_var);
    va m2 = f.thiscall<sub_000470E0>(pass, i, owner);
    f.thiscall<sub_0005A4B0>(clock, ld<u32>(a + 72), a, m2, stage, owner, ld<u32>(e + dFlags), 0u, e + dMatrix);
    drawn = true;
  } else if (layered && ld<u32>(owner + oRooms)) {
    va rooms = f.call<sub_0004E5F0>();
    f.vcall(rooms, 20, owner);
    va def = f.vcall(rooms, 24, raw_binding(pass, i), assign_var);
    if (def) {
      va m2 = f.thiscall<sub_000470E0>(pass, i, owner);
      f.thiscall<sub_0005A4B0>(clock, def, ld<u32>(assign_var), m2, stage, owner, ld<u32>(e + dFlags), 0u,
                               e + dMatrix);
      drawn = true;
    }
  }
  if (!drawn) f.vcall(m, 8, stage, owner, ld<u32>(e + dFlags), 0u);
  st<u32>(owner + oOpacity, saved);
  f.call<sub_0002A630>(1u);
}

// Draw a chain of chained entries.
GX_FN(00047490, 0) {
  for (va e = f.self(); e; e = ld<u32>(e + dNext)) f.thiscall<sub_00047120>(e);
}

// Draw operation of a sorted entry: the owner's pending chain once, then the entry.
GX_FN(00047AA0, 0) {
  va e = f.self(), owner = ld<u32>(e + dOwner);
  f.thiscall<sub_0005A860>(e);
  if (va h = ld<u32>(owner + oChain)) {
    f.thiscall<sub_000307D0>(view(), 1u);
    f.thiscall<sub_00047120>(h);
    if (va rest = ld<u32>(h + dNext)) f.thiscall<sub_00047490>(rest);
    f.thiscall<sub_000307D0>(view(), 0u);
    st<u32>(owner + oChain, 0);
  }
  f.thiscall<sub_00047120>(e);
  f.thiscall<sub_0005A880>(e);
}

// Sort key: preset keys, the front key, the camera distance and the pass-name overrides.
GX_FN(00047370, 0) {
  va e = f.self();
  va node = ld<u32>(e + dNode), owner = ld<u32>(e + dOwner);
  va pass = ld<u32>(node + 108);
  va stage = stage_entry(pass, ld<u32>(e + dStage));
  va p = f.local(12);
  copy(p, stage + 4, 12);
  float x = ldf(p), y = ldf(p + 4);
  if (x == ldf(kPresetX) && y == ldf(kPresetY)) {
    st<u32>(e + dKey, ld<u32>(p + 8));
    return;
  }
  if (ld<u8>(owner + oFlagByte) & 0x10) {
    st<u32>(e + dKey, 0xCE800000u);
    return;
  }
  f.thiscall<sub_000263F0>(view(), p, e + dMatrix);
  double d = x87::pop();
  stf(e + dKey, static_cast<float>(d));
  va name = ld<u32>(pass + pName);
  if (!name) name = kEmptyText;
  if (prefix(name, "SOZB")) {
    // The digit after one more character; a name that ends before it counts as its terminator.
    i32 c = ld<u8>(name + 4) ? static_cast<i8>(ld<u8>(name + 5)) : 0;
    double n = fild_i32(c - 48);
    stf(e + dKey, static_cast<float>(x87::add(x87::mul(n, ldf(kNameStep)), d)));
  } else if (prefix(name, "Stag")) {
    st<u32>(e + dKey, 0x4E000000u);
  } else if (prefix(name, "VXN_Lake") || prefix(name, "Panorama")) {
    st<u32>(e + dKey, 0x4E800000u);
  }
}

// ---- pass drawing ------------------------------------------------------------------------------------------

// Draw a node's pass (world, owner, node).
GX_FN(000485B0, 12) {
  va pass = f.self(), world = f.arg(0), owner = f.arg(1), node = f.arg(2);
  st<u8>(kTransformDone, 0);
  st<u32>(kSelector, 0);
  if (ld<u32>(view() + rc::kLightingOff) & 3) {
    f.thiscall<sub_000479A0>(pass, world, owner, node);
    return;
  }
  u32 saved = 0;
  for (u32 i = 0; i < ld<u16>(pass + pCount); i++) {
    if (!ld<u32>(bound_material(pass, i, owner) + mAssignment)) continue;
    saved = ld<u32>(kRenderFlags);
    st<u32>(kRenderFlags, saved | 4);
    break;
  }
  f.thiscall<sub_0002F8D0>(view(), (ld<u32>(pass + pFlags) & 0x80) ? 1u : 0u);
  f.thiscall<sub_000480D0>(pass, world, owner, node);
  if (saved) st<u32>(kRenderFlags, saved);
}

// Normal drawing of a pass's stages (world, owner, node).
GX_FN(000480D0, 12) {
  va pass = f.self(), world = f.arg(0), owner = f.arg(1), node = f.arg(2);
  u32 flags = (ld<u8>(kRenderFlags) & 4) ? 2 : 0;
  if (ld<u8>(node + 112) & 0x10) st<u32>(kSelector, ld<u32>(node + 116));
  va rooms = f.call<sub_0004E5F0>();
  va clock = ld<u32>(kClock);
  va r = f.local(4);
  for (u32 i = 0; i < ld<u16>(pass + pCount); i++) {
    va entry = stage_entry(pass, i);
    va m = bound_material(pass, i, owner);
    u32 mf = ld<u32>(m + mFlags), of = ld<u32>(owner + oFlags);
    if (((mf & 0x800100) || (of & 0x4000)) && !(of & 0x10000)) {
      if (of & 0x40000000) f.thiscall<sub_00047E40>(pass, i, world, owner, node, flags);
      else f.thiscall<sub_00047DC0>(pass, i, world, owner, node, flags);
      continue;
    }
    if (mf & 0x2000000) f.thiscall<sub_00030800>(view(), 0u);
    va assign = f.stdcall<sub_0003A260>(m, owner);
    if (!ld<u8>(kTransformDone)) {
      st<u8>(kTransformDone, 1);
      node_transform(f, pass, node, owner, world, ld<u8>(kSkipNodeFlag) ? 0u : ld<u32>(kSelector));
    }
    bool drawn = false;
    if (ld<u32>(kLayeredOn)) {
      if (assign) {
        f.thiscall<sub_0005A270>(clock, ld<u32>(assign + 72), assign, m, entry, world);
        drawn = true;
      } else if (ld<u32>(owner + oRooms)) {
        va v = f.vcall(rooms, 24, raw_binding(pass, i), r);
        if (v) {
          f.thiscall<sub_0005A270>(clock, v, ld<u32>(r), m, entry, world);
          drawn = true;
        }
      }
    }
    if (!drawn) f.thiscall<sub_0004D630>(m, entry, flags);
    if (ld<u32>(m + mFlags) & 0x2000000) f.thiscall<sub_00030800>(view(), 1u);
  }
}

// Geometry only (world, owner, node): used while the projection pass draws.
GX_FN(000479A0, 12) {
  va pass = f.self(), world = f.arg(0), owner = f.arg(1), node = f.arg(2);
  for (u32 i = 0; i < ld<u16>(pass + pCount); i++) {
    va m = bound_material(pass, i, owner);
    if (ld<u32>(m + mFlags) & 0x100) continue;
    if (!ld<u8>(kTransformDone)) {
      st<u8>(kTransformDone, 1);
      node_transform(f, pass, node, owner, world, 0);
    }
    va g = ld<u32>(stage_entry(pass, i) + eGeometry);
    f.thiscall<sub_00033220>(view(), g);
    if (g) f.thiscall<sub_0002F280>(view(), g);
  }
}

namespace {
// A deferred entry of `size` bytes built by `Ctor`, keyed and filled; 0 when the frame buffer is full.
template <fn_t Ctor>
va make_entry(Fn& f, u32 size) {
  va e = f.thiscall<sub_000263B0>(view(), size);
  if (!e) return 0;
  f.thiscall<Ctor>(e);
  st<u32>(e + dNode, f.arg(3));
  st<u32>(e + dOwner, f.arg(2));
  st<u32>(e + dStage, f.arg(0) & 0xFFFF);
  copy(e + dMatrix, f.arg(1), 64);
  f.thiscall<sub_00047370>(e);
  st<u32>(e + 8, 1);
  st<u32>(e + dFlags, f.arg(4));
  st<u32>(e + dOpacity, ld<u32>(f.arg(2) + oOpacity));
  return e;
}
void identity_vectors(va e) {
  for (u32 r = 0; r < 4; r++) {
    stf(e + dMatrix + 16 * r, 0.0f);
    stf(e + dMatrix + 16 * r + 4, 0.0f);
    stf(e + dMatrix + 16 * r + 8, 0.0f);
    stf(e + dMatrix + 16 * r + 12, 1.0f);
  }
}
}  // namespace

// Deferred stage as a sorted entry (stage index, world, owner, node, flags).
GX_FN(00047DC0, 20) {
  if (va e = make_entry<sub_00047900>(f, 100)) f.thiscall<sub_00026390>(view(), e);
}

// Deferred stage as a chained entry, appended to the owner's chain.
GX_FN(00047E40, 20) {
  va e = make_entry<sub_00047950>(f, 104);
  if (!e) return;
  va owner = f.arg(2);
  if (!ld<u32>(owner + oChain)) st<u32>(owner + oChain, e);
  else st<u32>(ld<u32>(kChainTail) + dNext, e);
  st<u32>(kChainTail, e);
  st<u32>(e + dNext, 0);
  f.thiscall<sub_00026390>(view(), e);
}

GX_FN(00047900, 0) {
  st<u32>(f.self(), kSortedVtable);
  identity_vectors(f.self());
  f.ret(f.self());
}

GX_FN(00047950, 0) {
  identity_vectors(f.self());
  st<u32>(f.self(), kChainedVtable);
  f.ret(f.self());
}
