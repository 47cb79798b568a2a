// Package manifest tags: '<name attr="value" ...>' read in place; each tag's attributes packed as
// consecutive "name=value" strings over the text already read.
#include "game/file_system/file_system.h"

using namespace gx;

GX_DECL(0013FA20);  // strncmp
GX_DECL(0013C900);
GX_DECL(0013C9B0);

namespace {
// PackageAdapter fields of the reader.
constexpr u32 kCursor = 8, kTagName = 12, kPacked = 16;

bool blank(u8 c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
u8 at(va self) { return ld<u8>(ld<u32>(self + kCursor)); }
void step(va self) { st<u32>(self + kCursor, ld<u32>(self + kCursor) + 1); }
bool skip(Fn& f, va self) { return f.thiscall<sub_0013C900>(self) & 0xFF; }
}  // namespace

// Skip blanks: AL = 1 when the text goes on.
GX_FN(0013C900, 0) {
  va self = f.self();
  while (blank(at(self))) step(self);
  f.retb(at(self) != 0);
}

// Next tag (the cursor after a '<'): AL = 1 when its name and attributes were read. A tag without
// attributes leaves no packed strings from the tag before.
GX_FN(0013CB40, 0) {
  va self = f.self();
  st<u32>(self + kPacked, 0);
  if (!skip(f, self)) {
    f.retb(0);
    return;
  }
  st<u32>(self + kTagName, ld<u32>(self + kCursor));
  step(self);
  for (u8 c = at(self); c && !blank(c) && c != '/' && c != '>'; c = at(self)) step(self);
  u8 c = at(self);
  if (!c) {
    f.retb(0);
    return;
  }
  if (blank(c)) {
    st<u8>(ld<u32>(self + kCursor), 0);
    step(self);
    if (!(f.thiscall<sub_0013C9B0>(self) & 0xFF)) {
      f.retb(0);
      return;
    }
  }
  while (at(self) == '/' || at(self) == '>') {
    st<u8>(ld<u32>(self + kCursor), 0);
    step(self);
  }
  f.retb(1);
}

// Pack the attributes (the cursor after the name's terminator): AL = 1 when the tag ended at '/'
// or '>'.
GX_FN(0013C9B0, 0) {
  va self = f.self();
  va start = ld<u32>(self + kCursor), w = start;
  st<u32>(self + kPacked, 0);
  auto put = [&](u8 c) { st<u8>(w++, c); };
  while (at(self)) {
    if (at(self) != '/' && at(self) != '>') skip(f, self);
    u8 c = at(self);
    if (!c) break;
    if (c == '/' || c == '>') {
      f.retb(1);
      return;
    }
    for (c = at(self); c && !blank(c) && c != '/' && c != '=' && c != '>'; c = at(self)) {
      put(c);
      step(self);
    }
    if (!skip(f, self)) break;
    step(self);
    put('=');
    skip(f, self);
    u8 quote = at(self);
    if (quote != '"' && quote != '\'') break;
    step(self);
    for (c = at(self); c && c != quote; c = at(self)) {
      put(c);
      step(self);
    }
    put(0);
    if (at(self) == quote) step(self);
    if (!ld<u32>(self + kPacked)) st<u32>(self + kPacked, start);
  }
  f.retb(0);
}

// Attribute value (key): the text after the key in the first packed string that starts with it.
GX_FN(0013C940, 4) {
  va self = f.self(), key = f.arg(0);
  va s = ld<u32>(self + kPacked);
  if (!s) {
    f.ret(0);
    return;
  }
  u32 n = strlen_g(key);
  for (va end = ld<u32>(self + kCursor); s < end; s += strlen_g(s) + 1) {
    if (f.call<sub_0013FA20>(s, key, n) == 0) {
      f.ret(s + n);
      return;
    }
  }
  f.ret(0);
}
