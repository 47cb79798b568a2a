// The streaming library's small runtime services: the tick clock, the poll timers run when a thread
// polls the library, the alertable sleep, thread start/priority/wait helpers, the aligned fill and
// the library settings block.
#include "game/file_system/streaming/streaming.h"

using namespace gx;
using namespace game::streaming;

GX_DECL(00015960);  // SleepEx (milliseconds, alertable): stdcall
GX_DECL(00011E3F);  // GetCurrentThreadId: stdcall
GX_DECL(00011DD1);  // CreateThread (attributes, stack, start, parameter, flags, id out): stdcall
GX_DECL(00011BDA);  // ResumeThread (handle): stdcall
GX_DECL(00011B88);  // SetThreadPriority (handle, priority): stdcall
GX_DECL(00011C56);  // GetExitCodeThread (handle, code out): stdcall
GX_DECL(00011B32);  // CloseHandle (handle): stdcall
GX_DECL(002223F0);  // block copy (destination, source, count)
GX_DECL(00147950);
GX_DECL(00147CE0);
GX_DECL(00147DD0);

namespace {
constexpr u32 kCreateSuspended = 4;
// ThreadStartBlock (16 bytes, on the creator's stack).
constexpr u32 kStarted = 0, kEntry = 4, kEntryWithArg = 8, kEntryArg = 12;

va timer_slot(u32 i) { return kPollTimers + kPollTimerSize * i; }

// Starts a thread on `block` for `record`; AL = 1 once the thread has copied its block.
void start_thread(Fn& f, va record, va block, u32 stack, u32 level) {
  u32 h = f.stdcall<sub_00011DD1>(0u, stack, 0x00147CE0u, block, kCreateSuspended, record + kThreadId);
  st<u32>(record + kThreadHandle, h);
  if (!h) {
    f.retb(0);
    return;
  }
  f.call<sub_00147DD0>(record, level);
  f.stdcall<sub_00011BDA>(h);
  while (!ld_shared(block + kStarted)) f.stdcall<sub_00015960>(1u, 1u);
  f.retb(1);
}
}  // namespace

// ---- clock ------------------------------------------------------------------------------------------

GX_FN(00147910, 0) { f.ret(ld_shared(kTicks)); }

// Ticks since the previous query.
GX_FN(00147920, 0) {
  u32 now = ld_shared(kTicks);
  f.ret(now - ld<u32>(kTicksQueried));
  st<u32>(kTicksQueried, now);
}

GX_FN(00147940, 0) { f.ret(ld_shared(kTickRate)); }

// ---- poll timers --------------------------------------------------------------------------------------

GX_FN(00147A40, 0) { f.call<sub_00147950>(kPollTimers, 0u, kPollTimerCount * kPollTimerSize); }

// Set (callback, period, first delay): EAX = the slot's byte offset, or -1 when the table is full.
GX_FN(00147A60, 0) {
  u32 cb = f.arg(0);
  i32 period = f.argi(1);
  if (period == -1) period = 0;
  else if (period == 0) period = 1;
  int chosen = -1, free_slot = -1;
  for (u32 i = 0; i < kPollTimerCount; i++) {
    u32 c = ld<u32>(timer_slot(i) + kTimerCallback);
    if (c == cb) chosen = static_cast<int>(i);
    else if (!c && free_slot < 0) free_slot = static_cast<int>(i);
  }
  if (chosen < 0) chosen = free_slot;
  if (chosen < 0) {
    f.reti(-1);
    return;
  }
  va s = timer_slot(static_cast<u32>(chosen));
  st<u32>(s + kTimerCallback, cb);
  st<i32>(s + kTimerPeriod, period);
  st<u32>(s + kTimerDue, ld_shared(kTicksTotal) + f.arg(2));
  st<u32>(s + kTimerBusy, 0);
  f.ret(static_cast<u32>(chosen) * kPollTimerSize);
}

// Free (callback): the first slot holding it.
GX_FN(00147B60, 0) {
  for (u32 i = 0; i < kPollTimerCount; i++) {
    if (ld<u32>(timer_slot(i)) == f.arg(0)) {
      st<u32>(timer_slot(i), 0);
      return;
    }
  }
}

// Run the due timers (argument): EAX = the or of their results.
GX_FN(00147BC0, 0) {
  u32 result = 0;
  for (u32 i = 0; i < kPollTimerCount; i++) {
    va s = timer_slot(i);
    u32 cb = ld<u32>(s + kTimerCallback);
    if (!cb) continue;
    u32 now = ld_shared(kTicksTotal), due = ld<u32>(s + kTimerDue);
    if (now < due || ld<u32>(s + kTimerBusy)) continue;
    st<u32>(s + kTimerBusy, 1);
    result |= f.icall_cdecl(cb, f.arg(0), now - due);
    st<u32>(s + kTimerDue, ld_shared(kTicksTotal) + ld<u32>(s + kTimerPeriod));
    st<u32>(s + kTimerBusy, 0);
  }
  f.ret(result);
}

// Sleep (milliseconds), alertable.
GX_FN(00147D80, 0) { f.ret(f.stdcall<sub_00015960>(f.arg(0), 1u)); }

// ---- threads --------------------------------------------------------------------------------------------

GX_FN(00147D30, 0) {
  st<u32>(kMainThread + kThreadHandle, kCurrentThreadHandle);
  st<u32>(kMainThread + kThreadId, f.stdcall<sub_00011E3F>());
}

GX_FN(00147D50, 0) { fill(kMainThread, 0, 12); }

