// MeshNode loading from scene data (the mesh header, the geometry header and one batch block per
// template batch, each made into a draw object of the node's private geometry) and destruction.
//
// Every header and batch block is read within the scene data's end: one that passes it fails the
// load with a report, and the scene reader then destroys the node.
#include "game/light_nodes/light_nodes.h"

using namespace gx;
using namespace scene;

GX_DECL(00043B00);  // MeshNode: bind geometry (geometry)
GX_DECL(00043F90);  // vertex buffer streams (block, buffer, replaced set, colours replaced), cdecl
GX_DECL(000441F0);  // free the stream copies (buffer, block, replaced set, colours replaced), cdecl
GX_DECL(00044280);  // BatchData reader (cursor, kind, out8, out4), stdcall
GX_DECL(00041840);  // SceneNode destructor body
GX_DECL(000470E0);  // geometry: material of batch (index, owner)
GX_DECL(000476D0);  // new geometry object
GX_DECL(00047EE0);  // geometry: copy (source, 0)
GX_DECL(00046B10);  // geometry: room for batches (count)
GX_DECL(000475D0);  // geometry: grow its data size ({0, bytes})
GX_DECL(00046CA0);  // geometry: append a draw object
GX_DECL(0002DAD0);  // renderer: new PrimitiveGeometry
GX_DECL(00054850);  // new render object
GX_DECL(00054890);  // render object: set up from a geometry (geometry)
GX_DECL(00055880);  // render object: release
GX_DECL(0003BFC0);  // materials: release the object at +128
GX_DECL(000511C0);  // vertex buffer: stride
GX_DECL(0005C790);  // vertex format name (flags)
GX_DECL(00040480);  // material: value for the description
GX_DECL(000587A0);  // BatchCollector: make a draw object (descriptor) -> AL
GX_DECL(0013DEA6);  // runtime: sprintf
GX_DECL(00044B10);
GX_DECL(00044A90);
GX_DECL(00044960);
GX_DECL(000445A0);
GX_DECL(00044650);
GX_DECL(00044680);

namespace {
constexpr va kVtable = 0x2CCEA8;
constexpr u32 kGeometry = 108, kMeshFlags = 112, kMaterial = 116, kOwned = 120, kRender = 124, kMatObject = 128;
constexpr u32 kOwnerFlagWord = 184, kOwnerMaterials = 196, kOwnerByte228 = 228, kOwnerGeometries = 244;
constexpr u32 kViewMode = 180;
constexpr u32 kGeoBatches = 8, kGeoBatchCount = 12;
constexpr u32 kSlotRelease = 0;
constexpr u32 kMeshHeaderSize = 8, kGeoHeaderSize = 12;
// Loading globals.
constexpr va kTemplate = 0x3129D8, kScratch = 0x3129D4, kWordA = 0x31254C, kWordB = 0x312550;
constexpr va kBatchCounts = 0x312554, kBatchWords = 0x312754, kBatchMarks = 0x312954;
constexpr u32 kBatchSlots = 128;
constexpr va kStreams = 0x3129E8, kDesc = 0x312A20, kDescGuard = 0x312A98;
constexpr va kCollector = 0x311BC8, kDescribeFormat = 0x2CCEF8;
constexpr u32 kStreamWords = 14;
// BatchDescriptor fields.
constexpr u32 kDFormat = 16, kDCount = 20, kDWord24 = 24, kDBytes28 = 28, kDBytes34 = 34, kDStreams = 40;
constexpr u32 kDOwnerWord = 96, kDVb24 = 100, kDVb52 = 104, kDScratch = 108, kDFlags = 112, kDMaterial = 116;
// Vertex buffer fields.
constexpr u32 kVbFormat = 16, kVbSlotCount = 2 * 4;
constexpr u32 kOwnerBitGeoTable = 0x08000000, kOwnerBitMatLookup = 0x20000000;

va owner_of(va context) { return ld<u32>(context); }
bool al(u32 eax) { return (eax & 0xFF) != 0; }

void release_geometry(Fn& f, va g) { f.vcall(g, kSlotRelease); }

// Deletes the scratch geometry of a geometry load and clears its global.
void drop_scratch(Fn& f) {
  if (const va s = ld<u32>(kScratch)) f.vcall(s, kSlotRelease, 1u);
  st<u32>(kScratch, 0);
}
}  // namespace

