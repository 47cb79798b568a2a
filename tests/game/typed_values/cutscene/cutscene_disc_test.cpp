// A cutscene queued by name reads its whole file from the game folder through the file system's
// open by name, over the real request service and a temporary folder.
#include "game/file_system/file_system.h"
#include "game/typed_values/cutscene/cutscene.h"
#include "tests/game/file_system/streaming/file_service_fixture.h"

GX_DECL(0013B750);  // create the direct reader
GX_DECL(000616A0);
GX_DECL(00061AB0);

namespace cutscene_disc_test {
namespace {

using namespace file_service_test;
namespace cs = game::cutscene;
namespace fsys = game::file_system;

class CutsceneDiscTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    game_heaps();
    st<u32>(0x3039BC, str(""));
    // The file system: idle (open by name reads directly), requests recorded.
    va vt = alloc(40);
    const u32 pops[10] = {4, 4, 8, 0, 0, 0, 0, 0, 4, 4};
    for (u32 i = 0; i < 10; i++) {
      st<u32>(vt + 4 * i, 0x00500600 + 16 * i);
      fake(0x00500600 + 16 * i, pops[i]);
    }
    fake(0x00500600 + 16 * 4).body = [](Fake&, FakeCall&) { regs().eax = 1; };
    fake(0x00500600, 4, 1).body = [this](Fake&, FakeCall& c) { requests.push_back(ldstr(c.arg(0))); };
    st<u32>(fsys::kFileSystem, object(vt, 332));
    fake(0x001A7A70);
    call_cdecl(sub_0013B750);
    st<u32>(fsys::kAliasTable, 0);
    ststr(0x2DB7C8, "resident");
    // The cutscene side: no watch node, no streaming switch; the image's texts.
    fake(0x001A4C80);
    fake(0x001A4D00, 16);
    fake(0x001A71D0).body = [](Fake&, FakeCall&) { regs().eax = 0; };
    fake(0x001A78D0);
    place_str(0x2CF00C, "queue %s");
    place_str(0x2CEFE8, "%s.lip");
  }
  std::vector<std::string> requests;
};

TEST_F(CutsceneDiscTest, TheWholeFileComesThroughOpenByName) {
  put_file("game/cut/intro.orc", std::string("ORCS\0data", 9));
  va s = call_cdecl(sub_000616A0);
  EXPECT_EQ(call_this(sub_00061AB0, s, str("cut\\intro.orc")) & 0xFF, 1u);
  va rec = ld<u32>(ld<u32>(s + cs::kPlayQueue + cs::kQHead) + cs::kNodeValue);
  ASSERT_NE(ld<u32>(rec + cs::kRData), 0u);
  EXPECT_EQ(ld<u32>(rec + cs::kRSize), 9u);
  EXPECT_EQ(bytes(ld<u32>(rec + cs::kRData), 9), std::string("ORCS\0data", 9));
  EXPECT_EQ(tags_.back(), cs::kTagData) << "the block comes from the game-services heap, tag 4";
  EXPECT_EQ(requests, (std::vector<std::string>{"intro.lip"}));
  // A file that is not there: 0, and the record goes back.
  u32 before = ld<u32>(s + cs::kRecordPool + 12);
  EXPECT_EQ(call_this(sub_00061AB0, s, str("cut\\missing.orc")) & 0xFF, 0u);
  va next = call_this(sub_00061AB0, s, str("cut\\intro.orc"));
  EXPECT_EQ(next & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(s + cs::kRecordPool + 12), before - 1) << "the failed request's record was reused";
}

}  // namespace
}  // namespace cutscene_disc_test
