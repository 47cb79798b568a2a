// What the opcode handlers share: their operand words, and the value stack and frame table of the
// thread they run on (thiscall on the thread, no stack arguments).
#pragma once
#include "game/script/script.h"

namespace game::script {
inline va reader_of(gx::Fn& f) { return gx::ld<u32>(f.self() + thr::kReader); }
inline va stack_of(gx::Fn& f) { return f.self() + thr::kStack; }
inline va frames_of(gx::Fn& f) { return f.self() + thr::kFrames; }

// The next code word as a signed number.
inline gx::i32 operand(gx::Fn& f) { return static_cast<gx::i16>(f.vcall(reader_of(f), rdr::kNext)); }

inline u32 pop_bool(gx::Fn& f) { return f.thiscall<sub_001B3B60>(stack_of(f)) & 0xFF; }
inline u32 pop_int(gx::Fn& f) { return f.thiscall<sub_001B3B90>(stack_of(f)); }
inline float pop_float(gx::Fn& f) {
  f.thiscall<sub_001B3BC0>(stack_of(f));
  return static_cast<float>(gx::x87::pop());
}
inline void push_bool(gx::Fn& f, bool b) { f.thiscall<sub_001B39B0>(stack_of(f), b ? 1u : 0u); }
inline void push_int(gx::Fn& f, u32 v) { f.thiscall<sub_001B3A70>(stack_of(f), v); }
inline void push_float(gx::Fn& f, float v) { f.thiscall<sub_001B3A40>(stack_of(f), gx::fbits(v)); }

// The float payload of a value as its 32-bit pattern (through the x87, as the get-float does).
inline u32 float_bits(gx::Fn& f, va value) {
  f.thiscall<sub_0005EFC0>(value);
  return gx::fbits(static_cast<float>(gx::x87::pop()));
}

// The place for reading (reader slot 11) or writing (reader slot 10) named by (a, b); 0 ends the
// thread.
va place_in(gx::Fn& f, gx::i32 a, gx::i32 b);
va place_out(gx::Fn& f, gx::i32 a, gx::i32 b);

// The top value's word (the referenced word for tags 7 and 8), read while the value is still on
// the stack: `top` is the value to drop once the word has been used (0 when the stack was empty).
u32 top_word(gx::Fn& f, va& top);
inline void drop(gx::Fn& f, va top) {
  if (top) f.thiscall<sub_001B3B40>(stack_of(f));
}
}  // namespace game::script
