// The game world's thirteen script functions, called by index with a list of typed arguments and a
// typed result: clock step, removal and spawning of objects, object queries and world values.
#include "game/typed_values/world/game_world.h"

using namespace gx;
using namespace game::world;

GX_DECL(00064B70);  // TypedValue: general get (text)
GX_DECL(001A8C30);  // TypedValue: integer get
GX_DECL(00022F60);  // TypedValue: boolean get (AL)
GX_DECL(0005EFC0);  // TypedValue: float get (x87)
GX_DECL(000647C0);  // TypedValue: vector get (out)
GX_DECL(0015F930);  // TypedValue: third word of a triple
GX_DECL(0013B710);  // TypedValue: integer set
GX_DECL(00064790);  // TypedValue: triple set
GX_DECL(001A7540);  // GameClock accessor
GX_DECL(00213E40);  // clock: set the fixed step
GX_DECL(0011A6F0);  // lookup-table singleton
GX_DECL(0011A600);  // lookup-table singleton: release and resolve again
GX_DECL(0011A310);  // lookup-table singleton: release
GX_DECL(001B9500);  // 11-entry text table: set (index, text)
GX_DECL(001B9770);  // 2-entry text table: set (index, text)
GX_DECL(00096AE0);  // create an object from a name (name, a, b)
GX_DECL(00080A10);  // transform component lookup (table, id)
GX_DECL(00080A50);  // transform component: rotation from angles
GX_DECL(00196270);  // collision-world holder
GX_DECL(001968D0);  // collision world: objects near a point
GX_DECL(001956F0);  // collision world: the last query's hit objects
GX_DECL(001BC360);  // health component lookup (table, id)
GX_DECL(0006AC80);  // GameObject: position
GX_DECL(000650C0);  // GameWorld: refresh bindings
GX_DECL(00067480);  // GameWorld: remove objects of type 47
GX_DECL(000676A0);
GX_DECL(000676C0);
GX_DECL(00067710);
GX_DECL(00067730);
GX_DECL(00067780);
GX_DECL(000677A0);
GX_DECL(000677E0);
GX_DECL(00067850);
GX_DECL(000678A0);
GX_DECL(000678D0);
GX_DECL(00067900);
GX_DECL(00067510);
GX_DECL(00067590);

namespace {
constexpr va kJumpTable = 0x67A54;
constexpr u32 kFunctions = 13;
constexpr va kLabels[kFunctions] = {0x67976, 0x67987, 0x67998, 0x679A9, 0x679BA, 0x679CB, 0x679DB,
                                    0x679EB, 0x679FC, 0x67A0D, 0x67A1E, 0x67A2F, 0x67A40};
// The called function of each body; 0 for the two inline bodies.
constexpr fn_t kBodies[kFunctions] = {sub_000676A0, sub_000676C0, sub_00067710, sub_00067730, sub_00067780,
                                      nullptr,      nullptr,      sub_000677A0, sub_000677E0, sub_00067850,
                                      sub_000678A0, sub_000678D0, sub_00067900};
constexpr va kNearestBias = 0x2C87D4;
constexpr u32 kTextTableSize = 11, kSecondTextTableSize = 2;

// Argument k of the list (argument list, result) that the dispatcher passes.
va argument(Fn& f, u32 k) { return ld<u32>(f.arg(0) + 4 * k); }
va result(Fn& f) { return f.arg(1); }
u32 int_arg(Fn& f, u32 k) { return f.thiscall<sub_001A8C30>(argument(f, k)); }
va text_arg(Fn& f, u32 k) { return f.thiscall<sub_00064B70>(argument(f, k)); }
bool bool_arg(Fn& f, u32 k) { return f.thiscall<sub_00022F60>(argument(f, k)) & 0xFF; }
va vector_arg(Fn& f, u32 k) {
  va v = f.local(12);
  f.thiscall<sub_000647C0>(argument(f, k), v);
  return v;
}
}  // namespace

// Dispatcher (function index, argument list, result, -): thiscall on the world.
GX_FN(00067960, 16) {
  u32 index = f.arg(0);
  if (index >= kFunctions) return;
  int k = f.switch_label(kJumpTable, index, kLabels, static_cast<int>(kFunctions));
  if (k < 0) return;
  if (fn_t fn = kBodies[k]) {
    f.r.ecx = f.self();
    detail::push_rev(f.arg(1), f.arg(2));
    push(kLabels[k]);
    fn();
    f.r.esp += 8;
    return;
  }
  va singleton = f.call<sub_0011A6F0>();
  if (k == 5) f.thiscall<sub_0011A600>(singleton);
  else f.thiscall<sub_0011A310>(singleton);
}

// The functions: ECX = the world, (argument list, result) removed by the dispatcher.

// Fixed step of the game clock (integer).
GX_FN(000676A0, 0) { f.thiscall<sub_00213E40>(f.call<sub_001A7540>(), int_arg(f, 0)); }

// Remove an object (triple reference, refresh bindings).
GX_FN(000676C0, 0) {
  va part = f.thiscall<sub_0015F930>(argument(f, 0));
  if (!part) return;
  f.vcall(part - 12, obj::kSlotRemove);
  if (bool_arg(f, 1)) f.thiscall<sub_000650C0>(f.self());
}

