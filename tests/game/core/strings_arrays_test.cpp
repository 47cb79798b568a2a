// Game strings (set, format, reserve, clear) and growable arrays with their statistics.
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(001A6A90);
GX_DECL(00016DD0);
GX_DECL(00016DE0);
GX_DECL(00016E30);
GX_DECL(000174C0);
GX_DECL(000192C0);
GX_DECL(00019820);
GX_DECL(00018F00);
GX_DECL(000199D0);
GX_DECL(00019A20);
GX_DECL(00018C60);
GX_DECL(0001A530);

namespace {

class ContainerTest : public CoreTest {
 protected:
  static constexpr va kEmpty = 0x2FA120;
  va heap_ = 0, empty_text_ = 0;
  void SetUp() override {
    CoreTest::SetUp();
    main_arena(0x40000);
    va table = alloc(8 * 16);
    for (u32 i = 0; i < 16; i++) st<u32>(table + 8 * i, str("t"));
    heap_ = alloc(52);
    call_this(sub_001A6A90, heap_, str("General"), 0x1000u, 0u, table, 16u);
    empty_text_ = str("");
    st<u32>(kEmpty, empty_text_);
    // the general heap getter of the services: {heap, tag}
    fake(0x000644C0, 0, 2).body = [this](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), heap_);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
  }
  va ref(u32 tag) { return words({heap_, tag}); }
  u32 allocs() { return ld<u32>(kMainArena + 20); }
  u32 frees() { return ld<u32>(kMainArena + 24); }
  i32 stat(u32 i) { return ld<i32>(0x38BA08 + 4 * i); }
};

TEST_F(ContainerTest, SetCopiesOwnedTextAndReleasesTheOld) {
  va s = alloc(4);
  EXPECT_EQ(call_this(sub_00016DD0, s), s);
  EXPECT_EQ(ld<u32>(s), empty_text_);
  struct Row {
    const char* text;  // nullptr: source 0
    bool owned_after;
    u32 allocs_delta, frees_delta;
  } rows[] = {{nullptr, false, 0, 0}, {"", false, 0, 0}, {"abc", true, 1, 0}, {"defg", true, 1, 1}, {"", false, 0, 1}};
  for (const Row& row : rows) {
    u32 a = allocs(), fr = frees();
    call_this(sub_00016E30, s, row.text ? str(row.text) : 0u, ref(3), 0u);
    EXPECT_EQ(allocs() - a, row.allocs_delta);
    EXPECT_EQ(frees() - fr, row.frees_delta);
    if (row.owned_after) {
      EXPECT_NE(ld<u32>(s), empty_text_);
      EXPECT_EQ(ldstr(ld<u32>(s)), row.text);
      EXPECT_EQ(ld<u32>(ld<u32>(s) - 4) & 0x7FFFFFFF, 12u);  // strlen + 1 rounded to the arena minimum
    } else {
      EXPECT_EQ(ld<u32>(s), empty_text_);
    }
  }
  // a zero-filled string stays 0 on an empty set and gets a 2-byte block for one character
  va z = alloc(4);
  call_this(sub_00016E30, z, str(""), ref(3), 0u);
  EXPECT_EQ(ld<u32>(z), 0u);
  call_this(sub_00016E30, z, str("x"), ref(3), 0u);
  EXPECT_EQ(ldstr(ld<u32>(z)), "x");
}

