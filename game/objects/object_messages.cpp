// The 53 basic messages every game object understands: the dispatcher reached through the
// BindingRecord part at +12, and one small handler per message that reads the arguments, calls one
// routine of the object or of another subsystem and writes the answer.
#include <array>

#include "game/objects/object_args.h"

using namespace gx;
using namespace game::objects;

GX_DECL(000E27D0);  // bool to a named part
GX_DECL(000E2860);  // orientation angles
GX_DECL(000E28E0);  // heading angle
GX_DECL(000E2AC0);  // direction to world space
GX_DECL(000E2C00);  // model-instance link
GX_DECL(000E2C80);  // camera registration
GX_DECL(000E2EA0);  // placement against the collision world
GX_DECL(000E3420);  // the slot-62 record
GX_DECL(000E3D40);  // animation duration by name
GX_DECL(00211CF0);  // ComponentTable: add
GX_DECL(001E80B0);  // type-23 component lookup: cdecl (table, id)
GX_DECL(001E8150);  // type-23 component: flag bits for the object (object, on, wide)
GX_DECL(0006AC00);  // GameObject: refresh the collision mask (broadcast)
GX_DECL(0006AD20);  // GameObject: world Matrix4
GX_DECL(000788B0);  // GameObject: type-6 component operation (n, v), creating the component
GX_DECL(00078900);  // GameObject: type-6 component operation (n)
GX_DECL(00078970);  // GameObject: type-6 component sound operation (n)
GX_DECL(00087140);  // type-13 (collision) component lookup: cdecl (table, id)
GX_DECL(00128680);  // AnimController: stop all channels
GX_DECL(00088050);  // GameObject: keep an animation object for a name (name, flag)
GX_DECL(000880B0);  // GameObject: set up the named animation (name)
GX_DECL(0015F930);  // TypedValue: the component it carries (+12)
GX_DECL(0004E5F0);  // the rooms object
GX_DECL(00038C60);  // CameraManager
GX_DECL(0003A1D0);  // the materials manager
GX_DECL(0003B360);  // materials: find or create by name (node, a, b, flags, c)
GX_DECL(0003AD30);  // materials: find by name (node, a, b, flags, c)
GX_DECL(0003ADB0);  // materials: (node, a, b)
GX_DECL(001E1D10);  // type-29 component lookup: cdecl (table, id)
GX_DECL(001E1DA0);  // type-29 component: sound emitter operation (n, f, cell)
GX_DECL(001E1DB0);  // type-29 component: the emitter's slot 4
GX_DECL(0002A670);  // model instance: float state (f, b1, b2, c)
GX_DECL(00087C60);  // GameObject: model-instance mode bits (mode, extra)

namespace {
constexpr va kJumpTable = 0xE4330;
constexpr u32 kCases = 53;
constexpr va kFloatLow = kFloatZero, kFloatHigh = kFloatOne;

constexpr u32 slot(u32 n) { return 4 * n; }

// The frame of a per-message handler: this = the object, (list, result).
struct Msg {
  Fn& f;
  va self;
  Args a;
  va result;
  explicit Msg(Fn& fn) : f(fn), self(fn.self()), a{fn, fn.arg(0)}, result(fn.arg(1)) {}
  va table() const { return ld<u32>(self + kGoTable); }
};

// Bit 6 of the flag byte and the type-23 component follow `on`; then the collision mask.
void set_bit6(Fn& f, va self, u32 on) {
  st<u8>(self + kGoFlags, static_cast<u8>((ld<u8>(self + kGoFlags) & ~0x40u) | (on ? 0x40 : 0)));
  va table = ld<u32>(self + kGoTable);
  va c = table ? f.call<sub_001E80B0>(table, 0u) : 0;
  if (c) f.thiscall<sub_001E8150>(c, self, on, 0u);
  f.thiscall<sub_0006AC00>(self, 0u);
}

// One row of the world matrix as the answer.
void answer_row(Msg& m, u32 row) {
  va mat = m.f.thiscall<sub_0006AD20>(m.self);
  answer_vec(m.f, m.result, mat + 16 * row);
}
}  // namespace

// ---- per-message handlers (list, result) ----------------------------------------------------------

