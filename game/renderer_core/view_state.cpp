// The view object's render-state stack and its cached setters: every device state change is
// compared with record 0 first and reaches the console Direct3D 8 device only when it differs.
// Also the game's colours, the screen as render target and its clear, blend presets and fog.
#include "game/renderer_core/renderer_core.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(00264E80);  // complex render-state setters 136..165 (value)
GX_DECL(002656D0);
GX_DECL(00265230);  // 138 FOGCOLOR
GX_DECL(002655A0);  // 139 FILLMODE
GX_DECL(002655F0);
GX_DECL(00265650);
GX_DECL(00265330);  // 142
GX_DECL(00266100);  // 143 ZENABLE
GX_DECL(00266190);  // 144
GX_DECL(00266230);  // 145
GX_DECL(002652F0);  // 146
GX_DECL(00265280);  // 147 CULLMODE
GX_DECL(00265370);
GX_DECL(002654C0);
GX_DECL(00265540);
GX_DECL(002651B0);
GX_DECL(00266470);
GX_DECL(002664F0);
GX_DECL(00266410);
GX_DECL(00266440);
GX_DECL(002651F0);
GX_DECL(002653D0);
GX_DECL(00266540);
GX_DECL(00265440);
GX_DECL(002662A0);
GX_DECL(002662D0);
GX_DECL(00266340);
GX_DECL(002663B0);
GX_DECL(002663D0);
GX_DECL(002663F0);
GX_DECL(00265720);  // SetTextureState_TexCoordIndex (stage, value)
GX_DECL(00265830);  // SetTextureState_BumpEnv (stage, type, value)
GX_DECL(002658A0);  // SetTextureState_BorderColor (stage, value)
GX_DECL(002658E0);  // SetTextureState_ColorKeyColor (stage, value)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(002685B0);  // SetPalette (stage, palette)
GX_DECL(00267720);  // SetRenderTarget (colour, depth)
GX_DECL(00269050);  // Clear (count, rects, flags, colour, z, stencil)
GX_DECL(0002D200);  // cached SetRenderState (below)
GX_DECL(0002D4C0);  // HalfColour to D3DCOLOR (below)

namespace rc {
const fn_t kComplexSetters[30] = {
    sub_00264E80, sub_002656D0, sub_00265230, sub_002655A0, sub_002655F0, sub_00265650,
    sub_00265330, sub_00266100, sub_00266190, sub_00266230, sub_002652F0, sub_00265280,
    sub_00265370, sub_002654C0, sub_00265540, sub_002651B0, sub_00266470, sub_002664F0,
    sub_00266410, sub_00266440, sub_002651F0, sub_002653D0, sub_00266540, sub_00265440,
    sub_002662A0, sub_002662D0, sub_00266340, sub_002663B0, sub_002663D0, sub_002663F0};

// The stack holds four saved records after record 0. A push beyond them would write over the depth
// word and the fields after it, and a pop with nothing saved would restore from record 0 itself or
// from before the object: neither touches memory outside the records here. The depth still counts
// every push and pop beyond the bound, so the matching pop brings it back where it was.
i32 stack_push(va view) {
  static bool reported = false;
  i32 d = ld<i32>(view + kDepth) + 1;
  st<i32>(view + kDepth, d);
  if (d >= 1 && d <= static_cast<i32>(kSavedRecords)) {
    copy(view + kRec0 + kRecSize * static_cast<u32>(d), view + kRec0, kRecSize);
  } else if (!reported) {
    reported = true;
    xbox_log(kLogWarn, "render", "render-state push to depth %d: only %u records can be saved; state not saved",
             d, kSavedRecords);
  }
  return d;
}

va stack_pop(va view) {
  static bool reported_empty = false, reported_deep = false;
  i32 d = ld<i32>(view + kDepth);
  if (d < 1) {
    if (!reported_empty) {
      reported_empty = true;
      xbox_log(kLogWarn, "render", "render-state pop at depth %d: nothing saved, nothing restored", d);
    }
    return 0;
  }
  st<i32>(view + kDepth, d - 1);
  if (d > static_cast<i32>(kSavedRecords)) {
    if (!reported_deep) {
      reported_deep = true;
      xbox_log(kLogWarn, "render", "render-state pop from depth %d: that push saved nothing", d);
    }
    return 0;
  }
  return view + kRec0 + kRecSize * static_cast<u32>(d);
}

va resumable_frame(Fn& f, u32 locals) {
  va ebp = f.frame();
  push(f.r.esi);
  push(f.r.edi);
  if (locals) f.local(locals);
  return ebp;
}

void resumable_epilogue(Fn& f) {
  f.r.esi = ld<u32>(f.r.ebp - 4);
  f.r.edi = ld<u32>(f.r.ebp - 8);
}

void resume_return(Fn& f, u32 arg_bytes) {
  va ebp = f.r.ebp;
  f.r.esi = ld<u32>(ebp - 4);
  f.r.edi = ld<u32>(ebp - 8);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + arg_bytes - f.esp0 - 4);
}
}  // namespace rc

