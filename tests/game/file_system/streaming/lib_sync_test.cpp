// The streaming library's lock and event records, and its block copy and overlapping move.
#include <vector>

#include "tests/game/file_system/streaming/platform_fixture.h"

using namespace streaming_test;
using namespace game::streaming;

GX_DECL(00222500);
GX_DECL(00222520);
GX_DECL(00222530);
GX_DECL(00222540);
GX_DECL(00222550);
GX_DECL(00222570);
GX_DECL(00222580);
GX_DECL(00222590);
GX_DECL(002225A0);
GX_DECL(002223F0);
GX_DECL(0024BCE0);

namespace {
class LibSync : public StreamingTest {};

std::vector<u8> bytes(va a, u32 n) {
  std::vector<u8> v(n);
  if (n) std::memcpy(v.data(), hp(a), n);
  return v;
}
}  // namespace

TEST_F(LibSync, LockIsTheKernelsRecursiveCriticalSectionAtPlusFour) {
  va lock = alloc(32);
  st<u32>(lock, 0x12345678);
  EXPECT_EQ(call_cdecl(sub_00222500, lock) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(lock), 0x12345678u);                   // the marker is not the initialiser's
  EXPECT_EQ(ld<u8>(lock + 4), 1u);                          // the kernel's critical-section header
  // Recursive: taken twice, released twice; the kernel counts the recursion in the record.
  call_cdecl(sub_00222530, lock);
  call_cdecl(sub_00222530, lock);
  EXPECT_EQ(ld<i32>(lock + 4 + 20), 2);
  call_cdecl(sub_00222540, lock);
  call_cdecl(sub_00222540, lock);
  EXPECT_EQ(ld<i32>(lock + 4 + 20), 0);
  // Retiring writes exactly "Ftum" and leaves the critical section.
  std::vector<u8> section = bytes(lock + 4, 28);
  EXPECT_EQ(call_cdecl(sub_00222520, lock), lock);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(lock)), 4), "Ftum");
  EXPECT_EQ(bytes(lock + 4, 28), section);
}

TEST_F(LibSync, LockSerialisesTwoGuestThreads) {
  va lock = alloc(32), word = alloc(4);
  call_cdecl(sub_00222500, lock);
  auto worker = [&](u32 top) {
    return std::thread([top, lock, word] {
      regs() = GuestRegisterFile{};
      regs().esp = top;
      for (int i = 0; i < 300; i++) {
        guest_call(sub_00222530, lock);
        u32 v = ld<u32>(word);
        std::this_thread::yield();
        st<u32>(word, v + 1);
        guest_call(sub_00222540, lock);
      }
    });
  };
  std::thread a = worker(stack_for_thread()), b = worker(stack_for_thread());
  a.join();
  b.join();
  EXPECT_EQ(ld<u32>(word), 600u);
}

TEST_F(LibSync, EventCreateSetWaitAndClose) {
  platform_events();
  va ev = alloc(8);
  st<u32>(ev + 4, 0xDEAD);
  platform_->refuse_events = true;
  EXPECT_EQ(call_cdecl(sub_00222550, ev) & 0xFF, 0u);  // refused: AL 0, +4 kept
  EXPECT_EQ(ld<u32>(ev + 4), 0xDEADu);
  platform_->refuse_events = false;
  EXPECT_EQ(call_cdecl(sub_00222550, ev) & 0xFF, 1u);
  u32 h = ld<u32>(ev + 4);
  EXPECT_NE(h, 0xDEADu);
  Fake& create = fake(0x00015784, 16);
  EXPECT_EQ(create.calls.back().args, (std::vector<u32>{0, 0, 0, 0}));  // auto-reset, not signalled
  // Two sets before one wait release that wait only: the event is auto-reset.
  call_cdecl(sub_00222570, ev);
  call_cdecl(sub_00222570, ev);
  EXPECT_EQ(call_cdecl(sub_00222580, ev), 0u);
  EXPECT_FALSE(platform_->event(h)->signalled);
  Fake& wait = fake(0x000159B2, 8);
  EXPECT_EQ(wait.calls.back().arg(1), 0xFFFFFFFFu);
  call_cdecl(sub_00222590, ev);
  EXPECT_EQ(platform_->event(h), nullptr);
  EXPECT_EQ(ld<u32>(ev + 4), h);  // the stale handle stays
  EXPECT_EQ(call_cdecl(sub_002225A0, 0x1234u), 0x1234u);
}

