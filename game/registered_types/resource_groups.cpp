// The resource loader's groups: one per directory of resource names, each with a name table; the
// path operations that file, find and take out resource objects.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(00056DC0);  // ResourceGroup constructor (name)
GX_DECL(00056CF0);  // group name table: find (name)
GX_DECL(00056D20);  // group name table: file (object)
GX_DECL(00056D80);  // group name table: take out (object)
GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(0013F070);  // console runtime: strrchr
GX_DECL(0003F010);
GX_DECL(0003F050);
GX_DECL(0003F110);

namespace {
constexpr va kEmptyText = 0x2C81CC;
constexpr u32 kGroupTag = 209, kDirBuffer = 256;

// Whether the path's directory part fits the 256-byte buffer it is split into.
bool directory_fits(Fn& f, va path) {
  va slash = f.call<sub_0013F070>(path, static_cast<u32>('/'));
  return !slash || slash - path < kDirBuffer;
}
}  // namespace

// Split a path (directory buffer, name word, path): AL = 1 when it holds a '/'.
GX_FN(0003F110, 12) {
  va dir = f.arg(0), name_word = f.arg(1), path = f.arg(2);
  va slash = f.call<sub_0013F070>(path, static_cast<u32>('/'));
  if (!slash) {
    st<u8>(dir, 0);
    st<u32>(name_word, path);
    return f.retb(0);
  }
  copy(dir, path, slash - path);
  st<u8>(dir + (slash - path), 0);
  st<u32>(name_word, slash + 1);
  f.retb(1);
}

// Find group (name).
GX_FN(0003F010, 4) {
  va name = f.arg(0);
  for (va g = ld<u32>(f.self()); g; g = ld<u32>(g + 8)) {
    va gname = ld<u32>(g);
    if (f.call<sub_0013E041>(gname ? gname : kEmptyText, name) == 0) return f.ret(g);
  }
  f.ret(0);
}

// Find or create group (name).
GX_FN(0003F050, 4) {
  va loader = f.self(), name = f.arg(0);
  va g = f.thiscall<sub_0003F010>(loader, name);
  if (g) return f.ret(g);
  va ref = f.local(8);
  f.call<sub_00041530>(ref, kGroupTag);
  g = f.call<sub_0001A4F0>(12u, ref);
  if (!g) return f.ret(0);
  f.thiscall<sub_00056DC0>(g, name);
  st<u32>(g + 8, ld<u32>(loader));
  st<u32>(loader, g);
  f.ret(g);
}

// File a resource (group name, object).
GX_FN(0003F0F0, 8) {
  va g = f.thiscall<sub_0003F050>(f.self(), f.arg(0));
  if (g) f.thiscall<sub_00056D20>(ld<u32>(g + 4), f.arg(1));
}

// Find a resource by path. A directory too long for the buffer cannot name a group.
GX_FN(0003F880, 4) {
  va path = f.arg(0);
  if (!directory_fits(f, path)) return f.ret(0);
  va dir = f.local(kDirBuffer), name = f.local(4);
  if (!(f.stdcall<sub_0003F110>(dir, name, path) & 0xFF)) return f.ret(0);
  va g = f.thiscall<sub_0003F010>(f.self(), dir);
  if (!g) return f.ret(0);
  f.ret(f.thiscall<sub_00056CF0>(ld<u32>(g + 4), ld<u32>(name)));
}

// Take a resource out by path (path, object): AL = 1.
GX_FN(0003F8E0, 8) {
  va path = f.arg(0);
  if (directory_fits(f, path)) {
    va dir = f.local(kDirBuffer), name = f.local(4);
    f.stdcall<sub_0003F110>(dir, name, path);
    va g = f.thiscall<sub_0003F010>(f.self(), dir);
    if (g) f.thiscall<sub_00056D80>(ld<u32>(g + 4), f.arg(1));
  }
  f.retb(1);
}
