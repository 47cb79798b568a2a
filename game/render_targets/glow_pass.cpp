// The glow filter's frame: interpolation of the parameters along the running transition, and the
// drawing pass (bright pass into a 256-pixel target, a chain of smaller blurred levels, tint, and
// the weighted sum added onto the screen).
#include "game/core/resume.h"
#include "game/render_targets/render_targets.h"
#include "game/renderer_core/renderer_core.h"

using namespace gx;
using namespace rt;

GX_DECL(001A7540);  // GameClock
GX_DECL(001A8C30);  // integer at +4: the clock's time in milliseconds
GX_DECL(0002D0B0);  // ViewObject: bind a TextureObject on a stage (stage, texture)
GX_DECL(0002D200);  // ViewObject: render state (state, value)
GX_DECL(0002DA40);  // ViewObject: render target back to the screen
GX_DECL(0002F240);  // ViewObject: push the render-state record
GX_DECL(00033E80);  // ViewObject: pop and re-apply it
GX_DECL(00265280);  // cull mode (value)
GX_DECL(00265720);  // texture-coordinate index (stage, value)
GX_DECL(00266100);  // depth test enable (value)
GX_DECL(00266190);  // stencil enable (value)
GX_DECL(00267090);  // SetVertexShader (handle)
GX_DECL(00267720);  // SetRenderTarget (colour, depth)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(002685B0);  // SetPalette (stage, palette)
GX_DECL(002694D0);  // DrawVerticesUP (primitive, count, vertices, stride)
GX_DECL(0020CFF0);
GX_DECL(0020E2D0);

