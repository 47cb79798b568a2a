// The extrusion mesh of a mesh node: the mesh's light-facing triangle edges swept along a direction
// into quads of a dynamic vertex buffer, rebuilt when its inputs change, and its release.
#include "game/math/math_x87.h"
#include "game/scene/scene.h"

using namespace gx;
using scene::scene_new;
using game::math::X87;

GX_DECL(000544A0);  // Matrix4 rows differ (other) -> AL
GX_DECL(000545F0);  // Matrix4 3x3 part to its adjugate, in place
GX_DECL(000547D0);  // dynamic vertex buffer lock (&count, &start) -> write address
GX_DECL(0026A970);  // Direct3D resource release (resource), stdcall
GX_DECL(0001A510);  // the game's delete (block)

namespace {
constexpr u32 kPending = 0x00, kDirection = 0x04, kDistance = 0x10, kMatrix = 0x14;
constexpr u32 kPositions = 0x54, kNormals = 0x5C, kCorners = 0x64, kCornerCount = 0x68;
constexpr u32 kVertexBuffer = 0x6C, kTriangleCount = 0x70;
constexpr u32 kRecBuffer = 0x00, kRecLocked = 0x0C;
constexpr va kUnitNumerator = 0x2C87D4, kLengthBias = 0x2CA770, kFacingThreshold = 0x2C8738;
constexpr i32 kEdgeListTag = 117;

// Frees the owned block at `field` and clears the word.
void free_field(Fn& f, va field) {
  if (const va b = ld<u32>(field)) {
    f.call<sub_0001A510>(b);
    st<u32>(field, 0);
  }
}
}  // namespace

// Rebuild (matrix, direction, distance) -> AL 1.
GX_FN(00055050, 12) {
  const va x = f.self(), m = f.arg(0), dir = f.arg(1);
  const float dist = f.argf(2);
  f.retb(1);
  bool changed = !(ldf(dir) == ldf(x + kDirection) && ldf(dir + 4) == ldf(x + kDirection + 4) &&
                   ldf(dir + 8) == ldf(x + kDirection + 8) && dist == ldf(x + kDistance));
  if (!changed) {
    changed = (f.thiscall<sub_000544A0>(m, x + kMatrix) & 0xFF) != 0;
    if (!changed && !ld<u8>(x + kPending)) return f.retb(1);
  }
  if (changed) {
    copy(x + kDirection, dir, 12);
    stf(x + kDistance, dist);
    copy(x + kMatrix, m, 64);
    st<u8>(x + kPending, 1);
  }
  X87 fp;
  // The direction in the matrix's model space, through the adjugate of its 3x3 part.
  const va l = f.local(64);
  copy(l, m, 64);
  f.thiscall<sub_000545F0>(l);
  const double dx = ldf(dir), dy = ldf(dir + 4), dz = ldf(dir + 8);
  double d[3];
  for (u32 c = 0; c < 3; c++)
    d[c] = fp.add(fp.add(fp.mul(dz, ldf(l + 32 + 4 * c)), fp.mul(dy, ldf(l + 16 + 4 * c))), fp.mul(dx, ldf(l + 4 * c)));

  const u32 corners = ld<u32>(x + kCornerCount);
  const va edges = scene_new(f, corners * 8, kEdgeListTag);
  if (!edges && corners) {
    SCENE_REPORT_ONCE("extrusion mesh %08X: no room for its edge list, nothing rebuilt", x);
    return f.retb(1);
  }
  const double k1 = ldf(kUnitNumerator), k2 = ldf(kLengthBias), t = ldf(kFacingThreshold);
  const va normals = ld<u32>(x + kNormals), tri = ld<u32>(x + kCorners);
  u32 n = 0;
  for (u32 k = 0; k < corners; k += 3) {
    const va c0 = tri + 16 * k;
    double s[3];
    for (u32 i = 0; i < 3; i++) {
      const va a = normals + 12 * ld<u32>(c0 + 8), b = normals + 12 * ld<u32>(c0 + 24);
      const va c = normals + 12 * ld<u32>(c0 + 40);
      s[i] = fp.add(fp.add(ldf(a + 4 * i), ldf(b + 4 * i)), ldf(c + 4 * i));
    }
    const double len2 = fp.add(fp.add(fp.add(fp.mul(s[2], s[2]), fp.mul(s[1], s[1])), fp.mul(s[0], s[0])), k2);
    const double scale = fp.div(k1, fp.sqrt(len2));
    double u[3];
    for (u32 i = 0; i < 3; i++) u[i] = fp.mul(s[i], scale);
    const double p = fp.add(fp.add(fp.mul(u[2], d[2]), fp.mul(u[1], d[1])), fp.mul(u[0], d[0]));
    if (p >= t) {
      for (u32 j = 0; j < 3; j++) {
        st<u32>(edges + 8 * n, ld<u32>(c0 + 16 * j));
        st<u32>(edges + 8 * n + 4, ld<u32>(c0 + 16 * j + 4));
        n++;
      }
    }
  }

  const va rec = ld<u32>(x + kVertexBuffer);
  const va count = f.local(8), start = count + 4;
  st<u32>(count, 6 * corners);
  const va out = rec ? f.thiscall<sub_000547D0>(rec, count, start) : 0;
  if (!out) {
    SCENE_REPORT_ONCE("extrusion mesh %08X: its vertex buffer gave no address, nothing rebuilt", x);
    f.call<sub_0001A510>(edges);
    return f.retb(1);
  }
  double e[3];
  for (u32 c = 0; c < 3; c++) e[c] = fp.mul(d[c], dist);
  const va pos = ld<u32>(x + kPositions);
  for (u32 j = 0; j < n; j++) {
    const va a = pos + 12 * ld<u32>(edges + 8 * j), b = pos + 12 * ld<u32>(edges + 8 * j + 4);
    const va v = out + 72 * j;
    auto put = [&](u32 slot, va p, bool moved) {
      for (u32 c = 0; c < 3; c++) {
        const double val = moved ? fp.add(ldf(p + 4 * c), e[c]) : ldf(p + 4 * c);
        stf(v + 12 * slot + 4 * c, static_cast<float>(val));
      }
    };
    put(0, a, false);
    put(1, b, false);
    put(2, b, true);
    put(3, a, false);
    put(4, b, true);
    put(5, a, true);
  }
  if (ld<u8>(rec + kRecLocked) && ld<u32>(rec + kRecBuffer)) st<u8>(rec + kRecLocked, 0);
  st<u8>(x + kPending, 0);
  f.call<sub_0001A510>(edges);
  st<u32>(x + kTriangleCount, (6 * n) / 3);
  f.retb(1);
}

// Release: the copied positions, normals and triangles, and the vertex buffer with its record.
GX_FN(00055880, 0) {
  const va x = f.self();
  free_field(f, x + kPositions);
  free_field(f, x + kNormals);
  free_field(f, x + kCorners);
  if (const va rec = ld<u32>(x + kVertexBuffer)) {
    const va buffer = ld<u32>(rec + kRecBuffer);
    if (ld<u8>(rec + kRecLocked) && buffer) st<u8>(rec + kRecLocked, 0);
    if (buffer) f.stdcall<sub_0026A970>(buffer);
    f.call<sub_0001A510>(rec);
    st<u32>(x + kVertexBuffer, 0);
  }
}
