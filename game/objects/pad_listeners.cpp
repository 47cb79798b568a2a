// Pad listeners that read one control: the button (threshold, direction, auto-repeat), the raw
// value, the centred axis, and the proportional ranges; with the default Resync and the text
// properties of their tunable parameters.
#include "game/objects/pad_listeners.h"

using namespace gx;
using namespace game::objects;

namespace {
constexpr va kButtonVtable = 0x2EA15C, kRawVtable = 0x2EA114, kAxisVtable = 0x2EA138;
constexpr va kRangeVtable = 0x2EA184, kSignedRangeVtable = 0x2EA1AC;
// PadButton.
constexpr u32 kOut = 4, kSource = 8, kControl = 12, kLock = 16, kThreshold = 20, kRepeat = 24, kCountdown = 28;
constexpr va kThresholdName = 0x2EA054, kRepeatName = 0x2EA048, kIntFormat = 0x2C8C04;
// PadRange / PadSignedRange.
constexpr u32 kLow = 20, kHigh = 24;
constexpr va kLowName = 0x2EA068, kHighName = 0x2EA060;
constexpr u32 kLowText = 0x00776F6C;  // "low" and its terminator, one store
constexpr va kMinusOne = 0x2CBD70;
constexpr u32 kOneBits = 0x3F800000, kMinusOneBits = 0xBF800000;

double zero() { return ldf(kFloatZero); }
double one() { return ldf(kFloatOne); }
}  // namespace

// ---- constructors ------------------------------------------------------------------------------------

// PadButton (control id, threshold, positive, repeat interval).
GX_FN(00210280, 16) {
  va self = f.self();
  st<u32>(self, kButtonVtable);
  st<u32>(self + kOut, 0);
  st<u32>(self + kSource, 0);
  st<u32>(self + kControl, f.arg(0));
  st<u8>(self + kLock, 0);
  float t = f.argf(1);
  stf(self + kThreshold, (f.arg(2) & 0xFF) ? t : -t);
  st<u32>(self + kRepeat, f.arg(3));
  st<i32>(self + kCountdown, -1);
  f.ret(self);
}
// PadRawValue (control id).
GX_FN(00210230, 4) {
  st<u32>(f.self(), kRawVtable);
  st<u32>(f.self() + 4, 0);
  st<u32>(f.self() + 8, f.arg(0));
  f.ret(f.self());
}
// PadAxis (control id, dead zone).
GX_FN(00210250, 8) {
  st<u32>(f.self(), kAxisVtable);
  st<u32>(f.self() + 4, 0);
  st<u32>(f.self() + 8, f.arg(0));
  st<u32>(f.self() + 12, f.arg(1));
  f.ret(f.self());
}

namespace {
void range(va self, va vtbl, u32 source, u32 control, u32 low, u32 high) {
  st<u32>(self, vtbl);
  st<u32>(self + kOut, 0);
  st<u32>(self + kSource, source);
  st<u32>(self + kControl, control);
  st<u8>(self + kLock, 0);
  st<u32>(self + kLow, low);
  st<u32>(self + kHigh, high);
}
}  // namespace

// PadRange (source listener, low, high).
GX_FN(002102C0, 12) {
  range(f.self(), kRangeVtable, f.arg(0), 0, f.arg(1), f.arg(2));
  f.ret(f.self());
}
// PadRange (control id, low, high).
GX_FN(002102F0, 12) {
  range(f.self(), kRangeVtable, 0, f.arg(0), f.arg(1), f.arg(2));
  f.ret(f.self());
}
// PadSignedRange (source listener, dead zone, full scale).
GX_FN(00210320, 12) {
  range(f.self(), kSignedRangeVtable, f.arg(0), 0, f.arg(1), f.arg(2));
  f.ret(f.self());
}

// ---- Resync ------------------------------------------------------------------------------------------

// Default Resync (pad): an update with no elapsed time.
GX_FN(0020FF90, 4) { f.retf(vcall_f(f, f.self(), kLsUpdate, f.arg(0), 0u)); }

// PadButton Resync (pad): a button held through it does not fire until released.
GX_FN(0020F660, 4) {
  st<u32>(f.self() + kOut, 0);
  st<u32>(f.self() + kCountdown, 0x7FFFFFFFu);
  f.retf(vcall_f(f, f.self(), kLsUpdate, f.arg(0), 0u));
}

// ---- PadButton properties ----------------------------------------------------------------------------

// GetPropertyName (index, name, text).
GX_FN(0020F680, 12) {
  u32 index = f.arg(0);
  va name = f.arg(1);
  if (index == 0) copy(name, kThresholdName, 10);
  else if (index == 1) copy(name, kRepeatName, 11);
  else {
    f.ret(kPropUnknown);
    return;
  }
  f.ret(f.vcall(f.self(), kLsGetProperty, name, f.arg(2)));
}

// GetProperty (name, text).
GX_FN(0020F710, 8) {
  va self = f.self(), name = f.arg(0), text = f.arg(1);
  if (same_name(f, name, kThresholdName)) {
    print_float(f, text, self + kThreshold);
  } else if (same_name(f, name, kRepeatName)) {
    f.call<sub_0013DEA6>(text, kIntFormat, ld<u32>(self + kRepeat));
  } else {
    f.ret(kPropUnknown);
    return;
  }
  f.ret(kPropDone);
}

