// Packed chunks from arbitrary bytes: the bounded decoder writes only inside its destination, reads
// only inside the chunk, never copies from before the floor, and reports what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/file_system/file_system.h"
#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {
constexpr va kSrc = 0x01000000, kDst = 0x01800000;
constexpr u32 kMaxInput = 1u << 16, kGuard = 4096;
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    return true;
  }();
  (void)ready;
  if (size < 3 || size > kMaxInput) return 0;
  // The first two bytes: the destination's length and the room before it (the item's earlier bytes).
  u32 dst_len = (static_cast<u32>(data[0]) << 6) | (data[1] & 0x3F);
  u32 before = (data[1] >> 6) * 64;
  u32 n = static_cast<u32>(size - 2);
  std::memcpy(hp(kSrc), data + 2, n);
  std::memset(hp(kSrc + n), 0xE3, kGuard);  // literal commands: a read past the end would go on
  std::memset(hp(kDst - kGuard), 0x5A, 2 * kGuard + dst_len);
  u32 written = 0;
  i32 r = game::file_system::decode_chunk(kSrc, n, kDst, dst_len, kDst - before, &written);
  check(written <= dst_len);
  if (r >= 0) check(static_cast<u32>(r) >= written);
  for (u32 i = 0; i < kGuard - before; i++) check(ld<u8>(kDst - kGuard + i) == 0x5A);
  for (u32 i = 0; i < kGuard; i++) check(ld<u8>(kDst + dst_len + i) == 0x5A);
  return 0;
}
