// Immediate drawing in world space: camera-facing sprites and their forwarder, the screen-distortion
// sprites with their pass set-up and clean-up, lines and boxes, the preset draw of a vertex range and
// the normals display.
#include <cmath>

#include "game/renderer_core/render_objects.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(002672C0);  // SetTransform (type, matrix)
GX_DECL(00267090);  // SetVertexShader (handle)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(002685B0);  // SetPalette (stage, palette)
GX_DECL(00265720);  // SetTextureState_TexCoordIndex (stage, value)
GX_DECL(002694D0);  // DrawVerticesUP (primitive, count, vertices, stride)
GX_DECL(00269640);  // DrawIndexedVerticesUP (primitive, index count, indices, vertices, stride)
GX_DECL(00266CB0);  // SetStreamSource (stream, buffer, stride)
GX_DECL(00269780);  // DrawVertices (primitive, first, count)
GX_DECL(0013E260);  // console runtime: stack probe (EAX bytes)
GX_DECL(0013F750);  // console runtime: rand
GX_DECL(0001ADC0);  // Matrix4 product (result, right)
GX_DECL(0001D470);  // row vector times Matrix4 (result, vector, matrix), cdecl
GX_DECL(0004F680);  // screen-copy render target: copy the colour buffer
GX_DECL(00046CC0);  // bounds record: box corners (min out, max out)
GX_DECL(00050930);  // mesh vertex reader: open (mesh, flags)
GX_DECL(00050A10);  // mesh vertex reader: position address
GX_DECL(00050A60);  // mesh vertex reader: normal address
GX_DECL(000509C0);  // mesh vertex reader: next position
GX_DECL(00050A50);  // mesh vertex reader: next normal
GX_DECL(001AD2D0);  // mesh vertex reader: close (empty)
GX_DECL(0002D0B0);  // cached texture binding (stage, texture object)
GX_DECL(0002F880);  // cached wireframe flag (value)
GX_DECL(0002FB20);  // blend preset (id)
GX_DECL(0002F6C0);
GX_DECL(00031CA0);
GX_DECL(00031F30);
GX_DECL(00032580);
GX_DECL(00032A20);

