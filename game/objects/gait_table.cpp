// Gait tables: a gait value divided into bands, each naming a gait, mapping its part of the value
// onto an output (a speed) and saying how fast the value may rise or fall inside it; and the advance
// that moves a gait value toward a target across the bands over a budget of clock ticks.
#include <cmath>

#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A4F0);  // operator new on a heap: cdecl (size, HeapRef*)
GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(00215F60);  // the gait records' heap: cdecl (HeapRef* out, tag), EAX = out
GX_DECL(0013E9F8);  // runtime: _ftol2
GX_DECL(002135F0);  // lookup by gait value (its console name; the host may stand in)
GX_DECL(002134D0);
GX_DECL(00213640);
GX_DECL(002132F0);

namespace {
constexpr u32 kRecordSize = 44;
constexpr u32 kCount = 0, kRecords = 4;
constexpr u32 kId = 0, kFixed = 4, kMin = 8, kMax = 12, kWidth = 16, kScale = 20, kOutMin = 24, kOutMax = 28,
              kSpan = 32, kRise = 36, kFall = 40;
constexpr u32 kSampleValue = 0, kSampleFraction = 4, kSampleOutput = 8, kSampleRecord = 40;
constexpr u32 kOneBits = 0x3F800000;
constexpr va kSecondsToTicks = 0x2CA5CC, kTicksToSeconds = 0x2CA77C, kMinusOne = 0x2CBD70;

// Records of a table; a table whose record array is missing (its allocation failed) has none.
u32 records(va table) { return ld<u32>(table + kRecords) ? ld<u32>(table + kCount) : 0; }
va record(va table, u32 k) { return ld<u32>(table + kRecords) + kRecordSize * k; }
double zero() { return ldf(kFloatZero); }
double unsigned_value(u32 v) {
  double x = fild_i32(static_cast<i32>(v));
  return static_cast<i32>(v) < 0 ? x87::add(x, ldf(kUnsignedAddend)) : x;
}
u32 truncate(Fn& f, double v) {
  x87::push(v);
  return f.call<sub_0013E9F8>();
}
}  // namespace

// Constructor of a count/pointer pair.
GX_FN(00213540, 0) {
  st<u32>(f.self(), 0);
  st<u32>(f.self() + 4, 0);
  f.ret(f.self());
}
// Destruction: frees the records.
GX_FN(00213550, 0) { f.call<sub_0001A510>(ld<u32>(f.self() + kRecords)); }

// Allocation (count): the records with id -1 and no fixed output.
GX_FN(00213560, 4) {
  va self = f.self();
  u32 n = f.arg(0);
  st<u32>(self + kCount, n);
  va ref = f.call<sub_00215F60>(f.local(8), 0u);
  va p = f.call<sub_0001A4F0>(n * kRecordSize, ref);
  if (p && static_cast<i32>(n) >= 1) {
    for (u32 k = 0; k < n; k++) {
      st<i32>(p + kRecordSize * k + kId, -1);
      st<u8>(p + kRecordSize * k + kFixed, 0);
    }
  }
  st<u32>(self + kRecords, p);
  f.ret(p);
}

// Record (index), unchecked.
GX_FN(002135D0, 4) { f.ret(ld<u32>(f.self() + kRecords) + kRecordSize * f.arg(0)); }

// Record set-up (id, min, max, output at min, output at max, rise time, fall time).
GX_FN(002132A0, 28) {
  va r = f.self();
  st<u32>(r + kId, f.arg(0));
  st<u32>(r + kMin, f.arg(1));
  st<u32>(r + kMax, f.arg(2));
  st<u32>(r + kOutMin, f.arg(3));
  st<u32>(r + kOutMax, f.arg(4));
  st<u32>(r + kRise, f.arg(5));
  st<u32>(r + kFall, f.arg(6));
  double width = x87::sub(f.argf(2), f.argf(1));
  stf(r + kWidth, static_cast<float>(width));
  stf(r + kScale, static_cast<float>(x87::div(ldf(kFloatOne), width)));
  stf(r + kSpan, static_cast<float>(x87::sub(f.argf(4), f.argf(3))));
}

// Lookup (value): the first band holding the value, or 0.
GX_FN_GEN(002135F0, 4) {
  va self = f.self();
  float v = f.argf(0);
  for (u32 k = 0; k < records(self); k++) {
    va r = record(self, k);
    if (v >= ldf(r + kMin) && v <= ldf(r + kMax)) {
      f.ret(r);
      return;
    }
  }
  f.ret(0);
}

// Evaluation (value, sample*): the value clamped into the band, its fraction and output.
GX_FN(002134D0, 8) {
  va r = f.self(), out = f.arg(1);
  float v = f.argf(0);
  if (v > ldf(r + kMax)) v = ldf(r + kMax);
  else if (v < ldf(r + kMin)) v = ldf(r + kMin);
  stf(out + kSampleValue, v);
  if (ld<u8>(r + kFixed)) {
    st<u32>(out + kSampleFraction, kOneBits);
    st<u32>(out + kSampleOutput, ld<u32>(r + kOutMax));
  } else {
    double t = x87::mul(x87::sub(v, ldf(r + kMin)), ldf(r + kScale));
    stf(out + kSampleFraction, static_cast<float>(t));
    stf(out + kSampleOutput, static_cast<float>(x87::add(ldf(r + kOutMin), x87::mul(ldf(r + kSpan), t))));
  }
  st<u32>(out + kSampleRecord, r);
}

