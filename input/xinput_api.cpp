// The console controller calls, answered by the host: XInitDevices, XGetDevices, XGetDeviceChanges,
// XInputOpen, XInputClose, XInputGetCapabilities, XInputGetState and XInputSetState at their console
// addresses. By default they answer from the host pads, keyboard and mouse and pad scripts; with
// RECOMP_HLE_XINPUT starting with "0" the console library's own code runs against the emulated USB
// gamepad instead. Also the port poller, stick compensation, the instant-step gate and the overlay's
// stick-button combo test.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "guest/gx.h"
#include "input/host_input.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "input/neighbours.h"
#include "kernel/kernel_sync.h"

using namespace gx;

GX_DECL_GEN(002BFC0C);  // XInitDevices of the console library
GX_DECL_GEN(002C08DD);  // XGetDevices
GX_DECL_GEN(002C08FF);  // XGetDeviceChanges
GX_DECL_GEN(002C096C);  // XInputOpen
GX_DECL_GEN(002C09C2);  // XInputClose
GX_DECL_GEN(002C09CE);  // XInputGetCapabilities
GX_DECL_GEN(002C0BA6);  // XInputGetState

int16_t g_stick_raw[2];
int16_t g_stick_scaled[2];

namespace input {
namespace {

// The gamepad device type's record (ports now, changed since the game's last read, at that read)
// and the console library's two device classes.
constexpr va kGamepadType = 0x2BF9F4;
constexpr va kPortsNow = 0x2BF9F4, kPortsChanged = 0x2BF9F8, kPortsLastRead = 0x2BF9FC;
constexpr va kDeviceClasses[2] = {0x2BF924, 0x2BF928};

constexpr u32 kSuccess = 0, kInvalidHandle = 6, kIoPending = 997;
constexpr u32 kHandleBase = 0x5ADE0010;
constexpr int kSlots = 32;

struct PadHandleSlot {
  u32 in_use;
  i32 port;
  u32 packet;
  GuestGamepad last;
};

// g_pad_lock guards the handle slots, the reach tables, the gate and the rumble memory, and the
// port masks while the poller or the console library's readers touch them. Like a critical
// section it may be taken again by the thread that holds it (the quit prompt runs under it).
std::recursive_mutex g_pad_lock;
PadHandleSlot g_h[kSlots];
float g_reach_left[8], g_reach_right[8];

struct Gate {
  bool resting = true, gating = false;
  double previous = 0.0;
  u32 since = 0;
} s_gate;

struct Rumble {
  bool sent = false;
  u16 left = 0, right = 0;
} s_rumble[4];

std::atomic<int> s_path{-1};        // 1 direct, 0 through the emulated USB
std::atomic<int> s_trace{-1};       // RECOMP_PAD_TRACE level
std::atomic<int> s_rumble_trace{-1};
std::atomic<int> s_range_read{0};
float s_fixed_reach = 0;            // 0: learn
std::atomic<bool> s_poller_started{false};
std::atomic<bool> s_poller_enabled{true};

// GetState trace: the last printed line and the count.
struct GetTrace {
  bool any = false;
  u32 result = 0, buttons = 0, abxy = 0;
  u32 calls = 0, since = 0;
  bool since_set = false;
} s_gtrace;
std::mutex s_trace_lock;

bool direct() {
  int v = s_path.load();
  if (v < 0) {
    const char* e = getenv("RECOMP_HLE_XINPUT");
    v = e && e[0] == '0' ? 0 : 1;
    s_path.store(v);
    fprintf(stderr, "[INPUT] XInput %s\n", v ? "direct (QRVT style)" : "through the emulated USB");
  }
  return v == 1;
}

int trace_level() {
  int v = s_trace.load();
  if (v < 0) {
    const char* e = getenv("RECOMP_PAD_TRACE");
    v = e && e[0] && e[0] != '0' ? atoi(e) : 0;
    if (v < 0) v = 0;
    s_trace.store(v);
  }
  return v;
}

bool rumble_trace() {
  int v = s_rumble_trace.load();
  if (v < 0) {
    v = detail::env_on("RECOMP_RUMBLE_TRACE") ? 1 : 0;
    s_rumble_trace.store(v);
  }
  return v == 1;
}

float fixed_reach() {
  if (!s_range_read.load()) {
    const char* e = getenv("RECOMP_STICK_RANGE");
    float r = e ? strtof(e, nullptr) : 0.0f;
    s_fixed_reach = r > 0.05f && r <= 1.0f ? r : 0.0f;
    s_range_read.store(1);
  }
  return s_fixed_reach;
}

int slot_of(u32 handle) {
  if (handle <= 0x5ADE000F || (handle & 15)) return -1;
  u32 index = handle / 16 - 0x5ADE001;
  if (index > 31 || !g_h[index].in_use) return -1;
  return int(index);
}

// Stretches a stick that never reaches its gate's corners to full deflection in each sector it has
// shown; nothing below 0.6 of travel counts as full.
void stick_compensate_at(i16& X, i16& Y, float* reach) {
  double x = X / 32767.0, y = Y / 32767.0;
  double a = std::sqrt(x * x + y * y);
  if (a == 0) return;
  double r = fixed_reach();
  if (r == 0) {
    int k = int(std::lround(std::atan2(y, x) / 0.785398)) & 7;
    if (reach[k] < 0.6f) reach[k] = 0.6f;
    if (a > reach[k]) reach[k] = float(a < 1.0 ? a : 1.0);
    r = reach[k];
  }
  double s = 1.0 / r;
  if (a * s > 1.0) s = 1.0 / a;
  auto axis = [&](double v) {
    v *= s;
    v = v < -1 ? -1 : v > 1 ? 1 : v;
    return static_cast<i16>(std::nearbyint(v * 32767.0));
  };
  X = axis(x);
  Y = axis(y);
}

// A fast push from rest reaches the game as one jump: while the stick still rises by more than
// 0.02 per poll below 0.675, the game sees it centred, for at most 49 ms.
void instant_step_gate(GuestGamepad& gp) {
  double m = std::sqrt(double(gp.lx) * gp.lx + double(gp.ly) * gp.ly) / 32767.0;
  Neighbours& n = neighbours();
  if (!(n.instant_step() && n.in_game())) {
    s_gate.gating = false;
    s_gate.resting = m < 0.3;
    return;
  }
  if (m < 0.3) {
    s_gate.resting = true;
    s_gate.gating = false;
    s_gate.previous = m;
    return;
  }
  if (s_gate.resting && !s_gate.gating) {
    s_gate.gating = true;
    s_gate.since = host().Tick();
  }
  if (!s_gate.gating) return;
  double p = s_gate.previous;
  s_gate.previous = m;
  if (m < 0.675 && m > p + 0.02 && host().Tick() - s_gate.since <= 49) {
    gp.lx = gp.ly = 0;
    return;
  }
  s_gate.resting = false;
  s_gate.gating = false;
}

// A test's fake standing at a replacement's address (as for every translated function).
bool faked(va addr) { return g_recomp_override_hook && g_recomp_override_hook(addr); }

void port_poller() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    PollPortsOnce();
  }
}

