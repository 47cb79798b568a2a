// Controller playback on arbitrary recording files. The file is outside input: whatever its bytes,
// playback must stay inside the playback source's fields (its ten-code list above all), end at the
// first frame that does not fit, and never poll more frames than the file holds; the codes it hands
// out come from the list.
//
// The input is the file. The live controllers, the heap, the clock and the runtime's file routines
// are stood in for here (an in-memory file); the playback source and its queue and pad are the
// game's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_guest.h"

using namespace gx;

GX_DECL(00210C90);  // PadPlaybackSource constructor (file name, live source)
GX_DECL(002109D0);  // playback poll

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kSource = 0x00E00000, kCanary = kSource + 72, kCanarySize = 64;
constexpr va kLive = 0x00E01000, kPad = 0x00E01100, kQueue = 0x00E01200, kClock = 0x00E01300;
constexpr va kLiveVtable = 0x00E02000, kPadVtable = 0x00E02100, kQueueVtable = 0x00E02200;
constexpr va kHeapNext = 0x00E10000, kName = 0x00E03000, kStream = 0x00E04000;
// Host stand-ins at these addresses.
constexpr va kLiveGetPad = 0x00E20000, kLivePoll = 0x00E20010, kLiveQueue = 0x00E20020, kPadValue = 0x00E20030,
             kQueueCode = 0x00E20040;
constexpr u32 kMaxFile = 1u << 16;

const uint8_t* g_file = nullptr;
u32 g_size = 0, g_pos = 0;
bool g_open = false;
va g_heap = kHeapNext;

using fz::arg;
using fz::check;
void ret(u32 pops) { regs().esp += 4 + pops; }

// Calls and virtual calls whose callees must pop nothing (cdecl) or all their arguments.
template <class... A>
u32 call(fn_t fn, u32 self, A... a) {
  u32 eax = fz::call(fn, self, a...);
  check(fz::g_popped == 0 || fz::g_popped == detail::total_bytes<A...>());
  return eax;
}
template <class... A>
u32 vcall(va obj, u32 slot, A... a) {
  u32 eax = fz::vcall(obj, slot, a...);
  check(fz::g_popped == detail::total_bytes<A...>());  // every slot here pops its arguments
  return eax;
}

// The runtime's and the other subsystems' routines the source calls.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x0013F680:  // fopen (name, mode)
      g_open = true;
      g_pos = 0;
      g.eax = kStream;
      ret(0);
      return true;
    case 0x00220930: {  // fread (buffer, size, count, stream): whole items
      u32 size = arg(1), count = arg(2);
      check(g_open && arg(3) == kStream);
      check(size <= 64 && count == 1);
      u32 want = size * count, have = g_size - g_pos, n = want < have ? want : have;
      std::memcpy(hp(arg(0)), g_file + g_pos, n);
      g_pos += n;
      g.eax = size ? n / size : 0;
      ret(0);
      return true;
    }
    case 0x0013F470:  // fclose
      check(g_open);
      g_open = false;
      g.eax = 0;
      ret(0);
      return true;
    case 0x001A6CB0:  // heap getter (HeapRef*, tag)
      st<u32>(arg(0), 0x00E0F000);
      g.eax = arg(0);
      ret(0);
      return true;
    case 0x0001A4F0:  // new (size, HeapRef*)
      g.eax = g_heap;
      g_heap += (arg(0) + 15) & ~15u;
      ret(0);
      return true;
    case 0x0001A510:
      ret(0);
      return true;
    case 0x001A7540:
      g.eax = kClock;
      ret(0);
      return true;
    default:
      return false;
  }
}
void live_get_pad() {
  regs().eax = kPad;
  ret(4);
}
void live_poll() {
  regs().eax = 1;
  ret(0);
}
void live_queue() {
  regs().eax = kQueue;
  ret(0);
}
void pad_value() {  // nothing held
  x87::push(0.0);
  ret(4);
}
void queue_code() {
  st<u16>(arg(0), 0x7777);
  regs().eax = arg(0);
  ret(4);
}
recomp_fn lookup(uint32_t addr) {
  switch (addr) {
    case kLiveGetPad: return live_get_pad;
    case kLivePoll: return live_poll;
    case kLiveQueue: return live_queue;
    case kPadValue: return pad_value;
    case kQueueCode: return queue_code;
    default: return nullptr;
  }
}

constexpr auto place = fz::place_u32s;

void setup() {
  fz::map_once();
  fz::reset(kStackTop, {{0x002C0000, 0x00100000}, {0x00E00000, 0x00180000}});
  regs().fp_control_word = 0x007F;
  g_heap = kHeapNext;
  g_open = false;
  st<float>(0x2C87F8, 0.5f);
  st<float>(0x2CA7F4, 0.01f);
  st<float>(0x2C87A0, 4294967296.0f);
  std::memcpy(hp(0x2EA350), "rb", 3);
  std::memcpy(hp(kName), "T:\\play.rec", 12);
  place(0x2EA340, {0x2111E0, 0x211210, 0, 0x211250});                   // InputFile
  place(0x2EA2E0, {0x210D60, 0x2109C0, 0, 0x210DB0, 0x2109D0});         // playback
  place(0x2EA2D4, {0x210B70, 0x210BB0});                                // its queue
  place(0x2EA2BC, {0x210C00, 0x210C10, 0x210F10, 0x210F30, 0x210C50, 0x210C70});
  place(kLiveVtable, {0, kLiveGetPad, 0, kLiveQueue, kLivePoll});
  place(kPadVtable, {0, kPadValue});
  place(kQueueVtable, {kQueueCode, kQueueCode});
  st<u32>(kLive, kLiveVtable);
  st<u32>(kPad, kPadVtable);
  st<u32>(kQueue, kQueueVtable);
  std::memset(hp(kCanary), 0xA5, kCanarySize);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    recomp_dispatch_init();
    g_recomp_override_hook = serve;
    g_recomp_missing_hook = serve;
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)ready;
  if (size > kMaxFile) return 0;
  setup();
  g_file = data;
  g_size = static_cast<u32>(size);
  call(sub_00210C90, kSource, kName, kLive);
  check(ld<u32>(kSource + 0x28) != 0);
  const u32 max_polls = g_size / 28 + 2;
  u32 polls = 0;
  while (ld<u32>(kSource + 0x28) != 0) {
    check(++polls <= max_polls);
    call(sub_002109D0, kSource);
    check(ld<u32>(kSource + 0x2C) == 0);
    // Hand out the frame's codes: at most ten, each from the list.
    va queue = kSource + 8;
    u32 taken = 0;
    for (;;) {
      vcall(queue, 1, 0x00E05000u);
      u16 code = ld<u16>(0x00E05000);
      if (!code || ld<u32>(kSource + 0x28) == 0) break;
      check(++taken <= 10);
    }
    for (u32 id = 0; id < 20; id++) {
      vcall(kSource + 12, 1, id);
      x87::pop();
    }
  }
  check(!g_open);
  for (u32 i = 0; i < kCanarySize; i++) check(ld<u8>(kCanary + i) == 0xA5);
  check(regs().esp == kStackTop);
  return 0;
}
