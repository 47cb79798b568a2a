// Message arguments and results of the GameObject messages: the argument list is an array of
// TypedValue pointers read through the typed-value readers; a missing list or argument ends the
// message, and a missing result slot receives no answer.
#pragma once
#include "game/objects/objects.h"

GX_DECL(00022F60);  // TypedValue: bool payload (AL)
GX_DECL(001A8C30);  // TypedValue: integer payload
GX_DECL(0005EFC0);  // TypedValue: float payload (x87 top)
GX_DECL(00064B70);  // TypedValue: value word (following references)
GX_DECL(000647C0);  // TypedValue: vec3 payload into out
GX_DECL(00064740);  // TypedValue: store a byte answer
GX_DECL(0013B710);  // TypedValue: store a word answer
GX_DECL(00064750);  // TypedValue: store a vec3 answer

namespace game::objects {

struct Args {
  gx::Fn& f;
  va list;
  bool ok = true;

  // The TypedValue of argument i, or 0 (and the message ends) when the list or the entry is null.
  va at(u32 i) {
    if (!ok || list == 0) return ok = false, 0;
    va p = gx::ld<u32>(list + 4 * i);
    if (p == 0) ok = false;
    return p;
  }
  u32 boolean(u32 i) {
    va p = at(i);
    return p ? f.thiscall<sub_00022F60>(p) & 0xFF : 0;
  }
  u32 integer(u32 i) {
    va p = at(i);
    return p ? f.thiscall<sub_001A8C30>(p) : 0;
  }
  // The float's bits.
  u32 real(u32 i) {
    va p = at(i);
    if (!p) return 0;
    f.thiscall<sub_0005EFC0>(p);
    return gx::fbits(static_cast<float>(gx::x87::pop()));
  }
  u32 value(u32 i) {
    va p = at(i);
    return p ? f.thiscall<sub_00064B70>(p) : 0;
  }
  // Copies the vec3 into `out`.
  void vec(u32 i, va out) {
    if (va p = at(i)) f.thiscall<sub_000647C0>(p, out);
  }
};

inline void answer_bool(gx::Fn& f, va result, u32 b) {
  if (result) f.thiscall<sub_00064740>(result, b);
}
inline void answer_word(gx::Fn& f, va result, u32 w) {
  if (result) f.thiscall<sub_0013B710>(result, w);
}
inline void answer_vec(gx::Fn& f, va result, va v) {
  if (result) f.thiscall<sub_00064750>(result, v);
}

// Flag bits 0-3 from the characters at positions 0, 2, 4 and 6 of the text ('1' sets the bit), read
// no further than the terminating zero.
inline u32 flag_bits(va text) {
  u32 flags = 0;
  if (text == 0) return 0;
  for (u32 pos = 0; pos <= 6; pos++) {
    gx::u8 c = gx::ld<gx::u8>(text + pos);
    if (c == 0) break;
    if (pos % 2 == 0 && c == '1') flags |= 1u << (pos / 2);
  }
  return flags;
}

}  // namespace game::objects
