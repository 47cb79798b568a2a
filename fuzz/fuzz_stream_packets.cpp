// Stream packets from arbitrary bytes: a memory item cut into packets through a small ring. Whatever
// the headers say, every packet handed out lies inside the data area, the item always ends (a size
// word below 8 or above 0xFFFFFF ends it), and the stream comes back to idle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00148950);  // fixed part
GX_DECL(00148980);  // build
GX_DECL(00148B60);  // set route
GX_DECL(00148D30);  // queue a memory item
GX_DECL(00148DE0);  // take a packet
GX_DECL(00149300);  // release a packet
GX_DECL(00148EB0);  // state

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kBlock = 0x01000000, kSrc = 0x01800000, kThunk = 0x00F90000;
constexpr u32 kMaxInput = 1u << 16;
void check(bool ok) {
  if (!ok) std::abort();
}
template <class... A>
u32 call(fn_t fn, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  push(0x0BADC0DE);
  fn();
  g.esp = esp;
  return g.eax;
}
// The critical sections behind the thunk slots: one thread, nothing to do (stdcall, one argument).
void no_lock() { regs().esp += 8; }
recomp_fn lookup(uint32_t addr) { return addr == kThunk ? no_lock : nullptr; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    recomp_dispatch_init();
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)ready;
  if (size < 4 || size > kMaxInput) return 0;
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  for (va slot : {0x2C7880u, 0x2C7810u, 0x2C780Cu}) st<u32>(slot, kThunk);
  // First byte: the end id's low byte and whether a route discards odd ids; the rest: the item.
  u32 end_id = data[0] & 0x7F, discard = data[0] & 0x80;
  u32 n = static_cast<u32>(size - 1);
  std::memcpy(hp(kSrc), data + 1, n);
  u32 block = call(sub_00148950, 4u, 2u, 2u) + 6144 + (data[1] & 0x3F) * 64;
  va ch = call(sub_00148980, 4u, 2u, 2u, kBlock, block);
  check(ch != 0);
  if (discard) call(sub_00148B60, ch, 1u, 1u, 1u, 0xFFFFFFFFu);
  va data_start = ld<u32>(kBlock + 60), end = kBlock + block;
  check(call(sub_00148D30, ch, kSrc, n, end_id) != 0);
  for (u32 guard = 0; guard < 2 * n + 16; guard++) {
    va p = call(sub_00148DE0, ch);
    if (!p) break;
    u32 psize = ld<u32>(p + 4);
    check(p >= data_start && psize >= 8 && p + psize <= end);
    call(sub_00149300, ch, p);
  }
  check(call(sub_00148EB0, ch) == 0);
  check(regs().esp == kStackTop);
  return 0;
}
