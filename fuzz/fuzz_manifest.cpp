// Fuzz target: the room streamer's streaming manifest on arbitrary bytes. The input's first byte
// picks the current room's name among a few; the rest is split into two manifests: the first is
// loaded and walked to its end, the second replaces it by a reload while its packages are resident
// and is walked in turn, then the level is left. The file system, the heap and the rooms are stood
// in for here. Whatever the bytes, every name handed to the file system must be a whole text inside
// the manifest (ended before its end), one of the image's fixed names, a resident copy or the
// release buffer, and the walk must never hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/renderer_core/render_objects.h"
#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
using namespace rc;

GX_DECL(00034B20);
GX_DECL(00034ED0);
GX_DECL(00035130);
GX_DECL(00035220);
GX_DECL(00035350);
GX_DECL(00035950);
GX_DECL(000357D0);

namespace {
constexpr va kHeap = 0x02000000, kHeapEnd = 0x02800000;
constexpr va kRoomA = 0x00E00000, kRoomNameText = 0x00E00100, kRoomItemAt = 0x00E00200;
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr u32 kMaxInput = 1u << 15;

const uint8_t* g_file = nullptr;
u32 g_file_size = 0;
va g_heap_next = kHeap;
struct Block {
  va at;
  u32 size;
  bool text;
};
std::vector<Block> g_blocks;

void check(bool ok) {
  if (!ok) std::abort();
}

u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }

// A block of `size` bytes (and `extra` zero bytes after it that belong to no block).
va heap_alloc(u32 size, bool text, u32 extra = 1) {
  va p = (g_heap_next + 15) & ~15u;
  if (p + size + extra > kHeapEnd) return 0;
  g_heap_next = p + size + extra;
  std::memset(hp(p), 0, size + extra);
  g_blocks.push_back({p, size, text});
  return p;
}

// A name handed to the file system: a whole text in the manifest, a fixed name of the image, a
// resident copy, or a buffer on the stack, each ended inside its own memory.
void check_request(va name) {
  for (const Block& b : g_blocks) {
    if (name < b.at || name >= b.at + b.size + (b.text ? 0 : 1)) continue;
    check(std::memchr(hp(name), 0, b.at + b.size + (b.text ? 0 : 1) - name) != nullptr);
    return;
  }
  if (name == 0x2CBB44) return;
  check(name >= kStackTop - 0x10000 && name < kStackTop);
  check(std::memchr(hp(name), 0, 256) != nullptr);
}

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x0001A4F0:  // allocate (size, record)
      g.eax = heap_alloc(arg(0), false);
      break;
    case 0x0001A510:  // free: the block's bytes are spoiled
      for (Block& b : g_blocks)
        if (b.at == arg(0)) std::memset(hp(b.at), 0xEE, b.size);
      break;
    case 0x00041530:
      st<u32>(arg(0), 0x311A58);
      st<u32>(arg(0) + 4, arg(1));
      g.eax = arg(0);
      break;
    case 0x0013A060: {  // whole-file load: the manifest of this round
      static const char kPast[] = "@\0common_past\0past\0@\0RoomA\0past\0";
      va p = heap_alloc(g_file_size, true, sizeof kPast);
      if (!p) {
        g.eax = 0xFFFFFFFFu;
        break;
      }
      std::memcpy(hp(p), g_file, g_file_size);
      // Bytes after the text that would complete sections if they were read: a request of them
      // points outside every block and stops the run.
      std::memcpy(hp(p + g_file_size), kPast, sizeof kPast);
      st<u32>(arg(2), p);
      st<u32>(arg(3), g_file_size);
      g.eax = 0;
      break;
    }
    case 0x0003EFB0:  // the file system's request by name
      check_request(arg(0));
      g.eax = 1;
      pops = 4;
      break;
    case 0x00139FA0:
    case 0x0003FB80:
    case 0x000364B0:
      break;
    case 0x000514D0:
      pops = 4;
      break;
    case 0x00035540:  // the destruction queue holds nothing here
      break;
    default:
      return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}

void setup() {
  static bool mapped = false;
  if (!mapped) {
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    xbox_Nv2aAckStop();
    mapped = true;
  }
  std::memset(hp(0x002C0000), 0, 0x00100000);
  std::memset(hp(0x00E00000), 0, 0x00010000);
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  regs().fs_base = 0x00004000;
  g_heap_next = kHeap;
  g_blocks.clear();
  std::memcpy(hp(0x2CBB5C), "common_", 8);
  std::memcpy(hp(0x2CBB44), "commit", 7);
  std::memcpy(hp(0x2CBB40), "-", 2);
  std::memcpy(hp(0x2CBAD4), "d:\\m\\", 6);
  std::memcpy(hp(0x2CBACC), ".txt", 5);
  std::memcpy(hp(0x2CBAC8), "\\", 2);
}

template <class... A>
void call(fn_t fn, u32 self, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = self;
  push(0x0BADC0DE);
  fn();
  check(g.esp == esp);
}

void walk(int calls) {
  for (int i = 0; i < calls; i++) call(sub_00035950, kStreamer);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::quiet_target_stderr(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;
    return true;
  }();
  (void)ready;
  if (size < 1 || size > kMaxInput) return 0;
  setup();
  static const char* names[] = {"RoomA", "common_", "", "@"};
  std::strcpy(reinterpret_cast<char*>(hp(kRoomNameText)), names[data[0] & 3]);
  st<u32>(kRoomA + rc::kRoomName, kRoomNameText);
  const uint8_t* rest = data + 1;
  u32 n = static_cast<u32>(size - 1), half = n / 2;

  call(sub_00034B20, kStreamer);
  call(sub_00034ED0, kStreamer, 0x00E00300u);  // an empty level path: a name of its own
  std::memcpy(hp(0x00E00400), "lv", 3);
  call(sub_00034ED0, kStreamer, 0x00E00400u);
  st<u32>(kStreamer + kRegistry, kRoomRegistry);
  st<u32>(kStreamer + rc::kRoomItem, kRoomItemAt);
  st<u32>(kStreamer + kRoom, (data[0] & 4) ? kRoomA : 0u);

  g_file = rest;
  g_file_size = half;
  call(sub_00035130, kStreamer, 0x00E00400u);
  call(sub_00035220, kStreamer);
  walk(2 + static_cast<int>(half / 2));
  // Reloaded while its packages are resident: the second half replaces the text.
  g_file = rest + half;
  g_file_size = n - half;
  call(sub_00035350, kStreamer);
  st<u32>(kStreamer + kRoom, kRoomA);
  walk(2 + static_cast<int>((n - half) / 2));
  call(sub_000357D0, kStreamer);
  check(regs().esp == kStackTop);
  return 0;
}
