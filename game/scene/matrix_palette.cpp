// The matrix stack and the walk that refreshes the matrix palettes of skinned node trees: each level
// of the hierarchy forms its world matrix in one stack entry, and every type-4 node writes its
// offset matrix times its world matrix into its owner's palette.
#include <cstring>

#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(00041CD0);
GX_DECL(00042A00);  // world matrix of a node (out)

namespace {
constexpr va kParentMatrix = 0x311B80, kParentGuard = 0x311BC0;
constexpr u32 kPaletteOffsets = 8, kPaletteMatrices = 12;

// The order in which each element of the affine products adds its three terms: for element
// (i, j), row i of the left factor meets rows k0, k1, k2 of the right one as ((t_k0 + t_k1) + t_k2).
using Order = u8[12][3];
constexpr Order kNodeOrder = {{2, 1, 0}, {2, 0, 1}, {2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {2, 0, 1},
                              {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {2, 1, 0}};
constexpr Order kPaletteOrder = {{2, 0, 1}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}, {1, 0, 2}, {1, 0, 2},
                                 {0, 2, 1}, {1, 2, 0}, {2, 1, 0}, {0, 2, 1}, {0, 2, 1}, {2, 1, 0}};
constexpr u32 kElement12 = 5;  // element [1][2]

// A Matrix4 of guest memory with column 3 read as (0, 0, 0, 1): that column is never read.
struct Affine {
  float m[16];
  explicit Affine(va a) {
    std::memcpy(m, hp(a), 64);
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
  }
  float at(u32 i, u32 k) const { return m[4 * i + k]; }
};

void store_column3(va r) {
  st<u32>(r + 12, 0);
  st<u32>(r + 28, 0);
  st<u32>(r + 44, 0);
  st<u32>(r + 60, kOneBits);
}

// R = A x B, element by element in the given term orders, from element `first` on. `partial`, when
// given, is the sum of the first two terms of element `first`.
void affine_product(va a_addr, va b_addr, va r, const Order& ord, u32 first = 0, const double* partial = nullptr) {
  const Affine a(a_addr), b(b_addr);
  // Operands of magnitude 0 or 2^-60..2^60 keep every product and sum inside the float range, where
  // float arithmetic gives the bits of the x87 at single precision.
  X87 x;
  if (x.single && !partial && game::math::floats_exact_in_single(a.m, 16) &&
      game::math::floats_exact_in_single(b.m, 16)) {
    float out[12];
    for (u32 e = 0; e < 12; e++) {
      const u32 i = e / 3, j = e % 3;
      const u8* k = ord[e];
      float s = a.at(i, k[0]) * b.at(k[0], j) + a.at(i, k[1]) * b.at(k[1], j);
      s = s + a.at(i, k[2]) * b.at(k[2], j);
      if (i == 3) s = s + b.at(3, j);
      out[e] = s;
    }
    for (u32 e = first; e < 12; e++) stf(r + 16 * (e / 3) + 4 * (e % 3), out[e]);
  } else {
    for (u32 e = first; e < 12; e++) {
      const u32 i = e / 3, j = e % 3;
      const u8* k = ord[e];
      auto t = [&](u32 kk) { return x.mul(a.at(i, kk), b.at(kk, j)); };
      double s = (e == first && partial) ? *partial : x.add(t(k[0]), t(k[1]));
      s = x.add(s, t(k[2]));
      if (i == 3) s = x.add(s, b.at(3, j));
      stf(r + 16 * i + 4 * j, static_cast<float>(s));
    }
  }
  store_column3(r);
}

// Whether palette entry `index` lies inside both arrays of the palette record `pal`: the scene
// object sizes them by the node count of its first node block (owner +192, count at +4).
bool palette_entry_ok(va owner, va pal, u32 index) {
  if (!ld<u32>(pal + kPaletteOffsets) || !ld<u32>(pal + kPaletteMatrices)) {
    SCENE_REPORT_ONCE("matrix palette without its matrix arrays: palette entries not written");
    return false;
  }
  va block = owner ? ld<u32>(owner + kOwnerNodeBlocks) : 0;
  u32 count = block ? ld<u16>(block + 4) : 0;
  if (index < count) return true;
  SCENE_REPORT_ONCE("palette index %u beyond the %u matrices of its scene object: not written", index, count);
  return false;
}

// Where an iteration of the walk is joined.
enum class Join { Head, NodeProductTerm3, TypeTest, TypeTaken, IndexRead, Addresses, PaletteTerm3 };

// The per-node loop on the walk's frame: EBX = parent matrix, ESI = this level's entry, EDI = the
// node, [EBP-4] = the palette record; `owner` is the scene object that holds that record.
void walk_loop(Fn& f, Join join, va owner) {
  X87 x;
  const va ebp = f.r.ebp;
  for (;; join = Join::Head) {
    const va n = f.r.edi, b = f.r.ebx, e = f.r.esi;
    if (join == Join::Head) {
      f.r.ecx = ld<u32>(ebp - 4);
      f.r.eax = 0;
      affine_product(n + kLocal, b, e, kNodeOrder);
    } else if (join == Join::NodeProductTerm3) {
      const double partial = x87::pop();
      affine_product(n + kLocal, b, e, kNodeOrder, kElement12, &partial);
    }
    const va pal = ld<u32>(ebp - 4);
    bool bone;
    switch (join) {
      case Join::TypeTest: bone = (f.r.eax & 0xFF) == 4; break;
      case Join::TypeTaken: case Join::IndexRead: case Join::Addresses: case Join::PaletteTerm3: bone = true; break;
      default: bone = ld<u8>(n + kType) == 4;
    }
    if (bone) {
      u32 index = join == Join::IndexRead ? f.r.eax
                  : join == Join::Addresses ? f.r.edx / 64
                                            : static_cast<u32>(ld<u16>(n + kMatrixIndex));
      double partial = 0;
      if (join == Join::Addresses) x87::pop();
      if (join == Join::PaletteTerm3) {
        const double a01 = x87::pop();
        partial = x87::pop();
        partial = x.add(partial, x.mul(a01, ldf(e + 16)));
      }
      if (palette_entry_ok(owner, pal, index)) {
        va o = ld<u32>(pal + kPaletteOffsets) + 64 * index, p = ld<u32>(pal + kPaletteMatrices) + 64 * index;
        if (join == Join::PaletteTerm3) {
          o = f.r.eax;
          p = f.r.ecx;
          stf(p, static_cast<float>(partial));
          affine_product(o, e, p, kPaletteOrder, 1);
        } else {
          affine_product(o, e, p, kPaletteOrder);
        }
      }
    }
    if (va child = ld<u32>(n + kFirstChild)) f.thiscall<sub_00041CD0>(child, e);
    const va next = ld<u32>(n + kNextSibling);
    if (!next) return;
    f.r.edi = next;
  }
}

// The walk's epilogue up to the frame: the entry given back, EBX, ESI and EDI restored.
void walk_epilogue(Fn& f) {
  matrix_stack_pop();
  const va ebp = f.r.ebp;
  f.r.ebx = ld<u32>(ebp - 8);
  f.r.esi = ld<u32>(ebp - 12);
  f.r.edi = ld<u32>(ebp - 16);
}

// A second entry of the walk: the rest of the iteration, the loop, the epilogue and the return.
void walk_resume(Fn& f, Join join) {
  const va n = f.r.edi;
  walk_loop(f, join, ld<u32>(n + kOwner));
  walk_epilogue(f);
  leave_frame(f, 4);
}
}  // namespace

namespace scene {
va matrix_stack_push() {
  const i32 d = ld<i32>(kStackDepth);
  if (static_cast<u32>(d) >= kStackEntries) {
    SCENE_REPORT_ONCE("matrix stack full at depth %d of %u: the hierarchy below is not walked", d, kStackEntries);
    return 0;
  }
  st<i32>(kStackDepth, d + 1);
  return kStackBase + 64 * static_cast<u32>(d);
}
}  // namespace scene

// Walk (parent matrix): the chain from ECX and all subtrees below it.
GX_FN(00041CD0, 4) {
  const va first = f.self(), parent = f.arg(0);
  const va entry = matrix_stack_push();
  if (!entry) return;
  const va ebp = f.frame(4);
  push(f.r.ebx);
  push(f.r.esi);
  push(f.r.edi);
  const va owner = ld<u32>(first + kOwner);
  st<u32>(ebp - 4, ld<u32>(owner + kOwnerPalette));
  f.r.ebx = parent;
  f.r.esi = entry;
  f.r.edi = first;
  walk_loop(f, Join::Head, owner);
  walk_epilogue(f);
  f.r.eax = static_cast<u32>(ld<i32>(kStackDepth));
}

GX_FN(00041D00, 0) { walk_resume(f, Join::Head); }
GX_FN(00041D90, 0) { walk_resume(f, Join::NodeProductTerm3); }
GX_FN(00041E48, 0) { walk_resume(f, Join::TypeTest); }
GX_FN(00041E50, 0) { walk_resume(f, Join::TypeTaken); }
GX_FN(00041E54, 0) { walk_resume(f, Join::IndexRead); }
GX_FN(00041E5C, 0) { walk_resume(f, Join::Addresses); }
GX_FN(00041E74, 0) { walk_resume(f, Join::PaletteTerm3); }

// Subtree update: the walk from the parent's world matrix (the identity for a root); marks the owner.
GX_FN(00042EC0, 0) {
  const va n = f.self();
  if (guard_once(kParentGuard)) default_rows(kParentMatrix);
  if (va p = ld<u32>(n + kParent)) {
    va tmp = f.local(64);
    f.thiscall<sub_00042A00>(p, tmp);
    copy(kParentMatrix, tmp, 64);
  } else {
    copy(kParentMatrix, kIdentity, 64);
  }
  f.thiscall<sub_00041CD0>(n, kParentMatrix);
  va owner = ld<u32>(n + kOwner);
  st<u32>(owner + kOwnerFlags, ld<u32>(owner + kOwnerFlags) | 2u);
}
