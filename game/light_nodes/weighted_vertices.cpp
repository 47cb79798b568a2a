// Weighted vertex gathering: one object's vertex groups, whose vertices live in the collector's
// registered batches, gathered into a new VertexContainer with normals, positions and each
// vertex's leading weights sorted by weight.
#include <bit>
#include <utility>

#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005D0B0);  // VertexContainer: construct with counts
GX_DECL(00046580);  // VertexGroupMap: both cursors to their list starts
GX_DECL(00046590);  // VertexGroupMap: list A's current entry (batch out, vertex out)
GX_DECL(00046480);  // VertexGroupMap: list A's cursor past the group
GX_DECL(00046600);  // VertexGroupMap: list B's current entry (batch out, vertex out)
GX_DECL(00046500);  // VertexGroupMap: list B's cursor past the group
GX_DECL(00058940);

namespace {
constexpr u32 kObjectMap = 44, kCountA = 36, kCountB = 52;
constexpr u32 kTable = 4, kRecordSize = 56, kTableSize = 32;
constexpr u32 kRecPositions = 0, kRecNormals = 4, kRecWeights = 48, kRecIndices = 52;
constexpr u32 kPositions = 40, kNormals = 44, kWeights = 68, kIndices = 72;
constexpr u32 kContainerSize = 84;
constexpr i32 kContainerTag = 0;
constexpr va kThreshold = 0x2CD58C;

// The current group's (record, vertex) of a list, the cursor then moved past it; record 0 when its
// batch index lies outside the table.
template <void (*Read)(), void (*Next)()>
std::pair<va, u32> take_group(Fn& f, va collector, va map) {
  const va out = f.local(4);
  f.thiscall<Read>(map, out, out + 2);
  f.thiscall<Next>(map);
  const u32 w = ld<u16>(out), x = ld<u16>(out + 2);
  if (w >= kTableSize) {
    SCENE_REPORT_ONCE("vertex group names batch %u of a %u-entry table: the entry is left as it is", w, kTableSize);
    return {0, x};
  }
  return {collector + kTable + kRecordSize * w, x};
}
}  // namespace

// Gathers an object's groups (object, no weights, enable, colour flag, unused, use list B).
GX_FN(00058940, 24) {
  const va collector = f.self(), object = f.arg(0);
  const bool no_weights = (f.arg(1) & 0xFF) != 0, enable = (f.arg(2) & 0xFF) != 0;
  const u32 colour_flag = f.arg(3);
  const bool use_b = !no_weights && (f.arg(5) & 0xFF) != 0;
  if (!enable) return f.ret(0);
  const va map = ld<u32>(object + kObjectMap);
  const u32 n = ld<u32>(map + (use_b ? kCountB : kCountA)), nb = ld<u32>(map + kCountB);
  const va block = scene::scene_new(f, kContainerSize, kContainerTag);
  if (!block) {
    SCENE_REPORT_ONCE("scene heap refused a vertex container: the object's weighted vertices are not gathered");
    return f.ret(0);
  }
  const va c = f.thiscall<sub_0005D0B0>(block, n, nb, 0u, 0u, 0u, no_weights ? 0u : 1u, colour_flag, 0u);
  // An array heap 49 refused is left out (its pointer is 0).
  const va positions = ld<u32>(c + kPositions), normals = ld<u32>(c + kNormals);
  const va weights = ld<u32>(c + kWeights), indices = ld<u32>(c + kIndices);
  f.thiscall<sub_00046580>(map);
  for (u32 k = 0; k < nb; k++) {
    const auto [rec, x] = take_group<sub_00046600, sub_00046500>(f, collector, map);
    if (rec && normals) copy(normals + 12 * k, ld<u32>(rec + kRecNormals) + 12 * x, 12);
  }
  f.thiscall<sub_00046580>(map);
  const float threshold = ldf(kThreshold);
  for (u32 k = 0; k < n; k++) {
    const auto [rec, x] = use_b ? take_group<sub_00046600, sub_00046500>(f, collector, map)
                                : take_group<sub_00046590, sub_00046480>(f, collector, map);
    if (!rec) continue;
    if (positions) copy(positions + 12 * k, ld<u32>(rec + kRecPositions) + 12 * x, 12);
    if (no_weights || !weights || !indices) continue;
    const va wv = ld<u32>(rec + kRecWeights) + 16 * x, bv = ld<u32>(rec + kRecIndices) + 4 * x;
    u32 wbits[4], m = 0;
    u8 idx[4];
    while (m < 4 && ldf(wv + 4 * m) >= threshold) {
      wbits[m] = ld<u32>(wv + 4 * m);
      idx[m] = ld<u8>(bv + m);
      m++;
    }
    // Descending by weight; equal weights keep their order.
    for (u32 i = 1; i < m; i++) {
      for (u32 j = i; j > 0 && std::bit_cast<float>(wbits[j]) > std::bit_cast<float>(wbits[j - 1]); j--) {
        std::swap(wbits[j], wbits[j - 1]);
        std::swap(idx[j], idx[j - 1]);
      }
    }
    const va we = weights + 16 * k, ie = indices + 4 * k;
    for (u32 i = 0; i < 4; i++) {
      st<u32>(we + 4 * i, i < m ? wbits[i] : 0);
      st<u8>(ie + i, i < m ? idx[i] : 0);
    }
  }
  f.ret(c);
}
