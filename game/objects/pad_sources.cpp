// The live pad source: four pads over the pad layer's per-port controller records, with the
// control table that names each control, rumble through the two output channels, and a one-code
// input queue. Also the pad source base that the recording and playback sources share.
#include <array>

#include "game/objects/pads.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(0013E9F8);  // runtime: _ftol2, truncates the x87 top
GX_DECL(002C08D8);  // XInitDevices entry: stdcall (count, entries)
GX_DECL(002C0C19);  // XInputSetState: stdcall (handle, feedback record)
GX_DECL(0022A1C0);  // pad layer: open the connected controllers (registers its poll as a timer)
GX_DECL(0022A250);  // pad layer: close the controllers
GX_DECL(00229F70);  // pad layer: cdecl (port), 1 when the port's device is open
GX_DECL(00229F90);  // pad layer: poll the controllers into the port records
GX_DECL(00147B60);  // timer-callback table: cdecl (function), removes it
GX_DECL(002115B0);
GX_DECL(00211350);
GX_DECL(002112F0);
GX_DECL(00211040);
GX_DECL(00211390);

namespace {
constexpr va kLiveVtable = 0x2EA32C, kLiveQueueVtable = 0x2EA358, kLivePadVtable = 0x2EA370;
constexpr u32 kLsPads = 0x08, kLsQueue = 0x28, kLsReady = 0x30;
constexpr u32 kQueueCode = 4, kPadPort = 4;
constexpr va kPadPoll = 0x229F90;
constexpr va kRumbleEnable = 0x30CF68, kOutputToSpeed = 0x2EA368, kSpeedToOutput = 0x2EA36C;
constexpr va kAxisBias = 0x2C87D4, kAxisScale = 0x2C87F8, kReleased = 0x2C8738, kPressed = 0x2C87D4;
constexpr u32 kKindStick = 0, kKindAnalog = 1, kKindDigital = 2;

// Stick axes: the jump table of the image sends each axis number to one of four bodies. A body
// reads one axis of the port record and gives (bias + axis) x scale, or (bias - axis) x scale for
// the two inverted axes. The image's labels of the bodies are not known yet (label 0 below): until
// they are, the table's entries take the indirect-jump path.
constexpr va kAxisJumpTable = 0x21149C;
struct AxisBody {
  va label;
  u32 axis;  // offset in the port record
  bool inverted;
};
constexpr std::array<AxisBody, 4> kAxisBodies{{{0, 0x00, false}, {0, 0x04, true}, {0, 0x08, false}, {0, 0x0C, true}}};
constexpr auto kAxisKnown = [] {
  std::array<AxisBody, 4> known{};
  size_t n = 0;
  for (const AxisBody& b : kAxisBodies)
    if (b.label) known[n++] = b;
  return std::pair{known, n};
}();
constexpr auto kAxisLabels = [] {
  std::array<va, 4> l{};
  for (size_t i = 0; i < kAxisKnown.second; i++) l[i] = kAxisKnown.first[i].label;
  return l;
}();

va port_of(va pad) { return port_record(ld<u8>(pad + kPadPort)); }
bool port_open(Fn& f, u32 port) { return f.call<sub_00229F70>(port & 0xFF) != 0; }
}  // namespace

// ---- PadSource base ------------------------------------------------------------------------------