TEST_F(ContainerTest, FormattingSetMayUseItsOwnOldText) {
  place_str(0x00500000, "");  // keep the format buffer region mapped by the test
  va s = alloc(4);
  call_this(sub_00016DD0, s);
  call_this(sub_00016E30, s, str("old"), ref(1), 0u);
  u32 old = ld<u32>(s);
  va args = words({old, 42});
  va vl = words({args});
  u32 fr = frees();
  call_this(sub_00016E30, s, str("%s-%d"), ref(1), vl);
  EXPECT_EQ(ldstr(ld<u32>(s)), "old-42");
  EXPECT_EQ(frees() - fr, 1u);
  // reserve 0 frees and leaves the shared empty text; reserve n gives an owned block
  call_this(sub_00016DE0, s, 0u, ref(1));
  EXPECT_EQ(ld<u32>(s), empty_text_);
  call_this(sub_00016DE0, s, 40u, ref(1));
  EXPECT_NE(ld<u32>(s), empty_text_);
  EXPECT_EQ(ld<u32>(ld<u32>(s) - 4) & 0x7FFFFFFF, 44u);
}

TEST_F(ContainerTest, ClearingARunFreesOnlyOwnedTexts) {
  va strs = alloc(12);
  call_this(sub_00016DD0, strs);
  call_this(sub_00016E30, strs + 4, str("owned"), ref(2), 0u);
  st<u32>(strs + 8, 0);
  u32 fr = frees();
  call_cdecl(sub_000174C0, strs, 3u);
  EXPECT_EQ(frees() - fr, 1u);
  EXPECT_EQ(ld<u32>(strs), empty_text_);
  EXPECT_EQ(ld<u32>(strs + 4), empty_text_);
  EXPECT_EQ(ld<u32>(strs + 8), 0u);
}

// ---- arrays ----------------------------------------------------------------------------------------

class ArrayTest : public ContainerTest {
 protected:
  va array(u32 step = 0) {
    va a = alloc(24);
    st<u32>(a + 12, step);
    st<u32>(a + 16, heap_);
    st<u32>(a + 20, 4);
    st<u32>(0x38BA14, ld<u32>(0x38BA14) + 1);  // the owner's inline construction
    return a;
  }
  void resize(va a, u32 n, u32 step = 0xFFFFFFFFu) { call_this(sub_000192C0, a, n, step); }
  i32 cap(va a) { return ld<i32>(a + 8); }
};

TEST_F(ArrayTest, FirstBlockIsExactAndGrowthFollowsTheStepRule) {
  va a = array(7);
  resize(a, 5);
  EXPECT_EQ(cap(a), 5);
  for (u32 i = 0; i < 5; i++) EXPECT_EQ(ld<u32>(ld<u32>(a) + 4 * i), 0u);
  EXPECT_EQ(stat(5), 1);  // storage allocations
  EXPECT_EQ(stat(0), 20);
  EXPECT_EQ(stat(1), 20);
  struct Row {
    u32 step, from, to, want_cap;
  } rows[] = {{0, 100, 101, 112}, {0, 7, 8, 11}, {0, 20000, 20001, 21024}, {10, 10, 11, 20}, {10, 10, 25, 25}, {0, 31, 32, 35}};
  for (const Row& row : rows) {
    va b = array(row.step);
    resize(b, row.from);
    resize(b, row.to);
    EXPECT_EQ(cap(b), static_cast<i32>(row.want_cap)) << row.from << "->" << row.to;
    EXPECT_EQ(ld<i32>(b + 4), static_cast<i32>(row.to));
  }
}

TEST_F(ArrayTest, StepArgumentReplacesTheStoredStepUnlessMinusOne) {
  va a = array(10);
  resize(a, 1, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(a + 12), 10u);
  resize(a, 2, 3u);
  EXPECT_EQ(ld<u32>(a + 12), 3u);
  EXPECT_EQ(cap(a), 4);
}