namespace {
constexpr va kNeg = 0x2CBD70, kS0 = 0x2CD104, kKB = 0x2EA014, kKA = 0x2CA1D8;
constexpr va kK1 = 0x2CBF48, kK2 = 0x2E9F4C, kK3 = 0x2CA7F4, kK4 = 0x2CA1D8;
constexpr u32 kSurface = 48, kDevTexture = 44, kPalette = 56;
constexpr u32 kShaderCache = 1232, kTexCache = 1240, kPalCache = 2788, kScreenRecord = 11796;
constexpr u32 kStrip = 6, kOneBits = 0x3F800000;
constexpr u32 kFvfScreen = 0x144, kFvfFourTaps = 0x444;

// The pass's frame (EBP-based), shared with the second entry at the chain loop.
constexpr u32 kLocals = 380;
constexpr i32 lCursor = -4, lSize = -12, lSlots = -16, lHalfU = -24, lHalfV = -32, lLevel = -44,
              lWidth = -48, lHeight = -52, lRecip = -40, lGain = -56, lQuad28 = -168, lQuad48 = -360,
              lQuad52 = -376;
constexpr u32 kArgParams = 8;

va at(va ebp, i32 off) { return ebp + static_cast<u32>(off); }

// Texture-stage state through the view's cache, written as the console library's inline setters do.
void tss(Fn& f, va view, u32 s, u32 t, u32 v) {
  va cache = view + rc::vTss(s, t);
  if (ld<u32>(cache) == v) return;
  st<u32>(cache, v);
  if (t == 28) {
    f.stdcall<sub_00265720>(s, v);
    return;
  }
  u32 mask = t >= 12 && t <= 20 ? 0x800u : t == 21 ? 0x400u : t <= 5 ? 1u << s : 0u;
  st<u32>(rc::tssBlock(s, t), v);
  st<u32>(rc::kDirty, ld<u32>(rc::kDirty) | mask);
}

void shader(Fn& f, va view, u32 handle) {
  if (ld<u32>(view + kShaderCache) == handle) return;
  st<u32>(view + kShaderCache, handle);
  f.stdcall<sub_00267090>(handle);
}

// A TextureObject (or 0) on a stage through the caches.
void bind(Fn& f, va view, u32 s, va tex) {
  va cache = view + kTexCache + 4 * s;
  if (!tex || ld<u8>(view + 88)) {
    if (ld<u32>(cache)) {
      st<u32>(cache, 0);
      f.stdcall<sub_00268400>(s, 0u);
    }
    return;
  }
  u32 dev = ld<u32>(tex + kDevTexture);
  if (dev != ld<u32>(cache)) {
    st<u32>(cache, dev);
    f.stdcall<sub_00268400>(s, dev);
  }
  u32 pal = ld<u32>(tex + kPalette);
  if (pal != ld<u32>(view + kPalCache + 4 * s)) {
    st<u32>(view + kPalCache + 4 * s, pal);
    f.stdcall<sub_002685B0>(s, pal);
  }
}

// The chain's level count; the slot array has four entries, so no more are used.
u32 levels(va params) {
  u32 n = ld<u32>(params + pLevels);
  return n < kGlowLevels ? n : kGlowLevels;
}

u32 grey(Fn& f, double level) {
  u32 g = static_cast<u32>(rc::trunc_x87(f, level)) & 0xFF;
  return 0xFF000000u | g * 0x010101u;
}

// Position of corner j of a quad `w` wide and `h` high, pulled back by half a pixel.
void corner(va v, u32 j, double w, double h, u32 colour, bool with_colour) {
  double z = ldf(kZero), half = ldf(kHalf);
  stf(v, static_cast<float>(x87::sub((j & 1) ? w : z, half)));
  stf(v + 4, static_cast<float>(x87::sub((j & 2) ? z : h, half)));
  st<u32>(v + 8, 0);
  st<u32>(v + 12, kOneBits);
  if (with_colour) st<u32>(v + 16, colour);
}

va slot(va ebp, u32 k) { return ld<u32>(ld<u32>(at(ebp, lSlots)) + 4 * k); }
void target_level(Fn& f, va ebp, u32 k) { f.stdcall<sub_00267720>(ld<u32>(slot(ebp, k) + kSurface), 0u); }

// From the chain loop to the end of the pass, on the pass's frame.
void chain_and_rest(Fn& f, va ebp) {
  va view = ld<u32>(kViewPtr);
  va params = ld<u32>(ebp + kArgParams);
  const double z = ldf(kZero), half = ldf(kHalf), one = ldf(kOne);

  // Chain.
  for (u32 k = ld<u32>(at(ebp, lLevel)); k < levels(params); k = ld<u32>(at(ebp, lLevel))) {
    float h = static_cast<float>(x87::div(half, ldf(at(ebp, lSize))));
    stf(at(ebp, lHalfU), h);
    stf(at(ebp, lHalfV), h);
    float size = static_cast<float>(x87::mul(ldf(at(ebp, lSize)), half));
    stf(at(ebp, lSize), size);
    target_level(f, ebp, k);
    va source = slot(ebp, k - 1);
    bind(f, view, 0, source);
    u32 stride = 28;
    va quad = at(ebp, lQuad28);
    double gain = ldf(at(ebp, lGain));
    if (!ld<u8>(params + pBlur + k)) {
      u32 colour = grey(f, x87::mul(gain, ldf(kKB)));
      for (u32 j = 0; j < 4; j++) {
        va v = quad + 28 * j;
        corner(v, j, size, size, colour, true);
        stf(v + 20, static_cast<float>(x87::add(h, (j & 1) ? one : z)));
        stf(v + 24, static_cast<float>(x87::add(h, (j & 2) ? z : one)));
      }
      tss(f, view, 0, 12, 5);
      tss(f, view, 1, 12, 1);
    } else {
      u32 colour = grey(f, x87::mul(x87::mul(gain, half), ldf(kKB)));
      shader(f, view, kFvfFourTaps);
      stride = 52;
      quad = at(ebp, lQuad52);
      for (u32 j = 0; j < 4; j++) corner(quad + 52 * j, j, size, size, colour, true);
      float r = static_cast<float>(x87::div(one, size));
      stf(at(ebp, lRecip), r);
      va pair = ld<u32>(at(ebp, lCursor));  // the pair's y; its x four bytes before
      for (u32 s = 0; s < 4; s++) {
        bind(f, view, s, source);
        if (s == 0) {
          tss(f, view, 0, 12, 4);
        } else {
          tss(f, view, s, 13, 1);
          tss(f, view, s, 12, 23);
        }
        double sx = (s & 1) ? ldf(kNeg) : one, sy = s >= 2 ? ldf(kNeg) : one;
        double bu = static_cast<float>(x87::add(h, x87::mul(x87::mul(sx, ldf(pair - 4)), r)));
        double bv = static_cast<float>(x87::add(h, x87::mul(x87::mul(sy, ldf(pair)), r)));
        for (u32 j = 0; j < 4; j++) {
          va v = quad + 52 * j + 20 + 8 * s;
          stf(v, static_cast<float>(x87::add((j & 1) ? one : z, bu)));
          stf(v + 4, static_cast<float>(x87::add((j & 2) ? z : one, bv)));
        }
      }
    }
    f.stdcall<sub_002694D0>(kStrip, 4u, quad, stride);
    st<u32>(at(ebp, lLevel), k + 1);
    st<u32>(at(ebp, lCursor), ld<u32>(at(ebp, lCursor)) + 8);
  }

  // Tint.
  bind(f, view, 0, 0);
  tss(f, view, 0, 12, 3);
  tss(f, view, 1, 12, 1);
  f.thiscall<sub_0002D200>(view, 59u, 1u);
  f.thiscall<sub_0002D200>(view, 62u, 0x306u);
  f.thiscall<sub_0002D200>(view, 74u, 0x8006u);
  f.thiscall<sub_0002D200>(view, 63u, 0x300u);
  st<u32>(at(ebp, lCursor), 0);
  for (u32 k = 0; k < levels(params); k++) {
    float weight = ldf(params + pWeights + 4 * k);
    if (weight == 0.0f) continue;
    u32 alpha = static_cast<u32>(rc::trunc_x87(f, x87::mul(x87::mul(weight, half), ldf(kKA)))) & 0xFF;
    u32 colour = (ld<u32>(params + pColours + 4 * k) & 0x00FFFFFFu) | alpha << 24;
    double size = static_cast<float>(256u >> k);
    va quad = at(ebp, lQuad28);
    for (u32 j = 0; j < 4; j++) corner(quad + 28 * j, j, size, size, colour, true);
    target_level(f, ebp, k);
    f.stdcall<sub_002694D0>(kStrip, 4u, quad, 28u);
    st<u32>(at(ebp, lCursor), ld<u32>(at(ebp, lCursor)) + 1);
  }

  // Composite onto the screen.
  f.thiscall<sub_0002DA40>(view);
  if (ld<u32>(at(ebp, lCursor))) {
    va quad = at(ebp, lQuad48);
    for (u32 j = 0; j < 4; j++) corner(quad + 48 * j, j, ldf(at(ebp, lWidth)), ldf(at(ebp, lHeight)), 0, false);
    u32 n = 0;
    for (u32 k = 0; k < levels(params) && n <= 3; k++) {
      if (ldf(params + pWeights + 4 * k) == 0.0f) continue;
      for (u32 j = 0; j < 4; j++) {
        va v = quad + 48 * j + 16 + 8 * n;
        stf(v, static_cast<float>((j & 1) ? one : z));
        stf(v + 4, static_cast<float>((j & 2) ? z : one));
      }
      f.thiscall<sub_0002D0B0>(view, n, slot(ebp, k));
      tss(f, view, n, 13, 1);
      tss(f, view, n, 15, 0x22);
      tss(f, view, n, 12, n == 0 ? 4u : 23u);
      n++;
    }
    if (n <= 3) tss(f, view, n, 12, 1);
    shader(f, view, (n << 8) | 4);
    f.thiscall<sub_0002D200>(view, 62u, 1u);
    f.thiscall<sub_0002D200>(view, 63u, 1u);
    f.stdcall<sub_002694D0>(kStrip, 4u, quad, 48u);
  }
  f.thiscall<sub_00033E80>(view);
  f.ret(1);
}

// The pass's frame: locals, then EBX, ESI and EDI saved below them.
va pass_frame(Fn& f) { return game::enter_saving(f, kLocals); }
void restore_saved(Fn& f, va ebp) { game::restore_saved(f, ebp, kLocals); }
}  // namespace

