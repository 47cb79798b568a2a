// The library's locked intrusive queue.
#include <atomic>
#include <vector>

#include "tests/game/file_system/streaming/platform_fixture.h"

using namespace streaming_test;
using namespace game::streaming;
using namespace game::streaming::queue;

GX_DECL(00222650);
GX_DECL(002226A0);
GX_DECL(002226F0);
GX_DECL(00222730);
GX_DECL(00222780);
GX_DECL(002227D0);
GX_DECL(00222860);
GX_DECL(002225B0);
GX_DECL(002228A0);
GX_DECL(002228F0);
GX_DECL(00222970);
GX_DECL(00222A10);
GX_DECL(00222A40);
GX_DECL(00222A60);

namespace {
constexpr va kKeyFn = 0x00560000, kPred = 0x00560010, kWalkFn = 0x00560020;

class LibQueue : public StreamingTest {
 protected:
  va queue(u32 key = 0, u32 ctx = 0) {
    va q = alloc(56);
    call_cdecl(sub_00222650, q, key, ctx);
    return q;
  }
  // A record: link word, key word.
  va record(u32 key) {
    va r = alloc(8);
    st<u32>(r, 0xDDDDDDDD);
    st<u32>(r + 4, key);
    return r;
  }
  std::vector<va> order(va q) {
    std::vector<va> v;
    for (va c = ld<u32>(q + kHead); c && v.size() < 100; c = ld<u32>(c)) v.push_back(c);
    return v;
  }
  u32 changed(va q) { return ld<u32>(q + kFlags) & kChanged; }
};
}  // namespace

TEST_F(LibQueue, InitialiseAndPushBothEndsAndPop) {
  va q = queue();
  EXPECT_EQ(ld<u32>(q + kFlags), 2u);
  EXPECT_EQ(ld<u32>(q + kKey), 0x002225A0u);  // the identity
  EXPECT_EQ(call_cdecl(sub_00222780, q), 0u);
  EXPECT_EQ(changed(q), 1u);  // even an empty pop marks it
  va a = record(1), b = record(2), c = record(3);
  call_cdecl(sub_00222730, q, b);
  call_cdecl(sub_002226F0, q, a);
  call_cdecl(sub_00222730, q, c);
  call_cdecl(sub_00222730, q, 0u);
  EXPECT_EQ(order(q), (std::vector<va>{a, b, c}));
  EXPECT_EQ(ld<u32>(q + kTail), c);
  EXPECT_EQ(ld<i32>(q + kCount), 3);
  EXPECT_EQ(call_cdecl(sub_00222780, q), a);
  EXPECT_EQ(ld<u32>(a), 0u);
  // Removing the tail of the remaining queue makes the record before it the tail.
  va d = record(4);
  call_cdecl(sub_00222730, q, d);
  EXPECT_EQ(call_cdecl(sub_00222860, q, d), 1u);
  EXPECT_EQ(ld<u32>(q + kTail), c);
  EXPECT_EQ(ld<u32>(d), 0u);
  EXPECT_EQ(ld<u32>(c), 0u);
  EXPECT_EQ(call_cdecl(sub_00222860, q, d), 0u);
  EXPECT_EQ(call_cdecl(sub_00222860, q, 0u), 0u);
  EXPECT_EQ(ld<i32>(q + kCount), 2);
  // The unlocked removal takes its queue in ECX and its record in ESI.
  u32 esp = r().esp;
  r().ecx = q;
  r().esi = b;
  push(kReturnSentinel);
  sub_002225B0();
  EXPECT_EQ(r().esp, esp);
  EXPECT_EQ(r().eax, 1u);
  EXPECT_EQ(order(q), std::vector<va>{c});
  EXPECT_EQ(call_cdecl(sub_00222A40, q), 0u);
  call_cdecl(sub_00222A60, q);
}

TEST_F(LibQueue, InsertByKeyGoesBeforeEqualKeys) {
  Fake& key = fake(kKeyFn, 0, 2);
  key.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.arg(0) + 4) + c.arg(1); };
  va q = queue(kKeyFn, 0);
  va first5 = record(5), three = record(3), second5 = record(5);
  call_cdecl(sub_002227D0, q, first5);
  call_cdecl(sub_002227D0, q, three);
  call_cdecl(sub_002227D0, q, second5);
  EXPECT_EQ(order(q), (std::vector<va>{three, second5, first5}));
  EXPECT_EQ(ld<u32>(q + kTail), first5);
  EXPECT_EQ(key.calls.back().arg(1), 0u);  // the queue's context
  // With the identity key, records go in address order.
  va q2 = queue();
  va x = record(0), y = record(0), z = record(0);
  call_cdecl(sub_002227D0, q2, z);
  call_cdecl(sub_002227D0, q2, x);
  call_cdecl(sub_002227D0, q2, y);
  EXPECT_EQ(order(q2), (std::vector<va>{x, y, z}));
}