GX_FN(00067710, 0) { f.thiscall<sub_00067480>(f.self(), int_arg(f, 0)); }

// The triple of the object with a handle; an empty reference (0, 0, 0) when there is none.
GX_FN(00067730, 0) {
  va o = object_of(int_arg(f, 0));
  if (!o) {
    f.thiscall<sub_00064790>(result(f), 0u, 0u, 0u);
    return;
  }
  f.thiscall<sub_00064790>(result(f), ld<u32>(o + 20), ld<u32>(o + 24), o + 12);
}

// World range value (float).
GX_FN(00067780, 0) {
  f.thiscall<sub_0005EFC0>(argument(f, 0));
  stf(f.self() + kRange, static_cast<float>(x87::pop()));
}

// The low 16 bits of an object's slot-52 value (handle); 0 when the handle names no object.
GX_FN(000677A0, 0) {
  va o = object_of(int_arg(f, 0));
  f.thiscall<sub_0013B710>(result(f), o ? f.vcall(o, obj::kSlotValue) & 0xFFFF : 0u);
}

// Spawn at a place (name, a, b, position, angles).
GX_FN(000677E0, 0) {
  va name = text_arg(f, 0);
  u32 a = int_arg(f, 1), b = int_arg(f, 2);
  va pos = vector_arg(f, 3), angles = vector_arg(f, 4);
  f.thiscall<sub_00067510>(f.self(), name, a, b, pos, angles);
}

// Nearest object of a health group (centre, radius, group bit).
GX_FN(00067850, 0) {
  va centre = vector_arg(f, 0);
  f.thiscall<sub_0005EFC0>(argument(f, 1));
  float radius = static_cast<float>(x87::pop());
  u32 group = int_arg(f, 2);
  f.thiscall<sub_0013B710>(result(f), f.thiscall<sub_00067590>(f.self(), centre, radius, group));
}

// Entry of the 11-entry text table (index, text); an index outside the table is ignored.
GX_FN(000678A0, 0) {
  u32 index = int_arg(f, 0);
  va text = text_arg(f, 1);
  if (index < kTextTableSize) f.call<sub_001B9500>(index, text);
}

// World flag bit 1 (boolean).
GX_FN(000678D0, 0) {
  va flags = f.self() + kFlags;
  st<u8>(flags, (ld<u8>(flags) & ~2u) | (bool_arg(f, 0) ? 2u : 0u));
}

// Entry of the 2-entry text table (index, text); an index outside the table is ignored.
GX_FN(00067900, 0) {
  u32 index = int_arg(f, 0);
  va text = text_arg(f, 1);
  if (index < kSecondTextTableSize) f.call<sub_001B9770>(index, text);
}

// Spawn at a place (name, a, b, position*, angles*): placed through its transform component, when it
// has one.
GX_FN(00067510, 20) {
  va o = f.call<sub_00096AE0>(f.arg(0), f.arg(1), f.arg(2));
  if (!o) return;
  va pos = f.local(12), angles = f.local(12);
  copy(pos, f.arg(3), 12);
  copy(angles, f.arg(4), 12);
  va tc = f.call<sub_00080A10>(ld<u32>(o + obj::kComponents), 0u);
  if (!tc) return;
  f.vcall(tc, 15 * 4, pos);
  f.thiscall<sub_00080A50>(tc, angles);
}

// Nearest object with a health group (centre*, radius, group bit): EAX = its handle or 0.
GX_FN(00067590, 12) {
  va centre = f.local(12), count = f.local(4);
  copy(centre, f.arg(0), 12);
  st<u32>(count, 0);
  float radius = f.argf(1);
  u32 group = f.arg(2);
  f.thiscall<sub_001968D0>(f.call<sub_00196270>(), centre, radius, count, 0u, 0xFFFFFFFFu);
  va hits = f.call<sub_001956F0>();
  f.ret(0);
  i32 n = ld<i32>(count);
  if (n < 1) return;
  float best = static_cast<float>(x87::add(x87::mul(radius, radius), ldf(kNearestBias)));
  u32 handle = 0;
  for (i32 i = 0; i < n; i++) {
    va o = ld<u32>(hits + 4 * static_cast<u32>(i));
    va health = f.call<sub_001BC360>(ld<u32>(o + obj::kComponents), 0u);
    if (!health || !((ld<u32>(health + 100) >> (group & 31)) & 1)) continue;
    va p = f.thiscall<sub_0006AC80>(o);
    double dx = x87::sub(ldf(p), ldf(centre)), dy = x87::sub(ldf(p + 4), ldf(centre + 4));
    double dz = x87::sub(ldf(p + 8), ldf(centre + 8));
    double d2 = x87::add(x87::add(x87::mul(dx, dx), x87::mul(dy, dy)), x87::mul(dz, dz));
    if (d2 < best) {
      best = static_cast<float>(d2);
      handle = ld<u16>(o + obj::kHandle);
    }
  }
  f.ret(handle);
}
