// Tuning variables: named values (switch, float, int, unsigned) with their describing objects,
// set from text and gathered into variable sets that find, set and apply them by name.
#include "game/core/game_heap.h"

using namespace gx;

namespace {
constexpr u32 kBaseVtable = 0x2E2DF4;
constexpr u32 kSwitchVtable = 0x2E2E00, kFloatVtable = 0x2E2E14, kIntVtable = 0x2E2E20, kUnsignedVtable = 0x2E2E2C;
constexpr u32 kName = 4, kGroup = 52, kCallback = 56, kStorage = 60, kMin = 64, kMax = 68, kScale = 72;
constexpr va kOnText = 0x2C8730, kOffText = 0x2C8718;
}  // namespace

GX_DECL(001A6350);
GX_DECL(001A6630);
GX_DECL(001A6910);
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013EAB6);  // atof
GX_DECL(0013E8E8);  // atoi
GX_DECL(0013DEA6);  // sprintf
GX_DECL(0013FAB0);  // isspace
GX_DECL(0013AA40);  // read a whole file
GX_DECL(0001A510);  // operator delete

namespace {
// The common head of every constructor: base vtable, name, group, callback.
void construct_base(Fn& f, u32 callback_arg) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  va name = f.arg(0);
  for (u32 i = 0;; i++) {
    u8 c = ld<u8>(name + i);
    st<u8>(self + kName + i, c);
    if (!c) break;
  }
  st<u32>(self + kGroup, f.arg(1));
  st<u32>(self + kCallback, f.arg(callback_arg));
}
void run_callback(Fn& f, va var) {
  va cb = ld<u32>(var + kCallback);
  if (cb) f.icall(cb);
}
bool empty_text(va text) { return !text || !ld<u8>(text); }
double atof_g(Fn& f, va text) {
  f.call<sub_0013EAB6>(text);
  return x87::pop();
}
}  // namespace

// ---- constructors ------------------------------------------------------------------------------

// Switch (name, group, storage, default, callback).
GX_FN(001A62D0, 20) {
  construct_base(f, 4);
  va self = f.self();
  st<u32>(self, kSwitchVtable);
  st<u32>(self + kStorage, f.arg(2));
  st<u8>(f.arg(2), static_cast<u8>(f.arg(3)));
  f.ret(self);
}

// Float (name, group, storage, default, scale, minimum, maximum, callback).
GX_FN(001A63C0, 32) {
  construct_base(f, 7);
  va self = f.self();
  st<u32>(self, kFloatVtable);
  st<u32>(self + kStorage, f.arg(2));
  stf(f.arg(2), static_cast<float>(x87::mul(f.argf(3), f.argf(4))));
  st<u32>(self + kMin, f.arg(5));
  st<u32>(self + kMax, f.arg(6));
  st<u32>(self + kScale, f.arg(4));
  f.ret(self);
}

// Int and unsigned (name, group, storage, default, minimum, maximum, callback).
namespace {
void construct_integer(Fn& f, u32 vtable) {
  construct_base(f, 6);
  va self = f.self();
  st<u32>(self, vtable);
  st<u32>(self + kStorage, f.arg(2));
  st<u32>(f.arg(2), f.arg(3));
  st<u32>(self + kMin, f.arg(4));
  st<u32>(self + kMax, f.arg(5));
  f.ret(self);
}
}  // namespace
GX_FN(001A64B0, 28) { construct_integer(f, kIntVtable); }
GX_FN(001A6550, 28) { construct_integer(f, kUnsignedVtable); }

// ---- virtual operations (text), pops 4 -----------------------------------------------------------

// Base set-from-text: only the callback.
GX_FN(001A6800, 4) { run_callback(f, f.self()); }

// Switch set-from-text: empty text toggles, other text is parsed.
GX_FN(001A6810, 4) {
  va self = f.self();
  va text = f.arg(0);
  va storage = ld<u32>(self + kStorage);
  if (empty_text(text)) st<u8>(storage, ld<u8>(storage) == 0 ? 1 : 0);
  else f.stdcall<sub_001A6350>(text, storage);
  run_callback(f, self);
}

// Switch check-text.
GX_FN(001A6860, 4) {
  va scratch = f.local(4);
  f.retb(static_cast<u8>(f.stdcall<sub_001A6350>(f.arg(0), scratch)));
}

// Switch to-text (buffer).
GX_FN(001A6310, 4) {
  if (ld<u8>(ld<u32>(f.self() + kStorage))) copy(f.arg(0), kOnText, 5);
  else copy(f.arg(0), kOffText, 6);
}

// Float set-from-text.
GX_FN(001A6880, 4) {
  va self = f.self();
  va text = f.arg(0);
  if (empty_text(text)) return;
  double v = atof_g(f, text);
  stf(ld<u32>(self + kStorage), static_cast<float>(x87::mul(v, ldf(self + kScale))));
  run_callback(f, self);
}

// Float check-text.
GX_FN(001A6450, 4) {
  va self = f.self();
  va text = f.arg(0);
  if (empty_text(text)) {
    f.retb(0);
    return;
  }
  double v = atof_g(f, text);
  f.retb(ldf(self + kMin) <= v && v <= ldf(self + kMax) ? 1 : 0);
}

