// The screen copy: one screen-aligned quad textured with the screen's colour buffer, drawn into a
// render-target texture.
#include "game/rooms/textures.h"

using namespace gx;
using namespace rooms;

GX_DECL(0002F240);  // ViewObject: push the render-state record
GX_DECL(00033E80);  // ViewObject: pop and re-apply it
GX_DECL(0002DA40);  // ViewObject: render target back to the screen
GX_DECL(00267720);  // SetRenderTarget (colour, depth)
GX_DECL(00265720);  // texture-coordinate index (stage, value)
GX_DECL(00264EB0);  // simple render state (ECX method, EDX value)
GX_DECL(00266100);  // depth test enable (value)
GX_DECL(00265280);  // cull mode (value)
GX_DECL(00266190);  // stencil enable (value)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(00267090);  // SetVertexShader (handle)
GX_DECL(002694D0);  // DrawVerticesUP (primitive, count, vertices, stride)

namespace {
constexpr u32 kScreenRecord = 11796, kScreenTexture = 12, kScreenWidth = 32, kScreenHeight = 36;
constexpr va kEdgeOffset = 0x2C87F8, kQuadShader = 0x2FA6A4;
constexpr va kDirty = 0x275B48;
constexpr u32 kShaderCache = 1232, kTextureCache = 1240;
constexpr u32 kMinusHalf = 0xBF000000, kOneBits = 0x3F800000, kGrey = 0xFF808080;

// A cached state: sent only when the view's word differs; the cache is updated first.
bool changed(va view, u32 off, u32 value) {
  if (ld<u32>(view + off) == value) return false;
  st<u32>(view + off, value);
  return true;
}
void inline_state(va view, u32 off, u32 value, va word, u32 dirty) {
  if (!changed(view, off, value)) return;
  st<u32>(word, value);
  st<u32>(kDirty, ld<u32>(kDirty) | dirty);
}
void simple_state(Fn& f, va view, u32 off, u32 value, u32 method, va word) {
  if (!changed(view, off, value)) return;
  f.r.ecx = method;
  f.r.edx = value;
  f.call<sub_00264EB0>();
  st<u32>(word, value);
}
}  // namespace

// Copy the screen into this render-target texture; AL = 0.
GX_FN(0004F680, 0) {
  va t = f.self();
  va view = ld<u32>(kViewObject);
  f.thiscall<sub_0002F240>(view);
  f.stdcall<sub_00267720>(ld<u32>(t + kTexSurface), 0u);
  inline_state(view, 1312, 2, 0x275B88, 0x800);
  inline_state(view, 1304, 2, 0x275B80, 0x800);
  inline_state(view, 1328, 2, 0x275B98, 0x800);
  inline_state(view, 1320, 2, 0x275B90, 0x800);
  inline_state(view, 1340, 2, 0x275BA4, 0x400);
  if (changed(view, 1368, 0)) f.stdcall<sub_00265720>(0u, 0u);
  inline_state(view, 1432, 1, 0x275C00, 0x800);
  inline_state(view, 1272, 5, 0x275B60, 1);
  inline_state(view, 1268, 2, 0x275B5C, 1);
  inline_state(view, 1276, 0, 0x275B64, 1);
  inline_state(view, 1256, 3, 0x275B50, 1);
  inline_state(view, 1260, 3, 0x275B54, 1);
  simple_state(f, view, 2028, 0, 0x40310, 0x275E54);
  if (changed(view, 2340, 0)) f.stdcall<sub_00266100>(0u);
  inline_state(view, 2176, 0, 0x275EE8, 0x1200);
  if (changed(view, 2356, 0)) f.stdcall<sub_00265280>(0u);
  simple_state(f, view, 2004, 0, 0x40304, 0x275E3C);
  simple_state(f, view, 2008, 0, 0x40300, 0x275E40);
  inline_state(view, 2136, 0, 0x275EC0, 0x2000);
  if (changed(view, 2344, 0)) f.stdcall<sub_00266190>(0u);
  simple_state(f, view, 2036, 0x01010101, 0x40358, 0x275E5C);
  va screen = ld<u32>(view + kScreenRecord);
  if (changed(view, kTextureCache, screen + kScreenTexture)) f.stdcall<sub_00268400>(0u, screen + kScreenTexture);

  const double c = ldf(kEdgeOffset);
  const float right = static_cast<float>(static_cast<double>(ld<i32>(t + kTexWidth)) - c);
  const float bottom = static_cast<float>(static_cast<double>(ld<i32>(t + kTexHeight)) - c);
  const float a = static_cast<float>(ld<i32>(screen + kScreenWidth));
  const float b = static_cast<float>(ld<i32>(screen + kScreenHeight));
  va quad = f.local(4 * 28);
  const struct {
    bool right, bottom;
  } corners[4] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (u32 i = 0; i < 4; i++) {
    va v = quad + 28 * i;
    if (corners[i].right) stf(v, right); else st<u32>(v, kMinusHalf);
    if (corners[i].bottom) stf(v + 4, bottom); else st<u32>(v + 4, kMinusHalf);
    st<u32>(v + 8, 0);
    st<u32>(v + 12, kOneBits);
    st<u32>(v + 16, kGrey);
    stf(v + 20, corners[i].right ? a : 0.0f);
    stf(v + 24, corners[i].bottom ? b : 0.0f);
  }
  u32 shader = ld<u32>(kQuadShader);
  if (changed(view, kShaderCache, shader)) f.stdcall<sub_00267090>(shader);
  f.stdcall<sub_002694D0>(6u, 4u, quad, 28u);
  f.thiscall<sub_0002DA40>(view);
  f.thiscall<sub_00033E80>(view);
  f.retb(0);
}
