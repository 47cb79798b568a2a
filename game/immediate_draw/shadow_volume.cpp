// Stencil shadow volumes: the record, its one-time build from a mesh's weld map and triangle strips
// (welded vectors, edge records, the vertex ring), the per-frame vector refresh, the ring lock, and
// the matrix comparison and in-place adjugate beside them.
#include <vector>

#include "game/scene/scene.h"

using namespace gx;
using game::math::X87;

GX_DECL(000415B0);  // four-float inequality (b), thiscall: EAX = 1 when any differs
GX_DECL(0001AD60);  // Matrix4 copy (source), thiscall
GX_DECL(00046310);  // weld map: begin reading (mode)
GX_DECL(000463C0);  // weld map: end reading
GX_DECL(000463F0);  // weld map: vector of the current first-stream member
GX_DECL(00046480);  // weld map: skip the current first-stream group
GX_DECL(000464C0);  // weld map: vector of the current second-stream member
GX_DECL(00046500);  // weld map: skip the current second-stream group
GX_DECL(00046580);  // weld map: rewind both streams
GX_DECL(000465C0);  // weld map: next first-stream member (&part, &vertex): EAX = 1 on a group's last
GX_DECL(00046630);  // weld map: next second-stream member
GX_DECL(000511E0);  // part mesh: index at a position, AX (0xFFFF when there is none)
GX_DECL(00268DC0);  // vertex-buffer creation (length), stdcall
GX_DECL(00268E10);  // vertex-buffer lock (buffer, flags), stdcall
GX_DECL(00054500);
GX_DECL(00054690);

namespace {
// ShadowVolume
constexpr u32 kDirty = 0, kCachedMatrix = 20, kVectorsA = 84, kCountA = 88, kVectorsB = 92, kCountB = 96;
constexpr u32 kEdges = 100, kEdgeCount = 104, kRing = 108, kTriangleCount = 112, kVolumeSize = 124;
constexpr i32 kVolumeTag = 234, kBuildTag = 235;
// Mesh, PartMesh, WeldMap
constexpr u32 kMeshParts = 8, kMeshPartCount = 12, kMeshWeld = 44, kPartMesh = 36;
constexpr u32 kStripIndexCount = 32, kStripItems = 36, kStripItemFlags = 52;
constexpr u32 kWeldCountA = 36, kWeldCountB = 52;
// DynamicVertexBuffer
constexpr u32 kVb = 0, kCapacity = 4, kNext = 8, kLocked = 12, kRestart = 13;
constexpr u32 kRingVertex = 12, kLockAppend = 0x20;
constexpr va kZeroConst = 0x2C8738;

// A weld table in host form: for every group, its members' (part, vertex).
struct WeldGroups {
  va table = 0;
  std::vector<u32> counts;
};

// The build's allocations: every block is remembered so a refused one can give back the others.
struct BuildHeap {
  Fn& f;
  std::vector<va> blocks;
  bool failed = false;
  va take(u32 size) {
    if (failed) return 0;
    va b = scene::scene_new(f, size, kBuildTag);
    if (!b && size) failed = true;
    if (b) blocks.push_back(b);
    return b;
  }
};

// Steps 5 and 6 for one stream: the counts, then the member arrays.
template <fn_t Next>
bool build_groups(Fn& f, BuildHeap& h, va weld, u32 count, WeldGroups& out) {
  out.table = h.take(count * 12);
  if (h.failed) return false;
  out.counts.assign(count, 0);
  va part = f.local(4), vertex = f.local(4);
  f.thiscall<sub_00046580>(weld);
  for (u32 i = 0; i < count; i++) {
    st<u32>(out.table + 12 * i, 0);
    u32 n = 0;
    do n++;
    while (f.thiscall<Next>(weld, part, vertex) != 1);
    st<u32>(out.table + 12 * i, n);
  }
  f.thiscall<sub_00046580>(weld);
  for (u32 i = 0; i < count; i++) {
    va rec = out.table + 12 * i;
    u32 n = ld<u32>(rec);
    va parts = h.take(n * 2), verts = h.take(n * 2);
    if (h.failed) return false;
    st<u32>(rec + 4, parts);
    st<u32>(rec + 8, verts);
    u32 k = 0;
    u32 last;
    do {
      last = f.thiscall<Next>(weld, part, vertex);
      st<u16>(parts + 2 * k, ld<u16>(part));
      st<u16>(verts + 2 * k, ld<u16>(vertex));
      k++;
    } while (last != 1);
    out.counts[i] = k;
    st<u32>(rec, k);
  }
  return true;
}

// Finds the groups of the triangle's three vertices in one stream; `lo` and `hi` are the record
// offsets written for an edge's first and second vertex.
void find_groups(const WeldGroups& w, u32 count, u32 part, const u16 u[3], va r0, va r1, va r2, u32 lo, u32 hi) {
  if (!count) return;  // a stream with no groups names no vertex
  u32 mask = 0;
  for (u32 g = 0;; g++) {
    va rec = w.table + 12 * g;
    u32 n = ld<u32>(rec);
    va parts = ld<u32>(rec + 4), verts = ld<u32>(rec + 8);
    for (u32 m = 0; m < n; m++) {
      if (ld<u16>(parts + 2 * m) != part) continue;
      u16 v = ld<u16>(verts + 2 * m);
      if (v == u[2]) {
        st<u32>(r2 + hi, g);
        st<u32>(r0 + lo, g);
        mask |= 1;
      }
      if (v == u[1]) {
        st<u32>(r0 + hi, g);
        st<u32>(r1 + lo, g);
        mask |= 2;
      }
      if (v == u[0]) {
        st<u32>(r1 + hi, g);
        st<u32>(r2 + lo, g);
        mask |= 4;
      }
    }
    if (mask == 7 || g + 1 >= count) break;
  }
}

void free_groups(Fn& f, const WeldGroups& w, u32 count) {
  if (!w.table) return;
  for (u32 i = 0; i < count; i++) {
    va rec = w.table + 12 * i;
    if (ld<u32>(rec)) {
      scene::game_delete(f, ld<u32>(rec + 4));
      scene::game_delete(f, ld<u32>(rec + 8));
    }
  }
  scene::game_delete(f, w.table);
}

void copy_vectors(va dst, va src, va count_field) {
  for (u32 i = 0; i < ld<u32>(count_field); i++) copy(dst + 12 * i, src + 12 * i, 12);
}
}  // namespace

