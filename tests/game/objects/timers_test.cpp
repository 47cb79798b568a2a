// Timed transitions counting down and up with pause, reset, stop, finish and callback; seconds to
// ticks truncated; the countdown word; and the animation channel records.
#include <cmath>

#include "tests/game/objects/objects_fixture.h"

GX_DECL(00211F50);
GX_DECL(002120B0);
GX_DECL(002120A0);
GX_DECL(00211FC0);
GX_DECL(00212000);
GX_DECL(00212050);
GX_DECL(00212180);
GX_DECL(00211FB0);
GX_DECL(00211F90);
GX_DECL(00211F70);
GX_DECL(002120D0);
GX_DECL(002120E0);
GX_DECL(002120F0);
GX_DECL(00212100);
GX_DECL(00212110);
GX_DECL(00212130);
GX_DECL(00212140);
GX_DECL(00213220);
GX_DECL(00213230);
GX_DECL(00213260);
GX_DECL(00213290);
GX_DECL(00212F40);
GX_DECL(00212F60);
GX_DECL(00212F90);
GX_DECL(00212FF0);
GX_DECL(00213010);

using namespace objects_test;

namespace {
constexpr va kCallback = 0x00730000;

class Timers : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    stf(0x2CA5CC, 100.0f);   // ticks per second, as placed here
    stf(0x2CA77C, 0.01f);    // seconds per tick
    stf(kUnsignedAddend, 4294967296.0f);
    on(kCallback, 0, nullptr, 2);
    t = alloc(24);
    fill(t, 0xF8, 24);  // bits the routines never touch
  }
  u32 state() { return ld<u32>(t) & 7; }
  u32 flags() { return ld<u8>(t + 4) & 7; }
  u32 counter() { return ld<u32>(t + 8); }
  void step(float seconds) { call_this(sub_00212180, t, seconds); }
  va t = 0;
};
}  // namespace

TEST_F(Timers, CountDownFinishesOnceWithTheCallback) {
  EXPECT_EQ(call_this(sub_00211F50, t), t);
  EXPECT_EQ(ld<u32>(t), 0xF8F8F8F8u & ~7u);
  EXPECT_EQ(ld<u8>(t + 4), 0xF8u);
  call_this(sub_00211FC0, t, 100u, kCallback, 0x55u);
  EXPECT_EQ(state(), 2u);
  EXPECT_EQ(call_this(sub_00211FB0, t), 1u);
  for (u32 want : {60u, 20u}) {
    step(0.4f);  // 40 ticks
    EXPECT_EQ(counter(), want);
  }
  EXPECT_TRUE(calls_of(kCallback).empty());
  step(0.4f);
  EXPECT_EQ(counter(), 0u);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(flags(), 1u);
  EXPECT_EQ(calls_of(kCallback), (std::vector<Rec>{{kCallback, calls_of(kCallback).at(0).ecx, {t, 0x55}}}));
  EXPECT_EQ(call_this(sub_00211FB0, t), 0u);
  EXPECT_EQ(call_this(sub_00211F90, t) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_00211F90, t) & 0xFF, 0u);
  // A step of exactly the remaining ticks finishes.
  call_this(sub_00211FC0, t, 100u, 0u, 0u);
  step(1.0f);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(flags(), 1u);
  EXPECT_EQ(ld<u8>(t + 4) & 0xF8, 0xF8u);
}

TEST_F(Timers, SecondsToTicksTruncate) {
  struct Case {
    float seconds;
    u32 ticks;
  } cases[] = {{0.999f, 99}, {1.0f, 100}, {0.0149f, 1}, {2.5f, 250}};
  for (const Case& c : cases) {
    call_this(sub_00212000, t, c.seconds, 0u, 0u);
    EXPECT_EQ(counter(), c.ticks) << c.seconds;
    EXPECT_EQ(ld<u32>(t + 12), 0u);
    call_this(sub_00212050, t, c.seconds, 0u, 0u);
    EXPECT_EQ(ld<u32>(t + 12), c.ticks) << c.seconds;
    EXPECT_EQ(counter(), 0u);
    EXPECT_EQ(state(), 1u);
  }
}

TEST_F(Timers, CountUpToALimitOrWithout) {
  call_this(sub_00212050, t, 0.5f, kCallback, 7u);  // limit 50
  step(0.7f);                                       // 70 ticks
  EXPECT_EQ(counter(), 50u);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(calls_of(kCallback).size(), 1u);
  call_this(sub_00212050, t, 0.0f, kCallback, 7u);  // no limit
  for (int i = 0; i < 3; i++) step(100.0f);
  EXPECT_EQ(counter(), 30000u);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(calls_of(kCallback).size(), 1u);
  // The counter in seconds, unsigned: 0x80000000 ticks.
  st<u32>(t + 8, 0x80000000u);
  EXPECT_EQ(call_this_f(sub_00211F70, t), 2147483648.0 * static_cast<double>(0.01f));
  st<u32>(t + 8, 250);
  EXPECT_EQ(call_this_f(sub_00211F70, t), 250.0 * static_cast<double>(0.01f));
}

