// The DerivedCommandInterface class: creation by the type factory with the creation arguments, the
// parameterless constructor, destruction with and without owned speech lines, deletion through both
// vtables, and its constants; the StateSwitcher's switches and the actor controller's parameters.
#include "tests/game/base_commands/commands_fixture.h"

GX_DECL(001C93A0);
GX_DECL(001C7C40);
GX_DECL(001C9370);
GX_DECL(001C9290);
GX_DECL(001C7CA0);
GX_DECL(001C92A0);
GX_DECL(00213950);
GX_DECL(00213A30);
GX_DECL(00213A60);
GX_DECL(00213A40);
GX_DECL(00213A50);
GX_DECL(00213D30);
GX_DECL(00213D40);
GX_DECL(00213AF0);
GX_DECL(00213BE0);

using namespace commands_test;

namespace {
constexpr va kTuning = 0x3677B8;  // InvulnerableLengthWhenNotKnocked

class DerivedInterface : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    fake(0x0011B760, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x00480000);  // the game-object heap
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    base_ctor = &fake(0x001D1D70, 4);
    base_ctor->body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
    plain_ctor = &fake(0x001E5830, 0);
    plain_ctor->body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
    base_dtor = &fake(0x001E56A0, 0);
    release = &fake(0x0006F030, 0);
    del = &fake(0x0001A510, 0, 1);
    // The record's small setters store their word as the real ones do.
    for (auto [addr, off] : {std::pair{0x00112060u, 0u}, {0x00135BE0u, 8u}, {0x0001C900u, 32u}})
      fake(addr, 4).body = [off](Fake&, FakeCall& c) {
        st<u32>(c.ecx + off, c.arg(0));
        regs().eax = c.arg(0);
      };
    st<u32>(kTuning, 750);
  }
  // A creation record whose arguments 1 to 7 are the typed values given.
  va creation(u32 capacity, i32 a3, i32 a4, i32 a5, float a6, u32 a7) {
    va list = args({0, tv_int(static_cast<i32>(capacity)), tv_str("name"), tv_int(a3), tv_int(a4), tv_int(a5),
                    tv_float(a6), tv_bool(a7)});
    va rec = alloc(24);
    st<u32>(rec, 0x00DEAD00);
    st<u32>(rec + 20, list);
    return rec;
  }
  Fake *base_ctor = nullptr, *plain_ctor = nullptr, *base_dtor = nullptr, *release = nullptr, *del = nullptr;
};
}  // namespace

TEST_F(DerivedInterface, CreationArgumentsFillTheRecord) {
  for (u32 capacity : {64u, 0u}) {
    allocations.clear();
    base_ctor->calls.clear();
    va rec = creation(capacity, 5, 6, 70000, 1.5f, 1);
    va obj = call_cdecl(sub_001C93A0, rec);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].size, 120u);
    EXPECT_EQ(allocations[0].tag, 56);
    EXPECT_EQ(allocations[0].heap, 0x00480000u);
    EXPECT_EQ(obj, allocations[0].block);
    ASSERT_EQ(base_ctor->count(), 1u);
    EXPECT_EQ(base_ctor->calls[0].ecx, obj);
    EXPECT_EQ(base_ctor->calls[0].arg(0), rec);  // the base reads the capacity from the same record
    EXPECT_EQ(ld<u32>(obj), 0x2E7448u);
    EXPECT_EQ(ld<u32>(obj + 16), 0x2E7438u);
    va r76 = obj + 76;
    EXPECT_EQ(ld<u32>(r76 + 0), 5u);
    EXPECT_EQ(ld<u32>(r76 + 4), 6u);
    EXPECT_EQ(ld<u32>(r76 + 8), fbits(1.5f));
    EXPECT_EQ(ld<u32>(r76 + 16), 0u);
    EXPECT_EQ(ld<u16>(r76 + 20), 0u);
    EXPECT_EQ(ld<u16>(r76 + 22), 0x1170u);
    EXPECT_EQ(ld<u32>(r76 + 24), 750u);
    EXPECT_EQ(ld<u8>(r76 + 28), 1);
    EXPECT_EQ(ld<u32>(r76 + 32), obj);
    EXPECT_EQ(ld<u8>(obj + 116), 1);
    EXPECT_EQ(ld<u32>(obj + 112), 0u);
    EXPECT_EQ(ld<u8>(obj + 117), 0);
    EXPECT_EQ(ld<u8>(obj + 118), 0);
  }
  refuse_size = 120;
  EXPECT_EQ(call_cdecl(sub_001C93A0, creation(64, 1, 2, 3, 0.0f, 0)), 0u);
}

