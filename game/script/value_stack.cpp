// The script thread's value stack and frame table: typed values pushed from native values and
// popped back, and the local-variable rows of the script functions being run. Both live inside the
// ScriptThread (stack at +20, frames at +152); a script that goes past their 32 values, 2 rows or
// 64 locals, or pops what is not there, is ended with a report and nothing is written past them.
#include <atomic>

#include "game/script/script.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::script;

namespace game::script {
namespace {
std::atomic<u32> s_faults{0};

va thread_of_stack(va stack) { return stack - thr::kStack; }
va thread_of_frames(va table) { return table - thr::kFrames; }

// The top value, or 0 (with the thread ended) when the stack is empty.
va top_or_end(Fn& f, va stack) {
  i32 n = ld<i32>(stack + stk::kCount);
  if (n <= 0 || n > static_cast<i32>(stk::kMax)) {
    end_thread(f, thread_of_stack(stack), "pop from an empty value stack", n);
    return 0;
  }
  return ld<u32>(stack + stk::kSlots + 4 * static_cast<u32>(n - 1));
}

// A new value of `tag` for the top of the stack, or 0 (with the thread ended) when the stack is
// full or the value pool has none.
va new_top(Fn& f, va stack, u32 tag) {
  i32 n = ld<i32>(stack + stk::kCount);
  if (n < 0 || n >= static_cast<i32>(stk::kMax)) {
    end_thread(f, thread_of_stack(stack), "value stack full", n);
    return 0;
  }
  va node = f.call<sub_000649A0>(tag);
  if (!node) end_thread(f, thread_of_stack(stack), "no typed value left for a push", static_cast<i32>(tag));
  return node;
}

void put_top(va stack, va node) {
  i32 n = ld<i32>(stack + stk::kCount);
  st<u32>(stack + stk::kSlots + 4 * static_cast<u32>(n), node);
  st<i32>(stack + stk::kCount, n + 1);
}

// A tag-9 value made here refers to its text and owns nothing.
void owns_nothing(va node) {
  st<u32>(node + tv::kWord2, 0);
  st<u32>(node + tv::kWord3, 0);
}

void push_word(Fn& f, u32 tag, u32 word) {
  va stack = f.self();
  va node = new_top(f, stack, tag);
  if (!node) return;
  f.thiscall<sub_0013B710>(node, word);
  put_top(stack, node);
}

void push_vector(Fn& f, u32 tag) {
  va stack = f.self();
  va node = new_top(f, stack, tag);
  if (!node) return;
  f.thiscall<sub_00064750>(node, f.arg(0));
  put_top(stack, node);
}

// Pops a float as the pop-float operation does (for the vector pop), rounded through a float.
float pop_float(Fn& f, va stack) {
  va top = top_or_end(f, stack);
  if (!top) return 0.0f;
  f.thiscall<sub_0005EFC0>(top);
  float v = static_cast<float>(x87::pop());
  f.thiscall<sub_001B3B40>(stack);
  return v;
}
}  // namespace

u32 fault_count() { return s_faults.load(); }

void end_thread(Fn& f, va thread, const char* what, i32 detail) {
  s_faults++;
  xbox_log(kLogWarn, "SCRIPT", "script thread %08X ended: %s (%d)", thread, what, detail);
  st<u32>(thread + thr::kState, kRunning);
  va reader = ld<u32>(thread + thr::kReader);
  if (!reader) return;
  va program = ld<u32>(reader + rdr::kProgram);
  st<u32>(reader + rdr::kPos, f.vcall(program, prg::kEndWord));
}

void release_value(Fn& f, va node) {
  if (node && ld<u32>(node + tv::kTag) == 9 && ld<u32>(node + tv::kWord3) == tv::kOwnsText) {
    // Back to the text value it came from, so the pool's release frees the string object.
    va object = ld<u32>(node + tv::kWord2);
    owns_nothing(node);
    st<u32>(node + tv::kTag, 8);
    st<u32>(node + tv::kWord, object);
  }
  f.thiscall<sub_00064B90>(node);
}

void hand_over_text(va from, va to) {
  owns_nothing(to);
  if (!from) return;
  u32 tag = ld<u32>(from + tv::kTag);
  if (tag == 7 || tag == 8) {
    va object = ld<u32>(from + tv::kWord);
    if (!object) return;
    st<u32>(from + tv::kWord, 0);
    st<u32>(to + tv::kWord2, object);
    st<u32>(to + tv::kWord3, tv::kOwnsText);
  } else if (tag == 9 && ld<u32>(from + tv::kWord3) == tv::kOwnsText) {
    st<u32>(to + tv::kWord2, ld<u32>(from + tv::kWord2));
    st<u32>(to + tv::kWord3, tv::kOwnsText);
    owns_nothing(from);
  }
}
}  // namespace game::script

