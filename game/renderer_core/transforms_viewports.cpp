// Transforms through record 0 and the vertex-shader constants, the indexed strip batch draw, the
// viewport in 640 x 480 screen units, screen clears and fills, and the camera's view set-up.
#include "game/renderer_core/renderer_core.h"

using namespace gx;
using namespace rc;

GX_DECL(002672C0);  // SetTransform (type, matrix)
GX_DECL(00266BD0);  // SetVertexShaderConstant: ECX register + 96, EDX data (word count)
GX_DECL(00266CB0);  // SetStreamSource (stream, buffer, stride)
GX_DECL(00268640);  // SetIndices (buffer, base vertex)
GX_DECL(00269820);  // DrawIndexedVertices (primitive, count, indices)
GX_DECL(00267DB0);  // SetViewport (viewport)
GX_DECL(00269050);  // Clear (count, rects, flags, colour, z, stencil)
GX_DECL(0013F35A);  // console runtime: NaN test of a double
GX_DECL(000237E0);  // Matrix4 from four row pointers
GX_DECL(000511C0);  // IndexedStripBatch: vertex stride
GX_DECL(00051340);  // rooms code: stores its table word in the object
GX_DECL(00026540);  // world core: current camera
GX_DECL(000376B0);  // camera: view matrix (out)
GX_DECL(000376E0);  // camera: projection (out, aspect)
GX_DECL(000377B0);  // camera: second projection (out, aspect)
GX_DECL(000264F0);  // world core: aspect of a viewport size (x87 result)
GX_DECL(0001ADC0);  // Matrix4 product (result, right)
GX_DECL(0001D9F0);  // Matrix4 scale (vector)
GX_DECL(0002A5C0);  // world core: refresh the global matrix copies
GX_DECL(0002D4C0);  // HalfColour to D3DCOLOR
GX_DECL(0002CEB0);  // transpose (below)
GX_DECL(0002CF80);  // column scale (below)
GX_DECL(0002F420);  // view transform (below)
GX_DECL(0002F520);  // projection transform (below)
GX_DECL(0002F2F0);  // viewport from screen units (below)
GX_DECL(0002F750);  // viewport in screen units (below)
GX_DECL(00032010);  // screen-space rectangle

namespace {
constexpr va kLastView = 0x30FA30, kPreviousProjection = 0x30F960;
constexpr va kOne = 0x2C87D4, kAxisScale = 0x2C87F8;
constexpr va kAxisRight = 0x2FA6D8, kAxisUp = 0x2FA6E4;

// The transposed matrix into vertex-shader constant registers (ECX = register + 96), four registers.
void load_constants(Fn& f, va m, u32 reg_biased) {
  va t = f.local(64);
  f.thiscall<sub_0002CEB0>(m, t);
  push(16);
  f.r.ecx = reg_biased;
  f.r.edx = t;
  push(f.addr);
  sub_00266BD0();
}
}  // namespace

// Transpose: ECX = source, (destination); EAX = destination.
GX_FN(0002CEB0, 4) {
  va m = f.self(), d = f.arg(0);
  va rows = f.local(64);
  for (u32 i = 0; i < 4; i++)
    for (u32 j = 0; j < 4; j++) st<u32>(rows + 16 * i + 4 * j, ld<u32>(m + 16 * j + 4 * i));
  f.thiscall<sub_000237E0>(d, rows, rows + 16, rows + 32, rows + 48);
  f.ret(d);
}

// World transform (matrix).
GX_FN(0002F3F0, 4) {
  va view = f.self();
  copy(view + vTransform(6), f.arg(0), 64);
  f.stdcall<sub_002672C0>(6u, view + vTransform(6));
}

// View transform (matrix): refused when its first element is a NaN; registers 48..51.
GX_FN(0002F420, 4) {
  va view = f.self(), m = f.arg(0);
  copy(kLastView, m, 64);
  if (f.call<sub_0013F35A>(static_cast<double>(ldf(m)))) return;
  copy(view + vTransform(0), m, 64);
  f.stdcall<sub_002672C0>(0u, view + vTransform(0));
  load_constants(f, m, 144);
}

// Projection transform (matrix, unused word): registers 52..55.
GX_FN(0002F520, 8) {
  va view = f.self(), m = f.arg(0);
  copy(kPreviousProjection, view + vTransform(1), 64);
  copy(view + vTransform(1), m, 64);
  f.stdcall<sub_002672C0>(1u, view + vTransform(1));
  load_constants(f, m, 148);
}

// Texture transform (matrix, stage).
GX_FN(0002F600, 8) {
  va view = f.self();
  u32 s = f.arg(1);
  copy(view + vTransform(2 + s), f.arg(0), 64);
  f.stdcall<sub_002672C0>(2 + s, view + vTransform(2 + s));
}