TEST_F(LibQueue, FindAndFindAndRemove) {
  Fake& pred = fake(kPred, 0, 2);
  pred.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.arg(0) + 4) == c.arg(1); };
  va q = queue();
  va a = record(10), b = record(20), c = record(30);
  for (va rec : {a, b, c}) call_cdecl(sub_00222730, q, rec);
  size_t before = pred.count();
  EXPECT_EQ(call_cdecl(sub_002228A0, q, 0u, 0u), a);  // null predicate: the head, nothing called
  EXPECT_EQ(pred.count(), before);
  EXPECT_EQ(call_cdecl(sub_002228A0, q, kPred, 20u), b);
  EXPECT_EQ(call_cdecl(sub_002228A0, q, kPred, 99u), 0u);
  EXPECT_EQ(call_cdecl(sub_002228F0, q, kPred, 30u), c);
  EXPECT_EQ(order(q), (std::vector<va>{a, b}));
  EXPECT_EQ(call_cdecl(sub_002228F0, q, 0u, 0u), a);
  EXPECT_EQ(order(q), std::vector<va>{b});
}

TEST_F(LibQueue, WalkCountsStopsAndKeepsTheChangedFlag) {
  Fake& fn = fake(kWalkFn, 0, 2);
  u32 stop_at = 2;
  u32 seen = 0;
  fn.body = [&](Fake&, FakeCall&) { regs().eax = ++seen == stop_at ? 0 : 1; };
  va q = queue();
  EXPECT_EQ(call_cdecl(sub_00222970, q, kWalkFn, 0u), 0xFFFFFFFFu);  // empty: went through all
  for (u32 i = 0; i < 4; i++) call_cdecl(sub_00222730, q, record(i));
  EXPECT_EQ(call_cdecl(sub_00222970, q, kWalkFn, 0u), 2u);
  EXPECT_EQ(changed(q), 1u);
  seen = 0;
  stop_at = 100;
  st<u32>(q + kFlags, 2);
  EXPECT_EQ(call_cdecl(sub_00222A10, q, kWalkFn, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(changed(q), 0u);  // the saved flag (clear) restored
  // The function itself changing the queue ends the walk under the lock too.
  fn.body = [&](Fake&, FakeCall&) {
    ++seen;
    guest_call(sub_00222730, q, record(9));
    regs().eax = 1;
  };
  seen = 0;
  EXPECT_EQ(call_cdecl(sub_00222A10, q, kWalkFn, 0u), 1u);
  // Another queue's lock: a copy of its bytes, a lock of its own.
  va q2 = alloc(56);
  call_cdecl(sub_002226A0, q2, 0u, 5u, q);
  EXPECT_EQ(ld<u32>(q2 + kFlags), 0u);
  EXPECT_EQ(ld<u32>(q2 + kContext), 5u);
  EXPECT_EQ(std::memcmp(hp(q2 + kLock), hp(q + kLock), 32), 0);
}

TEST_F(LibQueue, SharedByTwoGuestThreads) {
  va q = queue();
  constexpr u32 kPerThread = 400;
  std::vector<va> recs;
  for (u32 i = 0; i < 2 * kPerThread; i++) recs.push_back(record(i));
  std::atomic<u32> popped{0};
  auto producer = [&](u32 top, u32 from) {
    return std::thread([&, top, from] {
      regs() = GuestRegisterFile{};
      regs().esp = top;
      for (u32 i = 0; i < kPerThread; i++) {
        guest_call(i & 1 ? sub_002226F0 : sub_00222730, q, recs[from + i]);
        if (guest_call(sub_00222780, q)) popped++;
      }
    });
  };
  std::thread a = producer(stack_for_thread(), 0), b = producer(stack_for_thread(), kPerThread);
  a.join();
  b.join();
  EXPECT_EQ(popped.load(), 2 * kPerThread);
  EXPECT_EQ(ld<i32>(q + kCount), 0);
  EXPECT_EQ(ld<u32>(q + kHead), 0u);
  EXPECT_EQ(ld<u32>(q + kTail), 0u);
}

TEST_F(LibQueue, SharedWalkStopsWhenAnotherThreadPushes) {
  // The walk's function hands over to a second guest thread, which pushes a record, and waits until
  // it is done: the walk ends before the next record.
  va q = queue();
  for (u32 i = 0; i < 5; i++) call_cdecl(sub_00222730, q, record(i));
  std::atomic<int> stage{0};
  va extra = record(77);
  u32 calls = 0;  // (the fake is made before the second thread runs)
  fake(kWalkFn, 0, 2).body = [&](Fake&, FakeCall&) {
    if (++calls == 2) {
      stage = 1;
      while (stage.load() != 2) std::this_thread::yield();
    }
    regs().eax = 1;
  };

  u32 top = stack_for_thread();
  std::thread other([&, top] {
    regs() = GuestRegisterFile{};
    regs().esp = top;
    while (stage.load() != 1) std::this_thread::yield();
    guest_call(sub_00222730, q, extra);
    stage = 2;
  });
  EXPECT_EQ(call_cdecl(sub_00222970, q, kWalkFn, 0u), 2u);
  other.join();
  EXPECT_EQ(ld<i32>(q + kCount), 6);
}