// ---- the stack and the transform getters ------------------------------------------------------

// Push: saves record 0; EAX = the new depth.
GX_FN(0002F240, 0) { f.ret(static_cast<u32>(stack_push(f.self()))); }

// The world, projection and view transforms of record 0 into the caller's matrix.
GX_FN(0002F820, 4) { copy(f.arg(0), f.self() + vTransform(6), 64); }
GX_FN(0002F840, 4) { copy(f.arg(0), f.self() + vTransform(1), 64); }
GX_FN(0002F860, 4) { copy(f.arg(0), f.self() + vTransform(0), 64); }

// ---- the general cached setters -------------------------------------------------------------------

// SetRenderState (state, value).
GX_FN(0002D200, 8) {
  va view = f.self();
  u32 n = f.arg(0), v = f.arg(1);
  if (rs(view, n) == v) return;
  st<u32>(view + vRs(n), v);
  i32 sn = static_cast<i32>(n);
  if (sn <= 91) {
    send_method(f, ld<u32>(kSimpleMethods + 4 * n), v);
    st<u32>(rsBlock(n), v);
  } else if (n <= 135) {
    st<u32>(rsBlock(n), v);
    st<u32>(kDirty, ld<u32>(kDirty) | ld<u32>(kDeferredMasks + 4 * n));
  } else if (n <= 165) {
    set_complex(f, n, v);
  }
}

// SetTextureStageState (stage, type, value).
GX_FN(0002D130, 12) {
  va view = f.self();
  u32 s = f.arg(0), t = f.arg(1), v = f.arg(2);
  if (tss(view, s, t) == v) return;
  st<u32>(view + vTss(s, t), v);
  if (t <= 11) {
    st<u32>(tssBlock(s, t), v);
    st<u32>(kDirty, ld<u32>(kDirty) | (1u << s));
  } else if (t <= 21) {
    st<u32>(tssBlock(s, t), v);
    st<u32>(kDirty, ld<u32>(kDirty) | ld<u32>(kTssMasks + 4 * t));
  } else if (t <= 27) {
    f.stdcall<sub_00265830>(s, t, v);
  } else if (t == 28) {
    f.stdcall<sub_00265720>(s, v);
  } else if (t == 29) {
    f.stdcall<sub_002658A0>(s, v);
  } else if (t == 30) {
    f.stdcall<sub_002658E0>(s, v);
  }
}

// Texture binding (stage, TextureObject): the texture at +44 and its palette at +56. A null object,
// or wireframe mode, unbinds the stage and leaves its palette.
GX_FN(0002D0B0, 8) {
  va view = f.self();
  u32 s = f.arg(0);
  va obj = f.arg(1);
  if (!obj || ld<u8>(view + kWireframe)) {
    if (ld<u32>(view + vTex(s))) {
      st<u32>(view + vTex(s), 0);
      f.stdcall<sub_00268400>(s, 0u);
    }
    return;
  }
  u32 tex = ld<u32>(obj + 44);
  if (tex != ld<u32>(view + vTex(s))) {
    st<u32>(view + vTex(s), tex);
    f.stdcall<sub_00268400>(s, tex);
  }
  u32 pal = ld<u32>(obj + 56);
  if (pal != ld<u32>(view + vPal(s))) {
    st<u32>(view + vPal(s), pal);
    f.stdcall<sub_002685B0>(s, pal);
  }
}