// Indexed triangle-strip batch (batch).
GX_FN(0002F280, 4) {
  va view = f.self(), b = f.arg(0);
  u32 stride = f.thiscall<sub_000511C0>(b);
  f.stdcall<sub_00266CB0>(0u, ld<u32>(b + 20), stride);
  if (ld<u8>(b + 28) & 1) st<u8>(view + kBatchFlag, 1);
  else if (ld<u8>(view + kBatchFlag)) st<u8>(view + kBatchFlag, 0);
  f.stdcall<sub_00268640>(ld<u32>(b + 24), 0u);
  f.stdcall<sub_00269820>(6u, ld<u32>(b + 32), ld<u32>(kIndexData));
  st<u32>(view + kPrimCount, ld<u32>(view + kPrimCount) + ld<u16>(b + 12));
}

// Continues in the rooms code's table-word store with the same ECX.
GX_FN(0002F270, 0) { f.jump<sub_00051340>(); }

// ---- viewports, clears and fills ------------------------------------------------------------------------

namespace {
double width_px(va view) { return fild_i32(ld<i32>(view + kWidth)); }
double height_px(va view) { return fild_i32(ld<i32>(view + kHeight)); }
// Screen units to pixels, as the x87 forms the product.
double to_px_x(va view, float u) { return x87::mul(x87::mul(u, width_px(view)), ldf(kUnitsToPxX)); }
double to_px_y(va view, float u) { return x87::mul(x87::mul(u, height_px(view)), ldf(kUnitsToPxY)); }
}  // namespace

// Viewport (x, y, width, height in screen units, min z, max z).
GX_FN(0002F2F0, 24) {
  va view = f.self();
  float x = f.argf(0), y = f.argf(1), w = f.argf(2), h = f.argf(3);
  float whole = ldf(kFullScreen);
  u32 vp[6];
  if (x == whole && y == whole && w == whole && h == whole) {
    vp[0] = 0;
    vp[1] = 0;
    vp[2] = ld<u32>(view + kWidth);
    vp[3] = ld<u32>(view + kHeight);
  } else {
    vp[0] = static_cast<u32>(trunc_x87(f, to_px_x(view, x)));
    vp[1] = static_cast<u32>(trunc_x87(f, to_px_y(view, y)));
    vp[2] = static_cast<u32>(trunc_x87(f, to_px_x(view, w)));
    vp[3] = static_cast<u32>(trunc_x87(f, to_px_y(view, h)));
  }
  vp[4] = f.arg(4);
  vp[5] = f.arg(5);
  va local = f.local(24);
  for (u32 i = 0; i < 6; i++) {
    st<u32>(view + vViewport + 4 * i, vp[i]);
    st<u32>(local + 4 * i, vp[i]);
  }
  f.stdcall<sub_00267DB0>(local);
}

// The current viewport in screen units (out).
GX_FN(0002F750, 4) {
  va view = f.self(), out = f.arg(0), vp = view + vViewport;
  double rx = ldf(kPxToUnitsX), ry = ldf(kPxToUnitsY);
  stf(out, static_cast<float>(x87::div(x87::mul(fild_unsigned(ld<u32>(vp)), rx), width_px(view))));
  stf(out + 4, static_cast<float>(x87::div(x87::mul(fild_unsigned(ld<u32>(vp + 4)), ry), height_px(view))));
  stf(out + 8, static_cast<float>(x87::div(x87::mul(fild_unsigned(ld<u32>(vp + 8)), rx), width_px(view))));
  stf(out + 12, static_cast<float>(x87::div(x87::mul(fild_unsigned(ld<u32>(vp + 12)), ry), height_px(view))));
  st<u32>(out + 16, ld<u32>(vp + 16));
  st<u32>(out + 20, ld<u32>(vp + 20));
}

