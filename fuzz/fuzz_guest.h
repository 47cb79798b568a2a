// Shared pieces of the fuzz targets that run translated code: the guest space mapped once per
// process, calls with arguments pushed as the console code pushes them, and small placement helpers.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

namespace fz {
using namespace gx;

// A broken invariant is a finding: abort, so that libFuzzer keeps the input.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// The guest space, set up once per process; the graphics acknowledge thread it starts has nothing
// to do here and would only take a processor.
inline void map_once() {
  static bool mapped = false;
  if (mapped) return;
  xbox_MemoryLayoutSetQuiet(true);
  check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
  xbox_Nv2aAckStop();
  mapped = true;
}

// Once per process: the guest space, the dispatch table, and `serve` answering every call to a
// missing function and standing in for defined ones where it chooses to.
inline void serve_guest_calls(bool (*serve)(u32)) {
  static bool done = [serve] {
    map_once();
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;
    return true;
  }();
  (void)done;
}

// Fresh registers with ESP at `stack_top`, and the given guest ranges cleared.
inline void reset(u32 stack_top, std::initializer_list<std::pair<va, u32>> clear) {
  for (auto [at, size] : clear) std::memset(hp(at), 0, size);
  regs() = GuestRegisterFile{};
  regs().esp = stack_top;
  regs().fs_base = 0x00004000;
}

// Argument i of the call being served (above the return address).
inline u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }

// Bytes the last call() or vcall() callee popped beyond its return address.
inline u32 g_popped = 0;

// Calls a translated function with ECX = self and the arguments pushed as the console code does;
// the stack is put back afterwards whatever the callee popped (g_popped says how much).
template <class... A>
u32 call(fn_t fn, u32 self, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = self;
  push(0x0BADC0DE);
  fn();
  g_popped = g.esp - (esp - detail::total_bytes<A...>());
  g.esp = esp;
  return g.eax;
}
// A virtual call through slot `slot` of the object's vtable, through the dispatch.
template <class... A>
u32 vcall(va obj, u32 slot, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = obj;
  recomp_icall(ld<u32>(ld<u32>(obj) + 4 * slot), 0x0BADC0DE);
  g_popped = g.esp - (esp - detail::total_bytes<A...>());
  g.esp = esp;
  return g.eax;
}

inline void place_u32s(va at, std::initializer_list<u32> words) {
  for (u32 v : words) {
    st<u32>(at, v);
    at += 4;
  }
}

}  // namespace fz