GX_FN(000E3030, 8) {  // bool to a named part
  Msg m(f);
  u32 b = m.a.boolean(0);
  va name = m.a.value(1);
  if (m.a.ok) f.thiscall<sub_000E27D0>(m.self, b, name);
}

GX_FN(000E3060, 8) {  // slot 61 with a vector
  Msg m(f);
  va v = f.local(12);
  m.a.vec(0, v);
  if (m.a.ok) f.vcall(m.self, slot(61), v);
}

GX_FN(000E3090, 8) {  // slot 60 with a vector
  Msg m(f);
  va v = f.local(12);
  m.a.vec(0, v);
  if (m.a.ok) f.vcall(m.self, slot(60), v);
}

GX_FN(000E30C0, 8) {  // orientation angles
  Msg m(f);
  va out = f.local(12);
  f.thiscall<sub_000E2860>(m.self, out);
  answer_vec(f, m.result, out);
}

GX_FN(000E30E0, 8) {  // heading angle
  Msg m(f);
  f.thiscall<sub_000E28E0>(m.self);
  answer_word(f, m.result, fbits(static_cast<float>(x87::pop())));
}

GX_FN(000E3100, 8) {
  Msg m(f);
  f.vcall(m.self, slot(49), 1u);
  f.vcall(m.self, slot(56));
}

GX_FN(000E3120, 8) {
  Msg m(f);
  f.vcall(m.self, slot(49), 0u);
  f.vcall(m.self, slot(57));
}

GX_FN(000E3140, 8) {
  Msg m(f);
  u32 b = m.a.boolean(0);
  if (!m.a.ok) return;
  f.vcall(m.self, slot(49), b ? 0u : 1u);
  f.vcall(m.self, b ? slot(57) : slot(56));
}

GX_FN(000E3190, 8) {  // bit 1 of the flag byte
  Msg m(f);
  answer_bool(f, m.result, (ld<u8>(m.self + kGoFlags) >> 1) & 1);
}

GX_FN(000E31B0, 8) {
  Msg m(f);
  u32 b = m.a.boolean(0);
  if (m.a.ok) f.vcall(m.self, slot(48), b);
}

GX_FN(000E31E0, 8) {
  Msg m(f);
  set_bit6(f, m.self, 0);
}

GX_FN(000E3220, 8) {
  Msg m(f);
  set_bit6(f, m.self, 1);
}

GX_FN(000E3260, 8) {  // the integer property
  Msg m(f);
  u32 n = m.a.integer(0);
  if (m.a.ok) st<u32>(m.self + kGoProperty, n);
}

GX_FN(000E3280, 8) {  // third row of the world matrix
  Msg m(f);
  answer_row(m, 2);
}

GX_FN(000E32D0, 8) {  // first row
  Msg m(f);
  answer_row(m, 0);
}

GX_FN(000E3320, 8) {  // fourth row: the world position
  Msg m(f);
  answer_row(m, 3);
}

GX_FN(000E3370, 8) {  // slot 22 fills a vector
  Msg m(f);
  va v = f.local(12);
  f.vcall(m.self, slot(22), v);
  answer_vec(f, m.result, v);
}

GX_FN(000E26D0, 8) {
  Msg m(f);
  u32 n = m.a.integer(0);
  u32 v = m.a.value(1);
  if (m.a.ok) f.thiscall<sub_000788B0>(m.self, n, v);
}

GX_FN(000E2700, 8) {
  Msg m(f);
  u32 n = m.a.integer(0);
  if (m.a.ok) f.thiscall<sub_00078900>(m.self, n);
}

GX_FN(000E2720, 8) {
  Msg m(f);
  u32 n = m.a.integer(0);
  if (m.a.ok) f.thiscall<sub_00078970>(m.self, n);
}

GX_FN(000E33B0, 8) {
  Msg m(f);
  u32 x = m.a.integer(0);
  u32 y = m.a.integer(1);
  if (m.a.ok) f.vcall(m.self, slot(17), x, y);
}

GX_FN(000E33E0, 8) {  // the collision component's active flags
  Msg m(f);
  u32 b = m.a.boolean(0);
  if (!m.a.ok || !m.table()) return;
  va c = f.call<sub_00087140>(m.table(), 0u);
  if (c) f.vcall(c, kCompSetActive, b, 1u);
}