// Lookup and evaluation (value, sample*): a value outside every band is evaluated in the last band.
// A table without records leaves the sample as it is.
GX_FN(00213780, 8) {
  va self = f.self();
  u32 n = records(self);
  if (n == 0) {
    f.ret(0);
    return;
  }
  va r = f.thiscall<sub_002135F0>(self, f.arg(0));
  if (!r) r = record(self, n - 1);
  f.thiscall<sub_002134D0>(r, f.arg(0), f.arg(1));
}

// Find by id (id): the first record with it, or 0.
GX_FN(002136A0, 4) {
  va self = f.self();
  for (u32 k = 0; k < records(self); k++) {
    if (ld<u32>(record(self, k) + kId) == f.arg(0)) {
      f.ret(record(self, k));
      return;
    }
  }
  f.ret(0);
}

// Find by output (output): the band whose output range holds it; in a gap, the lower band; above
// every band, the last.
GX_FN(00213640, 4) {
  va self = f.self();
  float o = f.argf(0);
  va result = 0;
  for (u32 k = 0; k < records(self); k++) {
    va r = record(self, k);
    if (o < ldf(r + kOutMin)) break;
    result = r;
    if (o <= ldf(r + kOutMax)) break;
  }
  f.ret(result);
}

// Gait value for an output (output): x87. A table without records gives 0.
GX_FN(002137C0, 4) {
  va self = f.self();
  if (records(self) == 0) {
    f.retf(zero());
    return;
  }
  float o = f.argf(0);
  va r = f.thiscall<sub_00213640>(self, f.arg(0));
  if (!r) r = record(self, 0);
  if (o < ldf(r + kOutMin)) f.retf(ldf(r + kMin));
  else if (o > ldf(r + kOutMax)) f.retf(ldf(r + kMax));
  else
    f.retf(x87::add(x87::mul(x87::div(x87::sub(o, ldf(r + kOutMin)), ldf(r + kSpan)), ldf(r + kWidth)), ldf(r + kMin)));
}

// Fixed-output flag (byte) of every record.
GX_FN(00213820, 4) {
  va self = f.self();
  for (u32 k = 0; k < records(self); k++) st<u8>(record(self, k) + kFixed, static_cast<u8>(f.arg(0)));
}

// Record step (value, target, ticks, ticks out*, index out*): x87 = the new value. The value moves
// toward the target at the band's rise or fall rate; leaving the band moves the index and hands the
// unused ticks back.
GX_FN(002132F0, 20) {
  va r = f.self();
  float v = f.argf(0), g = f.argf(1);
  u32 n = f.arg(2);
  va ticks_out = f.arg(3), index_out = f.arg(4);
  double d = x87::sub(g, v);
  double budget = x87::mul(unsigned_value(n), ldf(kTicksToSeconds));
  if (!(d > zero()) && !(d < zero())) {
    st<u32>(ticks_out, 0);
    f.retf(v);
    return;
  }
  bool up = d > zero();
  double t = ldf(r + (up ? kRise : kFall));
  double edge = ldf(r + (up ? kMax : kMin));
  auto cross = [&](u32 used) {
    st<u32>(ticks_out, n - used);
    st<i32>(index_out, ld<i32>(index_out) + (up ? 1 : -1));
    f.retf(edge);
  };
  if (t < budget) {
    cross(truncate(f, x87::mul(t, ldf(kSecondsToTicks))));
    return;
  }
  double step = x87::div(x87::mul(x87::mul(ldf(r + kWidth), unsigned_value(n)), ldf(kTicksToSeconds)), t);
  if (!up) step = -step;
  double moved = x87::add(v, step);
  if (up && moved > edge) {
    cross(truncate(f, x87::div(x87::sub(edge, v), step)));
    return;
  }
  if (!up && moved < edge) {
    cross(truncate(f, x87::mul(x87::div(ldf(kMinusOne), step), x87::sub(v, edge))));
    return;
  }
  st<u32>(ticks_out, 0);
  f.retf(moved);
}

// Advance (start record*, value, target, ticks): x87 = the new value. The steps write the index and
// the remaining ticks into this call's own argument words.
GX_FN(002136E0, 16) {
  va self = f.self();
  double r = f.argf(1);
  u32 count = records(self);
  u32 i = count;
  for (u32 k = 0; k < count; k++) {
    if (record(self, k) == f.arg(0)) {
      i = k;
      break;
    }
  }
  if (i == count || f.arg(3) == 0) {
    f.retf(r);
    return;
  }
  va index_word = f.arg_va(0), ticks_word = f.arg_va(3);
  st<u32>(index_word, i);
  while (static_cast<i32>(i) >= 0 && static_cast<i32>(i) < static_cast<i32>(count)) {
    f.thiscall<sub_002132F0>(record(self, i), static_cast<float>(r), f.arg(2), ld<u32>(ticks_word), ticks_word,
                             index_word);
    r = x87::pop();
    i = ld<u32>(index_word);
    if (ld<u32>(ticks_word) == 0 || static_cast<i32>(i) < 0) break;
  }
  f.retf(r);
}
