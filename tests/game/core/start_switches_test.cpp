// Launch command line and start-switch lookup.
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(001A8CC0);
GX_DECL(001A8B50);
GX_DECL(001A8C40);
GX_DECL(001A71D0);
GX_DECL(001A7290);

namespace {

class SwitchTest : public CoreTest {
 protected:
  static constexpr va kCmd = 0x38C410;
  void SetUp() override {
    CoreTest::SetUp();
    place_u32s(0x2E32D8, {0x00500400, 0x001A8C40});  // slot 0: count (a fake), slot 1: GetArg
    fake(0x00500400).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    place_str(0x2E32C8, "default.xbe");
    place_str(0x2C8748, "language");
    place_str(0x2E2FEC, "english");
    place_str(0x2CA43C, "region");
    place_str(0x2E2FD8, "");
  }
  // Builds the launch arguments from a command line: a launch data page of that type with the
  // text in its data, as the kernel publishes it.
  void launch(const char* line, u32 type = 3) {
    va page = alloc(4096, 4096);
    st<u32>(page, type);
    ststr(page + 1024, line ? line : "");
    st<u32>(0x740030, page);
    EXPECT_EQ(call_cdecl(sub_001A8CC0), kCmd);
  }
  std::vector<std::string> args() {
    std::vector<std::string> v;
    for (u32 i = 0; i < ld<u32>(kCmd + 4); i++) v.push_back(ldstr(call_this(sub_001A8C40, kCmd, i)));
    return v;
  }
  std::vector<std::string> parse(const char* line) {
    fill(kCmd, 0, 392);
    call_this(sub_001A8B50, kCmd, str(line));
    return args();
  }
  std::pair<u32, std::string> lookup(const char* key, i32 size = 64, bool with_buffer = true) {
    va buf = with_buffer ? alloc(static_cast<u32>(size > 16 ? size : 16)) : 0;
    if (buf) ststr(buf, "untouched");
    u32 r = call_cdecl(sub_001A71D0, str(key), buf, static_cast<u32>(size)) & 0xFF;
    return {r, buf ? ldstr(buf) : std::string()};
  }
};

using V = std::vector<std::string>;

TEST_F(SwitchTest, CommandLineSplitsAtBlanksAndGroupsQuotes) {
  launch("");
  struct Row {
    const char* line;
    V want;
  } rows[] = {{"-a  -b", {"default.xbe", "-a", "-b"}},
              {"  \t-a\t ", {"default.xbe", "-a"}},
              {"", {"default.xbe"}},
              {"\"two words\" x", {"default.xbe", "two words", "x"}},
              {"a\"b c\"d", {"default.xbe", "ab cd"}},
              {"\"unmatched rest  of line", {"default.xbe", "unmatched rest  of line"}},
              {"\"\" x", {"default.xbe", "x"}}};
  for (const Row& row : rows) EXPECT_EQ(parse(row.line), row.want) << row.line;
}

TEST_F(SwitchTest, CommandLineIsCutToItsStorage) {
  launch("");
  std::string many;
  for (int i = 0; i < 40; i++) many += "ab ";
  V got = parse(many.c_str());
  EXPECT_EQ(got.size(), 32u);
  std::string longer(300, 'x');
  got = parse(("short " + longer + " tail").c_str());
  EXPECT_EQ(got, (V{"default.xbe", "short"}));
}

TEST_F(SwitchTest, NoLaunchDataGivesNoArguments) {
  launch("ignored", 1);
  EXPECT_EQ(ld<u32>(kCmd + 4), 0u);
  EXPECT_EQ(call_this(sub_001A8C40, kCmd, 0u), 0u);
}

TEST_F(SwitchTest, LookupOrderAndValues) {
  launch("-nomovie -level=\"abc\" -cut=0123456789 mode=cmd");
  main_arena(0x1000);
  place_u32s(0x2E2E98, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  place_str(0x2E2EF0, "Heap11");
  call_cdecl(sub_001A7290, str("mode"), str("file"));
  call_cdecl(sub_001A7290, str("novalue"), 0u);
  call_cdecl(sub_001A7290, str("empty"), str(""));
  call_cdecl(sub_001A7290, str("Level2"), str("deep"));
  struct Row {
    const char* key;
    i32 size;
    u32 found;
    const char* value;
  } rows[] = {{"nomovie", 64, 1, ""},        {"nomov", 64, 1, ""},   {"level", 64, 1, "abc"},
              {"cut", 5, 1, "0123"},         {"mode", 64, 1, "cmd"}, {"NOVALUE", 64, 1, ""},
              {"empty", 64, 1, ""},          {"level2", 3, 1, "de"}, {"language", 64, 1, "english"},
              {"language", 7, 0, "untouched"}, {"region", 1, 1, ""},  {"absent", 64, 0, "untouched"}};
  for (const Row& row : rows) {
    auto [found, value] = lookup(row.key, row.size);
    EXPECT_EQ(found, row.found) << row.key;
    std::string want = row.found ? std::string(row.value).substr(0, static_cast<size_t>(row.size - 1)) : row.value;
    EXPECT_EQ(value, want) << row.key;
  }
  EXPECT_EQ(lookup("novalue", 0, false).first, 1u);
  EXPECT_EQ(lookup("language", 64, false).first, 0u);
  // the node: key at +12, value after it, 13 + key + value + 1 bytes
  va node = ld<u32>(0x38BA68);
  EXPECT_EQ(ldstr(ld<u32>(node)), "mode");
  EXPECT_EQ(ldstr(ld<u32>(node + 4)), "file");
  EXPECT_EQ(ld<u32>(ld<u32>(node + 8) + 4), 0u);
}

}  // namespace
