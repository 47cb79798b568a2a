// The resource object classes the loader builds by type index: creators, constructors,
// destructors and their small accessors.
#include "game/registered_types/anim_bank.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0005C190);  // SmallString constructor (text)
GX_DECL(0005C1D0);  // SmallString assignment (text)
GX_DECL(00129780);  // owning pointer release
GX_DECL(0003CFC0);  // name registry: key composer (name, request, buffer, size)
GX_DECL(0003D290);  // name registry: find with a reference (key)
GX_DECL(000400D0);  // Material factory
GX_DECL(000476D0);  // type-4 companion object factory
GX_DECL(0003AE40);  // material manager: withdraw a record (record)
GX_DECL(00045600);  // scene object item: release what it holds
GX_DECL(0002A820);  // scene object: take an item out (item)
GX_DECL(001AD2D0);  // the shared empty function
GX_DECL(0003E3E0);
GX_DECL(0003E4C0);
GX_DECL(0003E520);
GX_DECL(0003E6A0);
GX_DECL(0003E700);
GX_DECL(0003E7A0);
GX_DECL(0003E800);
GX_DECL(0003EA00);
GX_DECL(0003EB10);
GX_DECL(0003EB80);
GX_DECL(0003EC60);
GX_DECL(0003ECD0);
GX_DECL(0003ED50);
GX_DECL(0003EDA0);
GX_DECL(0003EE40);
GX_DECL(0003F1D0);
GX_DECL(0003F2C0);
GX_DECL(0003F3D0);
GX_DECL(0003F670);

namespace {
constexpr va kBaseVtable = 0x2CC124, kEmptyText = 0x2C81CC, kRegistry = 0x3113E8;
constexpr va kMaterialManager = 0x3112C0, kSceneUnderConstruction = 0x31004C;
constexpr u32 kCreateTag = 207;
constexpr u32 kWord = 4, kNext = 8, kName = 12;

va game_new(Fn& f, u32 size, u32 tag) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, tag);
  return f.call<sub_0001A4F0>(size, ref);
}

// The shared creator: allocate, construct, clear +4 and +8.
template <fn_t Ctor>
va create(Fn& f, u32 size) {
  va o = game_new(f, size, kCreateTag);
  if (!o) return 0;
  f.thiscall<Ctor>(o);
  st<u32>(o + kWord, 0);
  st<u32>(o + kNext, 0);
  return o;
}

void construct_named(Fn& f, va vtable) {
  va o = f.self();
  st<u32>(o, vtable);
  f.thiscall<sub_0005C190>(o + kName, 0u);
  f.ret(o);
}

// The end of every named destructor: the name, then the base vtable.
void end_named(Fn& f, va o) {
  f.thiscall<sub_00129780>(o + kName);
  st<u32>(o, kBaseVtable);
}

template <fn_t Dtor>
void deleting(Fn& f) {
  va o = f.self();
  f.thiscall<Dtor>(o);
  if (f.arg(0) & 1) f.call<sub_0001A510>(o);
  f.ret(o);
}

// Frees the data block at +4 unless a live animation bank still holds it (the bank then frees it).
void free_word(Fn& f, va o) {
  va block = ld<u32>(o + kWord);
  if (block && !anim::bank_holds(block)) f.call<sub_0001A510>(block);
}

void heap_target(Fn& f, u32 tag) { f.ret(f.call<sub_00041530>(f.arg(0), tag)); }
}  // namespace

// ---- creators (type index, name) ------------------------------------------------------------------

GX_FN(0003F5D0, 0) { f.ret(create<sub_0003E800>(f, 16)); }
GX_FN(0003F560, 0) { f.ret(create<sub_0003E700>(f, 16)); }
GX_FN(0003F730, 0) { f.ret(create<sub_0003EB80>(f, 16)); }
GX_FN(0003F6C0, 0) { f.ret(create<sub_0003EA00>(f, 16)); }
GX_FN(0003F810, 0) { f.ret(create<sub_0003EDA0>(f, 16)); }
GX_FN(0003F7A0, 0) { f.ret(create<sub_0003ECD0>(f, 16)); }

