// Typed-value payloads read from arbitrary bytes: the first input byte chooses the value's tag, the
// rest is the stream. Whatever the bytes, the reader must ask the stream for no more than its
// 256-byte text buffer (or a payload's own size) at a time, leave a text of at most 255 characters,
// and keep the guest stack where it was; a value read back from what it wrote must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_guest.h"

using namespace gx;
using namespace fz;

GX_DECL(001A8150);  // MemoryArena::AddRegion
GX_DECL(00064F00);  // typed-value pool
GX_DECL(000649A0);  // create a value (tag)
GX_DECL(00064B90);  // release a value (ECX)
GX_DECL(00064720);  // read a payload (value, stream)
GX_DECL(00064E90);  // write a payload (value, stream)
GX_DECL(00064B70);  // general get
GX_DECL(00064CB0);  // read a 16-bit word (stream)

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kRegion = 0x02800000;
constexpr u32 kRegionSize = 0x00800000;
constexpr va kGeneralHeap = 0x365F8C, kMainArena = 0x38C2C0;
constexpr va kReportAddr = 0x00580010, kWriteAddr = 0x00580020, kReadAddr = 0x00580030;
constexpr va kStream = 0x00E00000, kStreamVtable = 0x00E00010;
constexpr u32 kMaxInput = 1u << 16;

const uint8_t* g_in = nullptr;
size_t g_in_size = 0, g_in_pos = 0;
std::string g_out;
bool g_reading_back = false;

// The stream's Read (buffer, bytes) and Write (buffer, bytes): thiscall, pop 8. A read past the end
// leaves the rest of the buffer as it was.
void stream_read() {
  GuestRegisterFile& g = regs();
  va buf = ld<u32>(g.esp + 4);
  u32 n = ld<u32>(g.esp + 8);
  check(n <= 256);
  check(buf >= g.esp && buf + n <= kStackTop);  // only into the reader's own frame
  const uint8_t* src = g_reading_back ? reinterpret_cast<const uint8_t*>(g_out.data()) : g_in;
  size_t size = g_reading_back ? g_out.size() : g_in_size;
  for (u32 i = 0; i < n && g_in_pos < size; i++) st<u8>(buf + i, src[g_in_pos++]);
  g.esp += 12;
}
void stream_write() {
  GuestRegisterFile& g = regs();
  va buf = ld<u32>(g.esp + 4);
  u32 n = ld<u32>(g.esp + 8);
  check(n <= 4 + 256 * 256);
  g_out.append(reinterpret_cast<const char*>(hp(buf)), n);
  g.esp += 12;
}
void arena_report() {
  regs().eax = 0;
  regs().esp += 4 + 8;
}
recomp_fn lookup(uint32_t addr) {
  if (addr == kReportAddr) return arena_report;
  if (addr == kReadAddr) return stream_read;
  if (addr == kWriteAddr) return stream_write;
  return nullptr;
}
// Services of other subsystems: the character buffer's address, the second word of a record.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x00039A30: g.eax = g.ecx; break;
    case 0x0015F940: g.eax = ld<u32>(g.ecx + 8); break;
    default: return false;
  }
  g.esp += 4;
  return true;
}

void setup() {
  map_once();
  reset(kStackTop, {{0x002C0000, 0x00100000}, {0x00580000, 0x00040000}, {0x00E00000, 0x00180000}});
  st<u8>(0x38C2B0, 1);
  st<u8>(0x38C2B8, 1);
  st<u8>(0x38C2B4, 0);
  place_u32s(0x2E2E80, {0x001A6BB0, 0x001A6B60});
  place_u32s(0x00590000, {0x001A8380, kReportAddr});
  st<u8>(0x38C304, 1);
  st<u32>(kMainArena, 0x00590000);
  call(sub_001A8150, kMainArena, kRegion, kRegionSize);
  place_u32s(kGeneralHeap, {0x2E2E80, 0, 4, 0x005A0000, 55});
  st<u8>(0x365FC0, 1);
  st<u32>(0x2FA200, 0);
  st<u32>(0x2FA120, 0x2FA200);
  std::memcpy(hp(0x2C81CC), "", 1);
  place_u32s(kStreamVtable, {0, kWriteAddr, kReadAddr});
  st<u32>(kStream, kStreamVtable);
  call(sub_00064F00, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also where the program defines the routine
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)ready;
  if (size < 1 || size > kMaxInput) return 0;
  setup();
  u32 tag = data[0] % 10;
  g_in = data + 1;
  g_in_size = size - 1;
  g_in_pos = 0;
  g_out.clear();
  g_reading_back = false;
  if (data[0] & 0x80) call(sub_00064CB0, 0, kStream);
  va v = call(sub_000649A0, 0, tag);
  check(v != 0);
  call(sub_00064720, 0, v, kStream);
  check(regs().esp == kStackTop);
  if (tag == 7 || tag == 8) check(strlen_g(call(sub_00064B70, v), 257) <= 255);
  // Written and read back into a value of the same tag, the payload stays the same.
  call(sub_00064E90, 0, v, kStream);
  g_reading_back = true;
  g_in_pos = 0;
  va w = call(sub_000649A0, 0, tag);
  check(w != 0);
  call(sub_00064720, 0, w, kStream);
  check(g_in_pos == g_out.size());
  if (tag == 0) check((ld<u8>(v + 4) != 0) == (ld<u8>(w + 4) != 0));
  if (tag == 1 || tag == 6) check(std::memcmp(hp(v + 4), hp(w + 4), 12) == 0);
  if (tag == 2 || tag == 4) check(ld<u32>(v + 4) == ld<u32>(w + 4));
  if (tag == 3) {  // through the x87: a signalling NaN comes back quiet
    float a = ldf(v + 4), b = ldf(w + 4);
    check(a != a ? b != b : ld<u32>(v + 4) == ld<u32>(w + 4));
  }
  if (tag == 5) check(ld<u32>(v + 4) == ld<u32>(w + 4) && ld<u32>(v + 8) == ld<u32>(w + 8) && ld<u32>(w + 12) == 0);
  if (tag == 7 || tag == 8) check(ldstr(call(sub_00064B70, v)) == ldstr(call(sub_00064B70, w)));
  call(sub_00064B90, v);
  call(sub_00064B90, w);
  check(regs().esp == kStackTop);
  return 0;
}