TEST_F(DerivedInterface, ParameterlessConstructorRunsNoSetUp) {
  va obj = alloc(120);
  fill(obj, 0x5A, 120);
  EXPECT_EQ(call_this(sub_001C7C40, obj), obj);
  EXPECT_EQ(plain_ctor->count(), 1u);
  EXPECT_EQ(ld<u32>(obj), 0x2E7448u);
  EXPECT_EQ(ld<u32>(obj + 16), 0x2E7438u);
  EXPECT_EQ(ld<u32>(obj + 76 + 24), 750u);
  EXPECT_EQ(ld<u8>(obj + 117), 0);
  EXPECT_EQ(ld<u32>(obj + 112), 0x5A5A5A5Au);
  EXPECT_EQ(ld<u8>(obj + 116), 0x5A);
  // Destroying it never reads +112.
  call_this(sub_001C9370, obj, 0u);
  EXPECT_EQ(release->count(), 0u);
  EXPECT_EQ(base_dtor->count(), 1u);
  EXPECT_EQ(del->count(), 0u);
}

TEST_F(DerivedInterface, OwnedSpeechLinesAreReleasedOnDestruction) {
  struct Case {
    u8 owns;
    va pool;
    size_t releases;
  } cases[] = {{1, 0x00ABC000, 1}, {1, 0, 0}, {0, 0x00ABC000, 0}};
  for (const Case& c : cases) {
    release->calls.clear();
    va obj = alloc(120);
    st<u8>(obj + 117, c.owns);
    st<u32>(obj + 112, c.pool);
    call_this(sub_001C9370, obj, 0u);
    ASSERT_EQ(release->count(), c.releases) << int(c.owns) << " " << c.pool;
    if (c.releases) {
      EXPECT_EQ(release->calls[0].ecx, c.pool);
    }
    EXPECT_EQ(ld<u32>(obj), 0x2E7448u);
  }
}

TEST_F(DerivedInterface, DeletesThroughBothVtables) {
  va obj = alloc(120);
  EXPECT_EQ(call_this(sub_001C9370, obj, 1u), obj);
  ASSERT_EQ(del->count(), 1u);
  EXPECT_EQ(del->calls[0].arg(0), obj);
  EXPECT_EQ(base_dtor->calls.back().ecx, obj);
  EXPECT_EQ(call_this(sub_001C9290, obj + 16, 1u), obj);
  ASSERT_EQ(del->count(), 2u);
  EXPECT_EQ(del->calls[1].arg(0), obj);
  EXPECT_EQ(call_this(sub_001C9290, obj + 16, 0u), obj);
  EXPECT_EQ(del->count(), 2u);
  EXPECT_EQ(base_dtor->count(), 3u);
}

TEST_F(DerivedInterface, ConstantsIgnoreThis) {
  EXPECT_EQ(call_this(sub_001C7CA0, 0x1234u), 53u);
  EXPECT_EQ(call_this(sub_001C92A0, 0u), 3u);
  r().eax = 0xABCD1234;
  EXPECT_EQ(call_this(sub_00213A40, 0u), 0xABCD0000u);
  EXPECT_EQ(call_this(sub_00213A50, 0u), 0x2EA470u);
  EXPECT_EQ(call_this(sub_00213D30, 0x55u), 0xFFFFFFFFu);
  EXPECT_EQ(call_this(sub_00213D40, 0u), 0x2D3C74u);
}

