// The ScriptCommandInterface type's messages under a jump table the test places: the script
// functions each label reaches with the message's words, the bool-reading body, the ids outside 4
// to 10 and the label that does nothing.
#include "tests/game/base_commands/commands_fixture.h"

GX_DECL(001D8F80);

using namespace commands_test;

namespace {
constexpr va kJumpTable = 0x1D8FEC;

class TypeMessages : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    // Ids 4 to 9 select the six labels in reverse; id 10 the label that does nothing.
    const va labels[7] = {0x1D8FE8, 0x1D8FD6, 0x1D8FC4, 0x1D8FA7, 0x1D8F95, 0x1D8FF8, 0x1D8FF8};
    for (u32 i = 0; i < 7; i++) st<u32>(kJumpTable + 4 * (4 + i), labels[i]);
  }
};
}  // namespace

TEST_F(TypeMessages, EachLabelReachesItsScriptFunction) {
  struct Case {
    u32 id;
    va function;
    u32 result;
  } cases[] = {{8, 0x001D1EC0, 7}, {6, 0x001D1F30, 0}, {5, 0x001D1F70, 0x00AB0000}, {4, 0x001D1FA0, 0x00AB0000}};
  va arr = args({tv_int(0x1234), tv_int(2), tv_int(7)});
  for (const Case& c : cases) {
    Fake& fn = fake(c.function, 0, 2);
    fn.calls.clear();
    fn.result = c.result;
    EXPECT_EQ(call_cdecl(sub_001D8F80, c.id, arr, 0x5555u, 0x6666u), c.result) << c.id;
    ASSERT_EQ(fn.count(), 1u) << c.id;
    EXPECT_EQ(fn.calls[0].args, (std::vector<u32>{arr, 0x5555u})) << c.id;
  }
}

TEST_F(TypeMessages, BoolBodyReturnsTheThirdSlotsByte) {
  va arr = args({tv_int(1), tv_int(2), tv_bool(0x101)});
  EXPECT_EQ(call_cdecl(sub_001D8F80, 7u, arr, 0u, 0u) & 0xFF, 1u);
  arr = args({tv_int(1), tv_int(2), tv_bool(0x100)});
  EXPECT_EQ(call_cdecl(sub_001D8F80, 7u, arr, 0u, 0u) & 0xFF, 0u);
}

TEST_F(TypeMessages, OtherIdsAndTheEmptyLabelReturnIdMinusFour) {
  for (u32 f : {0x001D1EC0u, 0x001D1F30u, 0x001D1F70u, 0x001D1FA0u}) fake(f, 0, 2);
  EXPECT_EQ(call_cdecl(sub_001D8F80, 3u, 0u, 0u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_001D8F80, 11u, 0u, 0u, 0u), 7u);
  EXPECT_EQ(call_cdecl(sub_001D8F80, 9u, 0u, 0u, 0u), 5u);
  EXPECT_EQ(call_cdecl(sub_001D8F80, 10u, 0u, 0u, 0u), 6u);
  for (u32 f : {0x001D1EC0u, 0x001D1F30u, 0x001D1F70u, 0x001D1FA0u}) EXPECT_EQ(fake(f, 0, 2).count(), 0u);
}