// Type 3: owns a new Material.
GX_FN(0003F420, 0) {
  va o = create<sub_0003E3E0>(f, 16);
  if (o) st<u32>(o + kWord, f.call<sub_000400D0>());
  f.ret(o);
}

// Type 4: no name; owns its companion object.
GX_FN(0003F350, 0) {
  va o = game_new(f, 12, kCreateTag);
  if (!o) return f.ret(0);
  st<u32>(o, 0x2CC150u);
  st<u32>(o + kWord, 0);
  st<u32>(o + kNext, 0);
  st<u32>(o + kWord, f.call<sub_000476D0>());
  f.ret(o);
}

// Types 8-12: holds a reference on the registered resource of its name's key.
GX_FN(0003F4B0, 0) {
  va o = create<sub_0003E520>(f, 20);
  if (!o) return f.ret(0);
  va key = f.local(256);
  f.call<sub_0003CFC0>(f.arg(1), 0u, key, 256u);
  st<u32>(o + kWord, f.thiscall<sub_0003D290>(ld<u32>(kRegistry), key));
  st<u8>(o + 16, 0);
  st<u8>(o + 17, 0);
  f.ret(o);
}

// Type 6. The item word is cleared too, so a destroyed object whose data never arrived holds no
// stray item.
GX_FN(0003F930, 0) {
  va o = create<sub_0003F1D0>(f, 24);
  if (o) {
    st<u32>(o + 16, 0);
    st<u8>(o + 20, 0);
  }
  f.ret(o);
}

// ---- constructors -------------------------------------------------------------------------------

GX_FN(0003E380, 0) {
  st<u32>(f.self(), 0x2CC150u);
  f.ret(f.self());
}
GX_FN(0003E800, 0) { construct_named(f, 0x2CC200); }
GX_FN(0003E3E0, 0) { construct_named(f, 0x2CC17C); }
GX_FN(0003E700, 0) { construct_named(f, 0x2CC1D4); }
GX_FN(0003F1D0, 0) { construct_named(f, 0x2CC304); }
GX_FN(0003E520, 0) { construct_named(f, 0x2CC1A8); }
GX_FN(0003EB80, 0) { construct_named(f, 0x2CC260); }
GX_FN(0003EA00, 0) { construct_named(f, 0x2CC234); }
GX_FN(0003EDA0, 0) { construct_named(f, 0x2CC2B8); }
GX_FN(0003ECD0, 0) { construct_named(f, 0x2CC28C); }

// ---- destructors --------------------------------------------------------------------------------

// Type 3: destroys its Material.
GX_FN(0003E4C0, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC17Cu);
  if (ld<u32>(o + kWord)) f.vcall(ld<u32>(o + kWord), 0, 1u);
  end_named(f, o);
}

// Types 8-12: gives up its reference.
GX_FN(0003E6A0, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC1A8u);
  if (ld<u32>(o + kWord)) f.vcall(ld<u32>(o + kWord), 0);
  end_named(f, o);
}

// Type 4: releases its companion; no name.
GX_FN(0003F3D0, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC150u);
  if (ld<u32>(o + kWord)) f.vcall(ld<u32>(o + kWord), 0);
  st<u32>(o, kBaseVtable);
}

// Types 5 and 18: free their data block.
GX_FN(0003E7A0, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC1D4u);
  free_word(f, o);
  end_named(f, o);
}
GX_FN(0003EE40, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC2B8u);
  free_word(f, o);
  end_named(f, o);
}

// Type 13: hands its record back to the material manager, then frees it.
GX_FN(0003EC60, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC260u);
  f.thiscall<sub_0003AE40>(ld<u32>(kMaterialManager), ld<u32>(o + kWord));
  f.call<sub_0001A510>(ld<u32>(o + kWord));
  end_named(f, o);
}