void trace_get_state(u32 handle, u32 result, u32 state, bool direct_path) {
  int level = trace_level();
  if (!level) return;
  std::lock_guard<std::mutex> lk(s_trace_lock);
  u32 buttons = 0, abxy = 0, pkt = 0;
  i16 lx = 0, ly = 0;
  if (result == kSuccess && state) {
    pkt = ld<u32>(state);
    buttons = ld<u16>(state + 4);
    abxy = ld<u32>(state + 6);
    lx = ld<i16>(state + 14);
    ly = ld<i16>(state + 16);
  }
  if (!s_gtrace.any || result != s_gtrace.result || buttons != s_gtrace.buttons || abxy != s_gtrace.abxy) {
    s_gtrace.any = true;
    s_gtrace.result = result;
    s_gtrace.buttons = buttons;
    s_gtrace.abxy = abxy;
    fprintf(stderr, "[PADTRACE] XInputGetState(%08X) = %u pkt=%u buttons=%04X ABXY=%08X\n", handle, result, pkt,
            buttons, abxy);
  }
  if (level >= 2)
    fprintf(stderr, "[STICK] %.1f %d %d pkt=%u\n", double(host().Counter()) * 1000.0 / double(host().Frequency()), lx,
            ly, pkt);
  s_gtrace.calls++;
  u32 now = host().Tick();
  if (!s_gtrace.since_set) {
    s_gtrace.since_set = true;
    s_gtrace.since = now;
  } else if (now - s_gtrace.since >= 5000) {
    unsigned long ms = now - s_gtrace.since;
    if (direct_path)
      fprintf(stderr, "[PADTRACE] %u XInputGetState calls in %lu ms; handle %08X\n", s_gtrace.calls, ms, handle);
    else if (handle)
      fprintf(stderr, "[PADTRACE] %u XInputGetState calls in %lu ms; handle %08X pkt=%u data %08X %08X %08X\n",
              s_gtrace.calls, ms, handle, ld<u32>(handle + 8), ld<u32>(handle + 20), ld<u32>(handle + 24),
              ld<u32>(handle + 28));
    s_gtrace.calls = 0;
    s_gtrace.since = now;
  }
}

}  // namespace