// ---- single-state setters -------------------------------------------------------------------------

namespace {
constexpr u32 kNever = 0x200, kLess = 0x201, kEqual = 0x202, kLessEqual = 0x203, kGreater = 0x204,
              kNotEqual = 0x205, kGreaterEqual = 0x206, kAlways = 0x207;
constexpr u32 kFillWire = 0x1B01, kFillSolid = 0x1B02;

// Wireframe on or off through record 0 (the FILLMODE setter only when its value changes).
void set_fill(Fn& f, va view, bool wire) { complex_rs(f, view, 139, wire ? kFillWire : kFillSolid); }
}  // namespace

GX_FN(0002FEA0, 4) { simple_rs(f, f.self(), 60, 0x00040300, f.arg(0)); }  // ALPHATESTENABLE
GX_FN(0002FED0, 4) { simple_rs(f, f.self(), 61, 0x00040340, f.arg(0)); }  // ALPHAREF

// ALPHAFUNC by selector 0..7, through the jump table at 0x2FF70.
GX_FN(0002FF00, 4) {
  u32 sel = f.arg(0);
  if (sel > 7) return;
  static constexpr va labels[8] = {0x2FF13, 0x2FF1A, 0x2FF21, 0x2FF28, 0x2FF2F, 0x2FF36, 0x2FF3D, 0x2FF44};
  static constexpr u32 funcs[8] = {kNever, kAlways, kLess, kLessEqual, kEqual, kGreaterEqual, kGreater, kNotEqual};
  int i = f.switch_label(0x2FF70, sel, labels, 8);
  if (i < 0) return;
  simple_rs(f, f.self(), 58, 0x0004033C, funcs[i]);
}

// ZWRITEENABLE (byte).
GX_FN(000307D0, 4) { simple_rs(f, f.self(), 64, 0x0004035C, f.arg(0) & 0xFF); }

// COLORWRITEENABLE from flags: bit 0 colour, bit 1 alpha.
GX_FN(00030800, 4) {
  u32 fl = f.arg(0);
  u32 v = ((fl & 1) ? 0x00010101u : 0) | ((fl & 2) ? 0x01000000u : 0);
  simple_rs(f, f.self(), 67, 0x00040358, v);
}

// Depth test (enable, selector): ZENABLE, ZWRITEENABLE, then ZFUNC when enabled (jump table 0x307B8).
GX_FN(00030720, 8) {
  va view = f.self();
  u32 en = f.arg(0) & 0xFF, sel = f.arg(1);
  complex_rs(f, view, 143, en);
  simple_rs(f, view, 64, 0x0004035C, en);
  if (!en) return;
  u32 func = kLessEqual;
  if (sel <= 3) {
    static constexpr va labels[4] = {0x30777, 0x3077E, 0x30785, 0x3078C};
    static constexpr u32 funcs[4] = {kLess, kNever, kAlways, kLessEqual};
    int i = f.switch_label(0x307B8, sel, labels, 4);
    if (i < 0) return;
    func = funcs[i];
  }
  simple_rs(f, view, 57, 0x00040354, func);
}

// Wireframe (byte): AL = the previous flag. Dropped before the device exists.
GX_FN(0002F880, 4) {
  va view = f.self();
  u8 en = static_cast<u8>(f.arg(0));
  u8 old = ld<u8>(view + kWireframe);
  f.retb(old);
  if (en == old) return;
  if (!ld<u32>(view + kDevice)) return;
  set_fill(f, view, en != 0);
  st<u8>(view + kWireframe, en);
  f.retb(old);
}

// Culling (byte).
GX_FN(0002F8D0, 4) {
  va view = f.self();
  u8 en = static_cast<u8>(f.arg(0));
  if (en == ld<u8>(view + kCulling)) return;
  complex_rs(f, view, 147, en ? 0x901u : 0u);
  st<u8>(view + kCulling, en);
}

// Fog enable (byte): deferred FOGENABLE; the flag byte in every case.
GX_FN(00030060, 4) {
  va view = f.self();
  u8 en = static_cast<u8>(f.arg(0));
  deferred_rs(view, 92, en, 0x2000);
  st<u8>(view + kFogFlag, en);
}