// Constructor: EAX = this.
GX_FN(00054690, 0) {
  va v = f.self();
  st<u8>(v + kDirty, 0);
  fill(v + 4, 0, 16);
  fill(v + kCachedMatrix, 0, 64);
  for (u32 i = 0; i < 4; i++) st<u32>(v + kCachedMatrix + 20 * i, scene::kOneBits);
  fill(v + kVectorsA, 0, 40);
  f.ret(v);
}

// Factory: EAX = a new ShadowVolume, or 0.
GX_FN(00054850, 0) {
  va v = scene::scene_new(f, kVolumeSize, kVolumeTag);
  if (v) f.thiscall<sub_00054690>(v);
  f.ret(v);
}

// Build (mesh): welded vectors, edge records and the vertex ring; AL = 1. A refused allocation gives
// back what the build took and leaves an empty volume (no vectors, no edges, no ring).
GX_FN(00054890, 4) {
  va v = f.self(), mesh = f.arg(0);
  va weld = ld<u32>(mesh + kMeshWeld);
  BuildHeap h{f};
  WeldGroups ga, gb;
  u32 countA = ld<u32>(weld + kWeldCountA), countB = 0;
  auto fail = [&] {
    SCENE_REPORT_ONCE("shadow volume build: the scene heap refused a block; the volume stays empty");
    for (auto it = h.blocks.rbegin(); it != h.blocks.rend(); ++it) scene::game_delete(f, *it);
    fill(v + kVectorsA, 0, 32);
    st<u32>(v + kTriangleCount, 0);
    st<u8>(v + kDirty, 1);
    f.retb(1);
  };
  st<u32>(v + kCountA, countA);
  va va_ = h.take(countA * 12);
  if (va_) fill(va_, 0, countA * 12);
  st<u32>(v + kVectorsA, va_);
  countB = ld<u32>(weld + kWeldCountB);
  st<u32>(v + kCountB, countB);
  va vb_ = h.take(countB * 12);
  if (vb_) fill(vb_, 0, countB * 12);
  st<u32>(v + kVectorsB, vb_);
  if (h.failed) return fail();

  f.thiscall<sub_00046310>(weld, 1u);
  for (u32 i = 0; i < ld<u32>(v + kCountA); i++) {
    copy(va_ + 12 * i, f.thiscall<sub_000463F0>(weld), 12);
    f.thiscall<sub_00046480>(weld);
  }
  f.thiscall<sub_000463C0>(weld);
  f.thiscall<sub_00046310>(weld, 4u);
  for (u32 i = 0; i < ld<u32>(v + kCountB); i++) {
    copy(vb_ + 12 * i, f.thiscall<sub_000464C0>(weld), 12);
    f.thiscall<sub_00046500>(weld);
  }
  f.thiscall<sub_000463C0>(weld);

  if (!build_groups<sub_000465C0>(f, h, weld, countA, ga)) return fail();
  if (!build_groups<sub_00046630>(f, h, weld, countB, gb)) return fail();

  // Edge bound: three records for every item whose flag bit 0 is clear.
  u32 bound = 0;
  u16 parts = ld<u16>(mesh + kMeshPartCount);
  va part_table = ld<u32>(mesh + kMeshParts);
  for (u32 i = 0; i < parts; i++) {
    va s = ld<u32>(ld<u32>(part_table + 4 * i) + kPartMesh);
    va flags = ld<u32>(s + kStripItemFlags);
    for (u32 j = 0; j < ld<u32>(s + kStripItems); j++) {
      if (!(ld<u8>(flags + j) & 1)) bound += 3;
    }
  }
  st<u32>(v + kEdgeCount, bound);
  va edges = h.take(bound * 48);
  if (h.failed) return fail();
  st<u32>(v + kEdges, edges);

  u32 k = 0;
  for (u32 i = 0; i < parts; i++) {
    va s = ld<u32>(ld<u32>(part_table + 4 * i) + kPartMesh);
    u32 n = ld<u32>(s + kStripIndexCount);
    if (n <= 2) continue;
    bool odd = false;
    for (u32 p0 = 0; p0 + 2 < n; p0++) {
      va r0 = edges + 16 * k, r1 = r0 + 16, r2 = r0 + 32;
      k += 3;
      u16 a = static_cast<u16>(f.thiscall<sub_000511E0>(s, p0));
      u16 b = static_cast<u16>(f.thiscall<sub_000511E0>(s, p0 + 1));
      u16 c = static_cast<u16>(f.thiscall<sub_000511E0>(s, p0 + 2));
      u16 u[3] = {a, b, c};
      if (odd) {
        u[0] = c;
        u[2] = a;
      }
      odd = !odd;
      if (u[2] == u[1] || u[1] == u[0] || u[2] == u[0]) {
        k -= 3;
        continue;
      }
      find_groups(ga, countA, i, u, r0, r1, r2, 0, 4);
      find_groups(gb, countB, i, u, r0, r1, r2, 8, 12);
    }
  }
  st<u32>(v + kEdgeCount, k);

  va ring = scene::scene_new(f, 24, kBuildTag);
  if (ring) {
    st<u32>(ring + kCapacity, k * 6);
    st<u32>(ring + kNext, 0);
    st<u8>(ring + kLocked, 0);
    st<u8>(ring + kRestart, 1);
    st<u32>(ring + 16, 100);
    st<u32>(ring + 20, 6);
    st<u32>(ring + kVb, f.stdcall<sub_00268DC0>(k * 6 * kRingVertex));
  }
  st<u32>(v + kRing, ring);
  st<u32>(v + kTriangleCount, 0);
  st<u8>(v + kDirty, 1);
  free_groups(f, ga, countA);
  free_groups(f, gb, countB);
  f.retb(1);
}

