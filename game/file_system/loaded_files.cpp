// The file system's spine: the file-system objects and their set-up and tear-down, the table of
// files the background loader has delivered ahead of their open, and open by name (from the table,
// or else directly from the disc once the loader is idle).
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;
using namespace game::file_system::table;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(0001A510);  // the game's delete
GX_DECL(00016F00);  // allocate through a reference
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013E850);  // strpbrk
GX_DECL(001A71D0);  // start-up switch lookup
GX_DECL(001A7A70);  // game core: streaming poll
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(0013B550);  // DirectReader: read
GX_DECL(0013D2D0);  // DiscLink: constructor
GX_DECL(0013CEE0);  // PackageFilter: constructor
GX_DECL(0013C110);  // FileSystem: constructor
GX_DECL(0013A3E0);  // file-system start-up
GX_DECL(001396C0);
GX_DECL(001399D0);
GX_DECL(00139A30);
GX_DECL(0013A060);
GX_DECL(0013A020);
GX_DECL(0013B0B0);

namespace {
constexpr va kExtension = 0x37E280, kExtensionChars = 0x2C836C;
constexpr va kSwitchGuard = 0x382280, kSwitchAnswer = 0x38227C, kSwitchName = 0x2DB73C, kFilterSwitch = 0x2DB828;
constexpr i32 kResumeAbove = 73;

va entry(u32 i) { return kEntries + kEntrySize * i; }
bool resident(va name) { return ldstr(name, kEntrySize).find(ldstr(kResidentMarker, 64)) != std::string::npos; }
void clear(va e) {
  st<u8>(e + kName, 0);
  st<u32>(e + kData, 0);
  st<u32>(e + kSize, 0);
  st<u32>(e + kUses, 0);
}
void taken(Fn& f) {
  st<i32>(kBalance, ld<i32>(kBalance) + 1);
  f.call<sub_001396C0>();
}
va heap_ref(Fn& f, u32 tag) {
  va ref = f.local(8);
  f.call<sub_0013B7B0>(ref, tag);
  return ref;
}
// The direct read with the caller's arguments; the size written when asked for.
i32 direct(Fn& f, va name, va heap, va buffer_out, va size_out, u32 length, u32 offset) {
  va size = f.local(4);
  st<u32>(size, 0);
  i32 r = static_cast<i32>(
      f.thiscall<sub_0013B550>(ld<u32>(kDirectReader), name, heap, buffer_out, size, length, offset));
  if (size_out) st<u32>(size_out, ld<u32>(size));
  return r;
}
}  // namespace

// Recount the free entries.
GX_FN(001396C0, 0) {
  i32 n = 0;
  for (u32 i = 0; i < kCount; i++)
    if (!ld<u8>(entry(i) + kName)) n++;
  st<i32>(kFreeCount, n);
}

// Open by name (name, heapRef, bufferOut, sizeOut, length, offset).
GX_FN(0013A060, 0) {
  va name = f.arg(0), buffer_out = f.arg(2), size_out = f.arg(3);
  if (!ld<u8>(name)) {
    f.reti(-1);
    return;
  }
  va fs = ld<u32>(kFileSystem);
  if (ld<u8>(kPaused) && ld<i32>(kFreeCount) > kResumeAbove) {
    f.vcall(fs, fs_slot::kResume);
    st<u8>(kPaused, 0);
  }
  va hit = 0;
  for (bool first = true;; first = false) {
    if (!first) f.call<sub_001A7A70>();
    for (u32 i = 0; i < kCount && !hit; i++)
      if (f.call<sub_0013E041>(name, entry(i) + kName) == 0) hit = entry(i);
    if (hit) break;
    if (f.vcall(ld<u32>(kFileSystem), fs_slot::kIdle) & 0xFF) {
      f.reti(direct(f, name, f.arg(1), buffer_out, size_out, f.arg(4), f.arg(5)));
      return;
    }
  }
  if (ld<u32>(hit + kData) == kMissing) {
    st<u32>(buffer_out, 0);
    if (size_out) st<u32>(size_out, 0);
    if (ld<i32>(hit + kUses) == 0) {
      clear(hit);
      taken(f);
    } else {
      st<i32>(hit + kUses, ld<i32>(hit + kUses) - 1);
    }
    f.reti(-1);
    return;
  }
  u32 size = ld<u32>(hit + kSize);
  if (ld<i32>(hit + kUses) > 0) {
    // A copy on the file-system heap; the entry is left as it was when there is no room for it.
    va ref = f.local(8);
    f.call<sub_00139A30>(ref, hit + kName);
    va copy_ = f.thiscall<sub_00016F00>(ref, size);
    if (!copy_ && size) {
      f.reti(-1);
      return;
    }
    copy(copy_, ld<u32>(hit + kData), size);
    st<u32>(buffer_out, copy_);
    if (size_out) st<u32>(size_out, size);
    if (!resident(hit + kName)) st<i32>(hit + kUses, ld<i32>(hit + kUses) - 1);
    f.ret(0);
    return;
  }
  st<u32>(buffer_out, ld<u32>(hit + kData));
  if (size_out) st<u32>(size_out, size);
  clear(hit);
  taken(f);
  f.ret(0);
}

// The direct read alone (name, heapRef, bufferOut, sizeOut, length, offset).
GX_FN(0013A020, 0) { f.reti(direct(f, f.arg(0), f.arg(1), f.arg(2), f.arg(3), f.arg(4), f.arg(5))); }

