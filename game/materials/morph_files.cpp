// Morph-set files: the cache that loads each file once and shares it by reference count, the
// "MOTF" loader, the set record's constructor, and the module's installer with the position scratch
// buffer the morph blending uses.
//
// The files are outside input: a count, name or set record that does not fit the file or the
// loader's buffers (more than 64 targets among them) fails the load and nothing is cached.
#include <cstdio>

#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // operator new (size, record)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0013E041);  // console runtime: _stricmp (cdecl)
GX_DECL(0013F0CE);  // console runtime: array construction with unwinding (stdcall)
GX_DECL(0005C190);  // SmallString from a text
GX_DECL(0005C1D0);  // SmallString assignment from a text
GX_DECL(0005C260);  // reader: read a padded text (destination, size)
GX_DECL(0005C270);  // LoadedFileReader: open (name, heap)
GX_DECL(0005C2C0);  // LoadedFileReader: destructor
GX_DECL(0005C3A0);  // MorphFile constructor (N)
GX_DECL(0005C480);  // MorphFile: finish (bit sets of the targets)
GX_DECL(0005C580);  // MorphSet: read (reader)
GX_DECL(0005C6D0);  // MorphFile destructor
GX_DECL(0003C3A0);
GX_DECL(0003C430);
GX_DECL(0003C5B0);
GX_DECL(0003C8D0);
GX_DECL(0003CA00);

namespace {
constexpr va kScratchPtr = 0x3113DC, kCachePtr = 0x3113E0;
constexpr va kNameCtor = 0x3BFB0, kNameDtor = 0x129780;
constexpr u32 kMagic = 0x46544F4D, kVersion = 17, kScratchBytes = 0x6000, kMaxTargets = 64;
constexpr u32 cBlocks = 0, cUsed = 4, cBlock = 36, kMaxBlocks = 8, kPerBlock = 32, kEntry = 12;
constexpr u32 eRefs = 0, eName = 4, eFile = 8;

va scene_new(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}
void refuse(const char* name, const char* why) {
  std::fprintf(stderr, "morph set file \"%s\": %s; not loaded\n", name, why);
}
va entry_at(va cache, u32 block, u32 k) { return ld<u32>(cache + cBlock + 4 * block) + kEntry * k; }
u32 used(va cache, u32 block) { return ld<u32>(cache + cUsed + 4 * block); }

// A padded text at the reader's cursor fits when its terminator lies inside the file and within
// `size` bytes, and its padding ends inside the file.
bool text_fits(va reader, u32 size) {
  va cur = ld<u32>(reader), end = ld<u32>(reader + 4);
  if (cur > end) return false;
  u32 room = end - cur;
  for (u32 n = 0; n < size && n < room; n++)
    if (!ld<u8>(cur + n)) return ((n + 4) & ~3u) <= room;
  return false;
}
}  // namespace

GX_FN(0003C760, 0) {
  va holder = scene_new(f, 4, 182);
  if (holder) {
    st<u32>(holder, 0);
    st<u32>(holder, scene_new(f, kScratchBytes, 182));
  }
  st<u32>(kScratchPtr, holder);
  va cache = scene_new(f, 68, 184);
  if (cache) {
    st<u32>(cache + cBlocks, 0);
    fill(cache + cUsed, 0, 32);
    f.thiscall<sub_0003C3A0>(cache);
  }
  st<u32>(kCachePtr, cache);
}

GX_FN(0003CB80, 0) {
  f.call<sub_0001A510>(ld<u32>(kCachePtr));
  if (va holder = ld<u32>(kScratchPtr)) {
    f.call<sub_0001A510>(ld<u32>(holder));
    f.call<sub_0001A510>(holder);
  }
}

GX_FN(0003C420, 0) { f.ret(ld<u32>(kScratchPtr)); }

GX_FN(0003CB40, 4) { f.ret(f.thiscall<sub_0003C8D0>(ld<u32>(kCachePtr), f.arg(0))); }
GX_FN(0003CB60, 4) { f.thiscall<sub_0003CA00>(ld<u32>(kCachePtr), f.arg(0)); }

GX_FN(0003C3A0, 0) {
  va cache = f.self();
  u32 n = ld<u32>(cache + cBlocks);
  if (n >= kMaxBlocks) return f.retb(0);
  st<u32>(cache + cUsed + 4 * n, 0);
  va block = scene_new(f, kPerBlock * kEntry, 184);
  if (block) fill(block, 0, kPerBlock * kEntry);
  st<u32>(cache + cBlock + 4 * n, block);
  st<u32>(cache + cBlocks, n + 1);
  f.retb(1);
}

// Acquire (name): the cached file, or a newly loaded one; 0 when it cannot be loaded or the cache
// has no room (eight full blocks).
GX_FN(0003C8D0, 4) {
  va cache = f.self(), name = f.arg(0);
  if (!cache) return f.ret(0);
  for (u32 j = 0; j < ld<u32>(cache + cBlocks); j++) {
    for (u32 k = 0; k < used(cache, j); k++) {
      va e = entry_at(cache, j, k);
      if (f.call<sub_0013E041>(ld<u32>(e + eName), name) != 0) continue;
      st<u32>(e + eRefs, ld<u32>(e + eRefs) + 1);
      return f.ret(ld<u32>(e + eFile));
    }
  }
  u32 blocks = ld<u32>(cache + cBlocks);
  if (blocks >= kMaxBlocks && used(cache, blocks - 1) >= kPerBlock) {
    refuse(ldstr(name, 256).c_str(), "the cache already holds 256 files");
    return f.ret(0);
  }
  va file = f.call<sub_0003C5B0>(name);
  if (!file) return f.ret(0);
  u32 j = blocks - 1, k = 0;
  if (blocks >= 1 && used(cache, j) <= kPerBlock - 1) {
    k = used(cache, j);
  } else {
    f.thiscall<sub_0003C3A0>(cache);
    j = ld<u32>(cache + cBlocks) - 1;
  }
  if (!ld<u32>(cache + cBlock + 4 * j)) {
    // No memory for the block: the file is given up again.
    f.thiscall<sub_0005C6D0>(file);
    f.call<sub_0001A510>(file);
    return f.ret(0);
  }
  va e = entry_at(cache, j, k);
  u32 len = strlen_g(name);
  va copy_of = scene_new(f, len + 1, 184);
  if (copy_of) copy(copy_of, name, len + 1);
  st<u32>(e + eName, copy_of);
  st<u32>(e + eFile, file);
  st<u32>(e + eRefs, ld<u32>(e + eRefs) + 1);
  st<u32>(cache + cUsed + 4 * j, used(cache, j) + 1);
  f.ret(file);
}

