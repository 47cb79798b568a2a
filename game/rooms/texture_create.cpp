// Texture creation: from a complete image file in memory, empty textures, and a header laid over
// pixels that stay in a resource image.
#include "game/rooms/textures.h"

using namespace gx;
using namespace rooms;

GX_DECL(0013A020);  // read a file by name (path, descriptor, data out, size out, 0, 0)

namespace {
constexpr va kCreateFailedText = 0x2CD1FC;
constexpr u32 kDescFormat = 0, kDescWidth = 20, kDescHeight = 24;
constexpr i32 kFileHeapTag = 194;

// Level 0's description: its format's game code into the flags word.
void take_level_code(Fn& f, va t) {
  va desc = f.local(28);
  f.stdcall<sub_0026ABC0>(ld<u32>(t + kTexTexture), 0u, desc);
  set_code(t, f.call<sub_0004EF70>(ld<u32>(desc + kDescFormat)) & 0xFF);
}

// An empty texture of the rounded size: the creation result (negative on failure).
i32 create_empty(Fn& f, va t, u32 w, u32 h, u32 flags, u32 code, u32 levels) {
  f.call<sub_00016D90>();
  u32 format = f.call<sub_0004EDF0>(code & 0xFF, (flags >> 13) & 1);
  i32 r = static_cast<i32>(f.stdcall<sub_00279064>(device(), w, h, levels, 0u, format, 1u, t + kTexTexture));
  f.call<sub_00016D90>();
  return r;
}

void finish(Fn& f, va t, u32 w, u32 h) {
  take_level_code(f, t);
  st<u32>(t + kTexWidth, w);
  st<u32>(t + kTexHeight, h);
  f.thiscall<sub_000543F0>(t);
}
}  // namespace

// From an image file in memory (image or 0 to read the texture's own file, size).
GX_FN(0004F120, 8) {
  va t = f.self();
  const bool supplied = f.arg(0) != 0;
  if (!supplied) {
    va path = f.local(256), desc = f.local(8);
    f.call<sub_000541F0>(ld<u32>(t + kTexName), ld<u32>(t + kTexKind), path, 256u);
    f.call<sub_00041530>(desc, kFileHeapTag);
    if (static_cast<i32>(f.call<sub_0013A020>(path, desc, f.arg_va(0), f.arg_va(1), 0u, 0u)) < 0) return f.ret(0);
  }
  va image = f.arg(0);
  u32 size = f.arg(1);
  f.call<sub_00016D90>();
  i32 r = static_cast<i32>(f.stdcall<sub_002797AC>(device(), image, size, t + kTexTexture));
  f.call<sub_00016D90>();
  if (!supplied && size) f.call<sub_0001A510>(image);
  if (r < 0) {
    va text = f.local(256);
    f.stdcall<sub_00278A20>(static_cast<u32>(r), text, 256u);
    return f.ret(0);
  }
  va desc = f.local(28);
  f.stdcall<sub_0026ABC0>(ld<u32>(t + kTexTexture), 0u, desc);
  set_code(t, f.call<sub_0004EF70>(ld<u32>(desc + kDescFormat)) & 0xFF);
  st<u32>(t + kTexWidth, ld<u32>(desc + kDescWidth));
  st<u32>(t + kTexHeight, ld<u32>(desc + kDescHeight));
  va top = f.stdcall<sub_0026ABD0>(ld<u32>(t + kTexTexture), 0u);
  st<u32>(t + kTexSurface, top);
  if (!top) {
    f.stdcall<sub_0026A970>(ld<u32>(t + kTexTexture));
    st<u32>(t + kTexTexture, 0);
    return f.ret(0);
  }
  f.thiscall<sub_000543F0>(t);
  if (supplied) st<u32>(t + kTexImage, image);
  f.ret(1);
}

// An empty texture with the fixed resource name (ignored, width, height, flags, code, levels).
GX_FN(0004F280, 24) {
  va t = f.self();
  u32 w = f.call<sub_0004EDA0>(f.arg(1)), h = f.call<sub_0004EDA0>(f.arg(2));
  u32 flags = f.arg(3), code = f.arg(4), levels = f.arg(5);
  if (!(f.thiscall<sub_000543C0>(t, f.arg(0), w, h, flags, 0u, 0u) & 0xFF)) return f.ret(0);
  if (create_empty(f, t, w, h, flags, code, levels) < 0) return f.ret(0);
  finish(f, t, w, h);
  f.ret(1);
}

// An empty texture for the level copy (ignored, width, height, flags, code, levels).
GX_FN(0004F360, 24) {
  va t = f.self();
  u32 w = f.call<sub_0004EDA0>(f.arg(1)), h = f.call<sub_0004EDA0>(f.arg(2));
  i32 r = create_empty(f, t, w, h, f.arg(3), f.arg(4), f.arg(5));
  if (r < 0) {
    st<i32>(kLastCreateResult, r);
    f.stdcall<sub_00194F14>(kCreateFailedText);
    return f.ret(0);
  }
  finish(f, t, w, h);
  f.ret(1);
}

// A header over pixels that stay in a resource image (ignored, width, height, flags, code, levels,
// pixels).
GX_FN(0004F430, 28) {
  va t = f.self();
  u32 w = f.call<sub_0004EDA0>(f.arg(1)), h = f.call<sub_0004EDA0>(f.arg(2));
  u32 flags = f.arg(3), levels = f.arg(5);
  u32 format = f.call<sub_0004EDF0>(f.arg(4) & 0xFF, (flags >> 13) & 1);
  va desc = f.local(8);
  va header = f.call<sub_0001A4F0>(20u, f.call<sub_00041530>(desc, 0u));
  st<u32>(t + kTexTexture, header);
  u32 pitch = (format == 12 || format == 14 || format == 15) ? w >> 2 : f.call<sub_0004F020>(w, format);
  if (static_cast<i32>(f.stdcall<sub_0029D2A8>(w, h, levels, 0u, format, 0u, header, 0u, pitch)) < 0)
    return f.ret(0);
  f.stdcall<sub_0026AA50>(header, f.arg(6));
  finish(f, t, w, h);
  f.ret(1);
}