// Start (record, entry, -, stack size, priority level): entry().
GX_FN(00147EE0, 0) {
  va block = f.local(16);
  st<u32>(block + kStarted, 0);
  st<u32>(block + kEntry, f.arg(1));
  st<u32>(block + kEntryWithArg, 0);
  st<u32>(block + kEntryArg, 0);
  start_thread(f, f.arg(0), block, f.arg(3), f.arg(4));
}

// Start (record, entry, argument, -, stack size, priority level): entry(argument).
GX_FN(00147F70, 0) {
  va block = f.local(16);
  st<u32>(block + kStarted, 0);
  st<u32>(block + kEntry, 0);
  st<u32>(block + kEntryWithArg, f.arg(1));
  st<u32>(block + kEntryArg, f.arg(2));
  start_thread(f, f.arg(0), block, f.arg(4), f.arg(5));
}

// Thread entry (start block): stdcall; the exit code is 1.
GX_FN(00147CE0, 4) {
  va mine = f.local(16);
  copy(mine, f.arg(0), 16);
  st_shared(f.arg(0) + kStarted, 1);  // the creator may now leave (and its block with it)
  if (u32 e = ld<u32>(mine + kEntry)) f.icall_cdecl(e);
  else f.icall_cdecl(ld<u32>(mine + kEntryWithArg), ld<u32>(mine + kEntryArg));
  f.ret(1);
}

// Priority (record, level): AL = 0 without a handle, else 1. The image's switch over the levels -3..3
// is taken by level: 3 time critical, 2 highest, 1 above normal, 0 normal, -1 below normal,
// -2 lowest, -3 idle; any other level normal.
GX_FN(00147DD0, 0) {
  va rec = f.arg(0);
  u32 h = rec == 0 ? ld<u32>(kMainThread + kThreadHandle)
          : rec == 0xFFFFFFFFu ? kCurrentThreadHandle
                               : ld<u32>(rec + kThreadHandle);
  if (!h) {
    f.retb(0);
    return;
  }
  static constexpr i32 kPriorities[7] = {-15, -2, -1, 0, 1, 2, 15};
  i32 level = f.argi(1);
  i32 prio = (level >= -3 && level <= 3) ? kPriorities[level + 3] : 0;
  f.stdcall<sub_00011B88>(h, static_cast<u32>(prio));
  f.retb(1);
}

// Wait (record, timeout in ticks; 0 without limit): AL = 1 when the thread ended.
GX_FN(00147E90, 0) {
  va rec = f.arg(0);
  u32 timeout = f.arg(1);
  u32 deadline = ld_shared(kTicks) + timeout;
  va code = f.local(4);
  for (;;) {
    st<u32>(code, 0);
    if ((f.stdcall<sub_00011C56>(ld<u32>(rec + kThreadHandle), code) & 0xFF) && ld<u32>(code) != kStillActive) {
      f.retb(1);
      return;
    }
    if (timeout && static_cast<i32>(ld_shared(kTicks) - deadline) > 0) {
      f.retb(0);
      return;
    }
  }
}

// Is the calling thread the record's (record): AL.
GX_FN(00147D90, 0) {
  va rec = f.arg(0);
  if (rec == 0xFFFFFFFFu) {
    f.retb(1);
    return;
  }
  u32 id = f.stdcall<sub_00011E3F>();
  u32 want = rec == 0 ? ld<u32>(kMainThread + kThreadId) : ld<u32>(rec + kThreadId);
  f.retb(id == want ? 1 : 0);
}

// Close (record): the handle, then 0.
GX_FN(00147D60, 0) {
  va rec = f.arg(0);
  if (u32 h = ld<u32>(rec + kThreadHandle)) {
    f.stdcall<sub_00011B32>(h);
    st<u32>(rec + kThreadHandle, 0);
  }
}

// ---- fill -------------------------------------------------------------------------------------------------

// Fill (destination, value, count): whole words at aligned positions, the low byte or half-word at the
// unaligned head and tail; EAX = the address after the last byte.
GX_FN(00147950, 0) {
  va d = f.arg(0);
  u32 v = f.arg(1), n = f.arg(2);
  aligned_pieces(d, n, [&](u32 at, u32 k) {
    if (k == 1) st<u8>(d + at, v);
    else if (k == 2) st<u16>(d + at, v);
    else
      for (u32 i = 0; i < k; i += 4) st<u32>(d + at + i, v);
  });
  f.ret(d + n);
}

GX_FN(00148260, 0) { f.ret(f.call<sub_00147950>(f.arg(0), 0u, f.arg(1))); }
GX_FN(001482F0, 0) { f.jump<sub_00147950>(); }

// ---- settings ----------------------------------------------------------------------------------------------

// Get (record): AL = 1.
GX_FN(001483E0, 0) {
  va r = f.arg(0);
  u32 n = ld<u32>(r);
  if (n > kSettingsSize) f.call<sub_00147950>(r, 0u, n);
  st<u32>(kSettings + kSettingsPrefixField, ld<u32>(kSettingsPrefix));
  f.call<sub_002223F0>(r, kSettings, n < kSettingsSize ? n : kSettingsSize);
  f.retb(1);
}

// Set (record): AL = 1.
GX_FN(00148420, 0) {
  va r = f.arg(0);
  u32 n = ld<u32>(r);
  if (n < kSettingsSize) f.call<sub_00147950>(kSettings, 0u, kSettingsSize);
  f.call<sub_002223F0>(kSettings, r, n < kSettingsSize ? n : kSettingsSize);
  st<u32>(kSettingsPrefix, ld<u32>(kSettings + kSettingsPrefixField));
  f.retb(1);
}
