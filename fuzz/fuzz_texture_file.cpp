// Fuzz target: the texture file reader over arbitrary file bytes, as the rooms code uses it: chunk
// 0 through the offset table (skipped when it points outside the file), the first image record,
// its format, bits per pixel and the end of its mip levels. The bytes after the file are zero, so
// a walk that leaves the file meets a length of 0. Whatever the bytes, the walk ends, a record found
// starts inside the file, level ends stay 16-aligned, and the file is never written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0005BEA0);  // reader (file start)
GX_DECL(0005BEB0);  // chunk start (index)
GX_DECL(0005BF10);  // first image record
GX_DECL(0005BDE0);  // texture format
GX_DECL(0005BE80);  // bits per pixel
GX_DECL(0005BF20);  // end of the level data (levels)

namespace {
constexpr va kFile = 0x01200000, kReader = 0x01100000;
constexpr u32 kMaxData = 1u << 16, kGuard = 64;
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kLabelBase = 0x00600000;

void check(bool ok) {
  if (!ok) std::abort();
}
// The jump tables' entries go to stand-in bodies (the image's are not placed here): body i gives i.
template <u32 I>
void body() {
  regs().eax = I;
  regs().esp += 4;
}
template <u32... I>
constexpr std::array<recomp_fn, sizeof...(I)> bodies(std::integer_sequence<u32, I...>) {
  return {body<I>...};
}
constexpr auto kBodies = bodies(std::make_integer_sequence<u32, 10>{});
recomp_fn lookup(uint32_t addr) { return addr - kLabelBase < kBodies.size() ? kBodies[addr - kLabelBase] : nullptr; }

void setup() {
  static bool mapped = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    xbox_Nv2aAckStop();
    recomp_dispatch_init();
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)mapped;
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  regs().fs_base = 0x00004000;
  for (u32 i = 0; i < 128; i++) st<u8>(0x2FADE0 + i, static_cast<u8>((i * 7) & 63));
  for (u32 c = 0; c < 128; c++) {
    st<u8>(0x5BD5E + c, static_cast<u8>(c % 6));
    st<u8>(0x5BE00 + c, static_cast<u8>(c % 10));
  }
  for (u32 i = 0; i < 10; i++) {
    st<u32>(0x5BD70 + 4 * i, kLabelBase + (i % 6));
    st<u32>(0x5BE38 + 4 * i, kLabelBase + i);
  }
}

template <class... A>
u32 call_this(void (*fn)(), u32 self, A... a) {
  GuestRegisterFile& g = regs();
  const u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = self;
  push(0x0BADC0DE);
  fn();
  g.esp = esp;
  return g.eax;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData || size < 24) return 0;
  setup();
  const va end = kFile + static_cast<u32>(size);
  std::memcpy(hp(kFile), data, size);
  // Everything a record length can reach past the data is zero (earlier inputs leave bytes there).
  std::memset(hp(end), 0, kMaxData + kGuard - static_cast<u32>(size));
  call_this(sub_0005BEA0, kReader, kFile);
  const va chunk = call_this(sub_0005BEB0, kReader, 0u);
  if (chunk < kFile || chunk >= end) return 0;
  const va rec = call_this(sub_0005BF10, chunk);
  check(rec == 0 || (rec >= chunk && rec < end));
  if (rec && rec + 16 <= end) {
    call_this(sub_0005BDE0, rec);
    const u32 bpp = call_this(sub_0005BE80, rec);
    check(bpp <= 255 && bpp != 15);
    const u32 levels = (ld<u32>(rec + 12) >> 28) + 1;
    const va after = call_this(sub_0005BF20, rec, levels);
    check(((after - rec) & 15) == 0);  // 32-bit sizes of huge levels wrap, as on the console
  }
  check(std::memcmp(hp(kFile), data, size) == 0);
  for (u32 i = 0; i < kGuard; i++) check(ld<u8>(end + i) == 0);  // nothing written after it
  return 0;
}
