// Archive directories from arbitrary bytes: the size and the lookups (by name and by index) must
// read nothing outside the directory's bytes, whatever its header states, and a found entry's name
// must end inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0014B8B0);  // directory size
GX_DECL(0014B900);  // look up

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kDir = 0x01000000, kName = 0x00E00000, kOuts = 0x00E00100;
constexpr u32 kMaxInput = 1u << 16;
va g_lo = 0, g_hi = 0;  // the bytes lookups may read: [lo, hi)

void check(bool ok) {
  if (!ok) std::abort();
}
void in_range(va a, u32 n) { check(a >= g_lo && a + n <= g_hi && a + n >= a); }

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

// The sound engine core's helpers: name compare (ECX, EAX), offset field (EAX width, EDI field),
// kind (directory). The directory's reads are checked against its bytes.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x0014B7A0: {
      va a = g.ecx, b = g.eax;
      u32 res = 0;
      for (;; a++, b++) {
        in_range(a, 1);
        u8 x = ld<u8>(a), y = ld<u8>(b);
        if (x != y) {
          res = 1;
          break;
        }
        if (!x) break;
      }
      g.eax = res;
      break;
    }
    case 0x0014B7F0: {
      in_range(g.edi, g.eax);
      u32 v = 0;
      for (u32 i = 0; i < g.eax; i++) v = (v << 8) | ld<u8>(g.edi + i);
      g.eax = v;
      g.edx = 0;
      break;
    }
    case 0x0014B840: {
      va p = ld<u32>(g.esp + 4);
      u8 b0 = ld<u8>(p), b1 = ld<u8>(p + 1), b2 = ld<u8>(p + 2), b3 = ld<u8>(p + 3);
      g.eax = (b0 == 0xC0 && b1 == 0xFB) ? 1 : (b0 == 'B' && b1 == 'I' && b2 == 'G' && b3 == 'F') ? 2 : (b0 == 'B' && b1 == 'I' && b2 == 'G') ? 3 : 0;
      break;
    }
    default: return false;
  }
  g.esp += 4;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also where the program defines the routine
    return true;
  }();
  (void)ready;
  if (size < 20 || size > kMaxInput) return 0;
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  // The first 4 bytes: the wanted name (up to 3 characters) and an index; the rest the directory,
  // sized as its header states (the mount allocates that much), at most the bytes given.
  char name[4] = {static_cast<char>(data[0]), static_cast<char>(data[1]), static_cast<char>(data[2]), 0};
  std::memcpy(hp(kName), name, 4);
  u32 index = data[3];
  const uint8_t* d = data + 4;
  size_t n = size - 4;
  std::memset(hp(kDir), 0, 16);
  std::memcpy(hp(kDir), d, n < 16 ? n : 16);
  u32 stated = call(sub_0014B8B0, kDir);
  if (stated < 16 || stated > n) return 0;
  std::memcpy(hp(kDir), d, stated);
  std::memset(hp(kDir + stated), 'z', 64);  // a name that runs on past the end would match nothing real
  g_lo = kDir;
  g_hi = kDir + stated;
  for (int by_name = 0; by_name < 2; by_name++) {
    va hit = call(sub_0014B900, kDir, by_name ? kName : 0u, index, kOuts, kOuts + 4);
    if (hit) {
      in_range(hit, 1);
      check(strlen_g(hit, g_hi - hit) < g_hi - hit);
    } else {
      check(ld<u32>(kOuts) == 0 && ld<u32>(kOuts + 4) == 0);
    }
    check(regs().esp == kStackTop);
  }
  return 0;
}
