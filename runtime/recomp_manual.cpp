// Console addresses served by host functions that are not in the function table.
#include "runtime/recomp_dispatch.h"

extern "C" void sub_000FC200();
extern "C" void sub_000777F0();

// 0x000FCC70 continues straight into the function at 0x000FC200 with registers and stack untouched.
extern "C" void thunk_000FCC70() { sub_000FC200(); }

recomp_fn recomp_lookup_manual(uint32_t va) {
  if (va == 0x000FCC70u) return &thunk_000FCC70;
  if (va == 0x000777F0u) return &sub_000777F0;
  return nullptr;
}
