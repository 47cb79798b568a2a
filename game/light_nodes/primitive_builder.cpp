// PrimitiveModelBuilder: box and latitude-longitude ellipsoid vertices handed to one reusable
// PrimitiveGeometry, with the geometry's bounds for the model factories.
#include <cmath>

#include "game/scene/scene.h"

using namespace gx;
using game::math::X87;

GX_DECL(0002DAD0);  // renderer: new PrimitiveGeometry
GX_DECL(000566E0);
GX_DECL(00055920);
GX_DECL(00056750);
GX_DECL(00056390);
GX_DECL(000566A0);
GX_DECL(000566C0);
GX_DECL(000558F0);
GX_DECL(00055900);

namespace {
constexpr u32 kGeometry = 0, kPassThrough = 4;
constexpr u32 kSlotDestroy = 0, kSlotVertices = 2 * 4, kSlotCount = 3 * 4, kSlotCode = 4 * 4, kSlotFinish = 5 * 4;
constexpr u32 kVertexSize = 32, kBoxVertices = 24;
constexpr u32 kBoundsA = 4, kBoundsB = 16;
constexpr va kScaleK = 0x2C87F8, kLatitudeRange = 0x2CD40C, kTheta0 = 0x2C8738, kLongitudeRange = 0x2CCCE8;
constexpr i32 kArrayTag = 0;

va geometry(Fn& f, va builder) {
  if (!ld<u32>(builder + kGeometry)) {
    f.r.ecx = ld<u32>(scene::kViewPtr);
    st<u32>(builder + kGeometry, f.call<sub_0002DAD0>());
  }
  const va g = ld<u32>(builder + kGeometry);
  if (!g) SCENE_REPORT_ONCE("primitive builder: no geometry object; nothing is built");
  return g;
}

void put_vertex(va v, float x, float y, float z, float nx, float ny, float nz, float u, float w) {
  const float vals[8] = {x, y, z, nx, ny, nz, u, w};
  for (u32 i = 0; i < 8; i++) stf(v + 4 * i, vals[i]);
}

// Hands `count` records to the geometry and finishes it after the codes.
void hand_over(Fn& f, va builder, va g, u32 count, va array) {
  f.vcall(g, kSlotVertices, count, array, 0u, ld<u32>(builder + kPassThrough), 0u, 0u);
  f.vcall(g, kSlotCount, count);
}
}  // namespace

// Box from centre and size (centre, size): half extents size × K around the centre.
GX_FN(000566E0, 8) {
  const va c = f.arg(0), s = f.arg(1);
  const va lo = f.local(12), hi = f.local(12);
  X87 x;
  const float k = ldf(kScaleK);
  for (u32 i = 0; i < 3; i++) {
    const float h = static_cast<float>(x.mul(ldf(s + 4 * i), k));
    stf(lo + 4 * i, static_cast<float>(x.sub(ldf(c + 4 * i), h)));
    stf(hi + 4 * i, static_cast<float>(x.add(ldf(c + 4 * i), h)));
  }
  f.ret(f.thiscall<sub_00055920>(f.self(), lo, hi));
}

// Box between two corners (minimum, maximum): 24 vertices, four a face.
GX_FN(00055920, 8) {
  const va b = f.self(), lo = f.arg(0), hi = f.arg(1);
  const va g = geometry(f, b);
  if (!g) return f.ret(0);
  const float mx = ldf(lo), my = ldf(lo + 4), mz = ldf(lo + 8);
  const float Mx = ldf(hi), My = ldf(hi + 4), Mz = ldf(hi + 8);
  struct P {
    float x, y, z;
  };
  struct Face {
    P n, p[4];
  };
  const Face faces[6] = {
      {{0, 0, -1}, {{mx, My, mz}, {Mx, My, mz}, {mx, my, mz}, {Mx, my, mz}}},
      {{1, 0, 0}, {{Mx, My, mz}, {Mx, My, Mz}, {Mx, my, mz}, {Mx, my, Mz}}},
      {{0, 0, 1}, {{Mx, My, Mz}, {mx, My, Mz}, {Mx, my, Mz}, {mx, my, Mz}}},
      {{-1, 0, 0}, {{mx, My, Mz}, {mx, My, mz}, {mx, my, Mz}, {mx, my, mz}}},
      {{0, 1, 0}, {{mx, My, Mz}, {Mx, My, Mz}, {mx, My, mz}, {Mx, My, mz}}},
      {{0, -1, 0}, {{mx, my, mz}, {Mx, my, mz}, {mx, my, Mz}, {Mx, my, Mz}}},
  };
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const va array = f.local(kBoxVertices * kVertexSize);
  for (u32 fc = 0; fc < 6; fc++)
    for (u32 i = 0; i < 4; i++) {
      const P& p = faces[fc].p[i];
      const P& n = faces[fc].n;
      put_vertex(array + kVertexSize * (4 * fc + i), p.x, p.y, p.z, n.x, n.y, n.z, uv[i][0], uv[i][1]);
    }
  hand_over(f, b, g, kBoxVertices, array);
  for (u32 fc = 0; fc < 6; fc++) {
    f.vcall(g, kSlotCode, 4 * fc, 1u);
    f.vcall(g, kSlotCode, 4 * fc + 1, 1u);
    f.vcall(g, kSlotCode, 4 * fc + 2, 2u);
    f.vcall(g, kSlotCode, 4 * fc + 3, 0u);
  }
  f.ret(f.vcall(g, kSlotFinish));
}