// Float to-text (buffer): EAX = length.
GX_FN(001A6420, 4) {
  va self = f.self();
  double v = x87::div(ldf(ld<u32>(self + kStorage)), ldf(self + kScale));
  f.ret(f.call<sub_0013DEA6>(f.arg(0), 0x2CBD84u, v));
}

// Int and unsigned set-from-text.
GX_FN(001A68D0, 4) {
  va self = f.self();
  va text = f.arg(0);
  if (empty_text(text)) return;
  st<u32>(ld<u32>(self + kStorage), f.call<sub_0013E8E8>(text));
  run_callback(f, self);
}

// Int check-text (signed) and unsigned check-text.
GX_FN(001A6500, 4) {
  va self = f.self();
  va text = f.arg(0);
  if (empty_text(text)) {
    f.retb(0);
    return;
  }
  i32 v = static_cast<i32>(f.call<sub_0013E8E8>(text));
  f.retb(ld<i32>(self + kMin) <= v && v <= ld<i32>(self + kMax) ? 1 : 0);
}
GX_FN(001A65C0, 4) {
  va self = f.self();
  va text = f.arg(0);
  if (empty_text(text)) {
    f.retb(0);
    return;
  }
  u32 v = f.call<sub_0013E8E8>(text);
  f.retb(ld<u32>(self + kMin) <= v && v <= ld<u32>(self + kMax) ? 1 : 0);
}

// Int and unsigned to-text (buffer): EAX = length.
GX_FN(001A65A0, 4) { f.ret(f.call<sub_0013DEA6>(f.arg(0), 0x2C8C04u, ld<u32>(ld<u32>(f.self() + kStorage)))); }

// Parses an on/off word (text, output byte): stdcall; AL = 1 on a match.
GX_FN(001A6350, 8) {
  va text = f.arg(0);
  if (!text) {
    f.retb(0);
    return;
  }
  struct Word {
    va text;
    u8 value;
  } const words[] = {{0x2E2E10, 1}, {kOnText, 1}, {0x2E2E0C, 0}, {kOffText, 0}};
  for (const Word& w : words) {
    if (f.call<sub_0013E041>(text, w.text) == 0) {
      st<u8>(f.arg(1), w.value);
      f.retb(1);
      return;
    }
  }
  f.retb(0);
}

// ---- variable sets ---------------------------------------------------------------------------------

// Initialise (variables, count, groups, group count).
GX_FN(001A6610, 16) {
  for (u32 i = 0; i < 4; i++) st<u32>(f.self() + 4 * i, f.arg(i));
  f.ret(f.self());
}

// Find by name (case-insensitive): EAX = the variable or 0.
GX_FN(001A6630, 4) {
  va set = f.self();
  va vars = ld<u32>(set);
  i32 n = ld<i32>(set + 4);
  for (i32 i = 0; i < n; i++) {
    va v = ld<u32>(vars + 4 * static_cast<u32>(i));
    if (f.call<sub_0013E041>(v + kName, f.arg(0)) == 0) {
      f.ret(v);
      return;
    }
  }
  f.ret(0);
}

// Set by name (name, text): AL = 1 when found, else EAX = 0.
GX_FN(001A6680, 8) {
  va v = f.thiscall<sub_001A6630>(f.self(), f.arg(0));
  if (!v) {
    f.ret(0);
    return;
  }
  f.vcall(v, 0, f.arg(1));
  f.retb(1);
}

// Runs every change callback in array order.
GX_FN(001A66B0, 0) {
  va set = f.self();
  va vars = ld<u32>(set);
  i32 n = ld<i32>(set + 4);
  for (i32 i = 0; i < n; i++) run_callback(f, ld<u32>(vars + 4 * static_cast<u32>(i)));
}

// Applies a settings file of name/value pairs (name of the file): AL = 1 when read.
GX_FN(001A66E0, 4) {
  va set = f.self();
  va path = f.local(256);
  va ref = f.local(8);
  va bufp = f.local(4);
  f.call<sub_0013DEA6>(path, 0x2E2E38u, f.arg(0));
  f.call<sub_001A6910>(ref, 0u);
  st<u32>(bufp, 0);
  if (static_cast<i32>(f.call<sub_0013AA40>(path, ref, bufp, 0u)) < 0) {
    f.retb(0);
    return;
  }
  va text = ld<u32>(bufp);
  va p = text;
  auto space = [&](va at) { return ld<u8>(at) && f.call<sub_0013FAB0>(static_cast<u32>(ld<u8>(at))) != 0; };
  if (ld<u8>(p)) {
    do {
      while (space(p)) p++;
      va name = p;
      while (ld<u8>(p) && !space(p)) p++;
      while (space(p)) st<u8>(p++, 0);
      va value = p;
      while (ld<u8>(p) && !space(p)) p++;
      if (space(p)) st<u8>(p++, 0);
      va var = f.thiscall<sub_001A6630>(set, name);
      if (var) f.vcall(var, 0, value);
    } while (ld<u8>(p));
  }
  f.call<sub_0001A510>(text);
  f.retb(1);
}

// The tuning-settings heap getter (HeapRef* out, tag): cdecl.
GX_FN(001A6910, 0) {
  game::heap_getter(f, {0x38B8D0, 0x38B904, false, 0x2E2E60, 0x200000, 4, 0x2E2E48, 3, 0x264930});
}
