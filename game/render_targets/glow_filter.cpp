// The full-screen glow filter: its singleton, the named presets that level scripts fill, timed
// transitions between parameter sets, enabling (which holds the render targets) and the targets.
#include "game/render_targets/render_targets.h"

using namespace gx;
using namespace rt;

GX_DECL(0001A4F0);  // game heap: allocate (size, descriptor)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(00011000);  // console runtime: array constructor (array, size, count, constructor)
GX_DECL(0013D945);  // console runtime: atexit (handler)
GX_DECL(0013E0E0);  // console runtime: bounded string copy (dst, src, n)
GX_DECL(001A7540);  // GameClock
GX_DECL(001A8C30);  // integer at +4: the clock's time in milliseconds
GX_DECL(001AD2D0);  // the empty function: the targets' destructor
GX_DECL(001B8C70);  // RegistryFacade
GX_DECL(001B8940);  // RegistryFacade: look up (object, owner, buffer size)
GX_DECL(0004F0E0);  // TextureObject: constructor
GX_DECL(0004F530);  // TextureObject: create a render target (w, h, flags, code, depth) -> AL
GX_DECL(0020CEC0);
GX_DECL(0020D3B0);
GX_DECL(0020E270);
GX_DECL(0020E290);
GX_DECL(0020F080);

namespace {
constexpr va kExitHandler = 0x264B40;
constexpr va kPairCtor = 0x213540, kColourCtor = 0x39A30;
constexpr u32 kPresetTag = 26, kTargetTag = 24, kTextureSize = 72, kTargetFormat = 9;
constexpr va kRegistryArgA = 0x2E9F5C, kRegistryArgB = 0x2C8650;
constexpr u32 kRegistryBuffer = 10240;

void free_presets(Fn& f, va g) {
  if (!ld<u32>(g + gPresets)) return;
  f.call<sub_0001A510>(ld<u32>(g + gPresets));
  st<u32>(g + gPresets, 0);
  st<u32>(g + gPresetCount, 0);
}

// The preset table's entries; a zero table pointer holds none, whatever the count says.
i32 preset_count(va g) { return ld<u32>(g + gPresets) ? ld<i32>(g + gPresetCount) : 0; }
va preset(va g, i32 i) { return ld<u32>(g + gPresets) + kPresetSize * static_cast<u32>(i); }

// The clock's time now, in milliseconds.
u32 clock_now(Fn& f) { return f.thiscall<sub_001A8C30>(f.call<sub_001A7540>()); }

void begin(Fn& f, va g, va params, u32 duration) {
  copy(g + gStart, g + gTarget, kParamsSize);
  copy(g + gTarget, params, kParamsSize);
  st<u32>(g + gStartTime, clock_now(f));
  st<u32>(g + gDuration, duration);
}
}  // namespace

// The singleton, built on first use.
GX_FN(0020D500, 0) {
  f.frame(16);
  f.seh_push(0x2567AE, 0, -1);
  if (guard_once8(kGlowGuard)) {
    f.seh_level(0);
    f.thiscall<sub_0020CEC0>(kGlow);
    f.seh_level(-1);
    f.call<sub_0013D945>(kExitHandler);
  }
  f.seh_pop();
  f.ret(kGlow);
}

// Constructor.
GX_FN(0020CEC0, 0) {
  va g = f.self();
  f.thiscall<sub_0020E270>(g);
  fill(g + gTarget + pPairs, 0, 32);
  fill(g + gStart + pPairs, 0, 32);
  copy(g + gTarget, kGlowDefaults, kParamsSize);
  copy(g + gStart, kGlowDefaults, kParamsSize);
  st<u32>(g + gDuration, 0);
  st<u32>(g + gStartTime, 0);
  st<u32>(g + gPresetCount, 0);
  st<u32>(g + gPresets, 0);
  f.ret(g);
}

// GlowTargets constructor: six zero words.
GX_FN(0020E270, 0) {
  fill(f.self(), 0, 24);
  f.ret(f.self());
}

// Destructor: frees the preset table (the render targets are not released here).
GX_FN(0020D3B0, 0) {
  va g = f.self();
  f.frame(16);
  f.seh_push(0x256768, 0, 0);
  free_presets(f, g);
  f.seh_level(-1);
  f.thiscall<sub_001AD2D0>(g);
  f.seh_pop();
}

// Replace the preset table by `count` fresh entries.
GX_FN(0020D420, 4) {
  va g = f.self();
  const i32 count = f.argi(0);
  f.frame(24);
  f.seh_push(0x256791, 0, -1);
  free_presets(f, g);
  va desc = f.local(8);
  va table = f.call<sub_0001A4F0>(static_cast<u32>(count) * kPresetSize, f.call<sub_00041530>(desc, kPresetTag));
  if (table) {
    for (i32 i = 0; i < count; i++) {
      va e = table + kPresetSize * static_cast<u32>(i);
      st<u32>(e + kPresetDuration, 0);
      f.call<sub_00011000>(e + kPresetParams + pPairs, 8u, 4u, kPairCtor);
      f.call<sub_00011000>(e + kPresetParams + pColours, 4u, 4u, kColourCtor);
      st<u8>(e, 0);
    }
  }
  st<u32>(g + gPresets, table);
  st<i32>(g + gPresetCount, count);
  f.seh_pop();
}