GX_FN(000E3E00, 8) {  // duration of a named animation
  Msg m(f);
  va name = m.a.value(0);
  if (!m.a.ok) return;
  f.thiscall<sub_000E3D40>(m.self, name);
  answer_word(f, m.result, fbits(static_cast<float>(x87::pop())));
}

GX_FN(000E3500, 8) {
  Msg m(f);
  va name = m.a.value(0);
  if (m.a.ok && !empty_name(name)) f.thiscall<sub_00088050>(m.self, name, 1u);
}

GX_FN(000E3540, 8) {
  Msg m(f);
  va name = m.a.value(0);
  if (m.a.ok && !empty_name(name)) f.thiscall<sub_000880B0>(m.self, name);
}

GX_FN(000E3580, 8) {  // a direction turned into world space
  Msg m(f);
  va v = f.local(12), out = f.local(12);
  m.a.vec(0, v);
  if (!m.a.ok) return;
  f.thiscall<sub_000E2AC0>(m.self, out, v);
  answer_vec(f, m.result, out);
}

GX_FN(000E35C0, 8) {  // the mask word: one bit
  Msg m(f);
  u32 n = m.a.integer(0);
  if (m.a.ok) st<u32>(m.self + kGoMask, 1u << (n & 31));
}

GX_FN(000E35F0, 8) {  // the mask word: one more bit
  Msg m(f);
  u32 n = m.a.integer(0);
  if (m.a.ok) st<u32>(m.self + kGoMask, ld<u32>(m.self + kGoMask) | (1u << (n & 31)));
}

GX_FN(000E3620, 8) {  // add the component an argument carries
  Msg m(f);
  va p = m.a.at(0);
  if (!m.a.ok) return;
  va c = f.thiscall<sub_0015F930>(p);
  if (!c || !m.table()) return;
  f.thiscall<sub_00211CF0>(m.table(), c);
  f.vcall(c, kCompAttach, m.self);
}

GX_FN(000E3650, 8) {  // rooms: slot 0 (name, node)
  Msg m(f);
  va name = m.a.value(0);
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.vcall(f.call<sub_0004E5F0>(), slot(0), name, node);
}

GX_FN(000E3680, 8) {  // rooms: slot 2 (node, b, name or 0)
  Msg m(f);
  u32 b = m.a.boolean(0);
  va name = m.a.value(1);
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.vcall(f.call<sub_0004E5F0>(), slot(2), node, b, empty_name(name) ? 0u : name);
}

GX_FN(000E36E0, 8) {  // rooms: slot 3 (node, n, b, name or 0)
  Msg m(f);
  u32 b = m.a.boolean(0);
  u32 n = m.a.integer(1);
  va name = m.a.value(2);
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.vcall(f.call<sub_0004E5F0>(), slot(3), node, n, b, empty_name(name) ? 0u : name);
}

GX_FN(000E3750, 8) {  // link with another object's model instance
  Msg m(f);
  u32 x = m.a.real(0), b1 = m.a.boolean(1), h = m.a.integer(2), b2 = m.a.boolean(3), n = m.a.integer(4);
  if (m.a.ok) f.thiscall<sub_000E2C00>(m.self, x, b1, h, b2, n);
}

GX_FN(000E37B0, 8) {  // placement against the collision world
  Msg m(f);
  u32 b = m.a.boolean(0), s = m.a.real(1), t = m.a.real(2);
  if (m.a.ok) f.thiscall<sub_000E2EA0>(m.self, b, s, t);
}

GX_FN(000E3800, 8) {  // camera: slot 1 (node, b, 1)
  Msg m(f);
  u32 b = m.a.boolean(0);
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.vcall(f.call<sub_00038C60>(), slot(1), node, b, 1u);
}

GX_FN(000E3840, 8) {  // camera: slot 2 (node)
  Msg m(f);
  va node = model_instance(m.self);
  if (!node) return;
  f.vcall(f.call<sub_00038C60>(), slot(2), node);
}

GX_FN(000E3860, 8) {  // camera registration
  Msg m(f);
  va pa = f.local(12), pb = f.local(12);
  u32 b = m.a.boolean(0);
  u32 v = m.a.value(1);
  m.a.vec(2, pa);
  m.a.vec(3, pb);
  if (m.a.ok) f.thiscall<sub_000E2C80>(m.self, b, v, pa, pb);
}

