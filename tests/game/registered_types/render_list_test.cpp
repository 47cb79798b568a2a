// Render list membership: heads by priority, hooks, unlinks, the second chain, the membership
// test and the name scans in their order.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(000414B0);
GX_DECL(00040EF0);
GX_DECL(00040F20);
GX_DECL(000414F0);
GX_DECL(00040EC0);
GX_DECL(00040F80);
GX_DECL(00041470);
GX_DECL(00041300);
GX_DECL(000413B0);

namespace {
constexpr va kList = 0x3119B0, kModelHead = 0x311164;
constexpr va kRemoveHook = 0x00E00900, kInsertHook = 0x00E00910;

class RenderChainsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    vt_ = vtable({kRemoveHook, kInsertHook});
    remove_hook_ = &fake(kRemoveHook, 0);
    insert_hook_ = &fake(kInsertHook, 0);
    place_str(0x2C81CC, "");
  }
  va obj(i8 priority, i32 kind = 0, va scene = 0) {
    va o = object(vt_, 36);
    st<i32>(o + 4, kind);
    st<i8>(o + 24, priority);
    st<u32>(o + 32, scene);
    return o;
  }
  va model(i8 priority, const char* name) {
    va scene = alloc(216);
    if (name) st<u32>(scene + 212, str(name));
    return obj(priority, 1, scene);
  }
  void insert(va o) { call_this(sub_000414B0, kList, o); }
  va vt_ = 0;
  Fake *remove_hook_, *insert_hook_;
};

TEST_F(RenderChainsTest, PriorityHeads) {
  const std::pair<i8, u32> rows[] = {{-16, 0}, {0, 64}, {15, 124}, {-1, 60}};
  for (auto [p, off] : rows) {
    va o = obj(p);
    insert(o);
    EXPECT_EQ(ld<u32>(kList + off), o) << int(p);
    EXPECT_EQ(ld<u32>(o + 20) & 1, 1u);
  }
  EXPECT_EQ(insert_hook_->count(), 4u);
}

TEST_F(RenderChainsTest, InsertOnceAndFront) {
  va a = obj(2), b = obj(2);
  insert(a);
  insert(b);
  insert(b);
  call_this(sub_000414B0, kList, 0u);
  EXPECT_EQ(ld<u32>(kList + 72), b);
  EXPECT_EQ(ld<u32>(b + 8), a);
  EXPECT_EQ(insert_hook_->count(), 2u);
  EXPECT_EQ(insert_hook_->calls[1].ecx, b);
}

TEST_F(RenderChainsTest, UnlinkRelinkAndRemove) {
  va a = obj(3), b = obj(3), c = obj(3);
  insert(a);
  insert(b);
  insert(c);  // c b a
  call_this(sub_00040F20, kList, b);
  EXPECT_EQ(ld<u32>(c + 8), a);
  EXPECT_EQ(ld<u32>(b + 20) & 1, 0u);
  EXPECT_EQ(ld<u32>(b + 8), a);  // left as it was
  // Not in its chain: nothing changes, bit 0x1 included.
  va stray = obj(3);
  st<u32>(stray + 20, 1);
  call_this(sub_00040F20, kList, stray);
  EXPECT_EQ(ld<u32>(stray + 20), 1u);
  st<i8>(b + 24, -5);
  call_this(sub_00040EF0, kList, b);
  EXPECT_EQ(ld<u32>(kList + 64 - 20), b);
  EXPECT_EQ(ld<u32>(b + 8), 0u);
  EXPECT_EQ(insert_hook_->count(), 3u);
  call_this(sub_00040EC0, kList, c);
  call_this(sub_000414F0, kList, c);
  EXPECT_EQ(remove_hook_->calls.at(0).ecx, c);
  EXPECT_EQ(ld<u32>(kList + 76), a);
  EXPECT_EQ(ld<u32>(kList + 128), 0u);
  EXPECT_EQ(ld<u32>(c + 20), 4u);
  // Remove always calls the hook.
  call_this(sub_000414F0, kList, obj(1));
  EXPECT_EQ(remove_hook_->count(), 2u);
}

TEST_F(RenderChainsTest, SecondChain) {
  va a = obj(0), b = obj(0);
  st<u32>(a + 12, 0xFFFF);
  call_this(sub_00040EC0, kList, a);
  EXPECT_EQ(ld<u32>(a + 12), 0u);
  EXPECT_EQ(ld<u32>(a + 20), 6u);
  call_this(sub_00040EC0, kList, b);
  call_this(sub_00040EC0, kList, b);
  EXPECT_EQ(ld<u32>(kList + 128), b);
  EXPECT_EQ(ld<u32>(b + 12), a);
  call_this(sub_00040F80, kList, a);
  EXPECT_EQ(ld<u32>(b + 12), 0u);
  EXPECT_EQ(ld<u32>(a + 20), 4u);
  va stray = obj(0);
  st<u32>(stray + 20, 6);
  call_this(sub_00040F80, kList, stray);
  EXPECT_EQ(ld<u32>(stray + 20), 4u);
  EXPECT_EQ(ld<u32>(kList + 128), b);
}

TEST_F(RenderChainsTest, Contains) {
  va a = obj(-16), b = obj(9);
  insert(a);
  r().eax = 0xFFFFFF00;
  EXPECT_EQ(call_this(sub_00041470, kList, a) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_00041470, kList, b) & 0xFF, 0u);
}

TEST_F(RenderChainsTest, FindByNameScanOrder) {
  va low = model(3, "Rock"), high = model(7, "rock"), other = model(7, "tree"), plain = obj(10);
  va chained = model(0, "ROCK");
  for (va o : {low, high, other, plain}) insert(o);
  st<u32>(kModelHead, chained);
  EXPECT_EQ(call_this(sub_00041300, kList, str("rock")), high);
  va out = alloc(64);
  call_this(sub_000413B0, kList, str("rock"), out, 8u);
  EXPECT_EQ(ld<u32>(out), high);
  EXPECT_EQ(ld<u32>(out + 4), low);
  EXPECT_EQ(ld<u32>(out + 8), chained);
  EXPECT_EQ(ld<u32>(out + 12), 0u);
  va one = alloc(8);
  st<u32>(one + 4, 0xEEEE);
  call_this(sub_000413B0, kList, str("rock"), one, 1u);
  EXPECT_EQ(ld<u32>(one), high);
  EXPECT_EQ(ld<u32>(one + 4), 0xEEEEu);
  // A full array gets no terminating 0.
  va three = alloc(16);
  st<u32>(three + 12, 0xDDDD);
  call_this(sub_000413B0, kList, str("rock"), three, 3u);
  EXPECT_EQ(ld<u32>(three + 12), 0xDDDDu);
  EXPECT_EQ(call_this(sub_00041300, kList, str("stone")), 0u);
}

TEST_F(RenderChainsTest, UnnamedSceneMatchesOnlyTheEmptyQuery) {
  va unnamed = model(1, nullptr), noscene = obj(2, 1);
  insert(unnamed);
  insert(noscene);
  EXPECT_EQ(call_this(sub_00041300, kList, str("")), unnamed);
  EXPECT_EQ(call_this(sub_00041300, kList, str("x")), 0u);
  // In both a priority chain and the model chain: found first through its priority chain, and
  // found all twice.
  st<u32>(kModelHead, unnamed);
  va out = alloc(16);
  call_this(sub_000413B0, kList, str(""), out, 4u);
  EXPECT_EQ(ld<u32>(out), unnamed);
  EXPECT_EQ(ld<u32>(out + 4), unnamed);
}
}  // namespace
