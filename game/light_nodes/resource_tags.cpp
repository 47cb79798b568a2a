// The resource tag table: four-character entry tags to type indices and back.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005C760);
GX_DECL(0005C750);

namespace {
constexpr va kTagTable = 0x2CD978;
constexpr u32 kFirstTag = 0x4E47424D;  // "MBGN"
constexpr u32 kTagCount = 24;
}  // namespace

// Tag to index: the first of the entries 1 to 23 that matches, 23 when none does.
GX_FN(0005C760, 0) {
  const u32 tag = f.arg(0);
  if (tag == kFirstTag) return f.ret(0);
  u32 i = 1;
  while (i < kTagCount && ld<u32>(kTagTable + 4 * i) != tag) i++;
  f.ret(i < kTagCount ? i : kTagCount - 1);
}

// Index to tag (callers pass indices of this table).
GX_FN(0005C750, 0) { f.ret(ld<u32>(kTagTable + 4 * f.arg(0))); }
