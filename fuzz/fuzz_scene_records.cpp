// Fuzz target: scene data from game files. The input's first byte picks the consumer: the node
// set-up from 104-byte node records (run over every record of the input), or the line reader of
// light descriptions (run over the rest of the input until it answers no more lines). Whatever the
// bytes, the set-up writes only the node's own fields and its bounds record and adds only its three
// flag bits; the line reader stays inside its buffer, never writes at or past the end and comes to
// the end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00042700);  // node set-up from a record
GX_DECL(00044E70);  // line reader (cursor, end)

namespace {
constexpr va kNode = 0x01000000, kBounds = 0x01000100, kRecord = 0x01000200, kCursor = 0x01000300;
constexpr va kText = 0x01100000;
constexpr u32 kMaxText = 1u << 16;
constexpr u32 kGuard = 64;
constexpr u32 kStackTop = 0x00F7FFF0;

void check(bool ok) {
  if (!ok) std::abort();
}

u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }

// Row lengths of a matrix (ECX; out), the camera code's routine the set-up calls.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  if (addr != 0x00037530) return false;
  va m = g.ecx, out = arg(0);
  for (u32 i = 0; i < 3; i++) {
    double s = 0;
    for (u32 k = 0; k < 3; k++) s += static_cast<double>(ldf(m + 16 * i + 4 * k)) * ldf(m + 16 * i + 4 * k);
    stf(out + 4 * i, static_cast<float>(std::sqrt(s)));
  }
  g.eax = out;
  g.esp += 4 + 4;
  return true;
}

void setup() {
  static bool mapped = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    xbox_Nv2aAckStop();
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also where the program defines the routine
    return true;
  }();
  (void)mapped;
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  regs().fp_control_word = 0x007F;
  regs().fs_base = 0x00004000;
  // The image constants the set-up reads.
  stf(0x2C87F8, 0.5f);
  stf(0x2CCD44, 1.0625f);
  stf(0x2C87D4, 1.0f);
  stf(0x2CA77C, 0.001f);
}

// A thiscall with one argument; the callee pops it.
void call(fn_t fn, u32 self, u32 a0) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  push(a0);
  g.ecx = self;
  push(0x0BADC0DE);
  fn();
  check(g.esp == esp);
}

void node_records(const uint8_t* data, size_t size) {
  for (size_t off = 0; off + 104 <= size; off += 104) {
    std::memset(hp(kNode), 0xA5, 0x100);
    std::memset(hp(kBounds), 0, 32);
    st<u32>(kNode + 96, kBounds);
    st<u32>(kNode + 88, 0x400);
    std::memcpy(hp(kRecord), data + off, 104);
    std::memset(hp(kBounds + 32), 0x5A, kGuard);
    call(sub_00042700, kNode, kRecord);
    // Untouched: vtable, parent, name, type bytes, +92, the bounds pointer, owner, room, and the bytes
    // after the node and the record.
    for (u32 o : {0u, 4u, 80u, 92u, 100u, 104u}) check(ld<u32>(kNode + o) == 0xA5A5A5A5u);
    check(ld<u8>(kNode + 84) == 0xA5 && ld<u8>(kNode + 85) == 0xA5);
    check(ld<u32>(kNode + 96) == kBounds);
    u32 flags = ld<u32>(kNode + 88);
    check((flags & ~0x50Cu) == 0 && (flags & 0x404u) == 0x404u);
    for (u32 i = 0; i < kGuard; i++) check(ld<u8>(kBounds + 32 + i) == 0x5A);
    check(std::memcmp(hp(kRecord), data + off, 104) == 0);
    // The same record once more without a bounds record: no box.
    st<u32>(kNode + 96, 0);
    st<u32>(kNode + 88, 0);
    call(sub_00042700, kNode, kRecord);
    check((ld<u32>(kNode + 88) & 0x8u) == 0);
  }
}

void lines(const uint8_t* data, size_t size) {
  const va end = kText + static_cast<u32>(size);
  std::memcpy(hp(kText), data, size);
  std::memset(hp(end), 0x5A, kGuard);
  st<u32>(kCursor, kText);
  for (size_t n = 0;; n++) {
    check(n <= size + 1);
    GuestRegisterFile& g = regs();
    u32 esp = g.esp;
    push(end);
    push(kCursor);
    push(0x0BADC0DE);
    sub_00044E70();
    g.esp = esp;
    va line = g.eax;
    va cur = ld<u32>(kCursor);
    check(cur >= kText && cur <= end);
    if (!line) {
      check(cur == end);
      break;
    }
    check(line >= kText && line < end && line < cur);
    check(ld<u8>(cur - 1) == 0);  // the line ends with the terminator the reader wrote
  }
  for (u32 i = 0; i < kGuard; i++) check(ld<u8>(end + i) == 0x5A);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxText) return 0;
  setup();
  if (data[0] & 1) node_records(data + 1, size - 1);
  else lines(data + 1, size - 1);
  return 0;
}