GX_FN(000E38C0, 8) {  // materials: find or create (node, a0, a2, flags, a1)
  Msg m(f);
  u32 a0 = m.a.value(0), a1 = m.a.value(1), a2 = m.a.value(2);
  u32 flags = flag_bits(m.a.value(3));
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.thiscall<sub_0003B360>(f.call<sub_0003A1D0>(), node, a0, a2, flags, a1);
}

GX_FN(000E3950, 8) {  // materials: find (node, a0, 0, flags, a1)
  Msg m(f);
  u32 a0 = m.a.value(0), a1 = m.a.value(1);
  u32 flags = flag_bits(m.a.value(2));
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.thiscall<sub_0003AD30>(f.call<sub_0003A1D0>(), node, a0, 0u, flags, a1);
}

GX_FN(000E39D0, 8) {  // materials: find (node, a0, a2, flags, a1)
  Msg m(f);
  u32 a0 = m.a.value(0), a1 = m.a.value(1), a2 = m.a.value(2);
  u32 flags = flag_bits(m.a.value(3));
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.thiscall<sub_0003AD30>(f.call<sub_0003A1D0>(), node, a0, a2, flags, a1);
}

GX_FN(000E3A60, 8) {  // materials: (node, a0, a1)
  Msg m(f);
  u32 a0 = m.a.value(0), a1 = m.a.value(1);
  va node = model_instance(m.self);
  if (!m.a.ok || !node) return;
  f.thiscall<sub_0003ADB0>(f.call<sub_0003A1D0>(), node, a0, a1);
}

GX_FN(000E3AA0, 8) {  // the sound emitter of the type-29 component (n, f, cell -> v)
  Msg m(f);
  va v = f.local(12), cell = f.local(4);
  u32 n = m.a.integer(0), x = m.a.real(1);
  m.a.vec(2, v);
  if (!m.a.ok || !m.table()) return;
  va c = f.call<sub_001E1D10>(m.table(), 0u);
  if (!c) return;
  st<u32>(cell, v);
  f.thiscall<sub_001E1DA0>(c, n, x, cell);
}

GX_FN(000E3B00, 8) {  // the type-29 component's emitter slot 4
  Msg m(f);
  if (!m.table()) return;
  va c = f.call<sub_001E1D10>(m.table(), 0u);
  if (c) f.thiscall<sub_001E1DB0>(c);
}

GX_FN(000E3B20, 8) {  // the model instance's float state, within the bounds inclusive
  Msg m(f);
  u32 x = m.a.real(0), b1 = m.a.boolean(1), b2 = m.a.boolean(2);
  if (!m.a.ok) return;
  float v = bitsf(x);
  if (!(v >= ldf(kFloatLow) && v <= ldf(kFloatHigh))) return;  // a NaN fails both
  va node = model_instance(m.self);
  if (node) f.thiscall<sub_0002A670>(node, x, b1, b2, 1u);
}

GX_FN(000E3BA0, 8) {  // model-instance mode bits
  Msg m(f);
  u32 x = m.a.integer(0), y = m.a.integer(1);
  if (m.a.ok) f.thiscall<sub_00087C60>(m.self, x << 10, y << 12);
}

// ---- the dispatcher (id, list, result, extra) ----------------------------------------------------