// ---- pushes ------------------------------------------------------------------------------------

GX_FN(001B39B0, 4) {  // push bool (word): tag 0
  va stack = f.self();
  va node = new_top(f, stack, 0);
  if (!node) return;
  f.thiscall<sub_00064740>(node, f.arg(0));
  put_top(stack, node);
}
GX_FN(001B39E0, 4) { push_vector(f, 1); }
GX_FN(001B3A10, 4) { push_word(f, 2, f.arg(0)); }
GX_FN(001B3A40, 4) { push_word(f, 3, f.arg(0)); }
GX_FN(001B3A70, 4) { push_word(f, 4, f.arg(0)); }
GX_FN(001B3AA0, 4) { push_vector(f, 6); }

GX_FN(001B3AD0, 4) {  // push text (text*): tag 9
  va stack = f.self();
  va node = new_top(f, stack, 9);
  if (!node) return;
  owns_nothing(node);
  f.thiscall<sub_00064A90>(node, f.arg(0));
  put_top(stack, node);
}

GX_FN(001B3B00, 12) {  // push three words (a, b, c): tag 5
  va stack = f.self();
  va node = new_top(f, stack, 5);
  if (!node) return;
  f.thiscall<sub_00064770>(node, f.arg(0), f.arg(1), f.arg(2));
  put_top(stack, node);
}

GX_FN(001B3970, 4) {  // push a copy of a value
  va stack = f.self();
  i32 n = ld<i32>(stack + stk::kCount);
  if (n < 0 || n >= static_cast<i32>(stk::kMax)) {
    end_thread(f, thread_of_stack(stack), "value stack full", n);
    return;
  }
  va node = f.call<sub_00064C80>(f.arg(0));
  if (!node) {
    end_thread(f, thread_of_stack(stack), "no typed value left for a copy");
    return;
  }
  if (ld<u32>(node + tv::kTag) == 9) owns_nothing(node);
  put_top(stack, node);
}

// ---- pops --------------------------------------------------------------------------------------

GX_FN(001B39A0, 0) {  // the top value
  i32 n = ld<i32>(f.self() + stk::kCount);
  f.ret(n > 0 && n <= static_cast<i32>(stk::kMax) ? ld<u32>(f.self() + stk::kSlots + 4 * static_cast<u32>(n - 1))
                                                   : top_or_end(f, f.self()));
}

GX_FN(001B3B40, 0) {  // drop the top
  va stack = f.self();
  va top = top_or_end(f, stack);
  if (!top) return;
  release_value(f, top);
  st<i32>(stack + stk::kCount, ld<i32>(stack + stk::kCount) - 1);
}

GX_FN(001B3B60, 0) {  // pop bool
  va top = top_or_end(f, f.self());
  if (!top) return f.retb(0);
  u8 b = static_cast<u8>(f.thiscall<sub_00022F60>(top));
  f.thiscall<sub_001B3B40>(f.self());
  f.retb(b);
}

GX_FN(001B3B90, 0) {  // pop integer
  va top = top_or_end(f, f.self());
  if (!top) return f.ret(0);
  u32 w = ld<u32>(top + tv::kWord);
  f.thiscall<sub_001B3B40>(f.self());
  f.ret(w);
}

GX_FN(001B3BC0, 0) { f.retf(pop_float(f, f.self())); }  // pop float

GX_FN(001B3BF0, 4) {  // pop a value word (out*)
  va top = top_or_end(f, f.self());
  u32 w = top ? f.thiscall<sub_00064B70>(top) : 0;
  st<u32>(f.arg(0), w);
  if (top) f.thiscall<sub_001B3B40>(f.self());
}

