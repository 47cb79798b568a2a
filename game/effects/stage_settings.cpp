// Stage setting tables at work: per-stage state objects, the two track cursors walked group by
// group, each word selecting its value on its stage's state object, and the group record container
// the morph code keeps.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // operator new (size, record)
GX_DECL(0002DAD0);  // ViewObject: a new stage state object
GX_DECL(0005D0B0);  // GroupRecordContainer constructor (a, b, six zeros)
GX_DECL(00046310);
GX_DECL(000463C0);
GX_DECL(000463F0);
GX_DECL(00046480);

namespace {
constexpr u32 sCursorA = 12, sCursorB = 16, sStates = 20, sOwner = 24, sWordsA = 28, sGroupsA = 36;
constexpr u32 sStartsA = 40, sWordsB = 44, sGroupsB = 52;
constexpr u32 pTable = 8, pCount = 12;
// State object slots by byte offset.
constexpr u32 kInit = 48, kFinish = 52, kSelectA = 56, kReadA = 64, kApplyA = 68, kSelectB = 72;
constexpr u32 kReadB = 76, kSelectApplyB = 88, kApplyB = 92;

va scene_new(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}

u32 stage_count(va t) { return ld<u16>(ld<u32>(t + sOwner) + pCount); }
va state_of(va t, u32 word) { return ld<u32>(ld<u32>(t + sStates) + 4 * (word & 0x7FFF)); }

// Moves a cursor past the end of the group it stands in.
va skip_group(va t, u32 cursor_field) {
  va c = ld<u32>(t + cursor_field);
  u16 half;
  do {
    half = ld<u16>(c);
    c += 4;
  } while (!(half & 0x8000));
  st<u32>(t + cursor_field, c);
  return c;
}

// Peek (out stage, out value) at a cursor.
void peek(Fn& f, va t, u32 cursor_field) {
  va c = ld<u32>(t + cursor_field);
  st<u16>(f.arg(0), ld<u16>(c) & 0x7FFF);
  st<u16>(f.arg(1), ld<u16>(c + 2));
}

// Read (out stage, out value): peek, step, 1 when the word ended its group.
void read(Fn& f, va t, u32 cursor_field) {
  peek(f, t, cursor_field);
  va c = ld<u32>(t + cursor_field);
  st<u32>(t + cursor_field, c + 4);
  f.ret((ld<u16>(c) & 0x8000) ? 1 : 0);
}

void select_and_read(Fn& f, va t, u32 cursor_field, u32 select, u32 read_slot) {
  u32 w = ld<u32>(ld<u32>(t + cursor_field));
  va o = state_of(t, w);
  f.vcall(o, select, w >> 16);
  f.ret(f.vcall(o, read_slot));
}
}  // namespace

// Prepare (usage).
GX_FN(00046310, 4) {
  va t = f.self();
  u32 usage = f.arg(0);
  if (!ld<u32>(t + sStates)) {
    st<u32>(t + sStates, scene_new(f, 4 * stage_count(t), 107));
    for (u32 i = 0; i < stage_count(t); i++)
      st<u32>(ld<u32>(t + sStates) + 4 * i, f.thiscall<sub_0002DAD0>(view()));
  }
  va pass = ld<u32>(t + sOwner);
  for (u32 i = 0; i < stage_count(t); i++) {
    va entry = ld<u32>(ld<u32>(pass + pTable) + 4 * i);
    f.vcall(ld<u32>(ld<u32>(t + sStates) + 4 * i), kInit, ld<u32>(entry + 36), usage);
  }
  st<u32>(t + sCursorA, ld<u32>(t + sWordsA));
  st<u32>(t + sCursorB, ld<u32>(t + sWordsB));
}

// Finish.
GX_FN(000463C0, 0) {
  va t = f.self();
  for (u32 i = 0; i < stage_count(t); i++) f.vcall(ld<u32>(ld<u32>(t + sStates) + 4 * i), kFinish);
}

// ---- track A ----------------------------------------------------------------------------------------

GX_FN(000464A0, 4) {
  va t = f.self();
  st<u32>(t + sCursorA, ld<u32>(t + sWordsA) + 4 * ld<u16>(ld<u32>(t + sStartsA) + 2 * f.arg(0)));
}

GX_FN(000463F0, 0) { select_and_read(f, f.self(), sCursorA, kSelectA, kReadA); }

// Apply the group at cursor A (target).
GX_FN(00046430, 4) {
  va t = f.self(), target = f.arg(0);
  u32 w;
  do {
    w = ld<u32>(ld<u32>(t + sCursorA));
    va o = state_of(t, w);
    f.vcall(o, kSelectA, w >> 16);
    f.vcall(o, kApplyA, target);
    st<u32>(t + sCursorA, ld<u32>(t + sCursorA) + 4);
  } while (!(w & 0x8000));
}

GX_FN(00046480, 0) { f.ret(skip_group(f.self(), sCursorA)); }
GX_FN(00046590, 8) { peek(f, f.self(), sCursorA); }
GX_FN(000465C0, 8) { read(f, f.self(), sCursorA); }

// ---- track B ----------------------------------------------------------------------------------------

GX_FN(000464C0, 0) { select_and_read(f, f.self(), sCursorB, kSelectB, kReadB); }

