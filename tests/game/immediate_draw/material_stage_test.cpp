// Material stages: the resets, the slot notifications (a pending slot without an object included),
// and slot loading by name through the texture manager.
#include "tests/game/immediate_draw/material_fixture.h"

GX_DECL(00053600);
GX_DECL(00053690);
GX_DECL(00053840);
GX_DECL(000540D0);
GX_DECL(00054050);
GX_DECL(00054190);
GX_DECL(000541C0);

namespace {
using namespace material_test;

class MaterialStageTest : public MaterialTest {};

TEST_F(MaterialStageTest, TheSetResetLeavesFourIdentityStagesWithNoCountsAndKeepsTheSlots) {
  va set = alloc(1736);
  fill(set, 0x5A, 1736);
  call_this(sub_00053690, set);
  EXPECT_EQ(ld<u32>(set + 1728), 0u);
  EXPECT_EQ(ld<u32>(set + 1732), 0u);
  for (u32 s = 0; s < 4; s++) {
    va st_ = set + 432 * s;
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(ld<u32>(st_ + 4 * i), i % 5 == 0 ? 0x3F800000u : 0u) << s << " " << i;
    for (u32 off : {64u, 68u, 72u, 76u, 80u, 84u, 88u, 92u, 96u, 100u, 400u, 404u, 408u, 412u, 420u, 424u})
      EXPECT_EQ(ld<u32>(st_ + off), 0u) << s << " +" << off;
    EXPECT_EQ(ld<u32>(st_ + 416), 1u);
    EXPECT_EQ(ld<u32>(st_ + 428), 0x5A5A5A5Au);
    EXPECT_EQ(ld<u32>(st_ + 104), 0x5A5A5A5Au) << "the visibility's other fields stay";
    EXPECT_EQ(ld<u32>(st_ + 128), 0x5A5A5A5Au) << "the slots stay";
    for (u32 m = 0; m < 2; m++) {
      va mod = st_ + 224 + 88 * m;
      EXPECT_EQ(ld<u32>(mod), 0u);
      EXPECT_EQ(ld<u32>(mod + 4), 0u);
      EXPECT_EQ(ld<u32>(mod + 72), 0u);
      EXPECT_EQ(ld<u32>(mod + 76), 0u);
      EXPECT_EQ(ld<u32>(mod + 32), 0x5A5A5A5Au);
    }
  }
}

TEST_F(MaterialStageTest, NotificationsCallEachPendingSlotInOrderAndClearOnlyItsBit) {
  va s = alloc(432);
  va a = texture_for("a"), b = texture_for("b"), c = texture_for("c");
  st<u32>(s + 128, a);
  st<u32>(s + 152, b);
  st<u32>(s + 176, c);
  st<u32>(s + 64, 3);
  st<u32>(s + 404, 0b1011);  // slot 2 clear, bit 3 above the count
  notify->body = [&](Fake&, FakeCall& call) {
    // Each bit is cleared right after its own call.
    if (call.ecx == b) EXPECT_EQ(ld<u32>(s + 404), 0b1010u);
  };
  call_this(sub_00053840, s);
  ASSERT_EQ(notify->count(), 2u);
  EXPECT_EQ(notify->calls[0].ecx, a);
  EXPECT_EQ(notify->calls[1].ecx, b);
  EXPECT_EQ(ld<u32>(s + 404), 0b1000u);
  // No slots in use: nothing.
  st<u32>(s + 64, 0);
  st<u32>(s + 404, 7);
  call_this(sub_00053840, s);
  EXPECT_EQ(notify->count(), 2u);
  EXPECT_EQ(ld<u32>(s + 404), 7u);
}

TEST_F(MaterialStageTest, APendingSlotWithoutAnObjectIsClearedWithoutACall) {
  va s = alloc(432);
  va t = texture_for("t");
  st<u32>(s + 64, 2);
  st<u32>(s + 128, 0);
  st<u32>(s + 152, t);
  st<u32>(s + 404, 3);
  call_this(sub_00053840, s);
  ASSERT_EQ(notify->count(), 1u);
  EXPECT_EQ(notify->calls[0].ecx, t);
  EXPECT_EQ(ld<u32>(s + 404), 0u);
}

TEST_F(MaterialStageTest, NamingASlotStoresShortNamesLooksUpOnceAndMarksItPending) {
  place_str(0x2CD398, "default.tx");  // 11 characters and the NUL
  va s = alloc(432);
  va name19 = str("abcdefghijklmnopqrs"), name20 = str("abcdefghijklmnopqrst");
  call_this(sub_000540D0, s, name19, 0u);
  EXPECT_EQ(ldstr(s + 132), "abcdefghijklmnopqrs");
  ASSERT_EQ(get_or_create->count(), 1u);
  EXPECT_EQ(get_or_create->calls[0].arg(1), 9u);
  EXPECT_EQ(ld<u32>(s + 128), texture_for("abcdefghijklmnopqrs"));
  // A 20-character name keeps the default; the texture is looked up under the long name.
  st<u32>(s + 412, 2);
  call_this(sub_000540D0, s, name20, 1u);
  EXPECT_EQ(ldstr(s + 156), "default.tx");
  EXPECT_EQ(get_or_create->calls[1].arg(0), name20);
  EXPECT_EQ(get_or_create->calls[1].arg(1), 0x10000009u);
  EXPECT_EQ(ld<u32>(s + 152), texture_for("abcdefghijklmnopqrst"));
  EXPECT_EQ(ld<u32>(s + 404), 3u);
  // A slot that holds an object takes the new name but is not looked up again.
  st<u32>(s + 404, 0);
  call_this(sub_000540D0, s, str("other"), 0u);
  EXPECT_EQ(ldstr(s + 132), "other");
  EXPECT_EQ(get_or_create->count(), 2u);
  EXPECT_EQ(ld<u32>(s + 128), texture_for("abcdefghijklmnopqrs"));
  EXPECT_EQ(ld<u32>(s + 404), 1u);
}

TEST_F(MaterialStageTest, LoadingAStageLooksUpEveryStoredNameAndTheSetLoopsVisitEveryStage) {
  va set = alloc(1736);
  for (u32 k = 0; k < 3; k++) {
    va s = set + 432 * k;
    st<u32>(s + 64, 2);
    place_str(s + 132, "wall" + std::to_string(k));
    place_str(s + 156, k == 1 ? "missing" : "floor" + std::to_string(k));
    st<u32>(s + 404, 0x10);
  }
  st<u32>(set + 432 + 412, 2);
  st<u32>(set + 1728, 2);  // the third stage is not in use
  call_this(sub_00054190, set);
  ASSERT_EQ(get_or_create->count(), 4u);
  EXPECT_EQ(get_or_create->calls[0].arg(1), 0x20000000u);
  EXPECT_EQ(get_or_create->calls[2].arg(1), 0x30000000u);
  EXPECT_EQ(ld<u32>(set + 128), texture_for("wall0"));
  EXPECT_EQ(ld<u32>(set + 152), texture_for("floor0"));
  EXPECT_EQ(ld<u32>(set + 432 + 152), 0u) << "an unresolved name leaves no object";
  EXPECT_EQ(ld<u32>(set + 404), 0x13u);
  EXPECT_EQ(ld<u32>(set + 432 + 404), 0x13u);
  EXPECT_EQ(ld<u32>(set + 864 + 404), 0x10u);
  // Notifications over the set: three objects (the unresolved slot is cleared without a call).
  call_this(sub_000541C0, set);
  EXPECT_EQ(notify->count(), 3u);
  EXPECT_EQ(ld<u32>(set + 404), 0x10u);
  EXPECT_EQ(ld<u32>(set + 432 + 404), 0x10u);
  // Loading again takes a further reference on every texture.
  call_this(sub_00054050, set);
  EXPECT_EQ(get_or_create->count(), 6u);
  // An empty set does nothing.
  st<u32>(set + 1728, 0);
  call_this(sub_00054190, set);
  call_this(sub_000541C0, set);
  EXPECT_EQ(get_or_create->count(), 6u);
  EXPECT_EQ(notify->count(), 3u);
}

}  // namespace
