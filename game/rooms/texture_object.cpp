// The texture object: construction and destruction, release, the small virtual methods, its byte
// size and render-target creation.
#include "game/rooms/textures.h"

using namespace gx;
using namespace rooms;

// Constructor.
GX_FN(0004F0E0, 0) {
  va t = f.self();
  f.thiscall<sub_00054230>(t);
  for (u32 off : {kTexWidth, kTexHeight, kTexTexture, kTexSurface, kTexDepth, kTexSpare, kTexImage, kTexPalette})
    st<u32>(t + off, 0);
  st<u32>(t, kTextureVtable);
  f.ret(t);
}

// Destructor.
GX_FN(0004FBF0, 0) {
  va t = f.self();
  st<u32>(t, kTextureVtable);
  f.thiscall<sub_00054260>(t);
  for (u32 off : {kTexSurface, kTexDepth}) {
    if (va s = ld<u32>(t + off)) {
      f.stdcall<sub_0026A970>(s);
      st<u32>(t + off, 0);
    }
  }
  if (va tex = ld<u32>(t + kTexTexture)) {
    f.stdcall<sub_0026AA80>(tex);
    if (ld<u32>(t + kTexFlags) & kFlagHeaderOverImage) {
      add_to(kInPlaceCount, static_cast<u32>(-1));
      add_to(kInPlaceBytes, 0u - f.thiscall<sub_0004FAE0>(t));
      f.call<sub_0001A510>(ld<u32>(t + kTexTexture));
      st<u32>(t + kTexTexture, 0);
    } else {
      add_to(kCreatedCount, static_cast<u32>(-1));
      add_to(kCreatedBytes, 0u - f.thiscall<sub_0004FAE0>(t));
      f.call<sub_00016D90>();
      f.stdcall<sub_0026A970>(ld<u32>(t + kTexTexture));
      f.call<sub_00016D90>();
    }
  }
  va image = ld<u32>(t + kTexImage);
  if (image && !(ld<u32>(t + kTexFlags) & kFlagImageNotOwned)) f.call<sub_0001A510>(image);
  f.thiscall<sub_00054320>(t);
}

// Deleting destructor (flags).
GX_FN(00050200, 4) {
  va t = f.self();
  f.thiscall<sub_0004FBF0>(t);
  if (f.arg(0) & 1) f.call<sub_0001A510>(t);
  f.ret(t);
}

// Release: the new reference count; the last one destroys the object.
GX_FN(0004FCE0, 0) {
  va t = f.self();
  u32 n = ld<u32>(t + kTexRefs) - 1;
  st<u32>(t + kTexRefs, n);
  if (n == 0) f.vcall(t, 4, 1u);
  f.ret(n);
}

GX_FN(0004F110, 0) { f.ret(ld<u32>(f.self() + kTexHeight)); }

GX_FN(0004FAD0, 4) { st<u32>(f.self() + kTexPalette, f.arg(0)); }

// Lock a level (pitch out, level, read-only): the level's pixels.
GX_FN(0004FA90, 12) {
  va t = f.self();
  va locked = f.local(8);
  u32 flags = (f.arg(2) & 1) ? 0x80 : 0;
  f.stdcall<sub_0026AC20>(ld<u32>(t + kTexTexture), f.arg(1), locked, 0u, flags);
  st<u32>(f.arg(0), ld<u32>(locked));
  f.ret(ld<u32>(locked + 4));
}

// Byte size of all levels.
GX_FN(0004FAE0, 0) {
  va t = f.self();
  va tex = ld<u32>(t + kTexTexture);
  if (!tex) return f.ret(0);
  u32 flags = ld<u32>(t + kTexFlags);
  u32 format = f.call<sub_0004EDF0>(flags & 31, (flags >> 13) & 1);
  u32 total = 0;
  for (u32 l = 0; l < f.stdcall<sub_0026ABB0>(ld<u32>(t + kTexTexture)); l++) {
    u32 w = f.vcall(t, 32) >> l;
    u32 h = f.vcall(t, 36) >> l;
    if (format == 12) {
      total += (w / 4) * (h / 4) * 8;
    } else if (format == 14 || format == 15) {
      total += (w / 4) * (h / 4) * 16;
    } else {
      total += w * h * (f.call<sub_0004EF10>(ld<u32>(t + kTexFlags) & 31) / 8);
    }
  }
  f.ret(total);
}

// Render-target creation (width, height, flags, code, with-depth): AL = 1 on success.
GX_FN(0004F530, 20) {
  va t = f.self();
  va dev = device();
  u32 w = f.call<sub_0004EDA0>(f.arg(0) & 0xFFFF);
  u32 h = f.call<sub_0004EDA0>(f.arg(1) & 0xFFFF);
  u32 flags = f.arg(2), code = f.arg(3) & 0xFF;
  f.call<sub_00016D90>();
  u32 format = f.call<sub_0004EDF0>(code, (flags >> 13) & 1);
  if (static_cast<i32>(f.stdcall<sub_00279064>(dev, w, h, 1u, 1u, format, 1u, t + kTexTexture)) < 0) {
    f.call<sub_00016D90>();
    return f.ret(0);
  }
  va desc = f.local(28);
  f.stdcall<sub_0026ABC0>(ld<u32>(t + kTexTexture), 0u, desc);
  set_code(t, f.call<sub_0004EF70>(ld<u32>(desc)) & 0xFF);
  st<u32>(t + kTexWidth, w);
  st<u32>(t + kTexHeight, h);
  auto drop_texture = [&] {
    f.stdcall<sub_0026A970>(ld<u32>(t + kTexTexture));
    st<u32>(t + kTexTexture, 0);
  };
  if (f.arg(4) & 0xFF) {
    va depth = f.stdcall<sub_00268F80>(w, h, 0u, 0x30u);
    st<u32>(t + kTexDepth, depth);
    if (!depth) {
      drop_texture();
      return f.ret(0);
    }
  }
  va top = f.stdcall<sub_0026ABD0>(ld<u32>(t + kTexTexture), 0u);
  st<u32>(t + kTexSurface, top);
  if (!top) {
    drop_texture();
    if (va d = ld<u32>(t + kTexDepth)) {
      f.stdcall<sub_0026A970>(d);
      st<u32>(t + kTexDepth, 0);
    }
    return f.ret(0);
  }
  f.call<sub_00016D90>();
  f.thiscall<sub_000543F0>(t);
  f.ret(1);
}