namespace {
class StateSwitcher : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    sw = alloc(12);
    st<u16>(sw + 6, 5);
    st<u32>(sw + 8, alloc(20));
    for (u32 n = 1; n <= 3; n++) {
      va base = 0x00600000 + 0x100 * n;
      va s = object(vtable({0, base + 4, base + 8, base + 12}), 8);
      st<u32>(ld<u32>(sw + 8) + 4 * n, s);
      fake(base + 4, 0).body = [this, n](Fake&, FakeCall&) { log.push_back("enter" + std::to_string(n)); };
      fake(base + 8, 0).body = [this, n](Fake&, FakeCall&) { log.push_back("leave" + std::to_string(n)); };
      fake(base + 12, 0).body = [this, n](Fake&, FakeCall&) {
        log.push_back("query" + std::to_string(n));
        regs().eax = query[n];
      };
    }
  }
  void set(u16 prev, u16 cur, u16 queued) {
    st<u16>(sw, prev);
    st<u16>(sw + 2, cur);
    st<u16>(sw + 4, queued);
  }
  std::vector<u16> state() const { return {ld<u16>(sw), ld<u16>(sw + 2), ld<u16>(sw + 4)}; }
  u32 go(u32 a, u32 b) { return call_this(sub_00213950, sw, a, b) & 0xFF; }
  va sw = 0;
  u32 query[4] = {0, 1, 1, 1};
  std::vector<std::string> log;
};
}  // namespace

TEST_F(StateSwitcher, SwitchCases) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    u32 q1, q2;
    std::vector<u16> before;
    u32 a, b;
    u32 ok;
    std::vector<u16> after;
    V calls;
  } cases[] = {
      {"from 2 to 1, queue 3", 1, 1, {0, 2, 0}, 1, 3, 1, {2, 1, 3}, {"query1", "query1", "leave2", "enter1"}},
      {"state number at the count", 1, 1, {0, 2, 0}, 5, 0, 0, {0, 2, 0}, {}},
      {"queued number at the count", 1, 1, {0, 2, 0}, 1, 5, 0, {0, 2, 0}, {}},
      {"empty slot", 1, 1, {0, 2, 0}, 4, 0, 0, {0, 2, 0}, {}},
      {"query 2 drops the queue", 2, 1, {0, 2, 0}, 1, 3, 1, {2, 1, 0}, {"query1", "query1", "leave2", "enter1"}},
      {"query 0, no queue", 0, 1, {7, 2, 3}, 1, 0, 0, {7, 2, 3}, {"query1"}},
      {"query 0, queue asked", 0, 1, {0, 2, 0}, 1, 3, 1, {2, 1, 3}, {"query1", "query3", "query1", "leave2", "enter1"}},
      {"from state 0", 1, 1, {0, 0, 0}, 1, 0, 1, {0, 1, 0}, {"query1", "query1", "enter1"}},
      {"left state has no object", 1, 1, {0, 4, 0}, 1, 0, 0, {4, 1, 0}, {"query1", "query1"}},
  };
  for (const Case& c : cases) {
    query[1] = c.q1;
    query[3] = c.q2;
    log.clear();
    set(c.before[0], c.before[1], c.before[2]);
    EXPECT_EQ(go(c.a, c.b), c.ok) << c.what;
    EXPECT_EQ(state(), c.after) << c.what;
    EXPECT_EQ(log, c.calls) << c.what;
  }
}

TEST_F(StateSwitcher, ToStateZeroAndToTheQueuedState) {
  // Slot 0 holds an object whose query answers: a switch to 0 leaves and enters nothing.
  st<u32>(ld<u32>(sw + 8), ld<u32>(ld<u32>(sw + 8) + 4));
  set(0, 2, 0);
  EXPECT_EQ(call_this(sub_00213A30, sw) & 0xFF, 1u);
  EXPECT_EQ(state(), (std::vector<u16>{2, 0, 0}));
  EXPECT_EQ(log, (std::vector<std::string>{"query1", "query1", "leave2"}));
  set(0, 2, 3);
  log.clear();
  EXPECT_EQ(call_this(sub_00213A30, sw) & 0xFF, 1u);
  EXPECT_EQ(state(), (std::vector<u16>{2, 3, 0}));
}

TEST_F(StateSwitcher, DestructorClearsThroughTheClearingRoutine) {
  Fake& clear = fake(0x002138A0, 0);
  call_this(sub_00213A60, sw);
  ASSERT_EQ(clear.count(), 1u);
  EXPECT_EQ(clear.calls[0].ecx, sw);
  EXPECT_EQ(clear.calls[0].ret, kReturnSentinel);  // a continuation, not a call
}

