// ObjectRedraw: creation with its render-list entry, enable, apply/remove, draw, destruction and
// the effects-side helpers.
#include <algorithm>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005A680);
GX_DECL(0005AA10);
GX_DECL(0005A790);
GX_DECL(0005A7C0);
GX_DECL(0005A810);
GX_DECL(0005A9A0);
GX_DECL(0005AA80);
GX_DECL(0005A860);
GX_DECL(0005A880);
GX_DECL(0005A6B0);
GX_DECL(0005A6C0);
GX_DECL(0005A6D0);

namespace light_test {
namespace {

constexpr va kLast = 0x363214;

class ObjectRedrawTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x30F000);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    matrix = alloc(64);
    for (u32 i = 0; i < 16; i++) st<u32>(matrix + 4 * i, 100 + i);
    fake(0x2A550, 0).body = [this](Fake&, FakeCall& c) {
      events.push_back("matrix");
      regs().eax = matrix;
      (void)c;
    };
    set_matrix = &fake(0x2A560, 4);
    set_opacity = &fake(0x2A670, 16);
    setup_draw = &fake(0x2B040, 0);
    pass = &fake(0x2C950, 4);
    pass->body = [this](Fake&, FakeCall& c) {
      // During the pass the target carries the marks.
      flags_in_pass = ld<u32>(target + 184);
      (void)c;
    };
    base_ctor = &fake(0x36340, 4);
    insert = &fake(0x36450, 4);
    release = &fake(0x36480, 0);
    target = alloc(288);
    st<u32>(target + 216, alloc(16));
    st<u32>(target + 276, 0x3F000000);  // 0.5
    st<u32>(target + 224, 5);
  }
  va make() {
    va r = call_cdecl(sub_0005AA10, target);
    EXPECT_NE(r, 0u);
    return r;
  }
  va controller(Fake*& s0, Fake*& s1, Fake*& s2) {
    s0 = &fake(0x00740000, 0);
    s1 = &fake(0x00740010, 4);
    s2 = &fake(0x00740020, 4);
    va vt = place_u32s(alloc(12), {0x00740000, 0x00740010, 0x00740020});
    va c = alloc(8);
    st<u32>(c, vt);
    return c;
  }
  va matrix = 0, target = 0;
  u32 flags_in_pass = 0;
  Fake *set_matrix, *set_opacity, *setup_draw, *pass, *base_ctor, *insert, *release;
};

TEST_F(ObjectRedrawTest, CreationBuildsTheRedrawAndItsEntry) {
  const va r = make();
  EXPECT_EQ(blocks[r].size, 88u);
  EXPECT_EQ(blocks[r].tag, 137);
  EXPECT_EQ(ld<u32>(r), 0x2CD630u);
  EXPECT_EQ(ld<u8>(r + 4), 1u);
  EXPECT_EQ(ld<u32>(r + 8), target);
  EXPECT_EQ(ld<u32>(r + 16), 0u);
  for (u32 row = 0; row < 4; row++) {
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(r + 20 + 16 * row + 4 * i), 0u);
    EXPECT_EQ(ld<u32>(r + 20 + 16 * row + 12), 0x3F800000u);
  }
  const va e = ld<u32>(r + 12);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(blocks[e].size, 32u);
  EXPECT_EQ(blocks[e].tag, 137);
  EXPECT_EQ(ld<u32>(e), 0x2CD5F0u);
  EXPECT_EQ(ld<u32>(e + 28), r);
  ASSERT_EQ(base_ctor->count(), 1u);
  EXPECT_EQ(base_ctor->calls[0].ecx, e);
  EXPECT_EQ(base_ctor->calls[0].arg(0), 0u);
  ASSERT_EQ(insert->count(), 1u);
  EXPECT_EQ(insert->calls[0].ecx, e);
  EXPECT_EQ(insert->calls[0].arg(0), 0u);
}

