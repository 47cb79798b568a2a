// The system registry: the game's managers find each other here by slot number, and compiled
// scripts are started, filed and polled once a frame through it.
#include "game/core/array_inline.h"
#include "game/registry/registry.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::registry;

GX_DECL(0013D945);  // runtime library atexit: cdecl (function)
GX_DECL(000192C0);  // GrowableArray resize (count, step)
GX_DECL(001B3590);  // constructor
GX_DECL(001B3550);  // enter a system (slot, system)
GX_DECL(001B33D0);  // file a new thread (thread, out)
GX_DECL(001B3D40);  // program: create and attach a thread (parameter)

namespace {
constexpr va kExitStub = 0x264A60;
constexpr u32 kThreadDispose = 0, kThreadAbandon = 4, kThreadRun = 20;  // thread slots 0, 1, 5
constexpr u32 kProgramAttach = 8, kProgramNewThread = 60;               // program slots 2, 15
constexpr u32 kHandlerRelease = 0, kHandlerNotify = 32;                 // handler slots 0, 8
constexpr u32 kFinished = 2;

va entry(u32 i) { return kRegistry + kThreads + 4 * i; }

// A tail jump to slot `slot` of the handler at `field`, with the caller's arguments in place.
void to_handler(Fn& f, u32 field, u32 slot) {
  va h = ld<u32>(f.self() + field);
  f.r.ecx = h;
  f.jump(ld<u32>(ld<u32>(h) + 4 * slot));
}
}  // namespace

GX_FN(001B3640, 0) {  // the registry, built on first use
  if (guard_once(kGuard)) {
    f.thiscall<sub_001B3590>(kRegistry);
    f.call<sub_0013D945>(kExitStub);
  }
  f.ret(kRegistry);
}

GX_FN(001B3590, 0) {  // constructor
  va self = f.self();
  st<u32>(self + kPrimary, 0);
  st<u32>(self + kSecondary, 0);
  game::arr::construct(f, self + kSlots, kSlotTag);
  for (u32 i = 0; i < kThreadEntries; i++) st<u32>(self + kThreads + 4 * i, 0);
  st<u32>(self + kTime, 0);
  f.thiscall<sub_000192C0>(self + kSlots, kInitialSlots, 0xFFFFFFFFu);
  f.ret(self);
}

GX_FN(001B3430, 0) {  // destructor
  va self = f.self();
  for (u32 i = 0; i < kThreadEntries; i++) {
    if (va t = ld<u32>(self + kThreads + 4 * i)) f.vcall(t, kThreadDispose);
  }
  if (va h = ld<u32>(self + kSecondary)) f.vcall(h, kHandlerRelease);
  if (va h = ld<u32>(self + kPrimary)) f.vcall(h, kHandlerRelease);
  game::arr::destroy(f, self + kSlots, 4);
}

GX_FN(001B3550, 8) {  // enter a system (slot, system)
  va a = f.self() + kSlots;
  i32 slot = f.argi(0);
  if (slot >= ld<i32>(a + game::arr::kCount)) f.thiscall<sub_000192C0>(a, static_cast<u32>(slot + 1), 0xFFFFFFFFu);
  st<u32>(ld<u32>(a + game::arr::kData) + 4 * static_cast<u32>(slot), f.arg(1));
}

GX_FN(001B3310, 4) {  // remove a system: the first slot holding it
  va a = f.self() + kSlots;
  va data = ld<u32>(a + game::arr::kData);
  i32 n = ld<i32>(a + game::arr::kCount);
  for (i32 i = 0; i < n; i++) {
    if (ld<u32>(data + 4 * static_cast<u32>(i)) == f.arg(0)) {
      st<u32>(data + 4 * static_cast<u32>(i), 0);
      break;
    }
  }
}

GX_FN(001B3D40, 4) {  // thiscall on a program (parameter): a new thread, attached
  va program = f.self();
  va t = f.vcall(program, kProgramNewThread, f.arg(0));
  f.vcall(program, kProgramAttach, t);
  f.ret(t);
}