TEST_F(StateSwitcher, ControllerParametersDefaultsAndSetAll) {
  va p = alloc(168);
  fill(p, 0x5A, 168);
  EXPECT_EQ(call_this(sub_00213AF0, p), p);
  struct W {
    u32 off, bits;
  } defaults[] = {{0x00, 0x3F800000}, {0x04, 0x3B271DE7}, {0x08, 0x3AC49BA6}, {0x0C, 0x3951B717}, {0x10, fbits(2500.0f)},
                  {0x14, fbits(1000.0f)}, {0x18, 0x3F800000}, {0x20, 0x3F800000}, {0x24, 0}, {0x28, fbits(-1.0f)},
                  {0x2C, 0x3F800000}, {0x30, 0x3F800000}, {0x34, 0x38D1B717}, {0x3C, 0x3F800000}, {0x44, fbits(200.0f)},
                  {0x48, 0x3F800000}, {0x4C, fbits(2.0f)}, {0x50, fbits(0.5f)}, {0x54, 0x3F666666}, {0x58, 0x5A5A5A5A},
                  {0x60, 0x3F800000}, {0x68, 0x3F800000}, {0x6C, 0x3F800000}, {0x74, 0x3F800000}, {0x78, 0x3F800000},
                  {0x7C, fbits(0.25f)}, {0x80, 0x3DCCCCCD}, {0x84, 0}, {0x88, 0}, {0x8C, 0}, {0x90, 0}, {0x94, 0},
                  {0x98, 0}, {0x9C, 0x3C8EFA36}, {0xA0, 0x3C8EFA36}, {0xA4, 0x3C8EFA36}};
  for (const W& w : defaults) EXPECT_EQ(ld<u32>(p + w.off), w.bits) << std::hex << w.off;
  struct B {
    u32 off;
    u8 v;
  } bytes[] = {{0x1C, 1}, {0x1D, 0x5A}, {0x38, 0}, {0x39, 0x5A}, {0x40, 0}, {0x5C, 0}, {0x64, 0}, {0x70, 0}};
  for (const B& b : bytes) EXPECT_EQ(ld<u8>(p + b.off), b.v) << std::hex << b.off;

  // Set-all: argument n is 0x100 + n (bytes take its low byte), the vectors at arguments 2 and 37.
  va v2 = floats({1.0f, 2.0f, 3.0f}), v37 = floats({4.0f, 5.0f, 6.0f});
  st<u8>(p + 0x1C, 0x77);
  u32 a[38];
  for (u32 n = 1; n <= 38; n++) a[n - 1] = 0x100 + n;
  a[1] = v2;
  a[36] = v37;
  for (u32 n = 38; n-- > 0;) push(a[n]);
  push(kReturnSentinel);
  r().ecx = p;
  u32 esp = r().esp;
  sub_00213BE0();
  EXPECT_EQ(r().esp, esp + 4 + 152);
  EXPECT_EQ(r().eax, fbits(6.0f));
  struct S {
    u32 off, arg;
  } words[] = {{0x00, 1}, {0x10, 3}, {0x14, 4}, {0x20, 5}, {0x24, 8}, {0x28, 6}, {0x2C, 7}, {0x30, 9}, {0x34, 10},
               {0x3C, 12}, {0x44, 13}, {0x48, 14}, {0x4C, 15}, {0x50, 16}, {0x54, 17}, {0x58, 18}, {0x60, 20},
               {0x68, 22}, {0x6C, 23}, {0x74, 25}, {0x78, 26}, {0x7C, 27}, {0x80, 28}, {0x84, 35}, {0x88, 36},
               {0x8C, 33}, {0x90, 34}, {0x98, 38}};
  for (const S& s : words) EXPECT_EQ(ld<u32>(p + s.off), 0x100 + s.arg) << std::hex << s.off;
  S low[] = {{0x38, 11}, {0x5C, 19}, {0x64, 21}, {0x70, 24}, {0x94, 29}, {0x95, 30}, {0x96, 31}, {0x97, 32}};
  for (const S& s : low) EXPECT_EQ(ld<u8>(p + s.off), static_cast<u8>(s.arg)) << std::hex << s.off;
  EXPECT_EQ(ld<u8>(p + 0x39), 0x5A);  // bytes after a byte field stay
  EXPECT_EQ(ld<u8>(p + 0x1C), 0x77);  // not written by the set-all
  EXPECT_EQ(ld<u32>(p + 0x18), 0x3F800000u);
  EXPECT_EQ(ld<u8>(p + 0x40), 0);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(ldf(p + 0x04 + 4 * i), 1.0f + i);
    EXPECT_EQ(ldf(p + 0x9C + 4 * i), 4.0f + i);
  }
}