namespace {
enum Inline : u8 { kHandler, kSlot58, kSlot59, kSlot4, kHandle, kStopAnim, kSlot36, kSlot38, kRecord };
struct Case {
  va label;
  Inline kind;
  fn_t handler;
};
// The case bodies in their code order; which id selects which comes from the image's table.
constexpr Case kCaseBodies[kCases] = {
    {0xE3F27, kHandler, sub_000E3030}, {0xE3F3B, kHandler, sub_000E3060}, {0xE3F4F, kHandler, sub_000E3090},
    {0xE3F63, kHandler, sub_000E30C0}, {0xE3F77, kHandler, sub_000E30E0}, {0xE3F8B, kHandler, sub_000E3100},
    {0xE3F9F, kHandler, sub_000E3120}, {0xE3FB3, kHandler, sub_000E3140}, {0xE3FC7, kSlot58, nullptr},
    {0xE3FD7, kSlot59, nullptr},       {0xE3FE7, kHandler, sub_000E3190}, {0xE3FFB, kHandler, sub_000E31B0},
    {0xE400F, kSlot4, nullptr},        {0xE401C, kHandle, nullptr},       {0xE402D, kHandler, sub_000E31E0},
    {0xE4041, kHandler, sub_000E3220}, {0xE4055, kHandler, sub_000E3260}, {0xE4069, kHandler, sub_000E3280},
    {0xE407D, kHandler, sub_000E32D0}, {0xE4091, kHandler, sub_000E3320}, {0xE40A5, kHandler, sub_000E3370},
    {0xE40B9, kHandler, sub_000E26D0}, {0xE40CD, kHandler, sub_000E2700}, {0xE40E1, kHandler, sub_000E2720},
    {0xE40F5, kHandler, sub_000E33B0}, {0xE4109, kHandler, sub_000E33E0}, {0xE411D, kRecord, nullptr},
    {0xE4135, kStopAnim, nullptr},     {0xE4144, kSlot36, nullptr},       {0xE4154, kHandler, sub_000E3E00},
    {0xE4168, kHandler, sub_000E3500}, {0xE417C, kHandler, sub_000E3540}, {0xE4190, kSlot38, nullptr},
    {0xE41A0, kHandler, sub_000E3580}, {0xE41B4, kHandler, sub_000E35C0}, {0xE41C8, kHandler, sub_000E35F0},
    {0xE41DC, kHandler, sub_000E3620}, {0xE41F0, kHandler, sub_000E3650}, {0xE4204, kHandler, sub_000E3680},
    {0xE4218, kHandler, sub_000E36E0}, {0xE422C, kHandler, sub_000E3750}, {0xE4240, kHandler, sub_000E37B0},
    {0xE4254, kHandler, sub_000E3800}, {0xE4268, kHandler, sub_000E3840}, {0xE427C, kHandler, sub_000E3860},
    {0xE4290, kHandler, sub_000E38C0}, {0xE42A4, kHandler, sub_000E3950}, {0xE42B8, kHandler, sub_000E39D0},
    {0xE42CC, kHandler, sub_000E3A60}, {0xE42E0, kHandler, sub_000E3AA0}, {0xE42F4, kHandler, sub_000E3B00},
    {0xE4308, kHandler, sub_000E3B20}, {0xE431C, kHandler, sub_000E3BA0},
};
constexpr auto kLabels = [] {
  std::array<va, kCases> l{};
  for (u32 i = 0; i < kCases; i++) l[i] = kCaseBodies[i].label;
  return l;
}();

// A per-message handler: thiscall on the object (list, result), callee pops.
void call_handler(Fn& f, fn_t handler, va obj, va list, va result) {
  push(result);
  push(list);
  f.r.ecx = obj;
  push(f.addr);
  handler();
}
}  // namespace

GX_FN(000E3F10, 16) {
  va receiver = f.self();
  u32 index = f.arg(0) - 1;
  va list = f.arg(1), result = f.arg(2);
  if (index >= kCases) return;
  int k = f.switch_label(kJumpTable, index, kLabels.data(), static_cast<int>(kCases));
  if (k < 0) return;
  const Case& c = kCaseBodies[k];
  va obj = receiver - kGoBinding;
  switch (c.kind) {
    case kHandler: call_handler(f, c.handler, obj, list, result); break;
    case kRecord: f.thiscall<sub_000E3420>(obj, list, result, f.arg(3)); break;
    case kSlot58: f.vcall(obj, slot(58)); break;
    case kSlot59: f.vcall(obj, slot(59)); break;
    case kSlot4: f.vcall(obj, slot(4)); break;
    case kSlot36: f.vcall(obj, slot(36)); break;
    case kSlot38: f.vcall(obj, slot(38)); break;
    case kHandle: answer_word(f, result, ld<u16>(obj + kHoHandle)); break;
    case kStopAnim: {
      va ctrl = ld<u32>(receiver + kGoAnim - kGoBinding);
      if (ctrl) f.thiscall<sub_00128680>(ctrl);
      break;
    }
  }
}