TEST_F(ObjectRedrawTest, RefusedAllocations) {
  refuse = 1;
  EXPECT_EQ(call_cdecl(sub_0005AA10, target), 0u);
  EXPECT_EQ(base_ctor->count(), 0u);
  refuse = 0;
  blocks.clear();
  // The redraw is made, its entry refused: +12 stays 0.
  Fake& nw = fake(0x1A4F0, 0, 2);
  int n = 0;
  va spare = alloc(88);
  nw.body = [&](Fake&, FakeCall&) { regs().eax = n++ == 0 ? spare : 0; };
  EXPECT_EQ(call_cdecl(sub_0005AA10, target), spare);
  EXPECT_EQ(ld<u32>(spare + 12), 0u);
  EXPECT_EQ(insert->count(), 0u);
}

TEST_F(ObjectRedrawTest, DrawAppliesRunsThePassAndRestores) {
  Fake *s0, *s1, *s2;
  const va r = make();
  st<u32>(r + 16, controller(s0, s1, s2));
  st<u32>(target + 184, 0x1);
  st<u32>(kLast, 0);
  call_this(sub_0005A9A0, r);
  EXPECT_EQ(setup_draw->count(), 1u);  // bit 0x80 was clear
  ASSERT_EQ(s2->count(), 1u);
  EXPECT_EQ(s2->calls[0].arg(0), target);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ld<u32>(r + 20 + 4 * i), 100 + i);
  EXPECT_EQ(ld<u32>(r + 84), 0x3F000000u);
  EXPECT_EQ(ld<u32>(target + 224), 4u);
  ASSERT_EQ(pass->count(), 1u);
  EXPECT_EQ(pass->calls[0].ecx, target);
  EXPECT_EQ(pass->calls[0].arg(0), 0x40004008u);
  EXPECT_EQ(flags_in_pass, 0x40008001u);
  ASSERT_EQ(set_matrix->count(), 1u);
  EXPECT_EQ(set_matrix->calls[0].arg(0), r + 20);
  ASSERT_EQ(set_opacity->count(), 1u);
  EXPECT_EQ(set_opacity->calls[0].args, (std::vector<u32>{0x3F000000, 0, 0, 0}));
  EXPECT_EQ(ld<u32>(target + 184), 0x81u);
  EXPECT_EQ(ld<u32>(kLast), r);
  // Drawn again: the draw-matrix set-up is skipped now that 0x80 is set.
  call_this(sub_0005A9A0, r);
  EXPECT_EQ(setup_draw->count(), 1u);
  EXPECT_EQ(pass->count(), 2u);
}

TEST_F(ObjectRedrawTest, NoBoundNodeOrDisabledDoesNothing) {
  const va r = make();
  st<u32>(kLast, 0);
  st<u32>(target + 216, 0);
  call_this(sub_0005A9A0, r);
  EXPECT_EQ(pass->count(), 0u);
  EXPECT_EQ(ld<u32>(kLast), 0u);
  st<u32>(target + 216, alloc(16));
  st<u32>(target + 184, 0x10);
  st<u32>(r + 84, 0x1234);
  call_this(sub_0005A790, r, 0u);
  EXPECT_EQ(ld<u8>(r + 4), 0u);
  call_this(sub_0005A9A0, r);
  call_this(sub_0005A7C0, r);
  call_this(sub_0005A810, r);
  EXPECT_EQ(pass->count(), 0u);
  EXPECT_EQ(set_matrix->count() + set_opacity->count(), 0u);
  EXPECT_EQ(ld<u32>(target + 184), 0x10u);
  EXPECT_EQ(ld<u32>(r + 84), 0x1234u);
}

TEST_F(ObjectRedrawTest, EnableCallsTheControllerOnlyWhenThereIsOne) {
  const va r = make();
  call_this(sub_0005A790, r, 1u);  // no controller: nothing to call
  EXPECT_EQ(ld<u8>(r + 4), 1u);
  Fake *s0, *s1, *s2;
  st<u32>(r + 16, controller(s0, s1, s2));
  call_this(sub_0005A790, r, 0u);
  EXPECT_EQ(s0->count() + s1->count(), 0u);
  call_this(sub_0005A790, r, 0x101u);  // only the low byte
  EXPECT_EQ(ld<u8>(r + 4), 1u);
  ASSERT_EQ(s0->count(), 1u);
  ASSERT_EQ(s1->count(), 1u);
  EXPECT_EQ(s1->calls[0].arg(0), target);
}