// Text files (name, heapRef, bufferOut, sizeOut): one spare byte, a NUL in it.
namespace {
i32 text_file(Fn& f, bool table) {
  va size = f.local(4);
  st<u32>(size, 0);
  i32 r = static_cast<i32>(table ? f.call<sub_0013A060>(f.arg(0), f.arg(1), f.arg(2), size, 0xFFFFFFFFu, 0u)
                                 : f.call<sub_0013A020>(f.arg(0), f.arg(1), f.arg(2), size, 0xFFFFFFFFu, 0u));
  if (r >= 0) {
    va buf = ld<u32>(f.arg(2));
    if (buf && ld<u32>(size)) st<u8>(buf + ld<u32>(size) - 1, 0);
    if (f.arg(3)) st<u32>(f.arg(3), ld<u32>(size));
  }
  return r;
}
}  // namespace
GX_FN(0013AA80, 0) { f.reti(text_file(f, true)); }
GX_FN(0013AA40, 0) { f.reti(text_file(f, false)); }

// Release by name (name): the first entry of that name gives up its buffer.
GX_FN(00139EC0, 0) {
  for (u32 i = 0; i < kCount; i++) {
    va e = entry(i);
    if (f.call<sub_0013E041>(f.arg(0), e + kName) != 0) continue;
    if (ld<u32>(e + kData) != kMissing) f.call<sub_0001A510>(ld<u32>(e + kData));
    st<u8>(e + kName, 0);
    st<u32>(e + kData, 0);
    return;
  }
}

// Flush: every entry but the resident file.
GX_FN(00139E60, 0) {
  for (u32 i = 0; i < kCount; i++) {
    va e = entry(i);
    if (resident(e + kName)) continue;
    if (ld<u32>(e + kData) != kMissing) f.call<sub_0001A510>(ld<u32>(e + kData));
    clear(e);
  }
}

// Extension text (name): at most three characters, lower-cased, "xxx" without one.
GX_FN(001399D0, 0) {
  ststr(kExtension, "xxx");
  va dot = f.call<sub_0013E850>(f.arg(0), kExtensionChars);
  if (dot) {
    for (u32 i = 0; i < 4; i++) {
      u8 c = ld<u8>(dot + 1 + i);
      st<u8>(kExtension + i, (c >= 'A' && c <= 'Z') ? c + 32 : c);
      if (!c) break;
    }
    st<u8>(kExtension + 3, 0);
  }
  f.ret(kExtension);
}

// Heap reference for a loaded file (out, name): the file-system heap, the tag by extension.
GX_FN(00139A30, 0) {
  static constexpr std::pair<va, u32> kTags[] = {{0x2DB7C4, 24}, {0x2DB7C0, 24}, {0x2DB7BC, 24}, {0x2DB7B8, 24},
                                                 {0x2DB7B4, 25}, {0x2DB7B0, 26}, {0x2DB7AC, 28}, {0x2DB7A8, 27},
                                                 {0x2DB7A4, 18}, {0x2DB7A0, 19}, {0x2DB79C, 20}, {0x2DB798, 21},
                                                 {0x2DB794, 22}, {0x2DB790, 23}};
  va ext = f.call<sub_001399D0>(f.arg(1));
  u32 tag = 16;
  for (auto [text, t] : kTags) {
    if (f.call<sub_0013E041>(ext, text) == 0) {
      tag = t;
      break;
    }
  }
  f.ret(f.call<sub_0013B7B0>(f.arg(0), tag));
}

// Whether the start-up switch named at 0x2DB73C is present, read once.
GX_FN(00139700, 0) {
  if (guard_once8(kSwitchGuard)) st<u8>(kSwitchAnswer, f.call<sub_001A71D0>(kSwitchName, 0u, 0xFFFFFFFFu) & 0xFF);
  f.retb(ld<u8>(kSwitchAnswer));
}

// Set-up: disc link, optional package filter, the file system over the current link.
GX_FN(0013B0B0, 0) {
  va link = f.call<sub_0001A4F0>(28u, heap_ref(f, 1), 0u, 0u);
  if (link) link = f.thiscall<sub_0013D2D0>(link, 0x20000u, 40u);
  st<u32>(kDiscLink, link);
  if (f.call<sub_001A71D0>(kFilterSwitch, 0u, 0xFFFFFFFFu) & 0xFF) {
    va filter = f.call<sub_0001A4F0>(8u, heap_ref(f, 1), 0u, 0u);
    if (filter) filter = f.thiscall<sub_0013CEE0>(filter, link);
    st<u32>(kPackageFilter, filter);
    link = filter;
  }
  va fs = f.call<sub_0001A4F0>(332u, heap_ref(f, 1), 0u, 0u);
  if (fs) fs = f.thiscall<sub_0013C110>(fs, link);
  st<u32>(kFileSystem, fs);
}

// Start: the set-up when it has not run, then the file-system start-up.
GX_FN(0013B1D0, 0) {
  if (!ld<u32>(kFileSystem)) f.call<sub_0013B0B0>();
  f.jump<sub_0013A3E0>();
}

// Tear-down: the objects freed; their pointers keep their values.
GX_FN(0013B1F0, 0) {
  for (va p : {kFileSystem, kPackageFilter, kDiscLink})
    if (u32 o = ld<u32>(p)) f.call<sub_0001A510>(o);
}