// Drawing pass (params): EAX = 1.
GX_FN(0020E2D0, 4) {
  va g = f.self();
  if (ld<i32>(g + gUses) == 0) return f.ret(1);
  va ebp = pass_frame(f);
  va view = ld<u32>(kViewPtr);
  va params = f.arg(0);
  f.thiscall<sub_0002F240>(view);
  u32 colour1 = grey(f, x87::mul(ldf(params + pBright), ldf(kKB)));
  st<u32>(at(ebp, lSlots), g + gSlots);
  f.stdcall<sub_00267720>(ld<u32>(ld<u32>(g + gSlots) + kSurface), 0u);
  for (u32 s = 0; s < 4; s++) {
    static constexpr u32 states[][2] = {{14, 2}, {15, 0}, {18, 2}, {19, 0}, {16, 3}, {21, 0},
                                        {28, ~0u}, {4, 2}, {3, 2}, {5, 0}, {0, 3}, {1, 3}};
    for (const auto& st_ : states) tss(f, view, s, st_[0], st_[1] == ~0u ? s : st_[1]);
  }
  rc::simple_rs(f, view, 65, 0x40310, 0);
  if (rc::rs(view, 143) != 0) {
    st<u32>(view + rc::vRs(143), 0);
    f.stdcall<sub_00266100>(0u);
  }
  rc::deferred_rs(view, 102, 0, 0x1200);
  if (rc::rs(view, 147) != 0) {
    st<u32>(view + rc::vRs(147), 0);
    f.stdcall<sub_00265280>(0u);
  }
  rc::simple_rs(f, view, 59, 0x40304, 0);
  rc::simple_rs(f, view, 60, 0x40300, 0);
  rc::deferred_rs(view, 92, 0, 0x2000);
  if (rc::rs(view, 144) != 0) {
    st<u32>(view + rc::vRs(144), 0);
    f.stdcall<sub_00266190>(0u);
  }
  rc::simple_rs(f, view, 67, 0x40358, 0x01010101);

  // Bright pass into level 0.
  va screen = ld<u32>(view + kScreenRecord);
  st<u32>(at(ebp, lCursor), screen);
  if (ld<u32>(view + kTexCache) != screen + 12) {
    st<u32>(view + kTexCache, screen + 12);
    f.stdcall<sub_00268400>(0u, screen + 12);
  }
  float w = static_cast<float>(ld<i32>(screen + 32)), hh = static_cast<float>(ld<i32>(screen + 36));
  stf(at(ebp, lWidth), w);
  stf(at(ebp, lHeight), hh);
  shader(f, view, kFvfScreen);
  const double z = ldf(kZero), half = ldf(kHalf), s0 = ldf(kS0);
  va quad = at(ebp, lQuad28);
  for (u32 j = 0; j < 4; j++) {
    va v = quad + 28 * j;
    corner(v, j, s0, s0, colour1, true);
    stf(v + 20, static_cast<float>(x87::add((j & 1) ? w : z, half)));
    stf(v + 24, static_cast<float>(x87::add((j & 2) ? z : hh, half)));
  }
  tss(f, view, 0, 12, 10);
  tss(f, view, 1, 12, 1);
  f.stdcall<sub_002694D0>(kStrip, 4u, quad, 28u);

  st<u32>(at(ebp, lSize), 0x43800000u);
  st<u32>(at(ebp, lLevel), 1);
  st<u32>(at(ebp, lCursor), params + pPairs + 8 + 4);
  st<u32>(at(ebp, lGain), ld<u32>(params + pGain));
  chain_and_rest(f, ebp);
  restore_saved(f, ebp);
}

