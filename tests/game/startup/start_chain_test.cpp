// The platform library's walks over the image's initialiser tables, and the vector constructor
// iterator.
#include "tests/game/startup/startup_fixture.h"

GX_DECL(00011972);
GX_DECL(00011000);
GX_DECL(000117AB);

using namespace startup_test;

namespace {

class StartChainTest : public StartupTest {
 protected:
  std::vector<u32> order_;
  void recorders(std::initializer_list<u32> addrs) {
    for (u32 a : addrs) fake(a).body = [this, a](Fake&, FakeCall&) { order_.push_back(a); };
  }
};

TEST_F(StartChainTest, TablesRunInSlotOrderSkippingPlaceholders) {
  recorders({0x00500010, 0x00500020, 0x00500030, 0x00500040, 0x00500050, 0x00500060, 0x00500070, 0x00500080});
  st<u32>(0x3039D8, 0x00500010);  // the further start-up routine
  place_u32s(0x2F9B6C, {0, 0x00500020, 0xFFFFFFFF, 0x00500030, 0});  // early initialisers
  // Global-object initialisers: placeholders, an address no function stands at, the last slot.
  place_u32s(kGlobalTable, {0x00500040, 0, 0xFFFFFFFF, 0x00500999, 0x00500050});
  st<u32>(kGlobalTable + 4 * (kGlobalSlots - 1), 0x00500060);
  st<u32>(kGlobalTable + 4 * kGlobalSlots, 0x00500080);  // the word between the two tables is no slot
  r().eax = 0x1234;
  run_walk();
  EXPECT_EQ(order_, (std::vector<u32>{0x00500010, 0x00500020, 0x00500030, 0x00500040, 0x00500050, 0x00500060}));
  // The start-up table: its 3 slots only.
  order_.clear();
  place_u32s(0x2F8F00, {0x00500070, 0xFFFFFFFF, 0x00500020, 0x00500030});
  call_cdecl(sub_00011972);
  EXPECT_EQ(order_, (std::vector<u32>{0x00500070, 0x00500020}));
}

TEST_F(StartChainTest, WalkWithoutTheStartupRoutineOrEntries) {
  recorders({0x00500010});
  run_walk();
  EXPECT_TRUE(order_.empty());
  place_u32s(kGlobalTable + 4 * 10, {0x00500010, 0x00500010});
  run_walk();
  EXPECT_EQ(order_.size(), 2u);  // one call per slot
}

TEST_F(StartChainTest, VectorConstructorIteratorRunsEachElementInOrder) {
  Fake& ctor = fake(0x00500100);
  ctor.body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0x11); };
  va array = alloc(64);
  fill(array, 0xCC, 64);
  call_std(sub_00011000, array, 12u, 5u, 0x00500100u);
  ASSERT_EQ(ctor.count(), 5u);
  for (u32 i = 0; i < 5; i++) EXPECT_EQ(ctor.calls[i].ecx, array + 12 * i);
  EXPECT_EQ(ld<u32>(array + 60), 0xCCCCCCCCu);
  ctor.calls.clear();
  call_std(sub_00011000, array, 16u, 0u, 0x00500100u);
  EXPECT_EQ(ctor.count(), 0u);
}

TEST_F(StartChainTest, ProcessStartupSelects53BitPrecision) {
  r().fp_control_word = 0x0C7F;  // 64-bit precision, chop
  call_cdecl(sub_000117AB);
  EXPECT_EQ(r().fp_control_word, 0x0E7Fu);
}

}  // namespace