GX_FN(00210960, 0) { st<u32>(f.self(), kPadSourceVtable); }
GX_FN(00210970, 4) {
  va self = f.self();
  st<u32>(self, kPadSourceVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- LivePadSource -------------------------------------------------------------------------------

// Constructor: four pads, the code queue, the controller library and the pad layer; the pad layer's
// own timer poll is removed again, so the pads change only when this source polls.
GX_FN(00211120, 0) {
  va self = f.self();
  st<u8>(self + 4, 0);
  st<u32>(self, kLiveVtable);
  for (u32 i = 0; i < 4; i++) f.thiscall<sub_002115B0>(self + kLsPads + 8 * i);
  f.thiscall<sub_00211350>(self + kLsQueue);
  st<u8>(self + kLsReady, 1);
  f.stdcall<sub_002C08D8>(0u, 0u);
  f.call<sub_0022A1C0>();
  f.call<sub_00147B60>(kPadPoll);
  f.ret(self);
}

// Destructor.
GX_FN(00211040, 0) {
  va self = f.self();
  st<u32>(self, kLiveVtable);
  f.call<sub_0022A250>();
  f.thiscall<sub_002112F0>(self + kLsQueue);
  st<u32>(self, kPadSourceVtable);
}

// Scalar deleting destructor (flags).
GX_FN(002111B0, 4) {
  va self = f.self();
  f.thiscall<sub_00211040>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// GetPad (byte port): the port's pad while its controller is open, else 0.
GX_FN(002110A0, 4) {
  u32 port = f.arg(0) & 0xFF;
  if (port >= 4 || !port_open(f, port)) {
    f.ret(0);
    return;
  }
  va pad = f.self() + kLsPads + 8 * port;
  st<u8>(pad + kPadPort, port);
  f.ret(f.thiscall<sub_00211390>(pad) ? pad : 0);
}

// PortStatus (byte port): 5 open, 0 none.
GX_FN(00211100, 4) { f.ret(port_open(f, f.arg(0)) ? 5 : 0); }
// The code queue.
GX_FN(002110F0, 0) { f.ret(f.self() + kLsQueue); }
// Poll.
GX_FN(00211090, 0) {
  f.call<sub_00229F90>();
  f.retb(1);
}

// ---- the one-code queue ----------------------------------------------------------------------------

GX_FN(00211350, 0) {
  st<u32>(f.self(), kLiveQueueVtable);
  st<u16>(f.self() + kQueueCode, 0);
  f.ret(f.self());
}
GX_FN(002112F0, 0) { st<u32>(f.self(), kLiveQueueVtable); }
GX_FN(00211360, 4) {
  va self = f.self();
  f.thiscall<sub_002112F0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
// Peek (result*).
GX_FN(00211300, 4) {
  st<u16>(f.arg(0), ld<u16>(f.self() + kQueueCode));
  f.ret(f.arg(0));
}
// Take (result*).
GX_FN(00211320, 4) {
  u16 code = ld<u16>(f.self() + kQueueCode);
  st<u16>(f.arg(0), code);
  if (code) st<u16>(f.self() + kQueueCode, 0);
  f.ret(f.arg(0));
}

// ---- LivePad ----------------------------------------------------------------------------------------

GX_FN(002115B0, 0) {
  st<u32>(f.self(), kLivePadVtable);
  st<u8>(f.self() + kPadPort, 0);
  f.ret(f.self());
}
// Whether the pad's port is open.
GX_FN(00211390, 0) { f.ret(f.call<sub_00229F70>(static_cast<u32>(ld<u8>(f.self() + kPadPort)))); }
// Status: 5 open, 0 none.
GX_FN(002113A0, 0) { f.ret(port_open(f, ld<u8>(f.self() + kPadPort)) ? 5 : 0); }

// Control value (id).
GX_FN(002113C0, 4) {
  va state = port_of(f.self());
  va entry = kControlTable + 8 * f.arg(0);
  u32 kind = ld<u32>(entry), p = ld<u16>(entry + 4);
  switch (kind) {
    case kKindStick: {
      if (p > 3) {
        f.retf(ldf(kReleased));
        return;
      }
      int k = f.switch_label(kAxisJumpTable, p, kAxisLabels.data(), static_cast<int>(kAxisKnown.second));
      if (k < 0) return;
      const AxisBody& b = kAxisKnown.first[static_cast<size_t>(k)];
      double axis = ldf(state + b.axis), bias = ldf(kAxisBias);
      f.retf(x87::mul(b.inverted ? x87::sub(bias, axis) : x87::add(bias, axis), ldf(kAxisScale)));
      return;
    }
    case kKindAnalog: f.retf(fild_u32(ld<u8>(state + kPrAnalog + p))); return;
    case kKindDigital: f.retf(ldf((ld<u16>(state + kPrButtons) & p) ? kPressed : kReleased)); return;
    default: f.retf(ldf(kReleased)); return;
  }
}

// Control kind (id): 0 analog (sticks and analog buttons), 1 digital, 2 none.
GX_FN(002114B0, 4) {
  u32 kind = ld<u32>(kControlTable + 8 * f.arg(0));
  f.ret(kind <= kKindAnalog ? 0 : kind == kKindDigital ? 1 : 2);
}

// Handle test: AL = 1 when the port has a device handle.
GX_FN(002114E0, 0) { f.retb(ld<u32>(port_of(f.self()) + kPrHandle) != 0 ? 1 : 0); }

// Set output (channel, value byte): channel 1 drives both motors; the record goes out unless a
// request is still pending, in which case the next call sends the stored speeds.
GX_FN(00211500, 8) {
  if (f.arg(0) != 1) return;
  va state = port_of(f.self());
  u32 speed = 0;
  if (ld<u8>(kRumbleEnable)) {
    x87::push(x87::mul(fild_u32(f.arg(1) & 0xFF), ldf(kOutputToSpeed)));
    speed = f.call<sub_0013E9F8>() & 0xFFFF;
  }
  st<u16>(state + kPrMotorB, speed);
  st<u16>(state + kPrMotorA, speed);
  u32 handle = ld<u32>(state + kPrHandle);
  if (handle && ld<u32>(state + kPrFeedback) != kFeedbackPending)
    f.stdcall<sub_002C0C19>(handle, state + kPrFeedback);
}

// Get output (channel): channel 1 reads the motor speed back as an output value.
GX_FN(00211570, 4) {
  if (f.arg(0) != 1) {
    f.retb(0);
    return;
  }
  x87::push(x87::mul(fild_u32(ld<u16>(port_of(f.self()) + kPrMotorA)), ldf(kSpeedToOutput)));
  f.retb(static_cast<u8>(f.call<sub_0013E9F8>()));
}