GX_FN(001B3C20, 12) {  // pop three words (a*, b*, c*)
  va top = top_or_end(f, f.self());
  st<u32>(f.arg(0), top ? ld<u32>(top + tv::kWord) : 0);
  st<u32>(f.arg(1), top ? ld<u32>(top + tv::kWord2) : 0);
  st<u32>(f.arg(2), top ? ld<u32>(top + tv::kWord3) : 0);
  if (top) f.thiscall<sub_001B3B40>(f.self());
}

GX_FN(001B3C70, 4) {  // pop a vector (out*): three floats, or one vector value
  va stack = f.self(), out = f.arg(0);
  va top = top_or_end(f, stack);
  if (!top) {
    fill(out, 0, 12);
    return;
  }
  if (f.thiscall<sub_000647B0>(top) == 3) {
    float p = pop_float(f, stack);
    float q = pop_float(f, stack);
    float r = pop_float(f, stack);
    stf(out, r);
    stf(out + 4, q);
    stf(out + 8, p);
    return;
  }
  va local = f.local(12);
  va v = f.thiscall<sub_000647C0>(top, local);
  copy(out, v, 12);
  f.thiscall<sub_001B3B40>(stack);
}

// ---- frames ------------------------------------------------------------------------------------

GX_FN(001B3870, 4) {  // push a row of n locals
  va table = f.self();
  i32 n = f.argi(0);
  i32 rows = ld<i32>(table + frm::kRows), sizes = ld<i32>(table + frm::kSizeCount);
  if (rows < 0 || rows >= static_cast<i32>(frm::kMaxRows) || sizes != rows) {
    end_thread(f, thread_of_frames(table), "frame table full", rows);
    return;
  }
  if (n < 0 || n > static_cast<i32>(frm::kMaxLocals)) {
    end_thread(f, thread_of_frames(table), "frame with too many locals", n);
    return;
  }
  va row = table + frm::kRow0 + frm::kRowBytes * static_cast<u32>(rows);
  if (n) fill(row, 0, 4 * static_cast<u32>(n));
  st<i32>(table + frm::kRows, rows + 1);
  st<i32>(table + frm::kSizes + 4 * static_cast<u32>(sizes), n);
  st<i32>(table + frm::kSizeCount, sizes + 1);
}

GX_FN(001B38D0, 8) {  // store a node in slot i of the current row
  va table = f.self();
  i32 i = f.argi(0);
  va node = f.arg(1);
  i32 rows = ld<i32>(table + frm::kRows);
  i32 size = rows > 0 && rows <= static_cast<i32>(frm::kMaxRows)
                 ? ld<i32>(table + frm::kSizes + 4 * static_cast<u32>(rows - 1))
                 : -1;
  if (i < 0 || i >= size) {
    end_thread(f, thread_of_frames(table), "argument outside the frame", i);
    release_value(f, node);
    return;
  }
  st<u32>(table + frm::kRow0 + frm::kRowBytes * static_cast<u32>(rows - 1) + 4 * static_cast<u32>(i), node);
}

GX_FN(001B38F0, 0) {  // pop the current row, releasing its locals
  va table = f.self();
  i32 rows = ld<i32>(table + frm::kRows), sizes = ld<i32>(table + frm::kSizeCount);
  if (rows <= 0 || rows > static_cast<i32>(frm::kMaxRows) || sizes != rows) {
    end_thread(f, thread_of_frames(table), "leaving a frame that was not entered", rows);
    return;
  }
  i32 n = ld<i32>(table + frm::kSizes + 4 * static_cast<u32>(sizes - 1));
  va row = table + frm::kRow0 + frm::kRowBytes * static_cast<u32>(rows - 1);
  for (i32 i = 0; i < n && i < static_cast<i32>(frm::kMaxLocals); i++) {
    va node = ld<u32>(row + 4 * static_cast<u32>(i));
    if (node) release_value(f, node);
  }
  st<i32>(table + frm::kRows, rows - 1);
  st<i32>(table + frm::kSizeCount, sizes - 1);
}

GX_FN(001B3950, 0) {  // pop every row
  while (ld<i32>(f.self() + frm::kRows) > 0) {
    i32 before = ld<i32>(f.self() + frm::kRows);
    f.thiscall<sub_001B38F0>(f.self());
    if (ld<i32>(f.self() + frm::kRows) >= before) break;  // a broken table: ended with a report
  }
}