void PollPortsOnce() {
  HostPadState s;
  u32 mask = 0;
  if (xbox_InputGetState(0, &s) == 0 || app_KbmOn()) mask |= 1;
  for (u32 p = 1; p < 4; p++)
    if (xbox_InputGetState(p, &s) == 0) mask |= 1u << p;
  std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
  u32 old = ld<u32>(kPortsNow);
  if (mask != old) {
    st<u32>(kPortsChanged, ld<u32>(kPortsChanged) | (old ^ mask));
    st<u32>(kPortsNow, mask);
    fprintf(stderr, "[INPUT] controller ports now %X (was %X)\n", mask, old);
  }
}

void SetPollerEnabled(bool on) { s_poller_enabled.store(on); }

namespace detail {
void reset_api() {
  std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
  memset(g_h, 0, sizeof g_h);
  memset(g_reach_left, 0, sizeof g_reach_left);
  memset(g_reach_right, 0, sizeof g_reach_right);
  s_gate = Gate{};
  for (auto& r : s_rumble) r = Rumble{};
  s_path.store(-1);
  s_trace.store(-1);
  s_rumble_trace.store(-1);
  s_range_read.store(0);
  std::lock_guard<std::mutex> tl(s_trace_lock);
  s_gtrace = GetTrace{};
}
}  // namespace detail

}  // namespace input

using namespace input;

// XInitDevices (count, entries).
extern "C" void sub_002BFC0C() {
  bool dir = direct();
  if (faked(0x002BFC0C)) return;
  if (!dir) return sub_002BFC0C_gen();
  Fn f(0x002BFC0C, 8);
  xbox_InputInit();
  std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
  for (va cls : kDeviceClasses) {
    va record = ld<u32>(cls);
    if (!record) continue;
    va type = ld<u32>(record + 4);
    if (!type) continue;
    st<u32>(type, 0);
    st<u32>(type + 4, 0);
    st<u32>(type + 8, 0);
  }
  st<u32>(kPortsNow, 0);
  st<u32>(kPortsChanged, 0);
  st<u32>(kPortsLastRead, 0);
  if (s_poller_enabled.load() && !s_poller_started.exchange(true)) std::thread(port_poller).detach();
}

// XGetDevices (device type) -> ports: the console library's own, under the pad lock.
extern "C" void sub_002C08DD() {
  if (faked(0x002C08DD)) return;
  u32 type = ld<u32>(g_esp + 4);
  {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    sub_002C08DD_gen();
  }
  if (trace_level()) fprintf(stderr, "[PADTRACE] XGetDevices(type %08X) = %08X\n", type, g_eax);
}

