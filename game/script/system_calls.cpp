// Opcode handlers through which scripts call the game's managers: static calls by registry slot,
// calls on objects a manager made for the script, extended calls, and object creation. Each hands
// the current frame row to the callee, pushes the typed result and leaves the frame.
#include "game/script/handlers.h"

using namespace gx;
using namespace game::script;

GX_DECL(001B2990);  // extended call with a result tag

namespace {
constexpr u32 kNoResult = ~0u;

// The address of slot 0 of the current frame row; 0 (with the thread ended) when no frame was
// entered.
va argument_row(Fn& f) {
  i32 rows = ld<i32>(frames_of(f) + frm::kRows);
  if (rows <= 0 || rows > static_cast<i32>(frm::kMaxRows)) {
    end_thread(f, f.self(), "call without a frame", rows);
    return 0;
  }
  return frames_of(f) + frm::kRow0 + frm::kRowBytes * static_cast<u32>(rows - 1);
}

// A fresh result value of `tag`, or 0 for the forms without result (and when the pool has none,
// which ends the thread).
va result_node(Fn& f, u32 tag) {
  if (tag == kNoResult) return 0;
  va node = f.call<sub_000649A0>(tag);
  if (!node) end_thread(f, f.self(), "no typed value left for a result", static_cast<i32>(tag));
  return node;
}

// Pushes what the manager left in the result value, as the result tag says.
void push_result(Fn& f, va node, u32 tag) {
  va stack = stack_of(f);
  switch (tag) {
    case 0: f.thiscall<sub_001B39B0>(stack, f.thiscall<sub_00022F60>(node) & 0xFF); break;
    case 1:
    case 6: {
      va v = f.local(12);
      f.thiscall<sub_000647C0>(node, v);
      if (tag == 1) f.thiscall<sub_001B39E0>(stack, v);
      else f.thiscall<sub_001B3AA0>(stack, v);
      break;
    }
    case 2: f.thiscall<sub_001B3A10>(stack, ld<u32>(node + tv::kWord)); break;
    case 3: f.thiscall<sub_001B3A40>(stack, float_bits(f, node)); break;
    case 4: push_int(f, ld<u32>(node + tv::kWord)); break;
    case 5: {
      u32 a = ld<u32>(node + tv::kWord), b = f.thiscall<sub_0015F940>(node), c = f.thiscall<sub_0015F930>(node);
      f.thiscall<sub_001B3B00>(stack, a, b, c);
      break;
    }
    case 7:
    case 8: {
      // The pushed text value takes over the result's text, which the result's release would free.
      i32 before = ld<i32>(stack + stk::kCount);
      f.thiscall<sub_001B3AD0>(stack, f.thiscall<sub_00064B70>(node));
      if (ld<i32>(stack + stk::kCount) == before + 1)
        hand_over_text(node, ld<u32>(stack + stk::kSlots + 4 * static_cast<u32>(before)));
      break;
    }
    default: break;
  }
}

void finish(Fn& f, va node, u32 tag) {
  if (node) {
    push_result(f, node, tag);
    f.thiscall<sub_00064B90>(node);
  }
  f.thiscall<sub_001B38F0>(frames_of(f));
}

void static_call(Fn& f, u32 tag) {
  i32 fn = operand(f), s = operand(f);
  va row = argument_row(f);
  if (!row) return;
  va node = result_node(f, tag);
  if (tag != kNoResult && !node) return;
  f.vcall(reader_of(f), rdr::kStaticCall, static_cast<u32>(fn), static_cast<u32>(s), row, node, f.self());
  finish(f, node, tag);
}

void object_call(Fn& f, u32 tag) {
  i32 m = operand(f);
  va ref = f.local(12);
  f.thiscall<sub_001B3C20>(stack_of(f), ref, ref + 4, ref + 8);
  va row = argument_row(f);
  if (!row) return;
  va node = result_node(f, tag);
  if (tag != kNoResult && !node) return;
  f.vcall(reader_of(f), rdr::kObjectCall, static_cast<u32>(m), ld<u32>(ref), ld<u32>(ref + 4), row, node, f.self());
  finish(f, node, tag);
}

void extended_call(Fn& f, u32 tag) {
  i32 s = operand(f), fn = operand(f), x = operand(f);
  va row = argument_row(f);
  if (!row) return;
  va node = result_node(f, tag);
  if (tag != kNoResult && !node) return;
  f.vcall(reader_of(f), rdr::kExtendedCall, static_cast<u32>(s), static_cast<u32>(fn), static_cast<u32>(x), row, node,
          f.self());
  if (node) {
    f.thiscall<sub_001B3970>(stack_of(f), node);
    f.thiscall<sub_00064B90>(node);
  }
  f.thiscall<sub_001B38F0>(frames_of(f));
}
}  // namespace

