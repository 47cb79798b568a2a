// Fuzz target: the console runtime library's formatter on arbitrary formats and argument words.
// Input: one byte choosing the buffer size, 64 bytes of argument words, then the format. Whatever
// the format asks (widths and precisions included), the text stops at the buffer with its
// terminator, nothing after the buffer changes, and the count equals a count-only run's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/crt.h"
#include "fuzz/fuzz_support.h"
#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {
constexpr va kPool = 0x00100000;  // where argument words point when a conversion may read them
constexpr u32 kPoolSize = 0x00200000;
constexpr va kFmt = 0x01000000, kArgs = 0x01010000, kOut = 0x01020000;
constexpr u32 kMaxFmt = 4096, kGuard = 64;

void check(bool ok) {
  if (!ok) abort();
}

// A fresh copy of the input's words and texts: the pool, the format and the argument words.
void place(const uint8_t* words, const std::string& fmt, bool pointers) {
  std::memset(hp(kPool), 0, kPoolSize);
  std::memcpy(hp(kPool), fmt.data(), fmt.size());  // texts for %s: pieces of the input
  std::memcpy(hp(kFmt), fmt.data(), fmt.size());
  st<u8>(kFmt + static_cast<u32>(fmt.size()), 0);
  for (u32 i = 0; i < 16; i++) {
    u32 w;
    std::memcpy(&w, words + 4 * i, 4);
    // Words a conversion may follow as an address stay inside the pool.
    if (pointers) w = kPool + w % kPoolSize;
    st<u32>(kArgs + 4 * i, w);
  }
  std::memset(hp(kArgs + 64), 0, 64);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::quiet_target_stderr(argc, argv);
  xbox_MemoryLayoutSetQuiet(true);
  check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
  xbox_Nv2aAckStop();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 65) return 0;
  const u32 cap = data[0] == 0 ? 1 : 1u + data[0] * 16u;  // 1 .. 4081 bytes
  std::string fmt(reinterpret_cast<const char*>(data + 65), size - 65);
  fmt = fmt.c_str();
  if (fmt.size() > kMaxFmt) return 0;
  // A format without 's', 'n' or '*' follows no argument as an address; the words stay raw.
  const bool pointers = fmt.find_first_of("sn") != std::string::npos;
  place(data + 1, fmt, pointers);
  const u32 counted = crt::format(0, 0, kFmt, kArgs);
  place(data + 1, fmt, pointers);
  std::memset(hp(kOut), 0xA5, cap + kGuard);
  const u32 n = crt::format(kOut, cap, kFmt, kArgs);
  check(n == counted);
  const u32 written = n == 0xFFFFFFFFu ? cap - 1 : (n < cap - 1 ? n : cap - 1);
  check(ld<u8>(kOut + written) == 0);
  for (u32 i = cap; i < cap + kGuard; i++) check(ld<u8>(kOut + i) == 0xA5);
  return 0;
}
