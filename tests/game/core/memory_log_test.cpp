// The memory log records and its buffer, over the file writer.
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(001A76D0);
GX_DECL(001A8D60);
GX_DECL(001A79B0);
GX_DECL(001A8EB0);
GX_DECL(001A6A90);
GX_DECL(001A78D0);
GX_DECL(001A7790);
GX_DECL(001A8580);
GX_DECL(001A85A0);
GX_DECL(001A8630);
GX_DECL(001A8650);
GX_DECL(001A8690);

namespace {

u64 g_ticks = 0;
bool fixed_qpc(u64* out) {
  *out = g_ticks;
  return true;
}

class LogTest : public CoreTest {
 protected:
  static constexpr va kLog = 0x38BAA0;
  void SetUp() override {
    CoreTest::SetUp();
    use_temp_roots();
    place_str(0x2E32E0, "%s.bin");
    place_str(0x2E328C, "T:\\%s");
    place_str(0x2CA8A4, "wb");
    place_str(0x2E3294, "w");
    // The game clock's timer: 1 tick per ms, the counter reads 777.
    crt::g_qpc_hook = fixed_qpc;
    g_ticks = 777;
    st<u32>(0x38BA88, 1);
    st<u32>(0x38BA6C + 12, 1);
    st<u8>(0x38BA98, 1);
  }
  void TearDown() override {
    crt::g_qpc_hook = nullptr;
    CoreTest::TearDown();
  }
  // Builds the log with the start switch present (a list node placed by the test).
  void open_log() {
    place_str(0x2E32F8, "memlog");
    va node = alloc(32);
    place_u32s(node, {node + 12, node + 19, 0});
    place_str(node + 12, "memlog");
    place_str(node + 19, "trace");
    st<u32>(0x38BA68, node);
    st<u8>(0x38C598, 1);  // launch arguments built, none
    st<u32>(0x38C410, vtable({0x00500500}));
    fake(0x00500500).result = 0;
    st<u8>(0x38C2B0, 0);
    EXPECT_EQ(call_cdecl(sub_001A76D0), kLog);
    ASSERT_NE(ld<u32>(kLog + 2060), 0u) << "the log file is open";
    EXPECT_TRUE(title_file_exists("trace.bin"));
  }
  std::vector<u8> file() {
    std::string s = title_file("trace.bin");
    return std::vector<u8>(s.begin(), s.end());
  }
  u32 buffered() { return ld<u32>(kLog + 2052) - (kLog + 4); }
  static std::vector<u8> le(std::initializer_list<u32> words) {
    std::vector<u8> v;
    for (u32 w : words)
      for (int i = 0; i < 4; i++) v.push_back(static_cast<u8>(w >> (8 * i)));
    return v;
  }
};

TEST_F(LogTest, ClosedLogOnlyAdvancesTheTagCounter) {
  st<u32>(0x30BEA8, 1000);
  va table = words({str("a"), 0, str("b"), 0, str("c"), 0});
  va h = alloc(52);
  call_this(sub_001A6A90, h, str("H"), 64u, 0u, table, 3u);
  EXPECT_EQ(ld<u32>(h + 4), 1000u);
  EXPECT_EQ(ld<u32>(0x30BEA8), 1003u);
  EXPECT_FALSE(title_file_exists("trace.bin"));
}

TEST_F(LogTest, HeapCreationWritesTheHeapRecordThenOneTagRecordPerTag) {
  open_log();
  st<u32>(0x30BEA8, 7);
  va table = words({str("t0"), 0, str("tag1"), 0});
  va h = alloc(52);
  call_this(sub_001A6A90, h, str("Heap"), 0x5000u, 0u, table, 2u);
  call_cdecl(sub_001A78D0, str("mark"));
  call_cdecl(sub_001A7790, 0x1234u);
  call_cdecl(sub_001A79B0);
  std::vector<u8> want = {1};
  for (u8 b : le({h, 0x5000})) want.push_back(b);
  for (u8 b : std::string("\x04Heap")) want.push_back(b);
  want.push_back(9);
  for (u8 b : le({7})) want.push_back(b);
  for (u8 b : std::string("\x02t0")) want.push_back(b);
  want.push_back(9);
  for (u8 b : le({8})) want.push_back(b);
  for (u8 b : std::string("\x04tag1")) want.push_back(b);
  want.push_back(8);
  for (u8 b : le({777})) want.push_back(b);
  for (u8 b : std::string("\x04mark")) want.push_back(b);
  want.push_back(3);
  for (u8 b : le({0x1234})) want.push_back(b);
  EXPECT_EQ(file(), want);
  EXPECT_EQ(ld<u32>(h + 4), 7u);
  EXPECT_EQ(buffered(), 0u);
}

TEST_F(LogTest, WriteFillsTheBufferBeforeWritingTheFile) {
  open_log();
  va src = alloc(4096);
  for (u32 i = 0; i < 4096; i++) st<u8>(src + i, static_cast<u8>(i * 7));
  call_this(sub_001A8D60, kLog, src, 2048u);
  EXPECT_EQ(file().size(), 0u);
  EXPECT_EQ(buffered(), 2048u);
  call_this(sub_001A8D60, kLog, src, 1u);
  EXPECT_EQ(file().size(), 2048u);
  EXPECT_EQ(buffered(), 1u);
  call_this(sub_001A8D60, kLog, src, 2043u);  // 4 bytes free afterwards
  EXPECT_EQ(buffered(), 2044u);
  call_this(sub_001A8D60, kLog, src + 100, 10u);
  std::vector<u8> f = file();
  ASSERT_EQ(f.size(), 4096u);
  EXPECT_EQ(f[2048 + 2044], ld<u8>(src + 100));
  EXPECT_EQ(f[2048 + 2047], ld<u8>(src + 103));
  EXPECT_EQ(buffered(), 6u);
  EXPECT_EQ(ld<u8>(kLog + 4), ld<u8>(src + 104));
  // destruction writes the rest and closes
  call_this(sub_001A8EB0, kLog);
  EXPECT_EQ(file().size(), 4102u);
  EXPECT_EQ(ld<u32>(kLog + 2060), 0u);
}

TEST_F(LogTest, FileWriterCalls) {
  va w = alloc(8);
  call_this(sub_001A8580, w);
  EXPECT_EQ(ld<u32>(w), 0x2E3298u);
  st<u32>(w + 4, 0);
  call_this(sub_001A8630, w);  // closed: only stores 0
  EXPECT_EQ(call_this(sub_001A8650, w, str("x"), 1u), 0u);
  u32 h = call_this(sub_001A85A0, w, str("out.txt"));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ld<u32>(w + 4), h);
  EXPECT_EQ(call_this(sub_001A8650, w, str("x"), 0u), 0u);
  EXPECT_EQ(call_this(sub_001A8690, w, str("")), 0u);
  EXPECT_EQ(call_this(sub_001A8690, w, str("line")), 1u);
  call_this(sub_001A8630, w);
  EXPECT_EQ(ld<u32>(w + 4), 0u);
  EXPECT_EQ(title_file("out.txt"), "line");
}

}  // namespace