// Vector refreshes (unused word, vectors): AL = 1.
GX_FN(00054730, 8) {
  va v = f.self();
  copy_vectors(ld<u32>(v + kVectorsA), f.arg(1), v + kCountA);
  st<u8>(v + kDirty, 1);
  f.retb(1);
}
GX_FN(00054780, 8) {
  va v = f.self();
  copy_vectors(ld<u32>(v + kVectorsB), f.arg(1), v + kCountB);
  st<u8>(v + kDirty, 1);
  f.retb(1);
}

// Ring lock (count pointer, first-vertex pointer): EAX = where to write the vertices, or 0.
GX_FN(000547D0, 8) {
  va ring = f.self(), first = f.arg(1);
  st<u32>(first, 0);
  u32 n = ld<u32>(f.arg(0));
  if (ld<u32>(ring + kCapacity) < n) return f.ret(0);
  va vb = ld<u32>(ring + kVb);
  if (!vb) return f.ret(0);
  u32 flags = kLockAppend;
  if (ld<u8>(ring + kRestart) || !(ld<u32>(ring + kNext) + n < ld<u32>(ring + kCapacity))) {
    st<u8>(ring + kRestart, 0);
    st<u32>(ring + kNext, 0);
    flags = 0;
  }
  va p = f.stdcall<sub_00268E10>(vb, flags);
  st<u8>(ring + kLocked, 1);
  u32 next = ld<u32>(ring + kNext);
  st<u32>(first, next);
  st<u32>(ring + kNext, next + n);
  f.ret(p + next * kRingVertex);
}