// XGetDeviceChanges (device type, insertions*, removals*) -> any.
extern "C" void sub_002C08FF() {
  if (faked(0x002C08FF)) return;
  u32 type = ld<u32>(g_esp + 4), ins = ld<u32>(g_esp + 8), rem = ld<u32>(g_esp + 12);
  {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    sub_002C08FF_gen();
  }
  if (trace_level() && g_eax)
    fprintf(stderr, "[PADTRACE] XGetDeviceChanges(type %08X): insertions %08X removals %08X\n", type, ld<u32>(ins),
            ld<u32>(rem));
}

// XInputOpen (device type, port, slot, parameters) -> handle or 0.
extern "C" void sub_002C096C() {
  bool dir = direct();
  if (faked(0x002C096C)) return;
  if (!dir) return sub_002C096C_gen();
  Fn f(0x002C096C, 16);
  u32 type = f.arg(0), port = f.arg(1);
  u32 handle = 0;
  if (type == kGamepadType && port <= 3) {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    for (int i = 0; i < kSlots; i++) {
      if (g_h[i].in_use) continue;
      g_h[i] = PadHandleSlot{};
      g_h[i].in_use = 1;
      g_h[i].port = i32(port);
      handle = kHandleBase + 16 * u32(i);
      break;
    }
  }
  if (trace_level())
    fprintf(stderr, "[PADTRACE] XInputOpen(type %08X, port %u, slot %u) = %08X\n", type, port, f.arg(2), handle);
  f.ret(handle);
}

// XInputClose (handle).
extern "C" void sub_002C09C2() {
  bool dir = direct();
  if (faked(0x002C09C2)) return;
  if (!dir) return sub_002C09C2_gen();
  Fn f(0x002C09C2, 4);
  u32 handle = f.arg(0);
  {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    int s = slot_of(handle);
    if (s >= 0) g_h[s].in_use = 0;
  }
  if (trace_level()) fprintf(stderr, "[PADTRACE] XInputClose(%08X)\n", handle);
}

// XInputGetCapabilities (handle, capabilities*) -> 0, 6 or 1167.
extern "C" void sub_002C09CE() {
  bool dir = direct();
  if (faked(0x002C09CE)) return;
  if (!dir) return sub_002C09CE_gen();
  Fn f(0x002C09CE, 8);
  i32 port;
  {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    int s = slot_of(f.arg(0));
    port = s < 0 ? -1 : g_h[s].port;
  }
  if (port < 0) return f.ret(kInvalidHandle);
  if (!xbox_InputIsConnected(u32(port)) && !(port == 0 && app_KbmOn())) return f.ret(kNotConnected);
  va caps = f.arg(1);
  st<u8>(caps, 1);
  st<u8>(caps + 1, 0);
  st<u16>(caps + 2, 0);
  st<u16>(caps + 4, 0x00FF);
  fill(caps + 6, 0xFF, 8);
  fill(caps + 14, 0xFF, 8);
  st<u16>(caps + 22, 0xFFFF);
  st<u16>(caps + 24, 0xFFFF);
  f.ret(kSuccess);
}