namespace {
constexpr va kIdentity = 0x3771A8, kNoRotation = 0x2C8738, kAxisRight = 0x2FA6D8, kAxisUp = 0x2FA6E4;
constexpr va kSpriteVS = 0x2FA6A8, kLineVS = 0x2FA6A0, kDistortionVS = 0x2FA6AC;
constexpr va kSavedWireframe = 0x30F920, kSpriteTexture = 0x30F958, kScreenCopies = 0x30F94C;
constexpr va kOne = 0x2C87D4, kRandScale = 0x2CB418, kVScale = 0x2CB414, kNormalLength = 0x2C879C;
constexpr va kMeshReader = 0x30FA70;
constexpr u32 kLineDraw = 96, kSpriteDraw = 97, kNormalsShown = 224;
constexpr u32 kBillboardRight = 504, kBillboardUp = 516, kViewProjection = 528, kScreenCopyTexture = 0x3044;
constexpr u32 kGrey = 0xFF7F7F7F;

// The world transform from a caller's matrix, sent every time.
void world_transform(Fn& f, va view, va m) {
  copy(view + vTransform(6), m, 64);
  f.stdcall<sub_002672C0>(6u, view + vTransform(6));
}

void vertex_format(Fn& f, va view, va handle_at) {
  u32 vs = ld<u32>(handle_at);
  if (vs == ld<u32>(view + vVS)) return;
  st<u32>(view + vVS, vs);
  f.stdcall<sub_00267090>(vs);
}

void unbind_stage(Fn& f, va view, u32 stage) {
  if (!ld<u32>(view + vTex(stage))) return;
  st<u32>(view + vTex(stage), 0);
  f.stdcall<sub_00268400>(stage, 0u);
}

void lighting_off(va view) { deferred_rs(view, 102, 0, 0x1200); }

// Lifts the wireframe mode for a solid draw (with a device), remembering the flag at 0x30F920.
void lift_wireframe(Fn& f, va view) {
  u8 w = ld<u8>(view + kWireframe);
  if (w && ld<u32>(view + kDevice)) {
    complex_rs(f, view, 139, 0x1B02);
    st<u8>(view + kWireframe, 0);
  }
  st<u8>(kSavedWireframe, w);
}

// Stage 0 colour operation modulate-2x, alpha operation by the texture's alpha flag.
void stage0_operations(va view, va tex) {
  deferred_tss(view, 0, 12, 5, 0x800);
  deferred_tss(view, 0, 16, (tex && (ld<u32>(tex + 16) & 0x40)) ? 4u : 3u, 0x800);
}

struct V3 {
  double x, y, z;
};
V3 load3(va a) { return {ldf(a), ldf(a + 4), ldf(a + 8)}; }
// Each component rounded as the guest stores it.
V3 f3(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
V3 add(V3 a, V3 b) { return f3(x87::add(a.x, b.x), x87::add(a.y, b.y), x87::add(a.z, b.z)); }
V3 sub(V3 a, V3 b) { return f3(x87::sub(a.x, b.x), x87::sub(a.y, b.y), x87::sub(a.z, b.z)); }
V3 scale(V3 a, double k) { return f3(x87::mul(a.x, k), x87::mul(a.y, k), x87::mul(a.z, k)); }
// R' = R c - U s and U' = U c + R s, both from the unrotated axes; the sine is a float, the cosine
// is used as computed.
void rotate(V3& r, V3& u, double angle) {
  double c = std::cos(angle);
  double s = static_cast<float>(std::sin(angle));
  V3 r2 = f3(x87::sub(x87::mul(r.x, c), x87::mul(u.x, s)), x87::sub(x87::mul(r.y, c), x87::mul(u.y, s)),
             x87::sub(x87::mul(r.z, c), x87::mul(u.z, s)));
  V3 u2 = f3(x87::add(x87::mul(u.x, c), x87::mul(r.x, s)), x87::add(x87::mul(u.y, c), x87::mul(r.y, s)),
             x87::add(x87::mul(u.z, c), x87::mul(r.z, s)));
  r = r2;
  u = u2;
}
void store3(va a, V3 v) {
  stf(a, static_cast<float>(v.x));
  stf(a + 4, static_cast<float>(v.y));
  stf(a + 8, static_cast<float>(v.z));
}
}  // namespace

// ---- camera-facing sprites -----------------------------------------------------------------------------

// Sprite (position, width scale, height scale, angle, colour, texture object, ua, va, ub, vb, set-up,
// restore): a triangle strip around the position on the billboard axis pair.
GX_FN(00032580, 48) {
  va view = f.self(), tex = f.arg(5);
  float angle = f.argf(3);
  if (f.arg(10) & 0xFF) {
    world_transform(f, view, kIdentity);
    lighting_off(view);
    vertex_format(f, view, kSpriteVS);
    lift_wireframe(f, view);
    stage0_operations(view, tex);
  }
  if (!ld<u8>(view + kSpriteDraw)) return;
  V3 r = load3(kAxisRight), u = load3(kAxisUp);
  if (!(angle == ldf(kNoRotation))) rotate(r, u, angle);
  r = scale(r, f.argf(1));
  u = scale(u, f.argf(2));
  V3 p = load3(f.arg(0));
  V3 s = add(r, u), d = sub(r, u);
  V3 c[4] = {sub(p, s), add(p, d), sub(p, d), add(p, s)};
  float ua = f.argf(6), tva = f.argf(7), ub = f.argf(8), tvb = f.argf(9);
  float uvs[4][2] = {{ua, tvb}, {ub, tvb}, {ua, tva}, {ub, tva}};
  va v = f.local(4 * 24);
  for (u32 i = 0; i < 4; i++) {
    store3(v + 24 * i, c[i]);
    st<u32>(v + 24 * i + 12, f.arg(4));
    stf(v + 24 * i + 16, uvs[i][0]);
    stf(v + 24 * i + 20, uvs[i][1]);
  }
  if (!tex) {
    unbind_stage(f, view, 0);
  } else {
    u32 t = ld<u32>(tex + 44);
    if (t != ld<u32>(view + vTex(0))) {
      st<u32>(view + vTex(0), t);
      f.stdcall<sub_00268400>(0u, t);
    }
    u32 pal = ld<u32>(tex + 56);
    if (pal != ld<u32>(view + vPal(0))) {
      st<u32>(view + vPal(0), pal);
      f.stdcall<sub_002685B0>(0u, pal);
    }
  }
  f.stdcall<sub_002694D0>(6u, 4u, v, 24u);
  if (f.arg(11) & 0xFF) f.thiscall<sub_0002F880>(view, static_cast<u32>(ld<u8>(kSavedWireframe)));
}

// Sprite forwarder (nine arguments): the selected sprite texture, set-up and restore on.
GX_FN(000329E0, 36) {
  f.thiscall<sub_00032580>(f.self(), f.arg(0), f.arg(1), f.arg(2), f.arg(3), f.arg(4), ld<u32>(kSpriteTexture),
                           f.arg(5), f.arg(6), f.arg(7), f.arg(8), 1u, 1u);
}

// ---- distortion sprites ---------------------------------------------------------------------------------

// The billboard axis pair doubled (right out, up out).
GX_FN(0002F6C0, 8) {
  va right = f.arg(0), up = f.arg(1);
  for (u32 i = 0; i < 3; i++) {
    float a = ldf(kAxisRight + 4 * i);
    stf(right + 4 * i, static_cast<float>(x87::add(a, a)));
  }
  for (u32 i = 0; i < 3; i++) {
    float a = ldf(kAxisUp + 4 * i);
    stf(up + 4 * i, static_cast<float>(x87::add(a, a)));
  }
}

// Pass set-up: screen copy, axes, world, view x projection, vertex format and stage 0/1 combiners.
GX_FN(000308E0, 0) {
  va view = f.self();
  st<u32>(kScreenCopies, ld<u32>(kScreenCopies) + 1);
  f.thiscall<sub_0004F680>(view + kScreenCopy);
  f.thiscall<sub_0002F6C0>(view, view + kBillboardRight, view + kBillboardUp);
  world_transform(f, view, kIdentity);
  va vm = f.local(64), pm = f.local(64), res = f.local(64);
  copy(vm, view + vTransform(0), 64);
  copy(pm, view + vTransform(1), 64);
  f.thiscall<sub_0001ADC0>(vm, res, pm);
  copy(view + kViewProjection, res, 64);
  vertex_format(f, view, kDistortionVS);
  static const u32 states[10][3] = {{0, 14, 2}, {0, 12, 2}, {0, 18, 2}, {0, 19, 1}, {0, 16, 3},
                                    {1, 15, 1}, {1, 12, 3}, {1, 18, 2}, {1, 19, 1}, {1, 16, 4}};
  for (const auto& s : states) deferred_tss(view, s[0], s[1], s[2], 0x800);
  for (u32 stage = 0; stage < 2; stage++) {
    if (tss(view, stage, 28) == stage) continue;
    st<u32>(view + vTss(stage, 28), stage);
    f.stdcall<sub_00265720>(stage, stage);
  }
}

// Pass clean-up: stage 1 off and unbound.
GX_FN(00030AF0, 0) {
  va view = f.self();
  deferred_tss(view, 1, 12, 1, 0x800);
  unbind_stage(f, view, 1);
}

// Distortion quads (cell width, cell height, scale, offset argument, columns, count, items, sprite
// texture): one quad list from vertices on the guest stack.
GX_FN(00030B40, 32) {
  static bool reported_columns = false;
  va view = f.self();
  float cw = f.argf(0), ch = f.argf(1), a3 = f.argf(2);
  u32 columns = f.arg(4), count = f.arg(5);
  va items = f.arg(6), sprite = f.arg(7);
  double d = x87::sub(f.argf(3), ldf(kOne));
  double h = x87::mul(d, ldf(kHalf));
  f.r.eax = count * 128;
  push(f.addr);
  sub_0013E260();
  va buf = f.r.esp;
  if (!count) return;
  if (!columns) {
    if (!reported_columns) {
      reported_columns = true;
      xbox_log(kLogWarn, "render", "distortion sprites with an atlas of 0 columns: drawn as one column");
    }
    columns = 1;
  }
  va vec = f.local(16), out = f.local(16);
  for (u32 i = 0; i < count; i++) {
    va it = items + 52 * i, v = buf + 128 * i;
    V3 p = f3(x87::mul(a3, ldf(it)), x87::mul(a3, ldf(it + 4)), x87::mul(a3, ldf(it + 8)));
    u32 index = ld<u32>(it + 20);
    u32 row = index / columns, col = index - row * columns;
    double u_left = x87::mul(fild_unsigned(col), cw);
    float ul = static_cast<float>(u_left), ur = static_cast<float>(x87::add(static_cast<float>(u_left), cw));
    double v_top = x87::mul(fild_unsigned(row), ch);
    float vt = static_cast<float>(v_top), vb = static_cast<float>(x87::add(static_cast<float>(v_top), ch));
    V3 r = load3(view + kBillboardRight), u = load3(view + kBillboardUp);
    float angle = ldf(it + 32);
    if (!(angle == ldf(kNoRotation))) rotate(r, u, angle);
    r = scale(r, static_cast<float>(x87::mul(a3, ldf(it + 36))));
    u = scale(u, static_cast<float>(x87::mul(a3, ldf(it + 40))));
    V3 s = add(r, u), dd = sub(r, u);
    V3 c[4] = {sub(p, s), add(p, dd), add(p, s), sub(p, dd)};
    float xn[4], yn[4];
    for (u32 k = 0; k < 4; k++) {
      store3(vec, c[k]);
      stf(vec + 12, 1.0f);
      f.call<sub_0001D470>(out, vec, view + kViewProjection);
      float rw = static_cast<float>(x87::div(ldf(kOne), ldf(out + 12)));
      xn[k] = static_cast<float>(x87::mul(ldf(out), rw));
      yn[k] = static_cast<float>(x87::mul(ldf(out + 4), rw));
    }
    double ju = x87::sub(x87::mul(x87::mul(ldf(kRandScale), fild_i32(static_cast<i32>(f.call<sub_0013F750>()))), d), h);
    float fju = static_cast<float>(ju);
    double jv = x87::sub(x87::mul(x87::mul(ldf(kRandScale), fild_i32(static_cast<i32>(f.call<sub_0013F750>()))), d), h);
    float fjv = static_cast<float>(jv);
    u32 rgba = ld<u32>(it + 16);
    u32 colour = (rgba & 0xFF000000u) | (((rgba & 0xFF) >> 1) << 16) | ((((rgba >> 8) & 0xFF) >> 1) << 8) |
                 (((rgba >> 16) & 0xFF) >> 1);
    float atlas[4][2] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
    for (u32 k = 0; k < 4; k++) {
      va w = v + 32 * k;
      store3(w, c[k]);
      st<u32>(w + 12, colour);
      stf(w + 16, static_cast<float>(x87::add(ldf(kHalf), x87::add(x87::mul(ldf(kHalf), xn[k]), fju))));
      stf(w + 20, static_cast<float>(x87::add(ldf(kHalf), x87::add(x87::mul(ldf(kVScale), yn[k]), fjv))));
      stf(w + 24, atlas[k][0]);
      stf(w + 28, atlas[k][1]);
    }
  }
  u32 t = ld<u32>(view + kScreenCopyTexture);
  if (t != ld<u32>(view + vTex(0))) {
    st<u32>(view + vTex(0), t);
    f.stdcall<sub_00268400>(0u, t);
  }
  if (sprite) f.thiscall<sub_0002D0B0>(view, 1u, sprite);
  else unbind_stage(f, view, 1);
  f.stdcall<sub_002694D0>(8u, 4 * count, buf, 32u);
}

// ---- lines and boxes ------------------------------------------------------------------------------------

// Line (a, b, colour, world).
GX_FN(00031F30, 16) {
  va view = f.self();
  if (!ld<u8>(view + kLineDraw)) return;
  va v = f.local(32);
  copy(v, f.arg(0), 12);
  st<u32>(v + 12, f.arg(2));
  copy(v + 16, f.arg(1), 12);
  st<u32>(v + 28, f.arg(2));
  world_transform(f, view, f.arg(3));
  unbind_stage(f, view, 0);
  lighting_off(view);
  vertex_format(f, view, kLineVS);
  f.stdcall<sub_002694D0>(2u, 2u, v, 16u);
}

// Box (minimum, maximum, colour, world): its twelve edges as a line list.
GX_FN(00031CA0, 16) {
  va view = f.self();
  if (!ld<u8>(view + kLineDraw)) return;
  static const u16 edges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 3, 7, 2, 6, 1, 5, 0, 4, 7, 6, 6, 5, 5, 4, 4, 7};
  va idx = f.local(48);
  for (u32 i = 0; i < 24; i++) st<u16>(idx + 2 * i, edges[i]);
  unbind_stage(f, view, 0);
  lighting_off(view);
  world_transform(f, view, f.arg(3));
  va a = f.arg(0), b = f.arg(1);
  va v = f.local(8 * 16);
  for (u32 k = 0; k < 8; k++) {
    bool hx = k == 1 || k == 2 || k == 5 || k == 6, hy = k == 2 || k == 3 || k == 6 || k == 7, hz = k >= 4;
    st<u32>(v + 16 * k, ld<u32>((hx ? b : a)));
    st<u32>(v + 16 * k + 4, ld<u32>((hy ? b : a) + 4));
    st<u32>(v + 16 * k + 8, ld<u32>((hz ? b : a) + 8));
    st<u32>(v + 16 * k + 12, f.arg(2));
  }
  vertex_format(f, view, kLineVS);
  f.stdcall<sub_00269640>(2u, 24u, idx, v, 16u);
}