// Matrix comparison (b): EAX = 1 when any row differs.
GX_FN(000544A0, 4) {
  for (u32 r = 0; r < 4; r++) {
    if (f.thiscall<sub_000415B0>(f.self() + 16 * r, f.arg(0) + 16 * r)) return f.ret(1);
  }
  f.ret(0);
}

// Cofactor matrix of the 3x3 block (out): EAX = out.
GX_FN(00054500, 4) {
  X87 x;
  va s = f.self(), out = f.arg(0);
  auto a = [&](u32 i, u32 j) { return static_cast<double>(ldf(s + 16 * i + 4 * j)); };
  auto d = [&](double p, double q, double r, double t) { return x.sub(x.mul(p, q), x.mul(r, t)); };
  va m = f.local(64);
  const double c[3][3] = {
      {d(a(1, 1), a(2, 2), a(1, 2), a(2, 1)), -d(a(1, 0), a(2, 2), a(2, 0), a(1, 2)), d(a(1, 0), a(2, 1), a(1, 1), a(2, 0))},
      {-d(a(0, 1), a(2, 2), a(0, 2), a(2, 1)), d(a(0, 0), a(2, 2), a(2, 0), a(0, 2)), -d(a(0, 0), a(2, 1), a(0, 1), a(2, 0))},
      {d(a(0, 1), a(1, 2), a(1, 1), a(0, 2)), -d(a(0, 0), a(1, 2), a(1, 0), a(0, 2)), d(a(0, 0), a(1, 1), a(0, 1), a(1, 0))},
  };
  fill(m, 0, 64);
  for (u32 i = 0; i < 3; i++) {
    for (u32 j = 0; j < 3; j++) stf(m + 16 * i + 4 * j, static_cast<float>(c[i][j]));
    st<u32>(m + 16 * i + 12, scene::kOneBits);
  }
  f.thiscall<sub_0001AD60>(out, m);
  f.ret(out);
}

// In-place adjugate of the 3x3 block: AL = 0 when the determinant equals the zero constant.
GX_FN(000545F0, 0) {
  X87 x;
  va s = f.self();
  auto a = [&](u32 i, u32 j) { return static_cast<double>(ldf(s + 16 * i + 4 * j)); };
  auto d = [&](double p, double q, double r, double t) { return x.sub(x.mul(p, q), x.mul(r, t)); };
  double det = x.add(x.sub(x.mul(a(0, 0), d(a(1, 1), a(2, 2), a(1, 2), a(2, 1))),
                           x.mul(a(0, 1), d(a(1, 0), a(2, 2), a(2, 0), a(1, 2)))),
                     x.mul(a(0, 2), d(a(1, 0), a(2, 1), a(1, 1), a(2, 0))));
  if (det == static_cast<double>(ldf(kZeroConst))) return f.retb(0);
  va m = f.local(64);
  f.thiscall<sub_00054500>(s, m);
  copy(s, m, 64);
  for (auto [p, q] : {std::pair<u32, u32>{4, 16}, {8, 32}, {24, 36}}) {
    u32 t = ld<u32>(s + p);
    st<u32>(s + p, ld<u32>(s + q));
    st<u32>(s + q, t);
  }
  f.retb(1);
}