// ---- static calls ------------------------------------------------------------------------------

GX_FN(001B23C0, 0) { static_call(f, kNoResult); }
GX_FN(001B1EA0, 0) { static_call(f, 0); }
GX_FN(001B1F30, 0) { static_call(f, 1); }
GX_FN(001B1FC0, 0) { static_call(f, 2); }
GX_FN(001B2050, 0) { static_call(f, 3); }
GX_FN(001B20E0, 0) { static_call(f, 4); }
GX_FN(001B2320, 0) { static_call(f, 5); }
GX_FN(001B2170, 0) { static_call(f, 6); }
GX_FN(001B2200, 0) { static_call(f, 7); }
GX_FN(001B2290, 0) { static_call(f, 8); }

// ---- object calls ------------------------------------------------------------------------------

GX_FN(001B28C0, 0) { object_call(f, kNoResult); }
GX_FN(001B2410, 0) { object_call(f, 0); }
GX_FN(001B24A0, 0) { object_call(f, 1); }
GX_FN(001B2540, 0) { object_call(f, 2); }
GX_FN(001B25D0, 0) { object_call(f, 3); }
GX_FN(001B2670, 0) { object_call(f, 4); }
GX_FN(001B2700, 0) { object_call(f, 6); }
GX_FN(001B27A0, 0) { object_call(f, 7); }
GX_FN(001B2830, 0) { object_call(f, 8); }

// ---- extended calls ----------------------------------------------------------------------------

GX_FN(001B2930, 0) { extended_call(f, kNoResult); }
GX_FN(001B2990, 4) { extended_call(f, f.arg(0)); }  // (result tag)
GX_FN(001B2A20, 0) { f.thiscall<sub_001B2990>(f.self(), 0u); }
GX_FN(001B2A30, 0) { f.thiscall<sub_001B2990>(f.self(), 1u); }
GX_FN(001B2A40, 0) { f.thiscall<sub_001B2990>(f.self(), 2u); }
GX_FN(001B2A50, 0) { f.thiscall<sub_001B2990>(f.self(), 3u); }
GX_FN(001B2A60, 0) { f.thiscall<sub_001B2990>(f.self(), 4u); }
GX_FN(001B2A70, 0) { f.thiscall<sub_001B2990>(f.self(), 6u); }
GX_FN(001B2A80, 0) { f.thiscall<sub_001B2990>(f.self(), 7u); }
GX_FN(001B2A90, 0) { f.thiscall<sub_001B2990>(f.self(), 8u); }

// ---- object creation ---------------------------------------------------------------------------

GX_FN(001B1DF0, 0) {
  i32 s = operand(f), scope = operand(f), key = operand(f), place = operand(f), c = operand(f);
  va row = argument_row(f);
  if (!row) return;
  va object = f.vcall(reader_of(f), rdr::kCreate, static_cast<u32>(s), static_cast<u32>(scope), static_cast<u32>(key),
                      static_cast<u32>(c), row, f.self());
  va target = place_out(f, scope, place);
  if (target) f.thiscall<sub_00064770>(target, static_cast<u32>(scope), static_cast<u32>(key), object);
  f.thiscall<sub_001B38F0>(frames_of(f));
}
