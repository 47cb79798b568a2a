// Direct calls of kernel bridges with the kernel-call stack shape: the export's arguments on the
// guest stack at g_esp, the bridge run, g_esp restored afterwards, EAX returned.
#pragma once
#include <cstddef>
#include <cstdint>

#include "guest/gx.h"
#include "runtime/guest_regs.h"

namespace kx_test {

// Each argument takes the stack room of its type: a 64-bit value two words, low word first.
template <class... A>
gx::u32 kcall(void (*bridge)(), A... a) {
  const gx::u32 base = g_esp;
  gx::detail::push_rev(a...);
  bridge();
  g_esp = base;
  return g_eax;
}

// Each argument is one 32-bit stack word.
template <class... A>
gx::u32 kcall32(void (*bridge)(), A... a) {
  const gx::u32 base = g_esp;
  const gx::u32 args[] = {0u, static_cast<gx::u32>(a)...};
  for (size_t i = sizeof...(A); i >= 1; i--) gx::push(args[i]);
  bridge();
  g_esp = base;
  return g_eax;
}

}  // namespace kx_test