TEST_F(Timers, PauseResetAndStop) {
  call_this(sub_00211FC0, t, 100u, kCallback, 0u);
  call_this(sub_002120D0, t);
  step(0.3f);
  EXPECT_EQ(counter(), 100u);
  // A reset request waits while paused.
  call_this(sub_002120F0, t);
  step(0.3f);
  EXPECT_EQ(counter(), 100u);
  EXPECT_EQ(state(), 2u);
  call_this(sub_002120E0, t);
  step(0.3f);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(counter(), 0u);
  EXPECT_EQ(ld<u32>(t + 16), 0u);
  EXPECT_EQ(flags(), 0u);
  // A withdrawn request does nothing.
  call_this(sub_00211FC0, t, 100u, 0u, 0u);
  call_this(sub_002120F0, t);
  call_this(sub_00212100, t);
  step(0.3f);
  EXPECT_EQ(counter(), 70u);
  // Stop keeps the counter and the finished flag; no callback.
  st<u8>(t + 4, ld<u8>(t + 4) | 1);
  call_this(sub_002120A0, t);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(counter(), 70u);
  EXPECT_EQ(flags(), 1u);
  step(0.3f);
  EXPECT_EQ(counter(), 70u);
  // A start drops a pending pause, reset or finished event.
  st<u8>(t + 4, ld<u8>(t + 4) | 7);
  call_this(sub_00211FC0, t, 10u, 0u, 0u);
  EXPECT_EQ(flags(), 0u);
  call_this(sub_002120B0, t);
  EXPECT_EQ(state() | flags() | counter(), 0u);
  EXPECT_TRUE(calls_of(kCallback).empty());
}

TEST_F(Timers, CallbackMayStartTheRecordAgain) {
  on(kCallback, 0, [this](FakeCall&) { call_this(sub_00211FC0, t, 5u, 0u, 0u); }, 2);
  call_this(sub_00211FC0, t, 1u, kCallback, 0u);
  step(0.01f);
  EXPECT_EQ(state(), 2u);
  EXPECT_EQ(counter(), 5u);
}

TEST_F(Timers, CountdownWord) {
  struct Case {
    u32 value, step, after;
  } cases[] = {{5, 7, 0}, {7, 5, 2}, {5, 5, 0}, {0xFFFFFFFFu, 1, 0xFFFFFFFEu}};
  va w = alloc(4);
  for (const Case& c : cases) {
    st<u32>(w, c.value);
    call_this(sub_00212110, w, c.step);
    EXPECT_EQ(ld<u32>(w), c.after) << c.value << " - " << c.step;
    EXPECT_EQ(call_this(sub_00212130, w), c.after ? 1u : 0u);
  }
  call_this(sub_00212140, w);
  EXPECT_EQ(ld<u32>(w), 0u);
}

// ---- animation channel records --------------------------------------------------------------------

namespace {
class Channels : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    st<u32>(0x301268, 0xFFFFFFFFu);  // the no-animation id
    on(0x00215B70, 8, [](FakeCall& c) {
      st<u32>(c.ecx, c.arg(0));
      st<u32>(c.ecx + 4, c.arg(1));
    });
    on(0x00215BB0, 4, [](FakeCall& c) { st<u32>(c.ecx + 12, c.arg(0)); });
    on(0x00215BD0, 4, [](FakeCall& c) { st<u32>(c.ecx + 8, c.arg(0)); });
    on(0x00128C60, 32);
    on(0x001286B0, 4);
    on(0x00087AF0, 4, [](FakeCall& c) { regs().eax = ld<u32>(c.ecx) != ld<u32>(c.arg(0)); });
    ctrl = alloc(32);
  }
  va ctrl = 0;
};
}  // namespace

TEST_F(Channels, ReferenceBindsPlaysAndStops) {
  va r = alloc(16);
  fill(r, 0xAA, 16);
  EXPECT_EQ(call_this(sub_00213220, r), r);
  EXPECT_EQ(ld<u32>(r) | ld<u32>(r + 4) | ld<u32>(r + 8), 0u);
  EXPECT_EQ(ld<u32>(r + 12), 0xAAAAAAAAu);
  call_this(sub_00213230, r, ctrl, 3u);
  EXPECT_EQ(ld<u32>(r + 12), 1u);
  seq.clear();
  call_this(sub_00213260, r, 0x77u, 9u, fbits(0.5f));
  call_this(sub_00213290, r);
  EXPECT_EQ(seq, (std::vector<Rec>{{0x00128C60, ctrl, {3, 0x77, 9, 0, fbits(0.5f), 0, 0, 0}},
                                   {0x001286B0, ctrl, {3}}}));
}

TEST_F(Channels, SlotRestartsOnlyForADifferentRealAnimation) {
  va s = alloc(20);
  EXPECT_EQ(call_this(sub_00212F40, s), s);
  EXPECT_EQ(ld<u32>(s + 16), 0xFFFFFFFFu);
  call_this(sub_00212F60, s, ctrl, 2u);
  EXPECT_EQ(ld<u32>(s + 12), 4u);
  seq.clear();
  call_this(sub_00212F90, s, 0x55u);
  auto plays = [this] { return calls_of(0x00128C60); };
  ASSERT_EQ(plays().size(), 1u);
  EXPECT_EQ(plays()[0].args, (std::vector<u32>{2, 0x55, 1, 0, fbits(1.0f), 0, 0, 0}));
  EXPECT_EQ(calls_of(0x00215BB0).at(0).args, std::vector<u32>{4});
  EXPECT_EQ(ld<u32>(s + 16), 0x55u);
  call_this(sub_00212F90, s, 0x55u);            // the same: nothing
  call_this(sub_00212F90, s, 0xFFFFFFFFu);      // no animation: keeps playing, still remembered
  EXPECT_EQ(plays().size(), 1u);
  EXPECT_EQ(ld<u32>(s + 16), 0x55u);
  call_this(sub_00212FF0, s);
  EXPECT_EQ(calls_of(0x001286B0).back().args, std::vector<u32>{2});
  EXPECT_EQ(ld<u32>(s + 16), 0xFFFFFFFFu);
  call_this(sub_00212F90, s, 0x55u);  // after a stop it starts again
  EXPECT_EQ(plays().size(), 2u);
  call_this(sub_00213010, s, fbits(0.25f));
  EXPECT_EQ(ldf(s + 8), 0.25f);
}