// Clear of the screen's surfaces under the whole-screen viewport (colour, target, depth, stencil).
GX_FN(00031460, 16) {
  va view = f.self();
  bool target = f.arg(1) & 0xFF, depth = f.arg(2) & 0xFF;
  bool stencil = (f.arg(3) & 0xFF) && ld<u32>(ld<u32>(view + kScreen) + sStencil);
  if (!target && !depth && !stencil) return;
  va saved = f.local(24);
  f.thiscall<sub_0002F750>(view, saved);
  f.thiscall<sub_0002F2F0>(view, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  u32 c = f.call<sub_0002D4C0>(f.arg(0));
  u32 flags = (depth ? 0x01u : 0) | (stencil ? 0x02u : 0) | (target ? 0xF0u : 0);
  f.stdcall<sub_00269050>(0u, 0u, flags, c, 1.0f, 0u);
  f.thiscall<sub_0002F2F0>(view, ld<u32>(saved), ld<u32>(saved + 4), ld<u32>(saved + 8), ld<u32>(saved + 12),
                           ld<u32>(saved + 16), ld<u32>(saved + 20));
}

// Fill of a rectangle (x, y, width, height, HalfColour by value): a quad after a blend preset other
// than 0, otherwise a clear of the colour channels.
GX_FN(00033340, 20) {
  va view = f.self();
  float x = f.argf(0), y = f.argf(1), w = f.argf(2), h = f.argf(3);
  if (ld<u32>(view + kPreset)) {
    f.thiscall<sub_00032010>(view, x, y, w, h, f.arg(4), 0u, 0.0f, 0.0f, 1.0f, 1.0f);
    return;
  }
  float l = static_cast<float>(to_px_x(view, x)), t = static_cast<float>(to_px_y(view, y));
  float wp = static_cast<float>(to_px_x(view, w)), hp_ = static_cast<float>(to_px_y(view, h));
  i32 left = trunc_x87(f, l), top = trunc_x87(f, t);
  i32 right = trunc_x87(f, x87::add(l, wp));
  i32 bottom = trunc_x87(f, x87::add(t, hp_));
  u32 c = f.call<sub_0002D4C0>(f.arg_va(4));
  va rect = f.local(16);
  st<i32>(rect, left);
  st<i32>(rect + 4, top);
  st<i32>(rect + 8, right);
  st<i32>(rect + 12, bottom);
  f.stdcall<sub_00269050>(1u, rect, 0xF0u, c, 1.0f, 0u);
}

// ---- camera view set-up and billboard axes ------------------------------------------------------------------

// Camera set-up (camera): view, projection for the current viewport, view x projection and the
// viewport matrix.
GX_FN(00031B40, 4) {
  va v = f.self(), cam = f.arg(0);
  f.thiscall<sub_00026540>(v, cam);
  f.thiscall<sub_000376B0>(cam, v + kCamView);
  f.thiscall<sub_0002F420>(v, v + kCamView);
  va r = f.local(24);
  f.thiscall<sub_0002F750>(v, r);
  f.thiscall<sub_000264F0>(v, ldf(r + 8), ldf(r + 12));
  float aspect = static_cast<float>(x87::pop());
  if (ld<u32>(ld<u32>(v + kScreen) + 44)) f.thiscall<sub_000377B0>(cam, v + kCamProj, aspect);
  else f.thiscall<sub_000376E0>(cam, v + kCamProj, aspect);
  f.thiscall<sub_0002F520>(v, v + kCamProj, 1u);
  va prod = f.local(64);
  f.thiscall<sub_0001ADC0>(v + kCamView, prod, v + kCamProj);
  copy(v + kViewProj, prod, 64);
  va flip = f.local(16);
  stf(flip, 1.0f);
  stf(flip + 4, -1.0f);
  stf(flip + 8, 1.0f);
  stf(flip + 12, 1.0f);
  f.thiscall<sub_0001D9F0>(v + kViewportMatrix, flip);
  for (u32 o : {0x158u, 0x15Cu}) stf(v + o, static_cast<float>(x87::add(ldf(v + o), ldf(kOne))));
  va scale = f.local(16);
  double k = ldf(kAxisScale);
  stf(scale, static_cast<float>(x87::mul(ldf(r + 8), k)));
  stf(scale + 4, static_cast<float>(x87::mul(ldf(r + 12), k)));
  stf(scale + 8, 1.0f);
  stf(scale + 12, 1.0f);
  f.thiscall<sub_0002CF80>(v + kViewportMatrix, scale);
  f.call<sub_0002A5C0>();
}

// Column scale (vector of four): m[i][j] x v[j].
GX_FN(0002CF80, 4) {
  va m = f.self(), v = f.arg(0);
  for (u32 i = 0; i < 4; i++)
    for (u32 j = 0; j < 4; j++) stf(m + 16 * i + 4 * j, static_cast<float>(x87::mul(ldf(m + 16 * i + 4 * j), ldf(v + 4 * j))));
}

// Billboard axes (right, up), each scaled: stdcall.
GX_FN(0002F630, 8) {
  va right = f.arg(0), up = f.arg(1);
  double s = ldf(kAxisScale);
  float out[6];
  for (u32 k = 0; k < 3; k++) out[k] = static_cast<float>(x87::mul(ldf(right + 4 * k), s));
  for (u32 k = 0; k < 3; k++) out[3 + k] = static_cast<float>(x87::mul(ldf(up + 4 * k), s));
  for (u32 k = 0; k < 3; k++) stf(kAxisRight + 4 * k, out[k]);
  for (u32 k = 0; k < 3; k++) stf(kAxisUp + 4 * k, out[3 + k]);
}
