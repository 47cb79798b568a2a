// MeshNode (node type 1): creation, copying, mesh binding, light-set choice, material parameters and
// the helpers of its loading step; and the copy constructors of the other node classes.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;

GX_DECL(00042C90);  // SceneNode constructor (type)
GX_DECL(00043290);  // SceneNode copy constructor (src)
GX_DECL(00042DD0);  // SceneNode assignment (src)
GX_DECL(00041840);  // SceneNode destructor body
GX_DECL(0003C8A0);  // MaterialInstance copy bound to a node (src, owner)

namespace {
constexpr va kMeshNodeVtable = 0x2CCEA8;
constexpr u32 kMeshNodeSize = 132, kMaterialSize = 532;
constexpr u32 kMesh = 108, kMeshFlags = 112, kWord116 = 116, kOwnLights = 120, kShadow = 124, kMaterial = 128;
constexpr u32 kMeshRefs = 4, kMeshFlagWord = 16, kMeshWeldMap = 44;
constexpr u32 kAltLights = 252, kDefaultLights = 256;
constexpr va kOverrideOn = 0x31391C, kOverrideIndex = 0x2FA7B4, kOverrideTable = 0x312AE4;
constexpr va kGlobalLights = 0x30F530, kNoAltLights = 0x31391D, kEmptyName = 0x2C81CC;

constexpr va kCameraVtable = 0x2CBD20, kLightVtable = 0x2CCDA0, kType5Vtable = 0x2CCE40, kType7Vtable = 0x2CCDF0;

void add_ref(va mesh) { st<u32>(mesh + kMeshRefs, ld<u32>(mesh + kMeshRefs) + 1); }

// A mesh node from the scene heap (tag 8) holding `mesh` (0 for none), or 0.
void create(Fn& f, va mesh, bool take) {
  va n = scene_new(f, kMeshNodeSize, 8);
  if (!n) return f.ret(0);
  f.thiscall<sub_00042C90>(n, 1u);
  st<u32>(n + kMesh, mesh);
  if (take) add_ref(mesh);
  st<u16>(n + kMeshFlags, 0);
  for (u32 o : {kWord116, kShadow, kOwnLights, kMaterial}) st<u32>(n + o, 0);
  st<u32>(n, kMeshNodeVtable);
  f.ret(n);
}

// The copy constructors' shape: the SceneNode part, the class's vtable, its own words.
void copy_node(Fn& f, va vtable, u32 first, u32 last) {
  va n = f.self(), src = f.arg(0);
  f.thiscall<sub_00043290>(n, src);
  st<u32>(n, vtable);
  for (u32 o = first; o <= last; o += 4) st<u32>(n + o, ld<u32>(src + o));
  f.ret(n);
}

// A copy of the `count` x `size` bytes block at `src_block` from the scene heap, or 0.
va copy_block(Fn& f, va src_block, u32 count, u32 size) {
  if (!src_block || !count) return 0;
  const u64 bytes = static_cast<u64>(count) * size;
  if (bytes > 0xFFFFFFFFull) return 0;
  va b = scene_new(f, static_cast<u32>(bytes), 157);
  if (b) copy(b, src_block, static_cast<u32>(bytes));
  else SCENE_REPORT_ONCE("copy of a point-array node: no memory for its %u-byte array", static_cast<u32>(bytes));
  return b;
}
}  // namespace

GX_FN(000443A0, 0) { create(f, 0, false); }
GX_FN(00044430, 0) { create(f, f.arg(0), true); }

// Copy constructor (src). The copy takes its own reference to src's mesh and its own material; it
// starts without a shadow volume (the scene code builds one when it meets the node), since the
// volume belongs to the node whose destructor frees it.
GX_FN(000444D0, 4) {
  va n = f.self(), src = f.arg(0);
  f.thiscall<sub_00043290>(n, src);
  st<u32>(n, kMeshNodeVtable);
  st<u32>(n + kOwnLights, 0);
  st<u32>(n + kShadow, 0);
  va mesh = ld<u32>(src + kMesh);
  if (mesh && !ld<u32>(mesh + kMeshWeldMap)) {
    st<u32>(n + kMesh, mesh);
    add_ref(mesh);
  } else {
    st<u32>(n + kMesh, 0);  // a mesh with a weld map is not shared by a copy
  }
  st<u16>(n + kMeshFlags, ld<u16>(src + kMeshFlags));
  st<u32>(n + kMaterial, 0);
  if (va m = ld<u32>(src + kMaterial)) {
    if (va block = scene_new(f, kMaterialSize, 0xB7)) st<u32>(n + kMaterial, f.thiscall<sub_0003C8A0>(block, m, n));
  }
  st<u32>(n + kWord116, ld<u32>(src + kWord116));
  f.ret(n);
}

// Binds mesh m (0 for none): drops the old reference, takes one on m and marks the scene object.
GX_FN(00043B00, 4) {
  va n = f.self(), m = f.arg(0);
  if (va old = ld<u32>(n + kMesh)) f.vcall(old, 0);
  st<u32>(n + kMesh, m);
  if (m) {
    add_ref(m);
    va owner = ld<u32>(n + kOwner);
    u32 bit = (ld<u32>(m + kMeshFlagWord) & 4) ? 0x10u : 0x20u;
    st<u32>(owner + kOwnerFlags, ld<u32>(owner + kOwnerFlags) | bit);
  }
}

// AL = 1 when the node's bit 5 or its mesh's bit 2 is set.
GX_FN(000442E0, 0) {
  va n = f.self();
  if (ld<u8>(n + kMeshFlags) & 0x20) return f.retb(1);
  f.retb((ld<u32>(ld<u32>(n + kMesh) + kMeshFlagWord) >> 2) & 1);
}

