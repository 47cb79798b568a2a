// Helpers shared by the pad listener classes: reading a listener's raw value, and the text
// properties through which their tunable parameters are read and written by name.
#pragma once
#include "game/objects/pads.h"

GX_DECL(0013E041);  // runtime: _stricmp
GX_DECL(0013DEA6);  // runtime: sprintf
GX_DECL(0013EAB6);  // runtime: atof (result on the x87 stack)
GX_DECL(0013E8E8);  // runtime: atoi

namespace game::objects {

// Property result codes.
constexpr u32 kPropDone = 0, kPropUnknown = 2, kPropOutOfRange = 3;
// The format the float properties print with.
constexpr va kFloatPropertyFormat = 0x2CBD84;

inline bool same_name(gx::Fn& f, va name, va known) { return f.call<sub_0013E041>(name, known) == 0; }
// Prints a float field, widened to a double, into `text`.
inline void print_float(gx::Fn& f, va text, va field) {
  f.call<sub_0013DEA6>(text, kFloatPropertyFormat, static_cast<double>(gx::ldf(field)));
}
inline double text_to_float(gx::Fn& f, va text) {
  f.call<sub_0013EAB6>(text);
  return gx::x87::pop();
}

// A leaf listener's raw value: its source listener's Update, or the pad's control value.
inline double raw_value(gx::Fn& f, va self, u32 source_off, u32 control_off, va pad, u32 elapsed) {
  va src = gx::ld<u32>(self + source_off);
  return src ? vcall_f(f, src, kLsUpdate, pad, elapsed) : vcall_f(f, pad, kPadValue, gx::ld<u32>(self + control_off));
}
// The listener's own IsLocked (slot 9) with the raw value.
inline bool locked(gx::Fn& f, va self, double raw) {
  return (f.vcall(self, kLsSlot9, static_cast<float>(raw)) & 0xFF) != 0;
}

}  // namespace game::objects