// Apply the group at cursor B for the enabled stages (target, enable bytes).
GX_FN(00046520, 8) {
  va t = f.self(), target = f.arg(0), enable = f.arg(1);
  u16 lo;
  do {
    va c = ld<u32>(t + sCursorB);
    lo = ld<u16>(c);
    u16 hi = ld<u16>(c + 2);
    st<u32>(t + sCursorB, c + 4);
    u32 i = lo & 0x7FFF;
    if (ld<u8>(enable + i)) {
      va o = ld<u32>(ld<u32>(t + sStates) + 4 * i);
      f.vcall(o, kSelectApplyB, static_cast<u32>(hi));
      f.vcall(o, kApplyB, target);
    }
  } while (!(lo & 0x8000));
}

GX_FN(00046500, 0) { f.ret(skip_group(f.self(), sCursorB)); }
GX_FN(00046600, 8) { peek(f, f.self(), sCursorB); }
GX_FN(00046630, 8) { read(f, f.self(), sCursorB); }

// Rewind both cursors.
GX_FN(00046580, 0) {
  va t = f.self();
  st<u32>(t + sCursorA, ld<u32>(t + sWordsA));
  st<u32>(t + sCursorB, ld<u32>(t + sWordsB));
  f.ret(ld<u32>(t + sWordsA));
}

// ---- the group record container ---------------------------------------------------------------------

namespace {
// Frame of the builder: `this` and the track A count stay in its locals, where the second entry
// finds them; the flags are its argument.
constexpr i32 kThisLocal = -4, kCountLocal = -8;

void build_rest(Fn& f, va ebp) {
  va t = ld<u32>(ebp + kThisLocal);
  u32 a = ld<u32>(ebp + kCountLocal);
  u32 b = (ld<u8>(ebp + 8) & 2) ? ld<u32>(t + sGroupsB) : 0;
  va c = scene_new(f, 84, 163);
  if (!c) {
    f.ret(0);
    return;
  }
  c = f.thiscall<sub_0005D0B0>(c, a, b, 0u, 0u, 0u, 0u, 0u, 0u);
  if (a) {
    f.thiscall<sub_00046310>(t, 1u);
    for (u32 g = 0; g < ld<u32>(t + sGroupsA); g++) {
      va p = f.thiscall<sub_000463F0>(t);
      f.thiscall<sub_00046480>(t);
      copy(ld<u32>(c + 40) + 12 * g, p, 12);
    }
    f.thiscall<sub_000463C0>(t);
  }
  f.ret(c);
}
}  // namespace

// Build (flags): one record per track A group.
GX_FN(00046670, 4) {
  va t = f.self();
  va ebp = f.frame(8);
  st<u32>(ebp + kThisLocal, t);
  st<u32>(ebp + kCountLocal, (f.arg(0) & 1) ? ld<u32>(t + sGroupsA) : 0);
  build_rest(f, ebp);
}

// Second entry at the flag bit 1 step, the builder's frame in EBP.
GX_FN(000466A0, 0) {
  va ebp = f.r.ebp;
  build_rest(f, ebp);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + 4 - f.esp0 - 4);
}

// ---- per-group light-vector colours -------------------------------------------------------------------

GX_DECL(00046520);

namespace {
constexpr va kOne = 0x2C87D4, kLengthBias = 0x2CA770, kScale1 = 0x2C87F8, kScale2 = 0x2CA1D8;

// A unit vector (k1 / sqrt(|v|^2 + k0) times v), each step in the x87 precision in force.
void unit(const double v[3], double out[3]) {
  double sq = x87::add(x87::add(x87::add(x87::mul(v[0], v[0]), x87::mul(v[1], v[1])), x87::mul(v[2], v[2])),
                       ldf(kLengthBias));
  double q = x87::div(ldf(kOne), x87::sqrt(sq));
  for (int i = 0; i < 3; i++) out[i] = x87::mul(v[i], q);
}

u8 channel(double c) {
  float v = static_cast<float>(x87::mul(x87::mul(x87::add(c, ldf(kOne)), ldf(kScale1)), ldf(kScale2)));
  i32 n = x87::fist32(v);
  return static_cast<u8>(n < 0 ? 0 : n > 255 ? 255 : n);
}
}  // namespace

// Light direction as a colour per track B group (frame table, light, enable bytes).
GX_FN(00046E00, 12) {
  va pass = f.self(), frames = f.arg(0), light = f.arg(1), enable = f.arg(2);
  va t = ld<u32>(pass + 44);
  va colour = f.local(4);
  f.thiscall<sub_00046310>(t, 32u);
  for (u32 i = 0; i < ld<u32>(frames + 12); i++) {
    double lv[3] = {ldf(light), ldf(light + 4), ldf(light + 8)}, l[3];
    unit(lv, l);
    va zp = ld<u32>(frames + 44) + 12 * i, xp = ld<u32>(frames + 76) + 12 * i;
    double z[3] = {ldf(zp), ldf(zp + 4), ldf(zp + 8)}, x[3] = {ldf(xp), ldf(xp + 4), ldf(xp + 8)};
    double w[3] = {x87::sub(x87::mul(x[1], z[2]), x87::mul(x[2], z[1])),
                   x87::sub(x87::mul(x[2], z[0]), x87::mul(x[0], z[2])),
                   x87::sub(x87::mul(x[0], z[1]), x87::mul(x[1], z[0]))};
    double y[3];
    unit(w, y);
    double rv[3];
    for (int k = 0; k < 3; k++)
      rv[k] = x87::add(x87::add(x87::mul(l[0], x[k]), x87::mul(l[1], y[k])), x87::mul(l[2], z[k]));
    st<u8>(colour + 2, channel(rv[0]));
    st<u8>(colour + 1, channel(rv[1]));
    st<u8>(colour, channel(rv[2]));
    st<u8>(colour + 3, 255);
    f.thiscall<sub_00046520>(t, colour, enable);
  }
  f.thiscall<sub_000463C0>(t);
}