// Load (cursor, context) -> AL.
GX_FN(00044B10, 8) {
  const va n = f.self(), cursor = f.arg(0), context = f.arg(1);
  const va header = light_nodes::take_record(cursor, kMeshHeaderSize);
  if (!header) {
    SCENE_REPORT_ONCE("mesh node: the scene data ends inside a mesh header");
    return f.retb(0);
  }
  const va owner = owner_of(context);
  u32 geo = ld<u32>(header);
  if (ld<u32>(owner + kOwnerFlagWord) & kOwnerBitGeoTable) geo = ld<u32>(ld<u32>(owner + kOwnerGeometries) + 4 * geo);
  const u32 flags = ld<u32>(header + 4);
  if (flags & 2) {
    st<u16>(n + kMeshFlags, ld<u16>(n + kMeshFlags) | 2);
    st<u32>(owner + kOwnerFlagWord, ld<u32>(owner + kOwnerFlagWord) | 4);
  }
  st<u32>(n + kOwner, owner);
  f.thiscall<sub_00043B00>(n, geo);
  if ((flags & 1) && !al(f.thiscall<sub_00044A90>(n, cursor, geo, context))) return f.retb(0);
  const va view = ld<u32>(kViewPtr);
  if (ld<u32>(view + kViewMode) == 2 && ((ld<u8>(owner + kOwnerByte228) & 4) || (ld<u16>(n + kMeshFlags) & 2))) {
    const va ro = f.call<sub_00054850>();
    st<u32>(n + kRender, ro);
    if (ro) f.thiscall<sub_00054890>(ro, ld<u32>(n + kGeometry));
    else SCENE_REPORT_ONCE("mesh node: no room for a render object");
  }
  f.retb(1);
}

// Geometry header load (cursor, template, context) -> AL.
GX_FN(00044A90, 12) {
  const va n = f.self(), cursor = f.arg(0), tmpl = f.arg(1), context = f.arg(2);
  const va owner = owner_of(context);
  st<u32>(n + kOwner, owner);
  st<u32>(owner + kOwnerFlagWord, ld<u32>(owner + kOwnerFlagWord) | 0x10);
  const va h = light_nodes::take_record(cursor, kGeoHeaderSize);
  if (!h) {
    SCENE_REPORT_ONCE("mesh node: the scene data ends inside a geometry header");
    return f.retb(0);
  }
  if (ld<u32>(h) == 1) {
    if (ld<u32>(owner + kOwnerFlagWord) & kOwnerBitMatLookup) {
      if (!light_nodes::take_record(cursor, 4)) {
        SCENE_REPORT_ONCE("mesh node: the scene data ends inside a geometry header");
        return f.retb(0);
      }
      st<u32>(n + kMaterial, f.thiscall<sub_000470E0>(tmpl, ld<u32>(h + 12), 0u));
    } else {
      st<u32>(n + kMaterial, ld<u32>(ld<u32>(owner + kOwnerMaterials) + 4 * ld<u32>(h + 4)));
    }
  }
  f.retb(al(f.thiscall<sub_00044960>(n, cursor, h, context)) ? 1 : 0);
}