// Type 14: releases the sub-object of the scene object under construction and forgets it.
GX_FN(0003EB10, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC234u);
  va scene = ld<u32>(kSceneUnderConstruction);
  if (scene) f.vcall(ld<u32>(scene + 176), 0);
  st<u32>(kSceneUnderConstruction, 0);
  end_named(f, o);
}

// Type 6: undoes its item's attachment unless already detached.
GX_FN(0003F2C0, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC304u);
  va item = ld<u32>(o + 16);
  if (item) {
    f.thiscall<sub_00045600>(item);
    if (!ld<u8>(o + 20)) f.thiscall<sub_0002A820>(ld<u32>(o + kWord), item);
    f.thiscall<sub_001AD2D0>(item);
    f.call<sub_0001A510>(item);
    st<u32>(o + 16, 0);
  }
  end_named(f, o);
}

GX_FN(0003ED50, 0) {
  va o = f.self();
  st<u32>(o, 0x2CC28Cu);
  end_named(f, o);
}
GX_FN(0003F670, 0) { end_named(f, f.self()); }

// ---- deleting destructors (flags) ---------------------------------------------------------------

GX_FN(0003E350, 4) {
  va o = f.self();
  st<u32>(o, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(o);
  f.ret(o);
}
GX_FN(0003E490, 4) { deleting<sub_0003E4C0>(f); }
GX_FN(0003E670, 4) { deleting<sub_0003E6A0>(f); }
GX_FN(0003E770, 4) { deleting<sub_0003E7A0>(f); }
GX_FN(0003EAE0, 4) { deleting<sub_0003EB10>(f); }
GX_FN(0003EC30, 4) { deleting<sub_0003EC60>(f); }
GX_FN(0003ED20, 4) { deleting<sub_0003ED50>(f); }
GX_FN(0003EE10, 4) { deleting<sub_0003EE40>(f); }
GX_FN(0003F290, 4) { deleting<sub_0003F2C0>(f); }
GX_FN(0003F3A0, 4) { deleting<sub_0003F3D0>(f); }
GX_FN(0003F640, 4) { deleting<sub_0003F670>(f); }

// ---- accessors ----------------------------------------------------------------------------------

// Set name (text).
GX_FN(0003E430, 4) { f.thiscall<sub_0005C1D0>(f.self() + kName, f.arg(0)); }

// Set name of the types 8-12 class (text): the registry key of the text.
GX_FN(0003E570, 4) {
  va key = f.local(256);
  f.call<sub_0003CFC0>(f.arg(0), 0u, key, 256u);
  f.thiscall<sub_0005C1D0>(f.self() + kName, key);
}

// Name, or the empty text.
GX_FN(0003EA60, 0) {
  va n = ld<u32>(f.self() + kName);
  f.ret(n ? n : kEmptyText);
}

// Name of the type-4 class: its companion's name text, or the empty text.
GX_FN(0003E390, 0) {
  va n = ld<u32>(ld<u32>(f.self() + kWord) + 48);
  f.ret(n ? n : kEmptyText);
}

GX_FN(0003EA50, 0) { f.ret(14); }
GX_FN(0003EBD0, 0) { f.ret(13); }

// Types 8-12: not yet loaded, dropped, and mark loaded (one unused word).
GX_FN(0003E5B0, 0) { f.ret(ld<u8>(f.self() + 16) == 0 ? 1u : 0u); }
GX_FN(0003E5E0, 0) { f.retb(ld<u8>(f.self() + 17)); }
GX_FN(0003E660, 4) { st<u8>(f.self() + 16, 1); }

// Allocation targets (HeapRef).
GX_FN(0003E330, 4) { heap_target(f, 193); }
GX_FN(0003E5C0, 4) { heap_target(f, 194); }
GX_FN(0003E750, 4) { heap_target(f, 195); }
GX_FN(0003EBE0, 4) { heap_target(f, 196); }
GX_FN(0003EDF0, 4) { heap_target(f, 198); }

// Owning pointer release.
GX_FN(0003F1C0, 0) {
  va o = f.self();
  if (ld<u32>(o)) {
    f.call<sub_0001A510>(ld<u32>(o));
    st<u32>(o, 0);
  }
}
