// Start-up installers of the light list and the resource loading front: the chunk handlers, the
// resource loader and its creator table; loading by name, creation by type, the tear-down.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0013D945);  // console runtime: atexit
GX_DECL(0005C750);  // resource tag of a type index
GX_DECL(0003E1B0);
GX_DECL(0003EF10);

namespace {
constexpr va kLightListPtr = 0x311598, kLightList = 0x3115A0, kLightListGuard = 0x3117E0;
constexpr va kLightListExit = 0x2642C0;
constexpr va kCreators = 0x3117E8;
constexpr u32 kTypes = 23;
constexpr va kLoader = 0x311844, kMainHandler = 0x311848, kType1Handler = 0x31184C, kType7Handler = 0x311850;
constexpr va kFileSystem = 0x3832D4;
constexpr u32 kEndTag = 0x4C444E45;
constexpr u32 kFrontTag = 206, kFactoryTag = 143;

va game_new(Fn& f, u32 size, u32 tag) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, tag);
  return f.call<sub_0001A4F0>(size, ref);
}

// FileSystem slot 2: registers `handler` for the chunks tagged `tag`.
void register_tag(Fn& f, u32 tag, va handler_global) {
  f.vcall(ld<u32>(kFileSystem), 8, tag, ld<u32>(handler_global));
}

}  // namespace

// Light list installer.
GX_FN(0003E2C0, 0) {
  if (guard_once(kLightListGuard)) {
    f.thiscall<sub_0003E1B0>(kLightList);
    f.call<sub_0013D945>(kLightListExit);
  }
  st<u32>(kLightListPtr, kLightList);
}

// LightList constructor.
GX_FN(0003E1B0, 0) {
  va l = f.self();
  fill(l + 520, 0, 24);
  st<u8>(l + 572, 0);
  va factory = game_new(f, 4, kFactoryTag);
  if (factory) st<u32>(factory, 0x2CC0FCu);
  if (ld<u32>(l + 568)) f.call<sub_0001A510>(ld<u32>(l + 568));
  st<u32>(l + 568, factory);
  st<u32>(l, ld<u32>(l) | 1);
  st<u32>(l + 516, 0);
  st<u32>(l + 564, 0);
  fill(l + 4, 0, 512);
  f.ret(l);
}

// Resource front installer: chunk handlers, loader, creator table.
GX_FN(0003F9A0, 0) {
  va h = game_new(f, 12, kFrontTag);
  if (h) {
    st<u32>(h, 0x2CC2F4u);
    st<u32>(h + 4, 0);
    st<u32>(h + 8, 0);
  }
  st<u32>(kMainHandler, h);
  h = game_new(f, 4, kFrontTag);
  if (h) st<u32>(h, 0x2CC2E4u);
  st<u32>(kType1Handler, h);
  h = game_new(f, 8, kFrontTag);
  if (h) {
    st<u32>(h, 0x2CD4E0u);
    st<u32>(h + 4, 0);
  }
  st<u32>(kType7Handler, h);
  h = game_new(f, 4, kFrontTag);
  st<u32>(kLoader, h ? f.thiscall<sub_0003EF10>(h) : 0u);
  fill(kCreators, 0, 4 * kTypes);
  const std::pair<u32, va> creators[] = {
      {0, 0x3F5D0},  {3, 0x3F420},  {4, 0x3F350},  {5, 0x3F560},  {6, 0x3F930},
      {8, 0x3F4B0},  {9, 0x3F4B0},  {10, 0x3F4B0}, {11, 0x3F4B0}, {12, 0x3F4B0},
      {13, 0x3F730}, {14, 0x3F6C0}, {18, 0x3F810}, {21, 0x3F7A0},
  };
  for (auto [type, creator] : creators) st<u32>(kCreators + 4 * type, creator);
}

// ResourceLoader constructor: registers the handlers for every resource tag and the end tag.
GX_FN(0003EF10, 0) {
  va l = f.self();
  st<u32>(l, 0);
  for (u32 i = 0; i < kTypes; i++) {
    if (i == 1 || i == 7) continue;
    register_tag(f, f.call<sub_0005C750>(i), kMainHandler);
  }
  register_tag(f, f.call<sub_0005C750>(1u), kType1Handler);
  register_tag(f, f.call<sub_0005C750>(7u), kType7Handler);
  register_tag(f, kEndTag, kMainHandler);
  f.ret(l);
}

// Tear-down of the resource front.
GX_FN(0003EEA0, 0) {
  for (va g : {kLoader, kMainHandler, kType1Handler, kType7Handler}) {
    if (!ld<u32>(g)) continue;
    f.call<sub_0001A510>(ld<u32>(g));
    st<u32>(g, 0);
  }
}

// Load by name (name): AL = 1.
GX_FN(0003EFB0, 4) {
  f.vcall(ld<u32>(kFileSystem), 0, f.arg(0));
  f.retb(1);
}

// Create by type (type, name), named through slot 10. A type outside the table creates nothing.
GX_FN(0003EFD0, 8) {
  u32 type = f.arg(0);
  va name = f.arg(1);
  if (type >= kTypes) return f.ret(0);
  va creator = ld<u32>(kCreators + 4 * type);
  if (!creator) return f.ret(0);
  va o = f.icall_cdecl(creator, type, name);
  if (o) f.vcall(o, 40, name);
  f.ret(o);
}

// FileSystem slot 3, reached by a jump.
GX_FN(0003F180, 0) {
  va fs = ld<u32>(kFileSystem);
  f.r.ecx = fs;
  f.jump(ld<u32>(ld<u32>(fs) + 12));
}

// Poll: FileSystem slot 4, reached by a jump.
GX_FN(0003F190, 0) {
  va fs = ld<u32>(kFileSystem);
  f.r.ecx = fs;
  f.jump(ld<u32>(ld<u32>(fs) + 16));
}

// Set creator (type, creator): AL = 1 over the creator's upper bytes.
GX_FN(0003F1A0, 0) {
  st<u32>(kCreators + 4 * f.arg(0), f.arg(1));
  f.ret(f.arg(1));
  f.retb(1);
}
