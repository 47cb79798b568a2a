// The library clock's tick service: a worker thread woken at a fixed rate by the platform's timed
// callback, counting ticks and calling up to eight tick handlers. The period keeps its fractional
// milliseconds so that the average rate is exact, and resynchronises after a second behind.
#include "game/file_system/streaming/streaming.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::tick;

GX_DECL(00247768);  // timed callback (milliseconds, resolution, callback, user, kind): stdcall; handle
GX_DECL(0024788C);  // cancel a timed callback (handle): stdcall
GX_DECL(00195190);  // GetTickCount: stdcall, milliseconds
GX_DECL(0013F94B);  // floor (double): x87 result
GX_DECL(0013E9F8);  // float to integer truncation of the x87 top
GX_DECL(00222550);  // LibEvent: create
GX_DECL(00222570);  // LibEvent: set
GX_DECL(00222580);  // LibEvent: wait
GX_DECL(00222590);  // LibEvent: close
GX_DECL(00147EE0);  // start a library thread
GX_DECL(00147D60);  // close a library thread's handle
GX_DECL(00147D80);  // library sleep
GX_DECL(00147950);  // fill
GX_DECL(00222B10);
GX_DECL(00222B90);

namespace {
constexpr u32 kWorkerLevel = 2;
constexpr i32 kResyncAfter = -1000;
}  // namespace

// Start (rate in ticks per second): EAX = the rate word.
GX_FN(00222C40, 0) {
  i32 rate = f.argi(0);
  if (!ld<u32>(kCleared)) {
    f.call<sub_00147950>(kHandlers, 0u, kHandlerCount * 4);
    f.call<sub_00147950>(kEvent, 0u, kStateBytes);
    st_shared(kTicksTotal, 0);
    st<u32>(kCleared, 1);
  }
  st_shared(kTicks, 0);
  stf(kPeriod, static_cast<float>(static_cast<double>(ldf(kMillisecondsPerSecond)) / static_cast<double>(rate)));
  f.call<sub_00222550>(kEvent);
  f.call<sub_00147EE0>(kThread, 0x00222B10u, 0u, 0u, kWorkerLevel);
  f.call<sub_00147D60>(kThread);
  st_shared(kTickRate, static_cast<u32>(rate));
  st_shared(kRunning, static_cast<u32>(rate));
  st_shared8(kStarting, 1);
  st<u32>(kDue, f.stdcall<sub_00195190>());
  f.stdcall<sub_00222B90>(0u, 0u, 0u, 0u, 0u);
  st_shared8(kStarting, 0);
  f.ret(ld_shared(kTickRate));
}

// Periodic callback (five ignored arguments): advances the due time, re-arms, wakes the worker.
GX_FN(00222B90, 20) {
  float sum = ldf(kFraction) + ldf(kPeriod);
  f.call<sub_0013F94B>(static_cast<double>(sum));
  float whole = static_cast<float>(x87::st(0));
  stf(kFraction, sum - whole);
  x87::st(0) = whole;
  u32 step = f.call<sub_0013E9F8>();
  st<u32>(kDue, ld<u32>(kDue) + step);
  if (ld_shared(kRunning)) {
    i32 delay = ld<i32>(kDue) - static_cast<i32>(f.stdcall<sub_00195190>()) - 1;
    if (delay <= 0) {
      if (delay < kResyncAfter) {
        st<u32>(kDue, f.stdcall<sub_00195190>() + 1);
        st<u32>(kResyncs, ld<u32>(kResyncs) + 1);
      }
      delay = 1;
    }
    st_shared(kTimer, f.stdcall<sub_00247768>(static_cast<u32>(delay), 1u, 0x00222B90u, 0u, 0u));
  }
  if (!ld_shared8(kStarting)) f.call<sub_00222570>(kEvent);
}

// Worker: one tick per wake-up while running; the rate word is cleared when it ends.
GX_FN(00222B10, 0) {
  f.call<sub_00222580>(kEvent);
  while (ld_shared(kRunning)) {
    st_shared(kTicks, ld_shared(kTicks) + 1);
    st_shared(kTicksTotal, ld_shared(kTicksTotal) + 1);
    for (u32 i = 0; i < kHandlerCount; i++) {
      if (u32 h = ld<u32>(kHandlers + 4 * i)) f.icall_cdecl(h);
    }
    f.call<sub_00222580>(kEvent);
  }
  st_shared(kTickRate, 0);
}

// Stop: cancels the callback, wakes the worker and waits until it has ended.
GX_FN(00222AB0, 0) {
  st_shared(kRunning, 0);
  f.stdcall<sub_0024788C>(ld_shared(kTimer));
  f.call<sub_00222570>(kEvent);
  while (ld_shared(kTickRate)) f.call<sub_00147D80>(1u);
  f.call<sub_00222590>(kEvent);
  f.call<sub_00147950>(kEvent, 0u, kStateBytes);
}

// The settings record copied from the image's data.
GX_FN(00222A70, 0) {
  st<u32>(kSettingsRecord, ld<u32>(0x30D590));
  st<u32>(kSettingsRecord + 4, 0);
  st<u32>(kSettingsRecord + 8, ld<u32>(0x2ED1DC));
  st<u32>(kSettingsRecord + 12, ld<u32>(0x2ED1E0));
  st<u8>(kSettingsRecord + 16, ld<u8>(0x2ED1E4));
}