TEST_F(LibSync, BlockCopyAlignsTheDestinationThenCopiesBlocks) {
  struct Case {
    u32 dst_offset, n;
  } cases[] = {{0, 0}, {1, 100}, {0, 64}, {31, 3}, {5, 7}, {17, 1000}, {8, 9}};
  for (const Case& c : cases) {
    va src = alloc(2048, 64), dst = alloc(2048, 64) + c.dst_offset;
    for (u32 i = 0; i < 2048; i++) st<u8>(src + i, static_cast<u8>(i * 7 + 3));
    fill(dst - c.dst_offset, 0xEE, 2048);
    EXPECT_EQ(call_cdecl(sub_002223F0, dst, src, c.n), dst + c.n) << c.dst_offset << " " << c.n;
    EXPECT_EQ(bytes(dst, c.n), bytes(src, c.n)) << c.dst_offset << " " << c.n;
    EXPECT_EQ(ld<u8>(dst + c.n), 0xEEu) << "nothing beyond the count";
    if (c.dst_offset) EXPECT_EQ(ld<u8>(dst - 1), 0xEEu);
  }
}

TEST_F(LibSync, BlockCopyOverAnOverlapShowsItsStepOrder) {
  // A destination 1 byte past a 32-byte boundary and a source 1 byte below it: every step moves
  // bytes the previous steps already wrote, so the result shows the steps 1, 2, 4, 8, 16, then two
  // 32-byte steps of four 8-byte moves, then a 4- and a 1-byte tail.
  va base = alloc(256, 64);
  for (u32 i = 0; i < 256; i++) st<u8>(base + i, static_cast<u8>(i));
  std::vector<u8> want(256);
  for (u32 i = 0; i < 256; i++) want[i] = static_cast<u8>(i);
  va d = base + 33, s = base + 32;
  u32 pos = 0;
  auto step = [&](u32 k) {
    std::vector<u8> tmp(want.begin() + (s - base) + pos, want.begin() + (s - base) + pos + k);
    std::copy(tmp.begin(), tmp.end(), want.begin() + (d - base) + pos);
  };
  auto steps = [&](u32 k) {
    for (u32 done = 0; done < k; done += 8) {
      step(k - done < 8 ? k - done : 8);
      pos += k - done < 8 ? k - done : 8;
    }
  };
  for (u32 k : {1u, 2u, 4u, 8u, 16u, 32u, 32u, 4u, 1u}) steps(k);
  call_cdecl(sub_002223F0, d, s, 100u);
  EXPECT_EQ(bytes(base, 256), want);
}

TEST_F(LibSync, MoveCopiesBackwardsWhenTheDestinationStartsInsideTheSource) {
  va s = alloc(64);
  for (u32 i = 0; i < 16; i++) st<u8>(s + i, static_cast<u8>('a' + i));
  call_cdecl(sub_0024BCE0, s + 3, s, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(s)), 13), "abcabcdefghij");
  // The other way round is the forward copy.
  for (u32 i = 0; i < 16; i++) st<u8>(s + i, static_cast<u8>('a' + i));
  call_cdecl(sub_0024BCE0, s, s + 3, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(s)), 13), "defghijklmklm");
  call_cdecl(sub_0024BCE0, s + 1, s, 0u);
  EXPECT_EQ(ld<u8>(s + 1), 'e');
}
