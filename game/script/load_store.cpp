// Opcode handlers that load typed values from script places onto the value stack, store them back,
// and fill the argument slots of the current frame before a call.
#include "game/script/handlers.h"

using namespace gx;
using namespace game::script;

namespace {
// The place of a load or store: two operand words for reader slot 11 or 10.
va load_source(Fn& f) {
  i32 a = operand(f), b = operand(f);
  return place_in(f, a, b);
}
va store_destination(Fn& f) {
  i32 a = operand(f), b = operand(f);
  return place_out(f, a, b);
}

template <fn_t Push>
void load_vector(Fn& f) {
  va source = load_source(f);
  if (!source) return;
  va v = f.local(12);
  f.thiscall<sub_000647C0>(source, v);
  f.thiscall<Push>(stack_of(f), v);
}

// An argument store: a new value of `tag` filled by `fill_node`, into the slot the operand names.
template <class Fill>
void store_argument(Fn& f, u32 tag, Fill fill_node) {
  va node = f.call<sub_000649A0>(tag);
  if (!node) {
    end_thread(f, f.self(), "no typed value left for an argument", static_cast<i32>(tag));
    return;
  }
  fill_node(node);
  i32 slot = operand(f);
  f.thiscall<sub_001B38D0>(frames_of(f), static_cast<u32>(slot), node);
}

template <u32 Tag>
void store_vector_argument(Fn& f) {
  va v = f.local(12);
  f.thiscall<sub_001B3C70>(stack_of(f), v);
  store_argument(f, Tag, [&](va node) { f.thiscall<sub_00064750>(node, v); });
}
}  // namespace

// ---- loads -------------------------------------------------------------------------------------

GX_FN(001B1050, 0) {  // bool
  va s = load_source(f);
  if (s) f.thiscall<sub_001B39B0>(stack_of(f), f.thiscall<sub_00022F60>(s) & 0xFF);
}
GX_FN(001B1200, 0) {  // word, tag 2
  va s = load_source(f);
  if (s) f.thiscall<sub_001B3A10>(stack_of(f), ld<u32>(s + tv::kWord));
}
GX_FN(001B1610, 0) {  // integer, tag 4
  va s = load_source(f);
  if (s) push_int(f, ld<u32>(s + tv::kWord));
}
GX_FN(001B1330, 0) {  // float
  va s = load_source(f);
  if (s) f.thiscall<sub_001B3A40>(stack_of(f), float_bits(f, s));
}
GX_FN(001B1170, 0) { load_vector<sub_001B39E0>(f); }
GX_FN(001B17F0, 0) { load_vector<sub_001B3AA0>(f); }
GX_FN(001B1890, 0) {  // three words
  va s = load_source(f);
  if (!s) return;
  u32 c = f.thiscall<sub_0015F930>(s), b = f.thiscall<sub_0015F940>(s), a = ld<u32>(s + tv::kWord);
  f.thiscall<sub_001B3B00>(stack_of(f), a, b, c);
}
GX_FN(001B1990, 0) {  // text, tag 9
  va s = load_source(f);
  if (s) f.thiscall<sub_001B3AD0>(stack_of(f), f.thiscall<sub_00064B70>(s));
}

// ---- stores ------------------------------------------------------------------------------------

GX_FN(001B0FE0, 0) {  // bool
  va d = store_destination(f);
  if (d) f.thiscall<sub_00064740>(d, pop_bool(f));
}
GX_FN(001B11C0, 0) {  // integer word
  va d = store_destination(f);
  if (d) f.thiscall<sub_0013B710>(d, pop_int(f));
}
GX_FN(001B1270, 0) {  // float bits
  va d = store_destination(f);
  if (d) f.thiscall<sub_0013B710>(d, fbits(pop_float(f)));
}
GX_FN(001B1120, 0) {  // vector
  va d = store_destination(f);
  if (!d) return;
  va v = f.local(12);
  f.thiscall<sub_001B3C70>(stack_of(f), v);
  f.thiscall<sub_00064750>(d, v);
}
GX_FN(001B1940, 0) {  // text, set from the top value's word while that value still holds it
  va d = store_destination(f);
  if (!d) return;
  va top;
  u32 w = top_word(f, top);
  f.thiscall<sub_00064A90>(d, w);
  drop(f, top);
}
GX_FN(001B1840, 0) {  // the top value, by the destination's tag
  va d = store_destination(f);
  if (!d) return;
  va top = f.thiscall<sub_001B39A0>(stack_of(f));
  if (!top) return;
  f.thiscall<sub_00064BB0>(d, top);
  f.thiscall<sub_001B3B40>(stack_of(f));
}

// ---- argument stores ---------------------------------------------------------------------------

GX_FN(001B1AD0, 0) {  // bool, tag 0
  u32 b = pop_bool(f);
  store_argument(f, 0, [&](va node) { f.thiscall<sub_00064740>(node, b); });
}
GX_FN(001B1B20, 0) { store_vector_argument<1>(f); }
GX_FN(001B1B70, 0) {  // integer, tag 2
  u32 w = pop_int(f);
  store_argument(f, 2, [&](va node) { f.thiscall<sub_0013B710>(node, w); });
}
GX_FN(001B1BB0, 0) {  // float, tag 3
  u32 bits = fbits(pop_float(f));
  store_argument(f, 3, [&](va node) { f.thiscall<sub_0013B710>(node, bits); });
}
GX_FN(001B1C00, 0) {  // integer, tag 4
  u32 w = pop_int(f);
  store_argument(f, 4, [&](va node) { f.thiscall<sub_0013B710>(node, w); });
}
GX_FN(001B1C80, 0) { store_vector_argument<6>(f); }

GX_FN(001B2AA0, 0) {  // text, tag 9: takes over the text of a text value, which it then refers to
  va top;
  u32 w = top_word(f, top);
  va node = f.call<sub_000649A0>(9u);
  if (!node) {
    end_thread(f, f.self(), "no typed value left for an argument", 9);
    return;
  }
  f.thiscall<sub_00064A90>(node, w);
  hand_over_text(top, node);
  drop(f, top);
  i32 slot = operand(f);
  f.thiscall<sub_001B38D0>(frames_of(f), static_cast<u32>(slot), node);
}

GX_FN(001B1C40, 0) {  // a copy of the top value, with its tag
  va stack = stack_of(f);
  va top = f.thiscall<sub_001B39A0>(stack);
  if (!top) return;
  va copy = f.call<sub_00064C80>(top);
  if (!copy) {
    end_thread(f, f.self(), "no typed value left for an argument", -1);
    return;
  }
  if (ld<u32>(copy + tv::kTag) == 9) hand_over_text(top, copy);
  f.thiscall<sub_001B3B40>(stack);
  i32 slot = operand(f);
  f.thiscall<sub_001B38D0>(frames_of(f), static_cast<u32>(slot), copy);
}
