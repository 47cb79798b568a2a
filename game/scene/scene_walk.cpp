// The per-frame scene walk: world matrices on the matrix stack, the replaceable visibility test,
// wireframe subtrees and the per-depth mask words; and the drawing of one mesh node.
#include <cstring>

#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(0001AD10);  // Matrix4 set identity (ECX)
GX_DECL(0002F880);  // ViewObject wireframe on/off (on) -> previous in AL
GX_DECL(00043C00);
GX_DECL(00049800);  // mask object update (world, world, node, state)
GX_DECL(00041FD0);
GX_DECL(0003C860);  // material manager: refresh an instance (instance)
GX_DECL(0002B8E0);  // world object: prepare a per-vertex record (record, flag, object)
GX_DECL(000470E0);  // geometry: element (index, world object)
GX_DECL(00046E00);  // geometry: per-vertex pass (object, direction, element flags)
GX_DECL(000485B0);  // geometry: draw (matrix, world object, node)
GX_DECL(00042A00);  // node world matrix (out)
GX_DECL(00036F20);  // Matrix4 rigid inverse in place
GX_DECL(00041600);  // Matrix4 rotate a vector in place (v)
GX_DECL(00054730);  // extrusion mesh: refresh positions (unused, source)
GX_DECL(00054780);  // extrusion mesh: refresh normals (unused, source)
GX_DECL(00055050);  // extrusion mesh: rebuild (matrix, direction, distance)

namespace {
constexpr va kVisibilityTest = 0x2FA7B8, kViewProjection = 0x2FA7C8, kDrawSwitch = 0x2FA7B0;
constexpr va kClip = 0x311AA8, kClipGuard = 0x311AE8;
constexpr va kMaskObject = 0x313A80, kWalkDepth = 0x35DC40, kMaskWords = 0x313AC0;
constexpr u32 kViewPassFlags = 0xDC, kViewWireframe = 0x58, kViewFrame = 0xE4;
constexpr u32 kGeometry = 0x6C, kMeshFlags = 0x70, kAttached = 0x7C, kMaterial = 0x80;
constexpr u32 kGeomCount = 0x0C, kGeomFlags = 0x10, kGeomRecordHolder = 0x34;
constexpr u32 kOwnerRoomSet = 0x128, kInstanceStamp = 0x210;
constexpr va kDrawExcluded = 0x2FA86C, kWorldDirection = 0x2FA814, kMaterialManager = 0x3113DC;
constexpr va kLightManager = 0x311598;
constexpr u32 kLightVector = 0x214, kExtrusionDistance = 0x47C35000;  // 100000.0f
constexpr u32 kElementFlagRoom = 128;

bool bookkeeping() { return !(ld<u8>(ld<u32>(kViewPtr) + kViewPassFlags) & 1); }

// The rows of a Matrix4 in guest memory, columns `cols` of each read.
struct Rows {
  float m[16];
  explicit Rows(va a) { std::memcpy(m, hp(a), 64); }
};

// out = L x P over columns 0..cols-1, both taken as affine: for rows 0..2 the three products summed
// left to right, for row 3 the same plus P's fourth row. `p4` says P's fourth row enters row 3.
void affine_into(const float* l, const float* p, float* out, u32 cols) {
  X87 x;
  float lc[16];
  std::memcpy(lc, l, 64);
  lc[3] = lc[7] = lc[11] = 0.0f;
  if (x.single && game::math::floats_exact_in_single(lc, 16) && game::math::floats_exact_in_single(p, 16)) {
    for (u32 i = 0; i < 4; i++)
      for (u32 j = 0; j < cols; j++) {
        float s = lc[4 * i] * p[j] + lc[4 * i + 1] * p[4 + j];
        s = s + lc[4 * i + 2] * p[8 + j];
        if (i == 3) s = s + p[12 + j];
        out[4 * i + j] = s;
      }
    return;
  }
  for (u32 i = 0; i < 4; i++)
    for (u32 j = 0; j < cols; j++) {
      double s = x.add(x.mul(lc[4 * i], p[j]), x.mul(lc[4 * i + 1], p[4 + j]));
      s = x.add(s, x.mul(lc[4 * i + 2], p[8 + j]));
      if (i == 3) s = x.add(s, p[12 + j]);
      out[4 * i + j] = static_cast<float>(s);
    }
}
}  // namespace