// A one-byte gap that the dispatch lists.
GX_FN(000442FC, 0) {}

// The LightSet for drawing the node in scene object X.
GX_FN(00044300, 4) {
  va n = f.self(), obj = f.arg(0);
  if (ld<u8>(kOverrideOn) && ld<u32>(kOverrideIndex) <= 3)
    return f.ret(ld<u32>(kOverrideTable + 4 * ld<u32>(kOverrideIndex)));
  u32 flags = ld<u32>(obj + kOwnerFlags);
  if (flags & (1u << 28)) return f.ret(ld<u32>(n + kOwnLights));
  if (flags & (1u << 31)) return f.ret(ld<u32>(kGlobalLights));
  u16 mf = ld<u16>(n + kMeshFlags);
  bool alt = (mf & 0x20) || (ld<u32>(ld<u32>(n + kMesh) + kMeshFlagWord) & 4) || (mf & 0x10);
  if (alt && !ld<u8>(kNoAltLights)) return f.ret(ld<u32>(obj + kAltLights));
  f.ret(ld<u32>(obj + kDefaultLights));
}

// Material parameters: count, value address, name, set.
GX_FN(00043BC0, 0) {
  va m = ld<u32>(f.self() + kMaterial);
  f.ret(m ? ld<u32>(ld<u32>(m)) : 0u);
}
GX_FN(00043B70, 4) {
  va m = ld<u32>(f.self() + kMaterial);
  f.ret(m ? m + 4 + 4 * f.arg(0) : 0u);
}
GX_FN(00043B90, 4) {
  va m = ld<u32>(f.self() + kMaterial);
  if (!m) return f.ret(0);
  va w = ld<u32>(ld<u32>(m) + 260 + 4 * f.arg(0));
  f.ret(w ? w : kEmptyName);
}
GX_FN(00043BE0, 8) {
  va m = ld<u32>(f.self() + kMaterial);
  if (m) st<u32>(m + 4 + 4 * f.arg(0), f.arg(1));
  f.ret(m);
}

// Forwarder to the parameter-name query.
GX_FN(00042680, 0) { f.jump<sub_00043B90>(); }

// Buffer release (format record F, buffer record B, keep, keepThird), cdecl.
GX_FN(000441F0, 0) {
  va fmt = f.arg(0), b = f.arg(1);
  u32 keep = f.arg(2);
  bool keep_third = (f.arg(3) & 0xFF) != 0;
  auto release = [&](va slot, bool free_it) {
    if (free_it) {
      if (va p = ld<u32>(slot)) game_delete(f, p);
    }
    st<u32>(slot, 0);
  };
  release(b, true);
  release(b + 4, true);
  release(b + 8, !keep_third);
  if (ld<u32>(fmt + 16) & 0x700) {
    for (u32 j = 0; j < ((ld<u32>(fmt + 16) >> 8) & 7); j++)
      if (j != keep) release(b + 12 + 4 * j, true);
  }
}

// Counted-array reader (cursor, kind, out8, out4), stdcall: AL = 1.
GX_FN(00044280, 16) {
  va cursor = f.arg(0), kind = f.arg(1), out8 = f.arg(2), out4 = f.arg(3);
  st<u32>(out8, 0);
  st<u32>(out4, 0);
  va p = ld<u32>(cursor);
  u32 n = ld<u32>(p);
  st<u32>(cursor, p + 4);
  if (n) {
    u32 k = ld<u32>(kind);
    if (k == 1) {
      st<u32>(out8, p + 4);
      st<u32>(cursor, p + 4 + 8 * n);
    } else if (k == 2) {
      st<u32>(out4, p + 4);
      st<u32>(cursor, p + 4 + 4 * n);
    }
  }
  f.retb(1);
}

// ---- copy constructors of the other node classes ------------------------------------------------

GX_FN(000435A0, 4) {  // camera: five words and the projection byte
  copy_node(f, kCameraVtable, 108, 124);
  st<u8>(f.self() + 128, ld<u8>(f.arg(0) + 128));
}
GX_FN(000435F0, 4) { copy_node(f, kLightVtable, 108, 144); }
GX_FN(000436A0, 4) { copy_node(f, kType4Vtable, 108, 104); }
GX_FN(00043730, 4) { copy_node(f, kType5Vtable, 108, 112); }

// Point-array node (type 7): the copy owns copies of the two arrays its destructor frees.
GX_FN(000436C0, 4) {
  copy_node(f, kType7Vtable, 108, 116);
  va n = f.self(), src = f.arg(0);
  st<u32>(n + 120, copy_block(f, ld<u32>(src + 120), ld<u32>(src + 112), 4));
  st<u32>(n + 124, copy_block(f, ld<u32>(src + 124), ld<u32>(src + 116), 12));
  f.ret(n);
}

// Light-node assignment: the SceneNode part, then the ten words +108 to +144.
GX_FN(00045340, 4) {
  va n = f.self(), src = f.arg(0);
  f.thiscall<sub_00042DD0>(n, src);
  for (u32 o = 108; o <= 144; o += 4) st<u32>(n + o, ld<u32>(src + o));
  f.ret(n);
}

// Type-5 scalar deleting destructor.
GX_FN(00043760, 4) {
  va n = f.self();
  u8 flags = static_cast<u8>(f.arg(0));
  st<u32>(n, kType5Vtable);
  st<u32>(n + 108, 0);
  f.thiscall<sub_00041840>(n);
  if (flags & 1) game_delete(f, n);
  f.ret(n);
}
