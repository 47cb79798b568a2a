// Opcode handlers that steer a thread: jumps, timed waits and their state functions, frame entry,
// words handed to the code reader, and moves between places.
#include "game/script/handlers.h"

using namespace gx;
using namespace game::script;

GX_DECL(001B3640);  // SystemRegistry
GX_DECL(001B3300);  // registry: script time
GX_DECL(001A7440);  // time difference: cdecl (earlier, later)

namespace {
constexpr va kLeastWait = 0x2C8738;     // float: a relative wait must be longer than this
constexpr va kCountsPerUnit = 0x2CA5CC;  // float: script time counts per unit

u32 script_time(Fn& f) { return f.thiscall<sub_001B3300>(f.call<sub_001B3640>()); }

// Wait length in counts: the low 32 bits of s x counts per unit, truncated toward zero.
u32 wait_counts(float s) { return static_cast<u32>(ftol(x87::mul(s, ldf(kCountsPerUnit)))); }

void wait_state(Fn& f, u32 reference_field) {
  va self = f.self();
  u32 reference = ld<u32>(self + reference_field);
  u32 elapsed = f.call<sub_001A7440>(reference, script_time(f));
  if (elapsed < ld<u32>(self + thr::kWaitLength)) return f.ret(0);
  f.vcall(self, thr::kResume);
  f.r.ecx = self;
  f.ret(f.icall(ld<u32>(self + thr::kState)));
}
}  // namespace

namespace game::script {
va place_in(Fn& f, i32 a, i32 b) {
  va p = f.vcall(reader_of(f), rdr::kPlaceIn, static_cast<u32>(a), static_cast<u32>(b));
  if (!p) end_thread(f, f.self(), "no place to read", b);
  return p;
}
va place_out(Fn& f, i32 a, i32 b) {
  va p = f.vcall(reader_of(f), rdr::kPlaceOut, static_cast<u32>(a), static_cast<u32>(b));
  if (!p) end_thread(f, f.self(), "no place to write", b);
  return p;
}
u32 top_word(Fn& f, va& top) {
  top = f.thiscall<sub_001B39A0>(stack_of(f));
  return top ? f.thiscall<sub_00064B70>(top) : 0;
}
}  // namespace game::script

GX_FN(001B0D50, 0) {  // jump by the operand, counted from the operand word
  i32 d = static_cast<i16>(f.vcall(reader_of(f), rdr::kPeek));
  f.vcall(reader_of(f), rdr::kSkip, static_cast<u32>(d));
}

GX_FN(001B0D70, 0) {  // jump when false
  i32 w = operand(f);
  if (!pop_bool(f)) f.vcall(reader_of(f), rdr::kSkip, static_cast<u32>(w - 1));
}

GX_FN(001B0E30, 0) {  // wait relative to now
  float s = pop_float(f);
  if (!(static_cast<double>(s) > static_cast<double>(ldf(kLeastWait)))) return;
  va self = f.self();
  st<u32>(self + thr::kState, kWaitRelative);
  st<u32>(self + thr::kWaitStart, script_time(f));
  st<u32>(self + thr::kWaitLength, wait_counts(s));
}

GX_FN(001B0E90, 0) {  // wait until a time of the thread's own clock
  st<u32>(f.self() + thr::kState, kWaitFromStart);
  st<u32>(f.self() + thr::kWaitLength, wait_counts(pop_float(f)));
}

GX_FN(001B0CD0, 0) { wait_state(f, thr::kWaitStart); }
GX_FN(001B0D10, 0) { wait_state(f, thr::kStart); }

GX_FN(001B0EF0, 0) { f.thiscall<sub_001B3870>(frames_of(f), static_cast<u32>(operand(f))); }  // enter a frame

// The word is read from the value before it leaves the stack: a text value frees its text when
// released.
GX_FN(001B0DA0, 0) {  // reader slot 16 (thread, word)
  va top;
  u32 w = top_word(f, top);
  f.vcall(reader_of(f), rdr::kStartChild, f.self(), w);
  drop(f, top);
}

GX_FN(001B0EC0, 0) {  // reader slot 17 (word)
  va top;
  u32 w = top_word(f, top);
  f.vcall(reader_of(f), rdr::kStartNamed, w);
  drop(f, top);
}

GX_FN(001B0DD0, 0) {  // move: place (a, b) = place (0, c), by the destination's tag
  i32 a = operand(f), b = operand(f), c = operand(f);
  va source = place_in(f, 0, c);
  if (!source) return;
  va destination = place_out(f, a, b);
  if (!destination) return;
  f.thiscall<sub_00064BB0>(destination, source);
}

GX_FN(001B0F10, 0) {  // pop into a place
  i32 w = operand(f);
  va destination = place_out(f, 0, w);
  if (!destination) return;
  u32 tag = f.thiscall<sub_000647B0>(destination);
  if (tag == 1 || tag == 6) {
    va v = f.local(12);
    f.thiscall<sub_001B3C70>(stack_of(f), v);
    f.thiscall<sub_00064750>(destination, v);
    return;
  }
  va top = f.thiscall<sub_001B39A0>(stack_of(f));
  if (!top) return;
  f.thiscall<sub_00064BB0>(destination, top);
  f.thiscall<sub_001B3B40>(stack_of(f));
}