// Geometry load (cursor, header, context) -> AL: a private copy of the template with one draw
// object a template batch.
GX_FN(00044960, 12) {
  const va n = f.self(), cursor = f.arg(0), h = f.arg(1), context = f.arg(2);
  const va tmpl = ld<u32>(n + kGeometry);
  const va g = f.call<sub_000476D0>();
  if (!g) {
    SCENE_REPORT_ONCE("mesh node: no room for a private geometry");
    return f.retb(0);
  }
  f.thiscall<sub_00047EE0>(g, tmpl, 0u);
  f.thiscall<sub_00046B10>(g, static_cast<u32>(ld<u16>(tmpl + kGeoBatchCount)));
  st<u32>(kTemplate, tmpl);
  release_geometry(f, tmpl);
  st<u32>(n + kGeometry, 0);
  f.thiscall<sub_00043B00>(n, g);
  release_geometry(f, g);
  u16 mf = static_cast<u16>(ld<u16>(n + kMeshFlags) & ~0x30);
  if (ld<u32>(h) == 1) mf |= 0x10;
  if (ld<u32>(h) == 2) mf |= 0x20;
  st<u16>(n + kMeshFlags, mf);
  st<u32>(kWordA, 0);
  st<u32>(kWordB, 0);
  fill(kBatchCounts, 0, 4 * kBatchSlots);
  fill(kBatchWords, 0, 4 * kBatchSlots);
  f.r.ecx = ld<u32>(kViewPtr);
  st<u32>(kScratch, f.call<sub_0002DAD0>());
  for (u32 i = 0; i < ld<u16>(tmpl + kGeoBatchCount); i++) {
    if (!al(f.thiscall<sub_00044680>(n, cursor, h, i, context))) {
      drop_scratch(f);
      return f.retb(0);
    }
  }
  drop_scratch(f);
  f.retb(1);
}