// Ellipsoid (centre, size, n): the latitude step from the range over n >> 1 bands.
GX_FN(00056750, 12) {
  const i32 n = f.argi(2);
  X87 x;
  const float step = static_cast<float>(x.div(ldf(kLatitudeRange), fild_i32(n >> 1)));
  f.ret(f.thiscall<sub_00056390>(f.self(), f.arg(0), f.arg(1), static_cast<u32>(n), step));
}

// Ellipsoid (centre, size, n, latitude step): n >> 1 bands of 2 (n + 1) records each.
GX_FN(00056390, 16) {
  const va b = f.self(), c = f.arg(0), s = f.arg(1);
  const i32 n = f.argi(2);
  const float step = f.argf(3);
  const va g = geometry(f, b);
  if (!g) return f.ret(0);
  X87 x;
  const float k = ldf(kScaleK);
  float r[3];
  for (u32 i = 0; i < 3; i++) r[i] = static_cast<float>(x.mul(ldf(s + 4 * i), k));
  const i32 bands = n >> 1;
  const u32 count = static_cast<u32>(n) * static_cast<u32>(n + 1);
  const va array = scene::scene_new(f, count * kVertexSize, kArrayTag);
  if (!array) {
    // Nothing is generated into a refused array: the build stops here.
    SCENE_REPORT_ONCE("primitive builder: no room for %u ellipsoid vertices", count);
    return f.ret(0);
  }
  for (u32 i = 0; i < count; i++) fill(array + kVertexSize * i, 0, 24);
  const float theta0 = ldf(kTheta0);
  const float column = static_cast<float>(x.div(ldf(kLongitudeRange), fild_i32(n)));
  float phi = 0.0f;
  for (i32 band = 0; band < bands; band++) {
    const float top = phi, bottom = static_cast<float>(x.add(top, step));
    const va rec = array + kVertexSize * 2 * static_cast<u32>(band) * static_cast<u32>(n + 1);
    for (i32 j = 0; j <= n; j++) {
      const float theta = static_cast<float>(x.add(theta0, x.mul(fild_i32(j), column)));
      const float u = static_cast<float>(x.div(fild_i32(j), fild_i32(n)));
      const float lat[2] = {top, bottom};
      for (u32 h = 0; h < 2; h++) {
        const double sp = std::sin(static_cast<double>(lat[h])), cp = std::cos(static_cast<double>(lat[h]));
        const double st_ = std::sin(static_cast<double>(theta)), ct = std::cos(static_cast<double>(theta));
        const float px = static_cast<float>(x.add(ldf(c), x.mul(x.mul(r[0], sp), ct)));
        const float py = static_cast<float>(x.add(ldf(c + 4), x.mul(r[1], cp)));
        const float pz = static_cast<float>(x.add(ldf(c + 8), x.mul(x.mul(r[2], sp), st_)));
        const float v = static_cast<float>(x.add(k, x.mul(k, sp)));
        put_vertex(rec + kVertexSize * (2 * static_cast<u32>(j) + h), px, py, pz, 0.0f, 1.0f, 0.0f, u, v);
      }
    }
    phi = bottom;
  }
  hand_over(f, b, g, count, array);
  for (i32 band = 0; band < bands; band++) {
    const u32 first = 2 * static_cast<u32>(band) * static_cast<u32>(n + 1);
    for (i32 j = 0; j <= n; j++) {
      const u32 i = first + 2 * static_cast<u32>(j);
      f.vcall(g, kSlotCode, i, j == 0 ? 1u : 0u);
      f.vcall(g, kSlotCode, i + 1, j == 0 ? 3u : 2u);
    }
  }
  const u32 result = f.vcall(g, kSlotFinish);
  scene::game_delete(f, array);
  f.ret(result);
}

// Bounds getters (out): the geometry's two vectors.
GX_FN(000566A0, 4) {
  copy(f.arg(0), ld<u32>(f.self() + kGeometry) + kBoundsA, 12);
  f.ret(f.arg(0));
}
GX_FN(000566C0, 4) {
  copy(f.arg(0), ld<u32>(f.self() + kGeometry) + kBoundsB, 12);
  f.ret(f.arg(0));
}

// Constructor and destructor.
GX_FN(000558F0, 0) {
  st<u32>(f.self() + kGeometry, 0);
  f.ret(f.self());
}
GX_FN(00055900, 0) {
  if (const va g = ld<u32>(f.self() + kGeometry)) f.vcall(g, kSlotDestroy, 1u);
  st<u32>(f.self() + kGeometry, 0);
}