// Bounding box of a SceneRenderObject's node, in mid grey.
GX_FN(00036750, 0) {
  va mn = f.local(12), mx = f.local(12);
  fill(mn, 0, 12);
  fill(mx, 0, 12);
  va s = ld<u32>(f.self() + roScene);
  if (!s) return;
  va node = ld<u32>(s + 216);
  if (!node) return;
  f.thiscall<sub_00046CC0>(ld<u32>(node + 108), mn, mx);
  f.thiscall<sub_00031CA0>(ld<u32>(kViewPtr), mn, mx, kGrey, node + 16);
}

// ---- the preset draw and the normals display ------------------------------------------------------------

// Preset draw (range, texture, preset, world, word).
GX_FN(00033410, 20) {
  va view = f.self();
  f.thiscall<sub_0002FB20>(view, f.arg(2));
  f.thiscall<sub_00032A20>(view, f.arg(0), f.arg(1), f.arg(3), f.arg(4));
}

// Range draw (range, texture, world or 0, word): a triangle strip from the range's vertex buffer.
GX_FN(00032A20, 16) {
  va view = f.self(), range = f.arg(0), tex = f.arg(1);
  world_transform(f, view, f.arg(2) ? f.arg(2) : kIdentity);
  lighting_off(view);
  u32 vs = ld<u32>(range + 16);
  if (vs != ld<u32>(view + vVS)) {
    st<u32>(view + vVS, vs);
    f.stdcall<sub_00267090>(vs);
  }
  lift_wireframe(f, view);
  f.thiscall<sub_0002D0B0>(view, 0u, tex);
  stage0_operations(view, tex);
  f.stdcall<sub_00266CB0>(0u, ld<u32>(range + 4), ld<u32>(range + 8));
  f.stdcall<sub_00269780>(6u, ld<u32>(range), ld<u32>(range + 12));
  u8 w = ld<u8>(kSavedWireframe);
  if (w != ld<u8>(view + kWireframe) && ld<u32>(view + kDevice)) {
    complex_rs(f, view, 139, w ? 0x1B01u : 0x1B02u);
    st<u8>(view + kWireframe, w);
  }
}