// Register a preset (name, duration, params) in the first free entry; AL = 0 when the table is full.
GX_FN(0020D270, 12) {
  va g = f.self();
  for (i32 i = 0, n = preset_count(g); i < n; i++) {
    va e = preset(g, i);
    if (ld<u8>(e)) continue;
    f.call<sub_0013E0E0>(e, f.arg(0), kPresetName);
    st<u32>(e + kPresetDuration, f.arg(1));
    copy(e + kPresetParams, f.arg(2), kParamsSize);
    return f.retb(1);
  }
  f.retb(0);
}

// Start a transition to a named preset; AL = 0 when no entry has that name. A name that fills all
// 36 bytes is compared within them: it matches only a name of 36 characters or more with the
// same first 36.
GX_FN(0020D2F0, 4) {
  va g = f.self();
  va name = f.arg(0);
  for (i32 i = 0, n = preset_count(g); i < n; i++) {
    va e = preset(g, i);
    bool equal = true;
    for (u32 k = 0; k < kPresetName; k++) {
      u8 a = ld<u8>(e + k), b = ld<u8>(name + k);
      if (a != b) {
        equal = false;
        break;
      }
      if (!a) break;
    }
    if (!equal) continue;
    begin(f, g, e + kPresetParams, ld<u32>(e + kPresetDuration));
    return f.retb(1);
  }
  f.retb(0);
}

// Start a transition to the given parameters (duration, params); EAX = duration.
GX_FN(0020CFA0, 8) {
  begin(f, f.self(), f.arg(1), f.arg(0));
  f.ret(f.arg(0));
}

// Enable: EAX = 1 when it was enabled now.
GX_FN(0020CF50, 0) {
  va g = f.self();
  if (ld<u8>(g + gEnabled)) return f.ret(0);
  if (!f.thiscall<sub_0020F080>(g)) return f.ret(0);
  st<u8>(g + gEnabled, 1);
  f.ret(1);
}

// Disable: releases the targets.
GX_FN(0020CF80, 0) {
  va g = f.self();
  if (!ld<u8>(g + gEnabled)) return;
  f.thiscall<sub_0020E290>(g);
  st<u8>(g + gEnabled, 0);
}

// Acquire the render targets: the four levels on the first acquisition.
GX_FN(0020F080, 0) {
  va t = f.self();
  f.frame(24);
  f.seh_push(0x256811, 0, -1);
  i32 uses = ld<i32>(t + gUses);
  st<i32>(t + gUses, uses + 1);
  if (uses != 0) {
    f.seh_pop();
    return f.ret(1);
  }
  u32 device = ld<u32>(ld<u32>(kViewPtr) + 11724);
  st<u32>(t + gView, device);
  if (!device) {
    f.thiscall<sub_0020E290>(t);
    f.seh_pop();
    return f.ret(0);
  }
  va desc = f.local(8);
  for (u32 k = 0; k < kGlowLevels; k++) {
    va mem = f.call<sub_0001A4F0>(kTextureSize, f.call<sub_00041530>(desc, kTargetTag));
    va tex = 0;
    if (mem) {
      f.seh_level(0);
      tex = f.thiscall<sub_0004F0E0>(mem);
      f.seh_level(-1);
    }
    st<u32>(t + gSlots + 4 * k, tex);
    bool made = tex && (f.thiscall<sub_0004F530>(tex, 256u >> k, 256u >> k, 0u, kTargetFormat, 0u) & 0xFF);
    if (!made) {
      f.thiscall<sub_0020E290>(t);
      f.seh_pop();
      return f.ret(0);
    }
  }
  f.seh_pop();
  f.ret(1);
}

// Release the render targets: EAX = the use count after the call.
GX_FN(0020E290, 0) {
  va t = f.self();
  i32 uses = ld<i32>(t + gUses);
  if (uses == 0) return f.ret(0);
  st<i32>(t + gUses, --uses);
  if (uses == 0) {
    st<u32>(t + gView, 0);
    for (u32 k = 0; k < kGlowLevels; k++) {
      va slot = t + gSlots + 4 * k;
      if (va tex = ld<u32>(slot)) {
        f.vcall(tex, 0);
        st<u32>(slot, 0);
      }
    }
  }
  f.reti(uses);
}

// Module initialiser: the glow module's registry entry.
GX_FN(0020D250, 0) {
  va facade = f.call<sub_001B8C70>();
  f.thiscall<sub_001B8940>(facade, kRegistryArgA, kRegistryArgB, kRegistryBuffer);
}
