// What the resource objects do with their chunk's data: open, fill and close the scene object
// under construction, hand materials, items and records on, and load registered resources.
#include "kernel/kernel_log.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041300);  // render list: find by name (name)
GX_DECL(0002BFF0);  // creates a SceneObject
GX_DECL(000288A0);  // SceneObject: read its data (cursor)
GX_DECL(00036D50);  // registers a render object for a new SceneObject
GX_DECL(00040250);  // Material: read a definition (cursor)
GX_DECL(0003AE60);  // material manager: file a material (material, scene object)
GX_DECL(00048590);  // companion object: read its data (cursor, scene object)
GX_DECL(0002C3F0);  // SceneObject: add an item from data (cursor)
GX_DECL(0002A8A0);  // SceneObject: item added
GX_DECL(0002A820);  // SceneObject: take an item out (item)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0003B480);  // material manager: take a record (record)
GX_DECL(0005C260);  // DataCursor: read a padded text (buffer, size)
GX_DECL(00028010);  // SceneObject: hand over to its pending owner (owner)
GX_DECL(001A75E0);  // bounded string copy (source, destination, end)

namespace {
constexpr va kUnderConstruction = 0x31004C, kSecondScene = 0x310044, kPendingOwner = 0x310050;
constexpr va kMaterialManager = 0x3112C0, kRenderList = 0x3119B0;
constexpr va kPrefix = 0x2C8FE8, kSuffix = 0x2CC22C, kFileSuffix = 0x2CBA88, kEmptyText = 0x2C81CC;
constexpr u32 kRecord = 1824, kNameBuffer = 256, kPrefixLength = 8;

u32 refuse(const char* what) {
  xbox_log(kLogWarn, "resource", "resource data refused: %s", what);
  return 0;
}

va current_scene() {
  va s = ld<u32>(kUnderConstruction);
  return s ? s : ld<u32>(kSecondScene);
}

void set_bits(va at, u32 bits) { st<u32>(at, ld<u32>(at) | bits); }

// Whether the cursor's next text ends inside the block and fits a 256-byte buffer.
bool text_fits(va cursor) {
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  for (u32 i = 0; cur + i < end && i < kNameBuffer; i++) {
    if (!ld<u8>(cur + i)) return true;
  }
  return false;
}

// The SceneObject of the model render object named by the buffer, or 0.
va find_scene(Fn& f, va name) {
  va ro = f.thiscall<sub_00041300>(kRenderList, name);
  return ro ? ld<u32>(ro + 32) : 0u;
}
}  // namespace

// Type 0 (cursor): open the SceneObject that the following resources build. The name must hold
// its 4-character extension and leave room for the prefix and suffix.
GX_FN(0003E850, 4) {
  va self = f.self(), cursor = f.arg(0);
  va name = ld<u32>(self + 12);
  if (!name) name = kEmptyText;
  u32 len = strlen_g(name);
  if (len < 4 || len > 247) return f.retb(refuse("scene name length"));
  va buf = f.local(kNameBuffer), end = buf + kNameBuffer;
  va at = f.call<sub_001A75E0>(kPrefix, buf, end);
  at = f.call<sub_001A75E0>(name, at, end);
  at -= 4;
  st<u8>(at, 0);
  f.call<sub_001A75E0>(kSuffix, at, end);
  va scene = find_scene(f, buf);
  bool created = false;
  if (scene) {
    va linked = ld<u32>(scene + 232);
    if (linked) {
      st<u32>(kPendingOwner, scene);
      scene = linked;
    }
  } else {
    at = f.call<sub_001A75E0>(name, buf, end) - 4;
    st<u8>(at, 0);
    f.call<sub_001A75E0>(kFileSuffix, at, end);
    scene = find_scene(f, buf);
    if (!scene) {
      scene = f.call<sub_0002BFF0>();
      created = true;
    }
  }
  f.thiscall<sub_000288A0>(scene, cursor);
  st<u32>(kUnderConstruction, scene);
  if (created) {
    set_bits(scene + 184, 0x20000000);
    f.call<sub_00036D50>(scene);
  }
  set_bits(scene + 188, 4);
  f.retb(1);
}

// Type 3 (cursor): the material definition, filed for the scene object.
GX_FN(0003E440, 4) {
  va m = ld<u32>(f.self() + 4);
  if (!(f.thiscall<sub_00040250>(m, f.arg(0)) & 0xFF)) return f.retb(0);
  f.thiscall<sub_0003AE60>(ld<u32>(kMaterialManager), m, current_scene());
  f.retb(1);
}

// Type 4 (cursor): the companion object's data.
GX_FN(0003E3B0, 4) { f.ret(f.thiscall<sub_00048590>(ld<u32>(f.self() + 4), f.arg(0), current_scene())); }

// Type 6 (cursor): an item of the scene object.
GX_FN(0003F240, 4) {
  va self = f.self();
  va scene = current_scene();
  st<u32>(self + 4, scene);
  st<u32>(self + 16, f.thiscall<sub_0002C3F0>(scene, f.arg(0)));
  if (ld<u32>(kUnderConstruction)) f.thiscall<sub_0002A8A0>(scene);
  f.ret(ld<u32>(self + 16) ? 1u : 0u);
}

// Type 6: detach the item.
GX_FN(0003F220, 0) {
  va self = f.self();
  f.thiscall<sub_0002A820>(ld<u32>(self + 4), ld<u32>(self + 16));
  st<u8>(self + 20, 1);
  f.retb(1);
}

// Types 8-12 (cursor): the registered resource's data.
GX_FN(0003E5F0, 4) {
  va self = f.self(), cursor = f.arg(0);
  va res = ld<u32>(self + 4);
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  if (!res) {
    f.call<sub_0001A510>(cur);
    st<u8>(self + 17, 1);
    return f.retb(1);
  }
  if (ld<u32>(res + 16) & 0x200) {
    st<u8>(self + 16, 1);
    return f.retb(1);
  }
  if (end < cur) return f.retb(refuse("resource data ends before it starts"));
  u32 r = f.vcall(res, 16, cur, end - cur);
  if (!(r & 0xFF)) return f.ret(r);
  set_bits(res + 16, 0x200);
  f.ret(r);
}

// Type 13 (cursor): a 1824-byte record for the material manager.
GX_FN(0003EC00, 4) {
  va cursor = f.arg(0);
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  if (cur > end || end - cur < kRecord) return f.retb(refuse("material record past the block's end"));
  st<u32>(cursor, cur + kRecord);
  st<u32>(f.self() + 4, cur);
  f.thiscall<sub_0003B480>(ld<u32>(kMaterialManager), cur);
  f.retb(1);
}

// Type 14 (cursor): close the scene object under construction.
GX_FN(0003EA70, 4) {
  va cursor = f.arg(0);
  if (!text_fits(cursor)) return f.retb(refuse("closing name unterminated"));
  va buf = f.local(kNameBuffer);
  u32 r = f.thiscall<sub_0005C260>(cursor, buf, kNameBuffer);
  if (!(r & 0xFF)) return f.ret(r);
  va scene = ld<u32>(kUnderConstruction);
  if (!scene) return f.retb(refuse("close with no scene object open"));
  va owner = ld<u32>(kPendingOwner);
  if (owner) {
    f.thiscall<sub_00028010>(scene, owner);
    st<u32>(kPendingOwner, 0);
  }
  set_bits(scene + 188, 8);
  st<u32>(kUnderConstruction, 0);
  f.retb(1);
}
