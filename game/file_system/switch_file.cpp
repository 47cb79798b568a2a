// The game's start-up switch file (tokens "name", "-name", "name=value") read into the switch
// store, the optional file-system trace log, and preload requests.
#include "console/crt.h"
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(001A71D0);  // start-up switch lookup
GX_DECL(001A7290);  // switch store: add
GX_DECL(001A8580);  // FileLogWriter: constructor
GX_DECL(001A85A0);  // FileLogWriter: open
GX_DECL(001A8620);  // FileLogWriter: is open
GX_DECL(001A8690);  // FileLogWriter: write
GX_DECL(001A8680);  // FileLogWriter: flush
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(0013AA40);  // direct text load

namespace {
constexpr va kLog = 0x382270, kTraceOn = 0x382274, kPreloadSwitchOn = 0x382284, kPreloadGuard = 0x382288;
constexpr va kSwitchFile = 0x2DB758, kLogSwitch = 0x2DB77C, kPreloadSwitch = 0x2DB728;
constexpr va kPrefix = 0x2DB788, kSuffix = 0x2DB784;

bool space(u8 c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
}  // namespace

// Read the switch file.
GX_FN(00139770, 0) {
  va ref = f.local(8), text = f.local(4);
  f.call<sub_0013B7B0>(ref, 2u);
  if (static_cast<i32>(f.call<sub_0013AA40>(kSwitchFile, ref, text, 0u)) < 0) return;
  va p = ld<u32>(text);
  for (;;) {
    while (space(ld<u8>(p))) p++;
    if (ld<u8>(p) == '-') p++;
    if (!ld<u8>(p)) break;
    va name = p;
    while (ld<u8>(p) && !space(ld<u8>(p)) && ld<u8>(p) != '=') p++;
    if (space(ld<u8>(p))) {
      st<u8>(p++, 0);
      while (space(ld<u8>(p))) p++;
    }
    va value = 0;
    if (ld<u8>(p) == '=') {
      st<u8>(p++, 0);
      while (space(ld<u8>(p))) p++;
      value = p;
      while (ld<u8>(p) && !space(ld<u8>(p))) p++;
      if (ld<u8>(p)) st<u8>(p++, 0);
    }
    f.call<sub_001A7290>(name, value);
  }
}

// Trace log set-up: a log file named by the switch at 0x2DB77C; tracing on even when it does not
// open.
GX_FN(001398B0, 0) {
  va value = f.local(256);
  if (!(f.call<sub_001A71D0>(kLogSwitch, value, 256u) & 0xFF)) return;
  va ref = f.local(8);
  f.call<sub_0013B7B0>(ref, 6u);
  va log = f.call<sub_0001A4F0>(8u, ref, 0u, 0u);
  if (log) {
    f.thiscall<sub_001A8580>(log);
    f.thiscall<sub_001A85A0>(log, value);
    if (f.thiscall<sub_001A8620>(log) & 0xFF) st<u32>(kLog, log);
    else f.vcall(log, 0, 1u);
  }
  st<u8>(kTraceOn, 1);
}

// Trace print (format, ...): cut at 511 characters.
GX_FN(00139F30, 0) {
  if (!ld<u8>(kTraceOn)) return;
  va text = f.local(512);
  crt::format(text, 512, f.arg(0), f.arg_va(1));
  st<u8>(text + 511, 0);
  if (va log = ld<u32>(kLog)) {
    f.thiscall<sub_001A8690>(log, kPrefix);
    f.thiscall<sub_001A8690>(log, text);
    f.thiscall<sub_001A8690>(log, kSuffix);
    f.thiscall<sub_001A8680>(log);
  }
}

// Preload request (name): to the file system while no trace log is active.
GX_FN(00139FA0, 0) {
  if (guard_once8(kPreloadGuard)) st<u8>(kPreloadSwitchOn, f.call<sub_001A71D0>(kPreloadSwitch, 0u, 0xFFFFFFFFu) & 0xFF);
  if (ld<u8>(kPreloadSwitchOn) && !ld<u8>(kTraceOn)) {
    va fs = ld<u32>(kFileSystem);
    f.vcall(fs, fs_slot::kRequest, f.arg(0));
  }
}
