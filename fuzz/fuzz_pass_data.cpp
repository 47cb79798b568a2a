// Fuzz target: render pass data blocks from the model files. The input is the block: the pass
// loader reads its header, name, bindings, stage records and setting tracks through a read cursor,
// then the setting table's own loader is run on the same bytes alone. Whatever the bytes, every
// heap block keeps its canary, the cursor never passes the end of the block, the stage builder is
// handed values that lie inside it, and loaded tracks have their group starts inside their words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_guest.h"

using namespace fz;

GX_DECL(000467E0);  // setting table load (cursor, usage, has A, has B)
GX_DECL(000461D0);  // setting table constructor (owner)
GX_DECL(000469C0);  // RenderPass constructor
GX_DECL(00048330);  // pass load (cursor, usage, state mask, owner)

namespace {
constexpr va kData = 0x01000000, kCursor = 0x00F90000, kPass = 0x00F90100, kOwner = 0x00F90200;
constexpr va kTable = 0x00F90600, kStageEntry = 0x00F90700, kHeapBase = 0x01400000, kHeapEnd = 0x01C00000;
constexpr u32 kMaxInput = 1u << 16, kGuard = 4096, kCanary = 0xC0DEFACE, kStackTop = 0x00F7FFF0;

va g_heap = kHeapBase;
std::vector<std::pair<va, u32>> g_blocks;

// The services of other subsystems the loader calls, stood in for; `pops` bytes beyond the
// return address. The data they read is checked here against the block.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x00041530:  // scene heap record (out, tag)
      st<u32>(arg(0), 0x00FEE000);
      st<u32>(arg(0) + 4, arg(1));
      g.eax = arg(0);
      break;
    case 0x0001A4F0: {  // operator new (size, record)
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
      g.eax = block;
      break;
    }
    case 0x0001A510:
    case 0x00016D90:
      break;
    case 0x0002DAD0: g.eax = 0; break;  // no stage state object
    case 0x0005C260: {                  // read a text (buffer, size) from the cursor
      pops = 8;
      va cur = ld<u32>(g.ecx), end = ld<u32>(g.ecx + 4);
      check(cur <= end);
      u32 n = 0;
      while (cur + n < end && n + 1 < arg(1) && ld<u8>(cur + n)) n++;
      copy(arg(0), cur, n);
      st<u8>(arg(0) + n, 0);
      u32 step = (n + 4) & ~3u;
      st<u32>(g.ecx, end - cur < step ? end : cur + step);
      break;
    }
    case 0x0005C1D0:
    case 0x0005C190: pops = 4; break;
    case 0x0005C8E0: {  // vertex arrays (cursor, count, format): positions when bit 0 is set
      pops = 12;
      va c = arg(0);
      if (arg(2) & 1) st<u32>(c, ld<u32>(c) + 12 * (arg(1) & 0xFFFF));
      break;
    }
    case 0x000587A0: {  // build a stage from the block at 0x3139E8
      pops = 4;
      va p16 = ld<u32>(0x313A4C), p8 = ld<u32>(0x313A50), j = ld<u32>(0x313A00);
      if (j) {
        check(p16 >= kData && p8 + j <= ld<u32>(kCursor + 4));
        (void)ld<u16>(p16 + 2 * (j - 1));
      }
      st<u32>(0x312AF8, kStageEntry);
      g.eax = 1;
      break;
    }
    case 0x00043AE0: g.eax = 1; break;
    case 0x00058940: pops = 24; g.eax = 0; break;
    default: return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}

void setup() { serve_guest_calls(serve); }

// Group starts of a loaded track lie inside its words and point at a group's first word.
void check_track(va words, u32 count, u32 groups, va starts) {
  if (!groups) return;
  check(words && starts);
  for (u32 g = 0; g < groups; g++) {
    u32 s = ld<u16>(starts + 2 * g);
    check(s < count);
    if (g) check(ld<u16>(words + 4 * (s - 1)) & 0x8000);
  }
}

void check_heap() {
  for (auto [block, size] : g_blocks)
    for (u32 i = 0; i < 16; i += 4) check(ld<u32>(block + size + i) == kCanary);
}

void fresh(const uint8_t* data, size_t size) {
  reset(kStackTop, {{kData, static_cast<u32>(size) + kGuard}, {kCursor, 0x1000}});
  std::memcpy(hp(kData), data, size);
  st<u32>(kCursor, kData);
  st<u32>(kCursor + 4, kData + static_cast<u32>(size));
  g_heap = kHeapBase;
  g_blocks.clear();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 2 || size > kMaxInput) return 0;
  u8 mode = data[0], usage = data[1];
  data += 2;
  size -= 2;

  // The whole pass.
  fresh(data, size);
  call(sub_000469C0, kPass);
  st<u32>(kOwner + 184, (mode & 1) ? 1u << 27 : 0);
  call(sub_00048330, kPass, kCursor, static_cast<u32>(usage), static_cast<u32>(mode >> 4), kOwner);
  check(ld<u32>(kCursor) <= ld<u32>(kCursor + 4));
  check(ld<u16>(kPass + 12) <= 128);
  if (va t = ld<u32>(kPass + 44)) {
    check_track(ld<u32>(t + 28), ld<u32>(t + 32), ld<u32>(t + 36), ld<u32>(t + 40));
    check_track(ld<u32>(t + 44), ld<u32>(t + 48), ld<u32>(t + 52), ld<u32>(t + 56));
  }
  check_heap();

  // The setting tracks alone.
  fresh(data, size);
  call(sub_000461D0, kTable, 0u);
  u8 ok = static_cast<u8>(call(sub_000467E0, kTable, kCursor, static_cast<u32>(usage), mode & 2u, mode & 4u));
  check(ld<u32>(kCursor) <= ld<u32>(kCursor + 4));
  if (ok) {
    check_track(ld<u32>(kTable + 28), ld<u32>(kTable + 32), ld<u32>(kTable + 36), ld<u32>(kTable + 40));
    check_track(ld<u32>(kTable + 44), ld<u32>(kTable + 48), ld<u32>(kTable + 52), ld<u32>(kTable + 56));
  }
  check_heap();
  return 0;
}