// Release (file).
GX_FN(0003CA00, 4) {
  va cache = f.self(), file = f.arg(0);
  if (!cache) return;
  va e = 0;
  for (u32 j = 0; j < ld<u32>(cache + cBlocks) && !e; j++)
    for (u32 k = 0; k < used(cache, j) && !e; k++)
      if (ld<u32>(entry_at(cache, j, k) + eFile) == file) e = entry_at(cache, j, k);
  if (!e) return;
  st<u32>(e + eRefs, ld<u32>(e + eRefs) - 1);
  if (ld<u32>(e + eRefs)) return;
  f.call<sub_0001A510>(ld<u32>(e + eName));
  if (file) {
    f.thiscall<sub_0005C6D0>(file);
    f.call<sub_0001A510>(file);
  }
  fill(e, 0, kEntry);
  u32 last = ld<u32>(cache + cBlocks) - 1;
  va tail = entry_at(cache, last, used(cache, last) - 1);
  if (tail != e) {
    copy(e, tail, kEntry);
    fill(tail, 0, kEntry);
  }
  st<u32>(cache + cUsed + 4 * last, used(cache, last) - 1);
  if (!used(cache, last)) {
    f.call<sub_0001A510>(ld<u32>(cache + cBlock + 4 * last));
    st<u32>(cache + cBlock + 4 * last, 0);
    st<u32>(cache + cBlocks, last);
  }
}

// Load a file (name): cdecl; the new MorphFile or 0.
GX_FN(0003C5B0, 0) {
  va name = f.arg(0);
  f.frame(12 + 128);
  va reader = f.r.ebp - 12, text = f.r.ebp - 140;
  va heap = f.local(8);
  f.call<sub_00041530>(heap, 21u);
  f.thiscall<sub_0005C270>(reader, name, heap);
  std::string shown = ldstr(name, 256);
  auto fail = [&](va file, const char* why) {
    if (why) refuse(shown.c_str(), why);
    if (file) {
      f.thiscall<sub_0005C6D0>(file);
      f.call<sub_0001A510>(file);
    }
    f.thiscall<sub_0005C2C0>(reader);
    f.ret(0);
  };
  if (!ld<u32>(reader + 8)) return fail(0, nullptr);
  va cur = ld<u32>(reader), end = ld<u32>(reader + 4);
  if (end < cur || end - cur < 12) return fail(0, "shorter than its header");
  u32 magic = ld<u32>(cur), version = ld<u32>(cur + 4);
  st<u32>(reader, cur + 8);
  if (magic != kMagic || version != kVersion) return fail(0, "not a version 17 \"MOTF\" file");
  u32 n = ld<u32>(cur + 8);
  st<u32>(reader, cur + 12);
  if (n > (end - cur - 12) / 4) return fail(0, "more sets than the file can hold");
  va file = scene_new(f, 12, 21);
  if (!file) return fail(0, "no memory");
  f.thiscall<sub_0005C3A0>(file, n);
  for (u32 i = 0; i < n; i++) {
    if (!text_fits(reader, 128)) return fail(file, "a set name does not fit");
    if (!(f.thiscall<sub_0005C260>(reader, text, 128u) & 0xFF)) return fail(file, "a set name cannot be read");
    f.thiscall<sub_0005C1D0>(ld<u32>(file + 8) + 4 * i, text);
  }
  for (u32 i = 0; i < n; i++) {
    va set = scene_new(f, 524, 22);
    if (set) set = f.thiscall<sub_0003C430>(set);
    st<u32>(ld<u32>(file + 4) + 4 * i, set);
    if (!set) return fail(file, "no memory");
    va at = ld<u32>(reader);
    if (at > end || end - at < 12 || ld<u32>(at) > kMaxTargets)
      return fail(file, "a set record does not fit (at most 64 targets)");
    if (!(f.thiscall<sub_0005C580>(set, reader) & 0xFF) || ld<u32>(reader) > end)
      return fail(file, "a set record cannot be read");
  }
  f.thiscall<sub_0005C480>(file);
  f.thiscall<sub_0005C2C0>(reader);
  f.ret(file);
}

// MorphSet constructor.
GX_FN(0003C430, 0) {
  va s = f.self();
  st<u32>(s, 0);
  f.stdcall<sub_0013F0CE>(s + 260, 4u, 64u, kNameCtor, kNameDtor);
  fill(s + 4, 0, 256);
  st<u32>(s + 516, 0);
  st<u32>(s + 520, 0);
  f.ret(s);
}

// Name array element: an empty SmallString.
GX_FN(0003BFB0, 0) { f.ret(f.thiscall<sub_0005C190>(f.self(), 0u)); }
