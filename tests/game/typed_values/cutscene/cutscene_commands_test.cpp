// The cutscene script commands through the dispatcher and the two name tables.
#include "tests/game/typed_values/cutscene/cutscene_fixture.h"

GX_DECL(00060FC0);
GX_DECL(00060CF0);
GX_DECL(00061040);
GX_DECL(00061090);
GX_DECL(00060D10);
GX_DECL(00060D60);

namespace cutscene_test {
namespace {

class CutsceneCommandsTest : public CutsceneTest {
 protected:
  static constexpr va kTable = 0x610E0;
  void SetUp() override {
    CutsceneTest::SetUp();
    fake(0x001B36F0, 4, 1);
    fake(0x001DDBD0).body = [](Fake&, FakeCall&) { regs().eax = 0xFFFFFF00u; };
    fake(0x0015F930).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
    t = call_cdecl(sub_00060FC0);
    // Labels of our choosing, the image's table pointing at them (body k at label 0x61100 + k).
    for (u32 k = 0; k < 8; k++) {
      cs::g_command_labels[k] = 0x61100 + k;
      st<u32>(kTable + 4 * k, 0x61100 + k);
    }
  }
  void TearDown() override {
    for (va& l : cs::g_command_labels) l = 0;
    CutsceneTest::TearDown();
  }
  // Typed values: an integer, a text (owned, tag 7, through its GameString node), a boolean.
  va int_value(i32 v) { return words({2, static_cast<u32>(v), 0, 0}); }
  va text_value(const std::string& s) { return words({9, str(s), 0, 0}); }
  va bool_value(u8 b) { return words({0, b, 0, 0}); }
  va triple(u32 third) { return words({5, 0, 0, third}); }
  u32 run(u32 id, std::initializer_list<u32> args, u32 fourth = 0) {
    return call_this(sub_00061040, t, id, words(args), alloc(16), fourth);
  }
  u32 find(const std::string& name) { return call_this(sub_00060D10, t, str(name)); }
  u8 listed(const std::string& name) { return call_this(sub_00060D60, t, str(name)) & 0xFF; }
  va t = 0;
};

TEST_F(CutsceneCommandsTest, TheAccessorRegistersSlot24AndTheStartUpCallsTheFacade) {
  EXPECT_EQ(t, 0x365D80u);
  EXPECT_EQ(call_cdecl(sub_00060FC0), t);
  Fake& reg = fake(0x001B36F0, 4, 1);
  ASSERT_EQ(reg.count(), 1u);
  EXPECT_EQ(reg.calls[0].arg(0), 24u);
  EXPECT_EQ(ld<u32>(t), 0x2CEED0u);
  fake(0x001B8C70).body = [](Fake&, FakeCall&) { regs().eax = 0x3BA73C; };
  Fake& key = fake(0x001B8940, 12, 3);
  call_cdecl(sub_00060CF0);
  ASSERT_EQ(key.count(), 1u);
  EXPECT_EQ(key.calls[0].ecx, 0x3BA73Cu);
  EXPECT_EQ(key.calls[0].args, (std::vector<u32>{0x2CEEE0, 0x2C8650, 0xF000}));
}

TEST_F(CutsceneCommandsTest, TheDispatcherRunsTheBodyItsTableSelects) {
  // Flag (body 7) and ids above 7.
  EXPECT_EQ(run(0, {bool_value(1)}) & 0xFF, 0u) << "id 0 selects body 0 (queue) here";
  st<u32>(kTable + 4 * 2, 0x61107);
  EXPECT_EQ(run(2, {bool_value(1)}) & 0xFF, 1u) << "the table's entry decides";
  EXPECT_EQ(run(8, {}), 8u);
  EXPECT_EQ(run(0xFFFFFFFFu, {}), 0xFFFFFFFFu);
  // Create the value table through id 3, then add through id 4.
  run(3, {int_value(2)});
  EXPECT_EQ(ld<u32>(t + 4), 2u);
  EXPECT_EQ(blocks[ld<u32>(t + 12)].size, 2u * 68);
  EXPECT_EQ(blocks[ld<u32>(t + 12)].tag, cs::kTagValueTable);
  run(4, {text_value("door"), triple(77)});
  EXPECT_EQ(find("DOOR"), 77u);
  // An unknown label takes the failed-jump path (reported; it returns 0 to the dispatcher's caller
  // and pops only the return address): nothing runs.
  cs::g_command_labels[5] = 0;
  EXPECT_EQ(checked(sub_00061040, true, t, 0, 0, 5u, words({int_value(3)}), alloc(16), 0u), 0u);
  EXPECT_EQ(ld<u32>(t + 24), 0u) << "the name list was not created";
}

TEST_F(CutsceneCommandsTest, TheServiceCommandsReachTheService) {
  va s = service();
  fake(0x0013A060, 0, 6).body = [](Fake&, FakeCall&) { regs().eax = 0xFFFFFFFFu; };
  Fake& hero_cam = fake(0x00075C00, 8, 2);
  fake(0x00070F20, 0, 1).body = [](Fake&, FakeCall&) { regs().eax = 0x00777000; };
  Fake& play = fake(0x00061940, 20, 5);
  Fake& flush = fake(0x000619C0);
  EXPECT_EQ(run(0, {text_value("cut\\x.orc")}) & 0xFF, 0u) << "a missing file";
  EXPECT_EQ(requests.back(), "x.lip");
  run(1, {bool_value(1), text_value("endname"), text_value("skipname"), bool_value(1)}, 0x00999000);
  ASSERT_EQ(play.count(), 1u);
  EXPECT_EQ(play.calls[0].ecx, s);
  EXPECT_EQ(play.calls[0].arg(0) & 0xFF, 1u);
  EXPECT_EQ(ldstr(play.calls[0].arg(1)), "endname");
  EXPECT_EQ(play.calls[0].arg(2), 0x00999000u);
  EXPECT_EQ(play.calls[0].arg(3), 0u) << "scripts play without skip permission";
  EXPECT_EQ(ldstr(play.calls[0].arg(4)), "skipname");
  ASSERT_EQ(hero_cam.count(), 1u);
  EXPECT_EQ(hero_cam.calls[0].ecx, 0x00777000u);
  EXPECT_EQ(hero_cam.calls[0].args, (std::vector<u32>{5, 0}));
  run(2, {});
  EXPECT_EQ(flush.count(), 1u);
}

TEST_F(CutsceneCommandsTest, NameTablesLookUpWithoutCaseAndWithinTheirEntries) {
  EXPECT_EQ(find("x"), 0u) << "no table yet";
  EXPECT_EQ(listed("x"), 0u);
  run(3, {int_value(3)});
  EXPECT_EQ(find("x"), 0u) << "nothing added";
  run(4, {text_value("Alpha"), triple(1)});
  run(4, {text_value("alpha"), triple(2)});
  std::string long_name(64, 'L');
  run(4, {text_value(long_name + "tail"), triple(3)});
  run(4, {text_value("over"), triple(4)});
  EXPECT_EQ(ld<u32>(t + 8), 3u) << "an add beyond the capacity is refused";
  EXPECT_EQ(find("ALPHA"), 1u) << "the first of two";
  EXPECT_EQ(find(long_name), 3u) << "a stored name of 64 characters compares within its 64 bytes";
  EXPECT_EQ(find(long_name + "tail"), 0u);
  EXPECT_EQ(find("over"), 0u);
  EXPECT_TRUE(guards_intact());
  // The name list.
  run(5, {int_value(2)});
  EXPECT_EQ(blocks[ld<u32>(t + 24)].tag, cs::kTagNameList);
  run(6, {text_value("Model_A")});
  run(6, {text_value(long_name)});
  run(6, {text_value("extra")});
  EXPECT_EQ(ld<u32>(t + 20), 2u);
  EXPECT_EQ(listed("model_a"), 1u);
  EXPECT_EQ(listed(long_name), 1u);
  EXPECT_EQ(listed("extra"), 0u);
  EXPECT_TRUE(guards_intact());
  // A capacity whose bytes do not fit 32 bits gets no block, and adds are refused.
  run(5, {int_value(0x7FFFFFFF)});
  EXPECT_EQ(ld<u32>(t + 24), 0u);
  run(6, {text_value("x")});
  EXPECT_EQ(ld<u32>(t + 20), 0u);
}

TEST_F(CutsceneCommandsTest, TheSecondEntryRunsTheCreateBodyAndReturnsAsTheDispatcher) {
  // The dispatcher's arguments and return address, then the body's two arguments pushed.
  GuestRegisterFile& g = regs();
  u32 esp_after = g.esp;
  va args = words({int_value(5)});
  for (u32 w : {0u, alloc(16), args, 3u}) gx::push(w);
  gx::push(0x00ABCDEFu);
  gx::push(alloc(16));
  gx::push(args);
  g.ecx = t;
  sub_00061090();
  EXPECT_EQ(g.esp, esp_after);
  EXPECT_EQ(ld<u32>(t + 4), 5u);
  EXPECT_EQ(blocks[ld<u32>(t + 12)].size, 5u * 68);
}

}  // namespace
}  // namespace cutscene_test