// Batch load (cursor, geometry header, batch index, context) -> AL.
GX_FN(00044680, 16) {
  const va n = f.self(), cursor = f.arg(0), h = f.arg(1), context = f.arg(3);
  const u32 i = f.arg(2);
  const va owner = owner_of(context);
  if (guard_once8(kDescGuard)) fill(kDesc, 0, 12);
  const va geo = ld<u32>(n + kGeometry);
  const va material = f.thiscall<sub_000470E0>(geo, i, owner);
  const va tmpl = ld<u32>(kTemplate);
  const va batch = ld<u32>(ld<u32>(tmpl + kGeoBatches) + 4 * i);
  const va vb = ld<u32>(batch + 36);
  const u32 vcount = f.vcall(vb, kVbSlotCount);
  {
    // The description is formatted and dropped, as the game does; the buffer has room to spare.
    const va text = f.local(1024);
    const u32 value = material ? f.thiscall<sub_00040480>(material) : 0;
    const va format = f.call<sub_0005C790>(ld<u32>(vb + kVbFormat), value);
    f.call<sub_0013DEA6>(text, kDescribeFormat, ld<u32>(vb + 32), vcount, format, value);
  }
  fill(kStreams, 0, 4 * kStreamWords);
  st<u32>(kDesc + kDFlags, ld<u32>(kDesc + kDFlags) & ~2u);
  // The batch block: the count and its entries must lie in the data.
  const u32 kind = ld<u32>(h);
  if (light_nodes::bytes_left(cursor) < 4) {
    SCENE_REPORT_ONCE("mesh node: the scene data ends inside a batch block");
    return f.retb(0);
  }
  const u32 count = ld<u32>(ld<u32>(cursor));
  const u64 entry = kind == 1 ? 8 : kind == 2 ? 4 : 0;
  if (4 + entry * count > light_nodes::bytes_left(cursor)) {
    SCENE_REPORT_ONCE("mesh node: a batch block of %u entries runs past the scene data", count);
    return f.retb(0);
  }
  const va out8 = f.local(4), out4 = f.local(4);
  f.stdcall<sub_00044280>(cursor, h, out8, out4);
  const u32 sets = (ld<u32>(vb + kVbFormat) >> 8) & 7;
  const va coords = ld<u32>(out8), colours = ld<u32>(out4);
  u32 replaced = 0xFFFFFFFFu;
  if (coords) {
    if (sets) replaced = sets - 1;
    else SCENE_REPORT_ONCE("mesh node: texture coordinates for a vertex buffer without texture sets are ignored");
  }
  const u32 colour_replaced = colours ? 1 : 0;
  f.call<sub_00043F90>(kStreams, vb, replaced, colour_replaced);
  if (colours) st<u32>(kStreams + 8, colours);
  if (coords && sets) {
    st<u32>(kStreams + 12 + 4 * replaced, coords);
    st<u32>(kDesc + kDFlags, ld<u32>(kDesc + kDFlags) | 2);
  }
  copy(kDesc + 0, batch + 4, 12);
  st<u32>(kDesc + kDFormat, ld<u32>(vb + kVbFormat));
  st<u32>(kDesc + kDCount, vcount);
  st<u32>(kDesc + kDWord24, ld<u32>(vb + 32));
  copy(kDesc + kDBytes28, batch + 20, 6);
  copy(kDesc + kDBytes34, batch + 28, 6);
  if (ld<u32>(vb + kVbFormat) & 4) st<u32>(n + kFlags, ld<u32>(n + kFlags) | 4);
  copy(kDesc + kDStreams, kStreams, 4 * kStreamWords);
  st<u32>(kDesc + kDOwnerWord, ld<u32>(owner + 4));
  st<u32>(kDesc + kDVb24, ld<u32>(vb + 24));
  st<u32>(kDesc + kDVb52, ld<u32>(vb + 52));
  st<u32>(kDesc + kDScratch, ld<u32>(kScratch));
  st<u32>(kDesc + kDFlags, (ld<u32>(kDesc + kDFlags) & ~1u) | 4);
  const u32 slot = ld<u16>(geo + kGeoBatchCount);
  if (slot < kBatchSlots) {
    st<u32>(kBatchCounts + 4 * slot, vcount);
    st<u32>(kBatchWords + 4 * slot, ld<u32>(vb + 32));
    st<u8>(kBatchMarks + slot, 0);
  } else {
    SCENE_REPORT_ONCE("mesh node: batch %u is beyond the %u per-batch slots", slot, kBatchSlots);
  }
  st<u32>(kDesc + kDMaterial, material);
  if (!al(f.thiscall<sub_000587A0>(kCollector, kDesc))) {
    // The stream copies are freed on this path too.
    f.call<sub_000441F0>(vb, kStreams, replaced, colour_replaced);
    return f.retb(0);
  }
  const va obj = ld<u32>(kCollector);
  const va ovb = ld<u32>(obj + 36);
  const u32 bytes = f.vcall(ovb, kVbSlotCount) * f.thiscall<sub_000511C0>(ovb);
  const va size_rec = f.local(8);
  st<u32>(size_rec, 0);
  st<u32>(size_rec + 4, bytes);
  f.thiscall<sub_000475D0>(geo, size_rec);
  f.thiscall<sub_00046CA0>(geo, obj);
  f.call<sub_000441F0>(vb, kStreams, replaced, colour_replaced);
  f.retb(1);
}

// Destructor.
GX_FN(000445A0, 0) {
  const va n = f.self();
  st<u32>(n, kVtable);
  if (const va g = ld<u32>(n + kGeometry)) release_geometry(f, g);
  st<u32>(n + kGeometry, 0);
  if (const va ro = ld<u32>(n + kRender)) {
    f.thiscall<sub_00055880>(ro);
    game_delete(f, ro);
  }
  st<u32>(n + kRender, 0);
  if (const va m = ld<u32>(n + kMatObject)) {
    f.thiscall<sub_0003BFC0>(m);
    game_delete(f, m);
  }
  st<u32>(n + kMatObject, 0);
  if (const va o = ld<u32>(n + kOwned)) f.vcall(o, 0, 1u);
  st<u32>(n + kOwned, 0);
  f.thiscall<sub_00041840>(n);
}

// Deleting destructor (flags).
GX_FN(00044650, 4) {
  const va n = f.self();
  f.thiscall<sub_000445A0>(n);
  if (f.arg(0) & 1) game_delete(f, n);
  f.ret(n);
}
