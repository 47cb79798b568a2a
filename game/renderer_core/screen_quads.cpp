// Screen-space textured rectangles and triangles: pre-transformed vertices in screen units, stage 0
// set for texture times diffuse, lighting off, and wireframe lifted for the draw.
#include "game/renderer_core/renderer_core.h"

using namespace gx;
using namespace rc;

GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(002685B0);  // SetPalette (stage, palette)
GX_DECL(00265720);  // SetTextureState_TexCoordIndex (stage, value)
GX_DECL(00267090);  // SetVertexShader (handle)
GX_DECL(002694D0);  // DrawVerticesUP (primitive, count, vertices, stride)

namespace {
constexpr u32 kVertexSize = 28;

void put_vertex(va v, float x, float y, float z, u32 colour, float u, float tv) {
  stf(v, x);
  stf(v + 4, y);
  stf(v + 8, z);
  stf(v + 12, 1.0f);
  st<u32>(v + 16, colour);
  stf(v + 20, u);
  stf(v + 24, tv);
}

// Screen units to a pixel coordinate less the centre offset.
float px_x(va view, float u) {
  return static_cast<float>(x87::sub(x87::mul(x87::mul(u, fild_i32(ld<i32>(view + kWidth))), ldf(kUnitsToPxX)), ldf(kHalf)));
}
float px_y(va view, float u) {
  return static_cast<float>(x87::sub(x87::mul(x87::mul(u, fild_i32(ld<i32>(view + kHeight))), ldf(kUnitsToPxY)), ldf(kHalf)));
}
// The far edge: the scaled extent plus the scaled start, less the offset.
float edge(double extent, double start) { return static_cast<float>(x87::sub(x87::add(extent, start), ldf(kHalf))); }

// Stage 0 texture, colour operation, (rectangle) coordinate index, alpha operation, lighting off,
// the screen vertex format and the wireframe lift; returns the wireframe flag it found.
u8 screen_states(Fn& f, va view, va tex, bool coord_index) {
  if (tex) {
    u32 t = ld<u32>(tex + 44);
    if (t != ld<u32>(view + vTex(0))) {
      st<u32>(view + vTex(0), t);
      f.stdcall<sub_00268400>(0u, t);
    }
    u32 p = ld<u32>(tex + 56);
    if (p != ld<u32>(view + vPal(0))) {
      st<u32>(view + vPal(0), p);
      f.stdcall<sub_002685B0>(0u, p);
    }
  } else if (ld<u32>(view + vTex(0))) {
    st<u32>(view + vTex(0), 0);
    f.stdcall<sub_00268400>(0u, 0u);
  }
  deferred_tss(view, 0, 12, 5, 0x800);
  if (coord_index && tss(view, 0, 28)) {
    st<u32>(view + vTss(0, 28), 0);
    f.stdcall<sub_00265720>(0u, 0u);
  }
  deferred_tss(view, 0, 16, (tex && (ld<u32>(tex + 16) & 0x40)) ? 4u : 3u, 0x800);
  deferred_rs(view, 102, 0, 0x1200);
  u32 vs = ld<u32>(kScreenVertexShader);
  if (vs != ld<u32>(view + vVS)) {
    st<u32>(view + vVS, vs);
    f.stdcall<sub_00267090>(vs);
  }
  u8 w = ld<u8>(view + kWireframe);
  if (w && ld<u32>(view + kDevice)) {
    complex_rs(f, view, 139, 0x1B02);
    st<u8>(view + kWireframe, 0);
  }
  return w;
}

void wireframe_restore(Fn& f, va view, u8 w) {
  if (w == ld<u8>(view + kWireframe) || !ld<u32>(view + kDevice)) return;
  complex_rs(f, view, 139, w ? 0x1B01u : 0x1B02u);
  st<u8>(view + kWireframe, w);
}
}  // namespace

// Rectangle (x, y, width, height, colour, texture object, ua, va, ub, vb) as a triangle strip.
GX_FN(00032010, 40) {
  va view = f.self();
  float x = f.argf(0), y = f.argf(1), w = f.argf(2), h = f.argf(3);
  u32 colour = f.arg(4);
  va tex = f.arg(5);
  float ua = f.argf(6), tva = f.argf(7), ub = f.argf(8), tvb = f.argf(9);
  double W = fild_i32(ld<i32>(view + kWidth)), H = fild_i32(ld<i32>(view + kHeight));
  double sx = ldf(kUnitsToPxX), sy = ldf(kUnitsToPxY);
  double xs = x87::mul(x87::mul(x, W), sx), ys = x87::mul(x87::mul(y, H), sy);
  float left = static_cast<float>(x87::sub(xs, ldf(kHalf)));
  float right = edge(x87::mul(x87::mul(w, W), sx), xs);
  float top = static_cast<float>(x87::sub(ys, ldf(kHalf)));
  float bottom = edge(x87::mul(x87::mul(h, H), sy), ys);
  float z = ldf(view + kQuadZ);
  va v = f.local(4 * kVertexSize);
  put_vertex(v, left, top, z, colour, ua, tva);
  put_vertex(v + kVertexSize, right, top, z, colour, ub, tva);
  put_vertex(v + 2 * kVertexSize, left, bottom, z, colour, ua, tvb);
  put_vertex(v + 3 * kVertexSize, right, bottom, z, colour, ub, tvb);
  u8 wire = screen_states(f, view, tex, true);
  f.stdcall<sub_002694D0>(6u, 4u, v, kVertexSize);
  wireframe_restore(f, view, wire);
}

// Triangle (three corners, colour, texture object, three texture coordinates, z).
GX_FN(00032270, 60) {
  va view = f.self();
  u32 colour = f.arg(6);
  va tex = f.arg(7);
  float z = f.argf(14);
  va v = f.local(3 * kVertexSize);
  for (u32 i = 0; i < 3; i++)
    put_vertex(v + i * kVertexSize, px_x(view, f.argf(2 * i)), px_y(view, f.argf(2 * i + 1)), z, colour,
               f.argf(8 + 2 * i), f.argf(9 + 2 * i));
  u8 wire = screen_states(f, view, tex, false);
  if (tex && (ld<u32>(tex + 16) & 0x2000)) {
    deferred_tss(view, 0, 0, 3, 1);
    deferred_tss(view, 0, 1, 3, 1);
    double tw = fild_unsigned(f.vcall(tex, 8 * 4));
    double th = fild_unsigned(f.vcall(tex, 9 * 4));
    for (u32 i = 0; i < 3; i++) stf(v + i * kVertexSize + 20, static_cast<float>(x87::mul(ldf(v + i * kVertexSize + 20), tw)));
    for (u32 i = 0; i < 3; i++) stf(v + i * kVertexSize + 24, static_cast<float>(x87::mul(ldf(v + i * kVertexSize + 24), th)));
  }
  f.stdcall<sub_002694D0>(6u, 3u, v, kVertexSize);
  wireframe_restore(f, view, wire);
}
