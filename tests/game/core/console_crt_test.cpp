// The console runtime-library routines the game core calls.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "kernel/kernel_path.h"
#include "runtime/guest_heap.h"
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(0013DEA6);
GX_DECL(0013E7EC);
GX_DECL(0013E041);
GX_DECL(0013E204);
GX_DECL(0013E0E0);
GX_DECL(0013E8E8);
GX_DECL(0013EAB6);
GX_DECL(0013FAB0);
GX_DECL(0013D945);
GX_DECL(0013F680);
GX_DECL(0013F5D8);
GX_DECL(001439CA);
GX_DECL(0013F470);
GX_DECL(0013F73E);
GX_DECL(0013F693);

namespace {

using CrtTest = CoreTest;

TEST_F(CrtTest, SprintfReadsItsArgumentsFromTheGuestStack) {
  va buf = alloc(128);
  EXPECT_EQ(call_cdecl(sub_0013DEA6, buf, str("%s=%d [%5.2f] %08X %c%%"), str("n"), static_cast<u32>(-12), 3.14159, 0xBEEFu, 'z'),
            25u);
  EXPECT_EQ(ldstr(buf), "n=-12 [ 3.14] 0000BEEF z%");
  va args = words({7, str("x")});
  EXPECT_EQ(call_cdecl(sub_0013E7EC, buf, str("%-3d|%s"), args), 5u);
  EXPECT_EQ(ldstr(buf), "7  |x");
  EXPECT_EQ(crt::format(buf, 4, str("abcdef"), 0), 6u);
  EXPECT_EQ(ldstr(buf), "abc");
}

TEST_F(CrtTest, FormatMatchesTheHostPrintfForOrdinaryConversions) {
  // Expected texts from the host's printf with the same arguments (an independent renderer).
  va buf = alloc(256);
  char want[256];
  struct Row {
    const char* fmt;
    u32 word;
  } ints[] = {{"[%5d]", 42},    {"[%-5d]", 42},   {"[%05d]", u32(-42)}, {"[%+d]", 7},     {"[%.3d]", 5},
              {"[%08.3d]", 5},  {"[%#x]", 255},   {"[%#010x]", 255},    {"[% 4d]", 3},    {"[%#o]", 8},
              {"[%hd]", 0x12345}, {"[%hu]", 0x12345}, {"[%c]", 'q'},    {"[%3c]", 'q'},   {"[%-3c]", 'q'}};
  for (const Row& r : ints) {
    va args = words({r.word});
    crt::format(buf, 0, str(r.fmt), args);
    std::string f = r.fmt;
    if (f.find('c') != std::string::npos) snprintf(want, sizeof want, r.fmt, int(r.word));
    else if (f.find("hd") != std::string::npos) snprintf(want, sizeof want, "[%d]", int(int16_t(r.word)));
    else if (f.find("hu") != std::string::npos) snprintf(want, sizeof want, "[%u]", r.word & 0xFFFF);
    else if (f.find('d') != std::string::npos) snprintf(want, sizeof want, r.fmt, int(r.word));
    else snprintf(want, sizeof want, r.fmt, r.word);
    EXPECT_EQ(ldstr(buf), want) << r.fmt;
  }
  const char* floats[] = {"[%8.3f]", "[%-8.2e]", "[%08.2f]", "[%+g]", "[%#.3g]", "[%010.1E]"};
  for (const char* fmt : floats) {
    va args = alloc(8);
    std::memcpy(hp(args), &(const double&)-3.25, 8);
    crt::format(buf, 0, str(fmt), args);
    snprintf(want, sizeof want, fmt, -3.25);
    EXPECT_EQ(ldstr(buf), want) << fmt;
  }
  va sargs = words({str("abcdef"), u32(-6), 2u, str("xyz")});
  EXPECT_EQ(crt::format(buf, 0, str("[%.3s][%*.*s]"), sargs), 13u);
  EXPECT_EQ(ldstr(buf), "[abc][xy    ]");
}

TEST_F(CrtTest, HugeWidthsAndPrecisionsAreCountedNotAllocated) {
  // The text stops at the buffer; the full length is still returned, and a width past INT_MAX
  // counts as INT_MAX (the result -1 as for any overflowing length).
  va buf = alloc(64);
  fill(buf, 0xEE, 64);
  va args = words({str("ab")});
  EXPECT_EQ(crt::format(buf, 8, str("%999999999s"), args), 999999999u);
  EXPECT_EQ(ldstr(buf), std::string(7, ' '));
  EXPECT_EQ(ld<u8>(buf + 8), 0xEEu);
  EXPECT_EQ(crt::format(buf, 8, str("%99999999999s"), args), 0x7FFFFFFFu);
  EXPECT_EQ(ldstr(buf), std::string(7, ' '));
  EXPECT_EQ(crt::format(buf, 8, str("%99999999999s%s"), words({str("ab"), str("c")})), 0xFFFFFFFFu);
  EXPECT_EQ(crt::format(buf, 8, str("%-999999999s|"), args), 1000000000u);
  EXPECT_EQ(ldstr(buf), "ab     ");
  // A huge precision: zeros after the sign for integers, after the digits for fixed point.
  va iargs = words({u32(-5)});
  EXPECT_EQ(crt::format(buf, 16, str("%.5000d"), iargs), 5001u);
  EXPECT_EQ(ldstr(buf), "-" + std::string(14, '0'));
  EXPECT_EQ(crt::format(0, 0, str("%.5000d"), iargs), 5001u);
  va dargs = alloc(8);
  std::memcpy(hp(dargs), &(const double&)1.5, 8);
  EXPECT_EQ(crt::format(buf, 16, str("%.6000f"), dargs), 6002u);
  EXPECT_EQ(ldstr(buf), "1.5" + std::string(12, '0'));
  EXPECT_EQ(crt::format(buf, 16, str("%.6000e"), dargs), 6006u);
  EXPECT_EQ(ldstr(buf), "1.5" + std::string(12, '0'));
  // A precision past the host's share still counts its zeros before the exponent.
  std::memcpy(hp(dargs), &(const double&)1e300, 8);
  EXPECT_EQ(crt::format(0, 0, str("%.5000e"), dargs), 5007u);
  // Zero padding of a huge width goes after the sign.
  EXPECT_EQ(crt::format(buf, 8, str("%05000d"), iargs), 5000u);
  EXPECT_EQ(ldstr(buf), "-000000");
}

TEST_F(CrtTest, StringRoutines) {
  struct Row {
    const char *a, *b;
    int sign;
  } rows[] = {{"Abc", "aBC", 0}, {"abc", "abd", -1}, {"b", "A", 1}, {"", "a", -1}};
  for (const Row& row : rows) {
    i32 r = static_cast<i32>(call_cdecl(sub_0013E041, str(row.a), str(row.b)));
    EXPECT_EQ((r > 0) - (r < 0), row.sign) << row.a << " " << row.b;
  }
  EXPECT_EQ(call_cdecl(sub_0013E204, str("NOMOVIE=1"), str("nomovie"), 7u), 0u);
  EXPECT_NE(call_cdecl(sub_0013E204, str("nomovie"), str("nomovix"), 7u), 0u);
  va d = alloc(8);
  fill(d, 0xEE, 8);
  EXPECT_EQ(call_cdecl(sub_0013E0E0, d, str("ab"), 5u), d);
  EXPECT_EQ(ld<u8>(d + 4), 0u);
  EXPECT_EQ(ld<u8>(d + 5), 0xEEu);
  EXPECT_EQ(call_cdecl(sub_0013E8E8, str("  -42x")), static_cast<u32>(-42));
  EXPECT_EQ(call_cdecl_f(sub_0013EAB6, str("2.5e1")), 25.0);
  EXPECT_NE(call_cdecl(sub_0013FAB0, u32{'\t'}), 0u);
  EXPECT_EQ(call_cdecl(sub_0013FAB0, u32{'a'}), 0u);
}

TEST_F(CrtTest, ExitListRunsLastRegisteredFirst) {
  std::vector<u32> order;
  for (u32 a : {0x00500B00u, 0x00500B10u}) fake(a).body = [&order, a](Fake&, FakeCall&) { order.push_back(a); };
  call_cdecl(sub_0013D945, 0x00500B00u);
  call_cdecl(sub_0013D945, 0x00500B10u);
  crt::exit_list_run();
  EXPECT_EQ(order, (std::vector<u32>{0x00500B10, 0x00500B00}));
  EXPECT_TRUE(crt::exit_list().empty());
}

TEST_F(CrtTest, MallocAndFreeUseTheConsoleHeap) {
  xbox_HeapReset();
  u32 a = call_cdecl(sub_0013F73E, 100u);
  u32 b = call_cdecl(sub_0013F73E, 0u);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_GE(xbox_HeapBlockSize(a), 100u);
  call_cdecl(sub_0013F693, a);
  call_cdecl(sub_0013F693, 0u);
  EXPECT_EQ(xbox_HeapBlockAt(a), 0u);
}

TEST_F(CrtTest, FilesAreWrittenUnderTheSaveRootNeverOnTheDisc) {
  namespace fs = std::filesystem;
  xbox_HeapReset();
  fs::path root = fs::temp_directory_path() / ("kestr_h5_crt_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "game");
  fs::create_directories(root / "save");
  xbox_path_reset_for_tests();
  xbox_path_init((root / "game").string().c_str(), (root / "save").string().c_str());
  u32 fp = call_cdecl(sub_0013F680, str("T:\\trace.bin"), str("wb"));
  ASSERT_NE(fp, 0u);
  va data = str("ab\ncd");
  EXPECT_EQ(call_cdecl(sub_0013F5D8, data, 5u, 1u, fp), 1u);
  EXPECT_EQ(call_cdecl(sub_0013F5D8, data, 0u, 1u, fp), 0u);
  EXPECT_EQ(call_cdecl(sub_001439CA, fp), 0u);
  EXPECT_EQ(call_cdecl(sub_0013F470, fp), 0u);
  EXPECT_EQ(call_cdecl(sub_0013F470, fp), 0xFFFFFFFFu) << "a closed record is not a file";
  u32 tp = call_cdecl(sub_0013F680, str("T:\\text.txt"), str("w"));
  ASSERT_NE(tp, 0u);
  EXPECT_EQ(call_cdecl(sub_0013F5D8, data, 1u, 5u, tp), 5u);
  call_cdecl(sub_0013F470, tp);
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(slurp(root / "save" / "TitleData" / "trace.bin"), "ab\ncd");
  EXPECT_EQ(slurp(root / "save" / "TitleData" / "text.txt"), "ab\r\ncd");
  EXPECT_EQ(call_cdecl(sub_0013F680, str("D:\\new.bin"), str("wb")), 0u);
  EXPECT_FALSE(fs::exists(root / "game" / "new.bin"));
  xbox_path_reset_for_tests();
  fs::remove_all(root);
}

TEST_F(CrtTest, PartitionImagesOverlongPathsAndBadSourcesAreRefused) {
  namespace fs = std::filesystem;
  use_temp_roots();
  const fs::path root = roots_;
  // A raw partition is opened for reading only: writing would replace its image.
  fs::path image = root / "save" / "Partition0.img";
  ASSERT_TRUE(fs::exists(image));
  auto size_before = fs::file_size(image);
  EXPECT_EQ(call_cdecl(sub_0013F680, str("\\Device\\Harddisk0\\Partition0"), str("wb")), 0u);
  EXPECT_EQ(fs::file_size(image), size_before);
  u32 rp = call_cdecl(sub_0013F680, str("\\Device\\Harddisk0\\Partition0"), str("rb"));
  EXPECT_NE(rp, 0u);
  if (rp) call_cdecl(sub_0013F470, rp);
  // A path of 1024 characters reaches the translation whole; one of 1025 is refused before it,
  // never cut to the 1024 that name another file.
  static std::vector<std::string> seen;
  seen.clear();
  g_xbox_path_hook = [](const char* p) {
    seen.push_back(p);
    return 0;
  };
  std::string name = "T:\\" + std::string(1021, 'n');
  ASSERT_EQ(name.size(), 1024u);
  u32 ok = call_cdecl(sub_0013F680, str(name.c_str()), str("rb"));
  if (ok) call_cdecl(sub_0013F470, ok);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "\\??\\" + name);
  EXPECT_EQ(call_cdecl(sub_0013F680, str((name + "x").c_str()), str("wb")), 0u);
  EXPECT_EQ(seen.size(), 1u) << "the longer path reached the translation";
  g_xbox_path_hook = nullptr;
  // fwrite from an address that is not guest memory writes nothing and answers 0.
  u32 fp = call_cdecl(sub_0013F680, str("T:\\w.bin"), str("wb"));
  ASSERT_NE(fp, 0u);
  EXPECT_EQ(call_cdecl(sub_0013F5D8, 0x10u, 4u, 1u, fp), 0u);
  EXPECT_EQ(call_cdecl(sub_0013F5D8, 0xFFFFFFF0u, 1u, 0x20u, fp), 0u);
  call_cdecl(sub_0013F470, fp);
  EXPECT_EQ(fs::file_size(root / "save" / "TitleData" / "w.bin"), 0u);
}

}  // namespace