TEST_F(ObjectRedrawTest, EffectsHelpersFollowTheLastRedrawOfTheSameTarget) {
  const va r = make();
  va caller = alloc(16);
  st<u32>(kLast, 0);
  call_this(sub_0005A860, caller);
  call_this(sub_0005A880, caller);
  EXPECT_EQ(std::find(events.begin(), events.end(), "matrix"), events.end());
  EXPECT_EQ(set_matrix->count(), 0u);
  st<u32>(kLast, r);
  st<u32>(caller + 12, alloc(4));  // another object
  call_this(sub_0005A860, caller);
  call_this(sub_0005A880, caller);
  EXPECT_EQ(ld<u32>(target + 184), 0u);
  EXPECT_EQ(set_matrix->count(), 0u);
  st<u32>(caller + 12, target);
  call_this(sub_0005A860, caller);
  EXPECT_EQ(ld<u32>(target + 184), 0x40008000u);
  call_this(sub_0005A880, caller);
  EXPECT_EQ(ld<u32>(target + 184), 0u);
  EXPECT_EQ(set_matrix->count(), 1u);
}

TEST_F(ObjectRedrawTest, DestructionReleasesTheEntryAndForgetsTheLastRedraw) {
  const va r = make(), e = ld<u32>(r + 12);
  const va other = make();
  st<u32>(kLast, other);
  EXPECT_EQ(call_this(sub_0005AA80, r, 0u), r);
  ASSERT_EQ(release->count(), 1u);
  EXPECT_EQ(release->calls[0].ecx, e);
  EXPECT_EQ(ld<u32>(r + 12), 0u);
  EXPECT_EQ(ld<u32>(r), 0x2CD5DCu);
  EXPECT_EQ(ld<u32>(kLast), other);  // another redraw stays named
  EXPECT_EQ(freed(r), 0u);
  EXPECT_EQ(call_this(sub_0005AA80, other, 1u), other);
  EXPECT_EQ(ld<u32>(kLast), 0u);
  EXPECT_EQ(freed(other), 1u);
  va base = alloc(4);
  EXPECT_EQ(call_this(sub_0005A680, base, 1u), base);
  EXPECT_EQ(ld<u32>(base), 0x2CD5DCu);
  EXPECT_EQ(freed(base), 1u);
}

TEST_F(ObjectRedrawTest, EntryAndSmallMethods) {
  const va r = make(), e = ld<u32>(r + 12);
  Fake& slot3 = fake(0x00750000, 0);
  slot3.body = [](Fake&, FakeCall&) { regs().eax = 0x33; };
  va vt = alloc(16);
  st<u32>(vt + 12, 0x00750000);
  st<u32>(r, vt);
  EXPECT_EQ(call_this(sub_0005A6B0, e, 0xDEADu), 0x33u);
  ASSERT_EQ(slot3.count(), 1u);
  EXPECT_EQ(slot3.calls[0].ecx, r);
  EXPECT_EQ(call_this(sub_0005A6C0, r), 0x3770FCu);
  va a = alloc(12), b = alloc(12);
  fill(a, 0xFF, 12);
  fill(b, 0xFF, 12);
  regs().eax = 0xFFFFFFFF;
  call_this(sub_0005A6D0, r, a, b);
  EXPECT_EQ(regs().eax & 0xFF, 0u);
  for (u32 i = 0; i < 12; i += 4) {
    EXPECT_EQ(ld<u32>(a + i), 0u);
    EXPECT_EQ(ld<u32>(b + i), 0u);
  }
}

}  // namespace
}  // namespace light_test
