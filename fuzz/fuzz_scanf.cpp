// The console runtime library's sscanf on arbitrary formats and inputs. Input: the format, a zero
// byte, then the text read. Every conversion stores through one of eight pointer arguments into
// buffers of the guest space, which is set up once.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/crt.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_regs.h"
#include "runtime/xbox_memory_layout.h"

namespace {
constexpr gx::va kFormat = 0x00800000;
constexpr gx::va kInput = 0x00900000;
constexpr gx::va kArgs = 0x00A00000;
constexpr gx::va kBuffers = 0x00A01000;
constexpr gx::u32 kLimit = 0x8000;  // longest format or input kept

bool init_once() {
  static bool ok = [] {
    xbox_MemoryLayoutSetQuiet(true);
    if (xbox_MemoryLayoutInit(nullptr, 0) != 1) return false;
    regs() = GuestRegisterFile{};
    regs().esp = 0x00F7FFF0;
    return true;
  }();
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!init_once()) return 0;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t flen = zero ? static_cast<size_t>(zero - data) : size;
  size_t ilen = zero ? size - flen - 1 : 0;
  if (flen > kLimit) flen = kLimit;
  if (ilen > kLimit) ilen = kLimit;
  std::memcpy(gx::hp(kFormat), data, flen);
  gx::st<gx::u8>(kFormat + static_cast<gx::u32>(flen), 0);
  if (zero) std::memcpy(gx::hp(kInput), zero + 1, ilen);
  gx::st<gx::u8>(kInput + static_cast<gx::u32>(ilen), 0);
  // Eight pointers, each to a buffer large enough for the whole input and its terminator; the
  // conversions past the eighth read zero pointers, which store nothing.
  for (gx::u32 i = 0; i < 64; i++) gx::st<gx::u32>(kArgs + 4 * i, i < 8 ? kBuffers + i * (kLimit + 16) : 0);
  gx::i32 n = crt::scan(kInput, kFormat, kArgs);
  if (n < -1) __builtin_trap();
  return 0;
}