// SetProperty (name, text): the threshold's magnitude within the two image bounds, keeping its
// direction; the repeat interval unchecked.
GX_FN(0020F790, 8) {
  va self = f.self(), name = f.arg(0), text = f.arg(1);
  if (same_name(f, name, kThresholdName)) {
    double v = text_to_float(f, text);
    if (v < zero() || v > one()) {
      f.ret(kPropOutOfRange);
      return;
    }
    if (ldf(self + kThreshold) < zero()) v = -v;
    stf(self + kThreshold, static_cast<float>(v));
    f.ret(kPropDone);
  } else if (same_name(f, name, kRepeatName)) {
    st<u32>(self + kRepeat, f.call<sub_0013E8E8>(text));
    f.ret(kPropDone);
  } else {
    f.ret(kPropUnknown);
  }
}

// ---- PadRange ------------------------------------------------------------------------------------------

// IsLocked (raw): while locked the output is 0; the lock ends once the value is back on the resting
// side of the low bound (the update that releases it still outputs 0).
GX_FN(0020F830, 4) {
  va self = f.self();
  if (!ld<u8>(self + kLock)) {
    f.retb(0);
    return;
  }
  float raw = f.argf(0), lo = ldf(self + kLow), hi = ldf(self + kHigh);
  if (!(raw != raw || lo != lo || hi != hi)) {
    if (lo <= hi ? raw <= lo : raw >= lo) st<u8>(self + kLock, 0);
  }
  st<u32>(self + kOut, 0);
  f.retb(1);
}

// Update (pad, elapsed): (raw - low) / (high - low), clamped to 0..1.
GX_FN(0020F880, 8) {
  va self = f.self();
  double raw = raw_value(f, self, kSource, kControl, f.arg(0), f.arg(1));
  if (!locked(f, self, raw)) {
    double lo = ldf(self + kLow);
    double out = x87::div(x87::sub(raw, lo), x87::sub(ldf(self + kHigh), lo));
    stf(self + kOut, static_cast<float>(out));
    if (out < zero()) st<u32>(self + kOut, 0);
    else if (out > one()) st<u32>(self + kOut, kOneBits);
  }
  f.retf(ldf(self + kOut));
}

// GetPropertyName (index, name, text).
GX_FN(0020F910, 12) {
  u32 index = f.arg(0);
  va name = f.arg(1);
  if (index == 0) st<u32>(name, kLowText);
  else if (index == 1) copy(name, kHighName, 5);
  else {
    f.ret(kPropUnknown);
    return;
  }
  f.ret(f.vcall(f.self(), kLsGetProperty, name, f.arg(2)));
}

// GetProperty (name, text).
GX_FN(0020F970, 8) {
  va self = f.self(), name = f.arg(0), text = f.arg(1);
  if (same_name(f, name, kLowName)) print_float(f, text, self + kLow);
  else if (same_name(f, name, kHighName)) print_float(f, text, self + kHigh);
  else {
    f.ret(kPropUnknown);
    return;
  }
  f.ret(kPropDone);
}

// SetProperty (name, text): any bounds, equal ones included.
GX_FN(0020F9F0, 8) {
  va self = f.self(), name = f.arg(0), text = f.arg(1);
  u32 field = same_name(f, name, kLowName) ? kLow : same_name(f, name, kHighName) ? kHigh : 0;
  if (!field) {
    f.ret(kPropUnknown);
    return;
  }
  stf(self + field, static_cast<float>(text_to_float(f, text)));
  f.ret(kPropDone);
}

// ---- PadSignedRange ----------------------------------------------------------------------------------

// Update (pad, elapsed): a dead zone and a full-scale point on both sides of 0, output -1..1.
GX_FN(0020FA60, 8) {
  va self = f.self();
  double raw = raw_value(f, self, kSource, kControl, f.arg(0), f.arg(1));
  if (!locked(f, self, raw)) {
    double dz = ldf(self + kLow), span = x87::sub(ldf(self + kHigh), dz);
    if (raw < zero()) {
      double out = x87::div(x87::add(raw, dz), span);
      stf(self + kOut, static_cast<float>(out));
      if (out > zero()) st<u32>(self + kOut, 0);
      else if (out < ldf(kMinusOne)) st<u32>(self + kOut, kMinusOneBits);
    } else {
      double out = x87::div(x87::sub(raw, dz), span);
      stf(self + kOut, static_cast<float>(out));
      if (out < zero()) st<u32>(self + kOut, 0);
      else if (out > one()) st<u32>(self + kOut, kOneBits);
    }
  }
  f.retf(ldf(self + kOut));
}

// ---- the defaults of listeners without properties --------------------------------------------------

// GetPropertyName (index, name, text): no such property.
GX_FN(00210550, 12) { f.ret(kPropUnknown); }
// GetProperty / SetProperty (name, text): no such property.
GX_FN(00210560, 8) { f.ret(kPropUnknown); }