// Normals display (mesh): each vertex's normal as a grey line while the switch is on; then the
// mesh's vertex shader.
GX_FN(00033220, 4) {
  va view = f.self(), mesh = f.arg(0);
  if (ld<u8>(view + kNormalsShown)) {
    f.thiscall<sub_00050930>(kMeshReader, mesh, 5u);
    va m = f.local(64), p = f.local(12), e = f.local(12);
    copy(m, view + vTransform(6), 64);
    u32 n = f.vcall(mesh, 2 * 4);
    for (u32 i = 0; i < n; i++) {
      copy(p, f.thiscall<sub_00050A10>(kMeshReader), 12);
      va q = f.thiscall<sub_00050A60>(kMeshReader);
      for (u32 k = 0; k < 3; k++)
        stf(e + 4 * k, static_cast<float>(x87::add(ldf(p + 4 * k), x87::mul(ldf(kNormalLength), ldf(q + 4 * k)))));
      f.thiscall<sub_00031F30>(view, p, e, kGrey, m);
      f.thiscall<sub_000509C0>(kMeshReader);
      f.thiscall<sub_00050A50>(kMeshReader);
    }
    f.thiscall<sub_001AD2D0>(kMeshReader);
  }
  u32 vs = ld<u32>(mesh + 28);
  if (vs != ld<u32>(view + vVS)) {
    st<u32>(view + vVS, vs);
    f.stdcall<sub_00267090>(vs);
  }
}