// Scene walk (parent world matrix, inherited visibility state): this node and its subtree.
GX_FN(00041FD0, 8) {
  const va n = f.self(), parent = f.arg(0);
  const u32 state = f.arg(1);
  st<u32>(n + kVisibility, state);
  if (bookkeeping()) st<u32>(kWalkDepth, ld<u32>(kWalkDepth) + 1);
  const u32 flags = ld<u32>(n + kFlags);
  va w = 0;
  if (!(flags & 1)) w = matrix_stack_push();
  if (w) {
    float world[16];
    {
      const Rows l(n + kLocal), p(parent);
      affine_into(l.m, p.m, world, 3);
      world[3] = world[7] = world[11] = 0.0f;
      world[15] = 1.0f;
      std::memcpy(hp(w), world, 64);
    }
    if (!(ld<u32>(n + kVisibility) & 1)) {
      if (guard_once(kClipGuard)) f.thiscall<sub_0001AD10>(kClip);
      const Rows vp(kViewProjection);
      float clip[16];
      affine_into(world, vp.m, clip, 4);
      std::memcpy(hp(kClip), clip, 64);
      const va box = (flags & kFlagBox) ? ld<u32>(n + kBounds) : 0;
      st<u32>(n + kVisibility, f.icall_cdecl(ld<u32>(kVisibilityTest), kClip, box));
    }
    if (!(ld<u32>(n + kVisibility) & 2)) {
      bool switched = false;
      if ((flags & 2) && !ld<u8>(ld<u32>(kViewPtr) + kViewWireframe)) {
        f.thiscall<sub_0002F880>(ld<u32>(kViewPtr), 1u);
        switched = true;
      }
      if (ld<u8>(kDrawSwitch)) {
        if (ld<u8>(n + kType) == 1) {
          f.thiscall<sub_00043C00>(n, w);
          if (bookkeeping()) {
            const u32 d = ld<u32>(kWalkDepth);
            st<u32>(kMaskWords + 4 * d, 0);
            if (ld<u32>(kMaskWords + 4 * (d - 1)) && !(ld<u32>(ld<u32>(n + kGeometry) + kGeomFlags) & 0x20))
              f.thiscall<sub_00049800>(kMaskObject, w, w, n, ld<u32>(n + kVisibility));
          }
        } else if (bookkeeping()) {
          const u32 d = ld<u32>(kWalkDepth);
          st<u32>(kMaskWords + 4 * d, ld<u32>(kMaskWords + 4 * (d - 1)));
        }
      }
      for (va c = ld<u32>(n + kFirstChild); c; c = ld<u32>(c + kNextSibling))
        f.thiscall<sub_00041FD0>(c, w, ld<u32>(n + kVisibility));
      if (switched) f.thiscall<sub_0002F880>(ld<u32>(kViewPtr), 0u);
    }
    matrix_stack_pop();
  }
  if (bookkeeping()) st<u32>(kWalkDepth, ld<u32>(kWalkDepth) - 1);
}

// Mesh node drawing (world matrix).
GX_FN(00043C00, 4) {
  const va n = f.self(), w = f.arg(0);
  const va owner = ld<u32>(n + kOwner), g = ld<u32>(n + kGeometry), att = ld<u32>(n + kAttached);
  if (ld<u32>(owner + kOwnerRoomSet)) {
    const u32 flags = ld<u32>(n + kFlags);
    if (flags & 0x1000) return;
    st<u32>(n + kFlags, flags | 0x1000);
  }
  // The per-vertex record, 0 when the geometry or its descriptor is missing.
  const va holder = g ? ld<u32>(g + kGeomRecordHolder) : 0;
  const va rec = holder ? ld<u32>(holder + 0x10) : 0;
  const va light_vector = ld<u32>(kLightManager) + kLightVector;
  if (ld<u8>(n + kMeshFlags) & 2) {
    if (!att || !g || !rec) return;
    if (ld<u8>(rec + 1)) f.thiscall<sub_0002B8E0>(owner, rec, 1u, 0u);
    const va z = ld<u32>(rec + 0xC);
    f.thiscall<sub_00054730>(att, ld<u32>(z + 0x08), ld<u32>(z + 0x28));
    f.thiscall<sub_00054780>(att, ld<u32>(z + 0x0C), ld<u32>(z + 0x2C));
    f.thiscall<sub_00055050>(att, kIdentity, light_vector, kExtrusionDistance);
    return;
  }
  if (!g) {
    SCENE_REPORT_ONCE("mesh node %08X without geometry: not drawn", n);
    return;
  }
  if ((ld<u32>(g + kGeomFlags) & 0x20) && !(ld<u32>(owner + kOwnerFlags) & 0x1000000) && !ld<u8>(kDrawExcluded))
    return;
  if (const va inst = ld<u32>(n + kMaterial))
    if (ld<u32>(inst + kInstanceStamp) != ld<u32>(ld<u32>(kViewPtr) + kViewFrame))
      f.thiscall<sub_0003C860>(ld<u32>(kMaterialManager), inst);
  if (!rec || !ld<u8>(rec)) {
    f.thiscall<sub_000485B0>(g, w, owner, n);
  } else {
    if ((ld<u32>(owner + kOwnerFlags) & 2) && ld<u8>(rec + 1)) f.thiscall<sub_0002B8E0>(owner, rec, 1u, g);
    const u32 count = ld<u16>(g + kGeomCount);
    if (ld<u32>(ld<u32>(rec + 8) + 0x4C) && ld<u32>(ld<u32>(rec + 0xC) + 0x4C)) {
      if (count > kElementFlagRoom) {
        SCENE_REPORT_ONCE("geometry %08X of %u elements: the per-vertex pass takes at most %u", g, count,
                          kElementFlagRoom);
      } else {
        const va elem_flags = f.local(kElementFlagRoom + 64 + 12), m = elem_flags + kElementFlagRoom, d = m + 64;
        for (u32 i = 0; i < count; i++) {
          const va e = f.thiscall<sub_000470E0>(g, i, owner);
          st<u8>(elem_flags + i, static_cast<u8>((ld<u32>(e + 0x20) >> 4) & 1));
        }
        for (u32 k = 0; k < 3; k++) st<u32>(d + 4 * k, ld<u32>(kWorldDirection + 4 * k) ^ 0x80000000u);
        f.thiscall<sub_00042A00>(n, m);
        f.thiscall<sub_00036F20>(m);
        f.thiscall<sub_00041600>(m, d);
        f.thiscall<sub_00046E00>(g, ld<u32>(rec + 0xC), d, elem_flags);
      }
    }
    f.thiscall<sub_000485B0>(g, kIdentity, owner, n);
  }
  if (att) f.thiscall<sub_00055050>(att, kIdentity, light_vector, kExtrusionDistance);
}
