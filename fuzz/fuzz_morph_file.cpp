// Fuzz target: morph-set files. The input is the file the loader reads: whatever the bytes, the
// text reader is only handed names that end inside the file and within its buffer, the set reader
// only records of at most 64 targets that start inside the file, every heap block keeps its
// canary, and a refused file leaves nothing behind (every block it took is given back).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_guest.h"

using namespace fz;

GX_DECL(0003C5B0);  // load a file (name): cdecl

namespace {
constexpr va kData = 0x01000000, kName = 0x00F90000, kArrays = 0x01200000, kHeapBase = 0x01400000, kHeapEnd = 0x01C00000;
constexpr u32 kMaxInput = 1u << 16, kGuard = 4096, kCanary = 0xC0DEFACE, kStackTop = 0x00F7FFF0;

u32 g_size = 0;
va g_heap = kHeapBase;
std::vector<std::pair<va, u32>> g_blocks;
u32 g_live = 0;  // blocks handed out and not given back

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x00041530:
      st<u32>(arg(0), 0x00FEE000);
      st<u32>(arg(0) + 4, arg(1));
      g.eax = arg(0);
      break;
    case 0x0001A4F0: {
      u32 size = (arg(0) + 15) & ~15u;
      if (arg(0) > kHeapEnd - kHeapBase || g_heap + size + 16 > kHeapEnd) {
        g.eax = 0;
        break;
      }
      va block = g_heap;
      g_heap += size + 16;
      std::memset(hp(block), 0, size);
      for (u32 i = 0; i < 16; i += 4) st<u32>(block + size + i, kCanary);
      g_blocks.push_back({block, size});
      g_live++;
      g.eax = block;
      break;
    }
    case 0x0001A510:
      if (arg(0)) g_live--;
      break;
    case 0x0005C270:  // open: the input as the file
      pops = 8;
      st<u32>(g.ecx, kData);
      st<u32>(g.ecx + 4, kData + g_size);
      st<u32>(g.ecx + 8, kData);
      break;
    case 0x0005C2C0: break;
    case 0x0005C3A0: {  // MorphFile (N): the set and name arrays, N words each, beside the file
      pops = 4;
      check(arg(0) <= g_size / 4);
      st<u32>(g.ecx, arg(0));
      st<u32>(g.ecx + 4, kArrays);
      st<u32>(g.ecx + 8, kArrays + 0x10000);
      std::memset(hp(kArrays), 0, 4 * arg(0));
      break;
    }
    case 0x0005C6D0:  // MorphFile destructor: its sets go back to the heap
      for (u32 i = 0; i < ld<u32>(g.ecx); i++)
        if (ld<u32>(kArrays + 4 * i)) g_live--;
      break;
    case 0x0005C260: {  // read a padded text (dest, size)
      pops = 8;
      va cur = ld<u32>(g.ecx), end = ld<u32>(g.ecx + 4);
      u32 n = 0;
      while (cur + n < end && ld<u8>(cur + n)) n++;
      check(cur + n < end && n < arg(1) && cur + ((n + 4) & ~3u) <= end);
      copy(arg(0), cur, n + 1);
      st<u32>(g.ecx, cur + ((n + 4) & ~3u));
      g.eax = 1;
      break;
    }
    case 0x0005C1D0: pops = 4; break;
    case 0x0005C580: {  // set record: counts only, then the rest of the file taken as its targets
      pops = 4;
      va r = arg(0), cur = ld<u32>(r), end = ld<u32>(r + 4);
      check(cur + 12 <= end && ld<u32>(cur) <= 64);
      st<u32>(g.ecx, ld<u32>(cur));
      st<u32>(r, cur + 12 + 4 * (ld<u32>(cur) & 3));
      g.eax = (ld<u32>(cur + 4) & 1) ? 0 : 1;
      break;
    }
    case 0x0005C480: break;
    case 0x0005C190: pops = 4; st<u32>(g.ecx, 0); g.eax = g.ecx; break;
    case 0x0013F0CE: pops = 20; break;
    default: return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}

void setup() { serve_guest_calls(serve); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > kMaxInput) return 0;
  reset(kStackTop, {{kData, static_cast<u32>(size) + kGuard}, {kName, 64}, {kArrays, 0x20000}});
  std::memcpy(hp(kData), data, size);
  std::memcpy(hp(kName), "face.mtf", 9);
  g_size = static_cast<u32>(size);
  g_heap = kHeapBase;
  g_blocks.clear();
  g_live = 0;
  va file = call(sub_0003C5B0, 0u, kName);
  for (auto [block, bytes] : g_blocks)
    for (u32 i = 0; i < 16; i += 4) check(ld<u32>(block + bytes + i) == kCanary);
  if (!file) check(g_live == 0);
  return 0;
}