// Mip filter choice: 1 POINT, 2 LINEAR, anything else NONE, on stages 0..3.
GX_FN(0002F910, 4) {
  va view = f.self();
  i32 c = f.argi(0);
  st<i32>(view + kMipChoice, c);
  u32 v = c == 1 ? 1u : c == 2 ? 2u : 0u;
  for (u32 s = 0; s < 4; s++) deferred_tss(view, s, 5, v, 1u << s);
}

// Magnification filter choice: 0 POINT, 1 LINEAR, anything else NONE, on stages 0..3.
GX_FN(0002F9A0, 4) {
  va view = f.self();
  i32 c = f.argi(0);
  st<i32>(view + kMagChoice, c);
  u32 v = c == 0 ? 1u : c == 1 ? 2u : 0u;
  for (u32 s = 0; s < 4; s++) deferred_tss(view, s, 3, v, 1u << s);
}

namespace {
void set_address(va view, u32 flags, u32 s) {
  deferred_tss(view, s, 0, (flags & 1) ? 3u : 1u, 1u << s);
  deferred_tss(view, s, 1, (flags & 2) ? 3u : 1u, 1u << s);
}
}  // namespace

// Address modes of stage 0 (flags: bit 0 clamp U, bit 1 clamp V), and of a given stage.
GX_FN(0002FA30, 4) { set_address(f.self(), f.arg(0), 0); }
GX_FN(0002FA90, 8) { set_address(f.self(), f.arg(0), f.arg(1)); }

// ---- colours, render targets and clears -------------------------------------------------------------

// HalfColour (blue, green, red, alpha) to an opaque D3DCOLOR: each colour byte doubled: cdecl.
GX_FN(0002D4C0, 0) {
  va c = f.arg(0);
  u32 red = static_cast<u32>(trunc_x87(f, x87::mul(fild_i32(ld<u8>(c + 2)), 2.0))) & 0xFF;
  u32 green = static_cast<u32>(trunc_x87(f, x87::mul(fild_i32(ld<u8>(c + 1)), 2.0))) & 0xFF;
  u32 blue = static_cast<u32>(trunc_x87(f, x87::mul(fild_i32(ld<u8>(c)), 2.0))) & 0xFF;
  f.ret(0xFF000000u | red << 16 | green << 8 | blue);
}

// Selects a ScreenRecord as the current screen and render target.
GX_FN(0002DA10, 4) {
  va view = f.self(), s = f.arg(0);
  st<u32>(view + kScreen, s);
  st<u32>(view + kWidth, ld<u32>(s + sWidth));
  st<u32>(view + kHeight, ld<u32>(s + sHeight));
  f.stdcall<sub_00267720>(ld<u32>(s + sColour), ld<u32>(s + sDepth));
}

// Back to the current screen as render target.
GX_FN(0002DA40, 0) {
  va s = ld<u32>(f.self() + kScreen);
  f.stdcall<sub_00267720>(ld<u32>(s + sColour), ld<u32>(s + sDepth));
}

// Clear of the screen (colour, clear colour, clear depth, clear stencil); stencil only when the
// screen has one.
GX_FN(0002DB50, 16) {
  va s = ld<u32>(f.self() + kScreen);
  bool colour = f.arg(1) & 0xFF, depth = f.arg(2) & 0xFF;
  bool stencil = ld<u32>(s + sStencil) && (f.arg(3) & 0xFF);
  if (!colour && !depth && !stencil) return;
  u32 flags = (depth ? 0x01u : 0) | (stencil ? 0x02u : 0) | (colour ? 0xF0u : 0);
  u32 c = f.call<sub_0002D4C0>(f.arg(0));
  f.stdcall<sub_00269050>(0u, 0u, flags, c, 1.0f, 0u);
}

// ---- blend presets and fog ----------------------------------------------------------------------------