GX_FN(001B34F0, 8) {  // start a program (program, out)
  va t = f.thiscall<sub_001B3D40>(f.arg(0), 0u);
  f.ret(f.thiscall<sub_001B33D0>(f.self(), t, f.arg(1)));
}

GX_FN(001B3520, 12) {  // start a program (program, parameter, out)
  va t = f.thiscall<sub_001B3D40>(f.arg(0), f.arg(1));
  f.ret(f.thiscall<sub_001B33D0>(f.self(), t, f.arg(2)));
}

GX_FN(001B33D0, 8) {  // run a new thread's first step and file it (thread, out)
  va t = f.arg(0), out = f.arg(1);
  if (!t) {
    // The program could make no thread (its pools are exhausted): nothing runs, nothing is filed.
    xbox_log(kLogWarn, "SCRIPT", "no script thread could be made");
    return f.ret(kFinished);
  }
  u32 status = f.vcall(t, kThreadRun);
  if (status == kFinished) {
    f.vcall(t, kThreadDispose);
    return f.ret(kFinished);
  }
  u32 i = 0;
  while (i < kThreadEntries && ld<u32>(entry(i))) i++;
  if (i == kThreadEntries) {
    // No entry left: a thread that would never be polled is given up at once.
    xbox_log(kLogWarn, "SCRIPT", "seventeenth script thread %08X given up (status %u)", t, status);
    f.vcall(t, kThreadAbandon);
    return f.ret(kFinished);
  }
  st<u32>(entry(i), t);
  if (out) st<u32>(out, t);
  f.ret(status);
}

GX_FN(001B3270, 0) {  // poll every filed thread once
  for (u32 i = 0; i < kThreadEntries; i++) {
    va t = ld<u32>(f.self() + kThreads + 4 * i);
    if (!t) continue;
    if (f.vcall(t, kThreadRun) == kFinished) {
      f.vcall(t, kThreadDispose);
      st<u32>(f.self() + kThreads + 4 * i, 0);
    }
  }
}

GX_FN(001B3230, 4) {  // abandon a thread
  va t = f.arg(0);
  for (u32 i = 0; i < kThreadEntries; i++) {
    if (ld<u32>(f.self() + kThreads + 4 * i) == t) {
      st<u32>(f.self() + kThreads + 4 * i, 0);
      break;
    }
  }
  f.vcall(t, kThreadAbandon);
}

GX_FN(001B32B0, 0) {  // release the primary handler
  if (va h = ld<u32>(f.self() + kPrimary)) f.vcall(h, kHandlerRelease);
  st<u32>(f.self() + kPrimary, 0);
}
GX_FN(001B32D0, 0) {  // release the secondary handler
  if (va h = ld<u32>(f.self() + kSecondary)) f.vcall(h, kHandlerRelease);
  st<u32>(f.self() + kSecondary, 0);
}

GX_FN(001B3350, 4) {  // notification to both handlers, secondary first; a missing one is skipped
  if (va h = ld<u32>(f.self() + kSecondary)) f.vcall(h, kHandlerNotify, f.arg(0));
  if (va h = ld<u32>(f.self() + kPrimary)) f.vcall(h, kHandlerNotify, f.arg(0));
}

GX_FN(001B32F0, 4) {  // set the script time
  st<u32>(f.self() + kTime, f.arg(0));
  f.ret(f.arg(0));
}
GX_FN(001B3300, 0) { f.ret(ld<u32>(f.self() + kTime)); }

GX_FN(001B3380, 0) { to_handler(f, kSecondary, 4); }
GX_FN(001B33A0, 0) { to_handler(f, kSecondary, 3); }
GX_FN(001B3390, 0) { to_handler(f, kPrimary, 5); }
GX_FN(001B33B0, 0) { to_handler(f, kPrimary, 1); }
GX_FN(001B33C0, 0) { to_handler(f, kPrimary, 2); }