TEST_F(ArrayTest, ShrinkKeepsTheBlockGrowBackZeroes) {
  va a = array();
  resize(a, 10);
  va data = ld<u32>(a);
  for (u32 i = 0; i < 10; i++) st<u32>(data + 4 * i, 100 + i);
  resize(a, 3);
  EXPECT_EQ(ld<u32>(a), data);
  EXPECT_EQ(cap(a), 10);
  EXPECT_EQ(ld<u32>(data + 4 * 5), 105u);
  resize(a, 10);
  EXPECT_EQ(ld<u32>(data + 4 * 2), 102u);
  for (u32 i = 3; i < 10; i++) EXPECT_EQ(ld<u32>(data + 4 * i), 0u);
  u32 frees_before = stat(6);
  resize(a, 0);
  EXPECT_EQ(ld<u32>(a), 0u);
  EXPECT_EQ(cap(a), 0);
  EXPECT_EQ(stat(6), static_cast<i32>(frees_before) + 1);
  resize(a, 0);
  EXPECT_EQ(stat(6), static_cast<i32>(frees_before) + 1);
}

TEST_F(ArrayTest, StatisticsTrackSlackAndPeak) {
  va a = array(), b = array();
  struct Step {
    va arr;
    u32 n;
  } steps[] = {{a, 5}, {a, 6}, {b, 40}, {a, 2}, {b, 41}, {a, 0}};
  for (const Step& s : steps) {
    resize(s.arr, s.n);
    i32 slack = 0;
    for (va x : {a, b}) slack += (ld<i32>(x + 8) - ld<i32>(x + 4)) * 4;
    EXPECT_EQ(stat(0) - stat(1), slack);
    EXPECT_GE(stat(2), slack);
  }
  EXPECT_EQ(stat(2), 4 * (9 - 2) + 4 * (45 - 41));  // peak seen after shrinking a to 2... and growing b
}

TEST_F(ArrayTest, StringArraysConstructAndClearTheirElements) {
  va a = array();
  call_this(sub_00018F00, a, 3u, 0xFFFFFFFFu);
  va d = ld<u32>(a);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(d + 4 * i), empty_text_);
  call_this(sub_00016E30, d + 8, str("two"), ref(4), 0u);
  u32 fr = frees();
  call_this(sub_00018F00, a, 2u, 0xFFFFFFFFu);
  EXPECT_EQ(frees() - fr, 1u);
  EXPECT_EQ(ld<u32>(d + 8), empty_text_);
  call_this(sub_00018F00, a, 9u, 0xFFFFFFFFu);  // grows: moved, new ones constructed
  va d2 = ld<u32>(a);
  EXPECT_NE(d2, d);
  for (u32 i = 0; i < 9; i++) EXPECT_EQ(ld<u32>(d2 + 4 * i), empty_text_);
}

TEST_F(ArrayTest, TwoByteCopyTakesTheSourcesHeapAndTag) {
  va src = alloc(24), dst = alloc(24);
  place_u32s(src + 16, {heap_, 7});
  place_u32s(dst + 16, {heap_, 2});
  call_this(sub_00019820, src, 3u, 0xFFFFFFFFu);
  for (u32 i = 0; i < 3; i++) st<u16>(ld<u32>(src) + 2 * i, 0xA000 + i);
  EXPECT_EQ(call_this(sub_000199D0, dst, src), dst);
  EXPECT_EQ(ld<u32>(dst + 20), 7u);
  EXPECT_EQ(ld<i32>(dst + 4), 3);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u16>(ld<u32>(dst) + 2 * i), 0xA000 + i);
  i32 reserved = stat(0);
  call_this(sub_00019A20, dst);
  EXPECT_EQ(stat(0), reserved - 6);
  EXPECT_EQ(stat(4), 1);  // destroyed
}

TEST_F(ArrayTest, OwnedPointerReleaseDeletesEachElement) {
  va a = array();
  resize(a, 2);
  for (u32 i = 0; i < 2; i++) st<u32>(ld<u32>(a) + 4 * i, call_cdecl(sub_0001A530, 8u));
  u32 fr = frees();
  va holder = words({a});
  r().esi = 0x5E5E5E5E;
  call_this(sub_00018C60, holder);
  EXPECT_EQ(frees() - fr, 3u);
  EXPECT_EQ(ld<u32>(a), 0u);
  EXPECT_EQ(ld<i32>(a + 4), 0);
}

}  // namespace