// Blend preset 0..10 through the jump table at 0x2FE70; the id is kept whatever it is.
GX_FN(0002FB20, 4) {
  va view = f.self();
  u32 id = f.arg(0);
  st<u32>(view + kPreset, id);
  if (id > 10) return;
  // Each body: 59 blend, 60 alpha test, 62 source, 63 destination, 64 depth write (-1: untouched),
  // and whether it sends through the fixed method words, or 59 only, or the cached setter.
  enum Via { kFixed, kFixed59, kCached, kNothing };
  struct Body {
    va label;
    i32 blend, test, src, dst, zwrite;
    Via via;
  };
  static constexpr Body bodies[11] = {
      {0x2FB41, 0, 0, -1, -1, 1, kFixed},          {0x2FB8C, 0, 1, -1, -1, 1, kFixed},
      {0x2FBEA, 1, 0, 0x302, 0x303, 0, kFixed},    {0x2FC8C, 1, 0, 0x302, 0x001, 0, kFixed},
      {0x2FD4B, 1, 0, 0x306, 0x300, 0, kFixed59},  {0x2FD97, 1, 0, 0x001, 0x001, 0, kCached},
      {0x2FDC3, 1, 1, 0x304, 0x305, 0, kCached},   {0x2FDF3, 1, 0, 0x304, 0x000, 1, kCached},
      {0x2FE37, 0, 0, -1, -1, 0, kCached},         {0x2FE46, 0, 1, -1, -1, 0, kCached},
      {0x2FE67, -1, -1, -1, -1, -1, kNothing}};
  static constexpr va labels[11] = {0x2FB41, 0x2FB8C, 0x2FBEA, 0x2FC8C, 0x2FD4B, 0x2FD97,
                                    0x2FDC3, 0x2FDF3, 0x2FE37, 0x2FE46, 0x2FE67};
  int i = f.switch_label(0x2FE70, id, labels, 11);
  if (i < 0) return;
  const Body& b = bodies[i];
  struct State {
    u32 n, method;
    i32 v;
  } states[5] = {{59, 0x00040304, b.blend}, {60, 0x00040300, b.test}, {62, 0x00040344, b.src},
                 {63, 0x00040348, b.dst},   {64, 0x0004035C, b.zwrite}};
  for (const State& s : states) {
    if (s.v < 0) continue;
    bool fixed = b.via == kFixed || (b.via == kFixed59 && s.n == 59);
    if (fixed) simple_rs(f, view, s.n, s.method, static_cast<u32>(s.v));
    else f.thiscall<sub_0002D200>(view, s.n, static_cast<u32>(s.v));
  }
}

namespace {
// Frame of the fog setter: the arguments at EBP+8 (colour, start, end, mode, density).
constexpr u32 kFogArgEnd = 16, kFogArgMode = 20, kFogArgDensity = 24;

// The fog setter from its comparison of FOGEND on: EAX = the end's bits, ESI = the view object,
// EDI = the table mode, EBP = the frame, the start on the x87 stack top.
void fog_tail(Fn& f) {
  va view = f.r.esi, ebp = f.r.ebp;
  u32 mode = f.r.edi;
  deferred_rs(view, 95, f.r.eax, 0x2000);
  deferred_rs(view, 96, ld<u32>(ebp + kFogArgDensity), 0x2000);
  deferred_rs(view, 93, mode, 0x2000);
  stf(view + kFogStart, static_cast<float>(x87::pop()));
}
}  // namespace

// Fog (colour, start, end, mode, density): colour through FOGCOLOR, the rest deferred.
GX_FN(0002FF90, 20) {
  va view = f.self();
  va ebp = resumable_frame(f, 0);
  u32 mode = f.arg(3);
  u32 m = mode == 1 ? 1u : mode == 2 ? 2u : 3u;
  u32 c = f.call<sub_0002D4C0>(f.arg(0));
  complex_rs(f, view, 138, c);
  x87::push(f.argf(1));
  deferred_rs(view, 94, f.arg(1), 0x2000);
  f.r.esi = view;
  f.r.edi = m;
  f.r.ecx = 0x2000;
  f.r.eax = ld<u32>(ebp + kFogArgEnd);
  fog_tail(f);
  resumable_epilogue(f);
}

// Second entries into the fog setter's tail; 0x30001 first stores EDX as the mode argument.
GX_FN(00030004, 0) {
  fog_tail(f);
  resume_return(f, 20);
}
GX_FN(00030001, 0) {
  st<u32>(f.r.ebp + kFogArgMode, f.r.edx);
  fog_tail(f);
  resume_return(f, 20);
}