// Second entry at the head of the chain loop, on the frame of the pass.
GX_FN(0020E800, 0) {
  va ebp = f.r.ebp;
  chain_and_rest(f, ebp);
  restore_saved(f, ebp);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + 4 - f.esp0 - 4);
}

// Colour interpolation (from, to, wTo, wFrom), cdecl, written through ESI; EAX = ESI.
GX_FN(0020CFF0, 0) {
  va out = f.r.esi;
  u32 from = f.arg(0), to = f.arg(1);
  double wt = f.argf(2), wf = f.argf(3);
  auto channel = [&](u32 shift, va k1, va k2) {
    double a = x87::mul(x87::mul(fild_i32(static_cast<i32>((to >> shift) & 0xFF)), ldf(k1)), wt);
    double b = x87::mul(x87::mul(fild_i32(static_cast<i32>((from >> shift) & 0xFF)), ldf(k1)), wf);
    return static_cast<u8>(rc::trunc_x87(f, x87::mul(x87::add(a, b), ldf(k2))));
  };
  st<u8>(out + 2, channel(16, kK1, kK2));
  st<u8>(out + 1, channel(8, kK1, kK2));
  st<u8>(out + 0, channel(0, kK1, kK2));
  st<u8>(out + 3, channel(24, kK3, kK4));
  f.ret(out);
}

// Per-frame update: the parameters along the transition, then the pass; EAX = 1.
GX_FN(0020D0E0, 0) {
  va g = f.self();
  if (!ld<u8>(g + gEnabled)) return f.ret(1);
  f.frame(kParamsSize + 8);
  va rp = f.r.ebp - kParamsSize;
  va word = rp - 4;
  fill(rp + pPairs, 0, 32);
  u32 now = f.thiscall<sub_001A8C30>(f.call<sub_001A7540>());
  u32 elapsed = now - ld<u32>(g + gStartTime);
  u32 duration = ld<u32>(g + gDuration);
  va a = g + gTarget, b = g + gStart;
  if (elapsed >= duration) {
    copy(rp, a, kParamsSize);
  } else {
    double t = static_cast<float>(x87::div(fild_i32(static_cast<i32>(elapsed)), fild_i32(static_cast<i32>(duration))));
    double u = static_cast<float>(x87::sub(ldf(kOne), t));
    auto mix = [&](u32 off) {
      stf(rp + off, static_cast<float>(x87::add(x87::mul(ldf(b + off), u), x87::mul(ldf(a + off), t))));
    };
    mix(pBright);
    st<u32>(rp + pLevels, ld<u32>(a + pLevels));
    mix(pGain);
    const u32 saved_esi = f.r.esi;
    for (u32 k = 0; k < 4; k++) {
      st<u8>(rp + pBlur + k, ld<u8>(a + pBlur + k));
      mix(pPairs + 8 * k);
      mix(pPairs + 8 * k + 4);
      mix(pWeights + 4 * k);
      f.r.esi = word;
      f.call<sub_0020CFF0>(ld<u32>(b + pColours + 4 * k), ld<u32>(a + pColours + 4 * k), static_cast<float>(t),
                           static_cast<float>(u));
      st<u32>(rp + pColours + 4 * k, ld<u32>(word));
    }
    f.r.esi = saved_esi;
  }
  f.thiscall<sub_0020E2D0>(g, rp);
  f.ret(1);
}