// XInputGetState (handle, state*) -> 0, 6 or 1167.
extern "C" void sub_002C0BA6() {
  bool dir = direct();
  if (faked(0x002C0BA6)) return;
  u32 handle = ld<u32>(g_esp + 4), state = ld<u32>(g_esp + 8);
  if (!dir) {
    sub_002C0BA6_gen();
    trace_get_state(handle, g_eax, state, false);
    return;
  }
  Fn f(0x002C0BA6, 8);
  u32 result = [&]() -> u32 {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    int s = slot_of(handle);
    if (s < 0) return kInvalidHandle;
    PadHandleSlot& slot = g_h[s];
    u32 port = u32(slot.port);
    HostPadState hs{};
    if (xbox_InputGetState(port, &hs) != 0) {
      hs = HostPadState{};
      if (!(port == 0 && app_KbmOn())) {
        GuestGamepad probe{};
        if (!xbox_PadScriptGamepad(port, &probe)) return kNotConnected;
      }
    }
    GuestGamepad gp = hs.pad;
    Neighbours& n = neighbours();
    if (n.menu_open()) gp = GuestGamepad{};
    app_InputPad(int(port), &gp);
    if (port == 0 && n.pad_menu_combo() && (gp.buttons & 0xC0) == 0xC0) gp.buttons &= ~0xC0;
    g_stick_raw[0] = gp.lx;
    g_stick_raw[1] = gp.ly;
    if (!app_KbmStick()) stick_compensate_at(gp.lx, gp.ly, g_reach_left);
    if (port == 0) instant_step_gate(gp);
    g_stick_scaled[0] = gp.lx;
    g_stick_scaled[1] = gp.ly;
    stick_compensate_at(gp.rx, gp.ry, g_reach_right);
    xbox_PadScriptGamepad(port, &gp);
    va rec = state + 4;
    memcpy(hp(rec), &gp, sizeof gp);
    n.quit_pad(port, rec);
    memcpy(&gp, hp(rec), sizeof gp);
    if (memcmp(&gp, &slot.last, sizeof gp) != 0) slot.packet++;
    slot.last = gp;
    st<u32>(state, slot.packet);
    return kSuccess;
  }();
  f.ret(result);
  trace_get_state(handle, result, state, true);
}

// XInputSetState (handle, feedback*) -> 997: the rumble is done before it returns.
extern "C" void sub_002C0C19() {
  bool dir = direct();
  if (faked(0x002C0C19)) return;
  Fn f(0x002C0C19, 8);
  u32 handle = f.arg(0);
  va fb = f.arg(1);
  i32 port = 0;
  if (dir) {
    std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
    int s = slot_of(handle);
    port = s < 0 ? -1 : g_h[s].port;
  }
  if (port < 0) port = 0;
  if (fb) {
    u16 guest_left = ld<u16>(fb + 66), guest_right = ld<u16>(fb + 68);
    if (trace_level())
      fprintf(stderr, "[PADTRACE] XInputSetState(%08X) rumble %04X %04X\n", handle, guest_left, guest_right);
    u16 motors[2] = {guest_left, guest_right};
    app_InputRumble(&motors[0], &motors[1]);
    u32 host_result = 0;
    bool send;
    {
      std::lock_guard<std::recursive_mutex> lk(g_pad_lock);
      Rumble& r = s_rumble[port];
      send = !(r.sent && r.left == motors[0] && r.right == motors[1]);
      if (send) r = Rumble{true, motors[0], motors[1]};
    }
    if (send) host_result = xbox_InputSetState(u32(port), motors);
    if (rumble_trace())
      fprintf(stderr, "[RUMBLE] %10.3f s from %08X left %04X right %04X host %lu\n", host().Tick() / 1000.0,
              f.ret_va(), guest_left, guest_right, static_cast<unsigned long>(host_result));
    st<u32>(fb, 0);
    if (u32 event = ld<u32>(fb + 4)) xbox_GuestSetEvent(event);
  }
  f.ret(kIoPending);
}

extern "C" int kestr_PadComboHeld() {
  if (!neighbours().pad_menu_combo()) return 0;
  HostPadState s;
  if (xbox_InputGetState(0, &s) != 0) return 0;
  return (s.pad.buttons & 0xC0) == 0xC0 ? 1 : 0;
}

namespace input {
void ResetForTests() {
  detail::reset_capture();
  detail::reset_device();
  detail::reset_pads();
  detail::reset_kbm();
  detail::reset_scripts();
  detail::reset_usb();
  detail::reset_api();
  detail::reset_prompts();
}
}  // namespace input
