// The console runtime library's formatted read (sscanf), counted print (_vsnprintf), the
// translation of printf, and fread, against the host's C library on host copies of the inputs.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/crt.h"
#include "guest/testing.h"
#include "kernel/kernel_path.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0013F772);  // sscanf
GX_DECL(002202D0);  // _vsnprintf
GX_DECL_GEN(0013F8E5);  // printf's translation
GX_DECL(0013F680);  // fopen
GX_DECL(00220930);  // fread
GX_DECL(0013F470);  // fclose

namespace {

using CrtFormat = GuestTest;

TEST_F(CrtFormat, SscanfIntegersAndTextLikeTheHost) {
  struct Case {
    const char *input, *fmt;
  } cases[] = {{"12 34 56", "%d %d %d"}, {"  -7,+8", "%d,%d"}, {"0x1F 017 9", "%i %i %i"},
               {"ff 10 777", "%x %u %o"}, {"abc", "%d"}, {"", "%d"}, {"   ", "%d"}, {"5", "%d %d"},
               {"5 x", "%d %d"}, {"12345", "%3d%d"}, {"word next", "%s %s"}, {"abcdef", "%3s%s"},
               {"a b", "%c%c"}, {"key=value;", "%[^=]=%[^;]"}, {"abc123", "%[a-z]%d"}, {"100%", "%d%%"},
               {"7 8", "%*d %d"}, {"x12", "x%d"}, {"y12", "x%d"}, {"4294967295", "%u"}, {"-1", "%u"},
               {"group/item 3", "%s %d"}, {"]x", "%[]x]"}};
  for (const Case& c : cases) {
    int h[3] = {-1, -1, -1};
    char s1[32] = {}, s2[32] = {};
    int want;
    const std::string f = c.fmt;
    bool text = f.find('s') != std::string::npos || f.find('[') != std::string::npos || f.find('c') != std::string::npos;
    va in = str(c.input), fmt = str(c.fmt);
    va g0 = alloc(32), g1 = alloc(32), g2 = alloc(32);
    fill(g0, 0xFF, 32);
    fill(g1, 0xFF, 32);
    fill(g2, 0xFF, 32);
    i32 got;
    if (!text) {
      want = std::sscanf(c.input, c.fmt, &h[0], &h[1], &h[2]);
      got = static_cast<i32>(call_cdecl(sub_0013F772, in, fmt, g0, g1, g2));
      for (int i = 0; i < 3; i++) EXPECT_EQ(ld<i32>(i == 0 ? g0 : i == 1 ? g1 : g2), h[i]) << c.input << " | " << c.fmt << " " << i;
    } else if (f == "%[a-z]%d" || f == "%s %d") {
      std::memset(s1, 0xFF, sizeof s1);
      want = std::sscanf(c.input, c.fmt, s1, &h[0]);
      got = static_cast<i32>(call_cdecl(sub_0013F772, in, fmt, g0, g1));
      EXPECT_EQ(std::memcmp(hp(g0), s1, std::strlen(s1) + 1), 0) << c.input << " | " << c.fmt;
      EXPECT_EQ(ld<i32>(g1), h[0]) << c.input << " | " << c.fmt;
    } else {
      std::memset(s1, 0xFF, sizeof s1);
      std::memset(s2, 0xFF, sizeof s2);
      want = std::sscanf(c.input, c.fmt, s1, s2);
      got = static_cast<i32>(call_cdecl(sub_0013F772, in, fmt, g0, g1));
      EXPECT_EQ(std::memcmp(hp(g0), s1, 8), 0) << c.input << " | " << c.fmt;
      EXPECT_EQ(std::memcmp(hp(g1), s2, 8), 0) << c.input << " | " << c.fmt;
    }
    EXPECT_EQ(got, want) << c.input << " | " << c.fmt;
  }
}

TEST_F(CrtFormat, SscanfFloatsDoublesAndCounts) {
  struct Case {
    const char *input, *fmt;
  } cases[] = {{"1.5 -2.25 3e2", "%f %f %f"}, {"0.1 .5 7.", "%f %f %f"}, {"1e 2", "%f %f %f"},
               {"  +4.0e-3,x", "%f,%f"}, {"-", "%f"}, {"12.5e+1x", "%g"}, {"1.25", "%3f%f"}};
  for (const Case& c : cases) {
    float h[3] = {-9, -9, -9};
    int want = std::sscanf(c.input, c.fmt, &h[0], &h[1], &h[2]);
    va g = alloc(12);
    place_floats(g, {-9, -9, -9});
    EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0013F772, str(c.input), str(c.fmt), g, g + 4, g + 8)), want)
        << c.input << " | " << c.fmt;
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(ldf(g + 4 * i), h[i]) << c.input << " | " << c.fmt << " " << i;
  }
  double hd = 0;
  long long hl = 0;
  short hs = 0;
  int hn = 0;
  std::sscanf("0.3 -5000000000 70000 tail", "%lf %lld %hd %n", &hd, &hl, &hs, &hn);
  va g = alloc(32);
  EXPECT_EQ(call_cdecl(sub_0013F772, str("0.3 -5000000000 70000 tail"), str("%lf %I64d %hd %n"), g, g + 8, g + 16, g + 20), 3u);
  EXPECT_EQ(ldd(g), hd);
  EXPECT_EQ(ld<i64>(g + 8), hl);
  EXPECT_EQ(ld<i16>(g + 16), hs);
  EXPECT_EQ(ld<i32>(g + 20), hn);
}

TEST_F(CrtFormat, VsnprintfCountsAndTruncatesWithoutATerminator) {
  struct Case {
    u32 count;
    i32 result;
    const char* text;  // bytes written
    u32 written;
  } cases[] = {{32, 9, "value=-12", 10}, {10, 9, "value=-12", 10}, {9, 9, "value=-12", 9}, {4, -1, "valu", 4},
               {0, -1, "", 0}};
  for (const Case& c : cases) {
    va buf = alloc(40);
    fill(buf, 0xAB, 40);
    va args = words({static_cast<u32>(-12)});
    EXPECT_EQ(static_cast<i32>(call_cdecl(sub_002202D0, buf, c.count, str("value=%d"), args)), c.result) << c.count;
    EXPECT_EQ(std::memcmp(hp(buf), c.text, c.written), 0) << c.count;
    EXPECT_EQ(ld<u8>(buf + c.written), 0xABu) << "nothing past the count " << c.count;
  }
}

TEST_F(CrtFormat, PrintfTranslationCountsAndWritesNothing) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  u32 n = call_cdecl(sub_0013F8E5_gen, str("%s:%d\n"), str("abc"), 42u);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 7u);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(err.empty());
}

TEST_F(CrtFormat, FreadReadsBinaryAndTextFiles) {
  namespace fs = std::filesystem;
  xbox_HeapReset();
  fs::path root = fs::temp_directory_path() / ("kestr_crt_fread_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "game");
  fs::create_directories(root / "save");
  {
    std::ofstream(root / "game" / "data.bin", std::ios::binary) << "ab\r\ncd\r\r\nef\r";
  }
  xbox_path_reset_for_tests();
  xbox_path_init((root / "game").string().c_str(), (root / "save").string().c_str());
  va buf = alloc(64);
  u32 fp = call_cdecl(sub_0013F680, str("D:\\data.bin"), str("rb"));
  ASSERT_NE(fp, 0u);
  EXPECT_EQ(call_cdecl(sub_00220930, buf, 4u, 2u, fp), 2u);
  EXPECT_EQ(std::memcmp(hp(buf), "ab\r\ncd\r\r", 8), 0);
  EXPECT_EQ(call_cdecl(sub_00220930, buf, 4u, 2u, fp), 1u) << "4 bytes left: one whole item";
  EXPECT_EQ(std::memcmp(hp(buf), "\nef\r", 4), 0);
  EXPECT_EQ(call_cdecl(sub_00220930, buf, 1u, 8u, fp), 0u) << "at the end";
  call_cdecl(sub_0013F470, fp);
  u32 tp = call_cdecl(sub_0013F680, str("D:\\data.bin"), str("r"));
  ASSERT_NE(tp, 0u);
  fill(buf, 0, 64);
  EXPECT_EQ(call_cdecl(sub_00220930, buf, 1u, 3u, tp), 3u);
  EXPECT_EQ(ldstr(buf), "ab\n");
  EXPECT_EQ(call_cdecl(sub_00220930, buf, 1u, 40u, tp), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(buf)), 7), "cd\r\nef\r");
  call_cdecl(sub_0013F470, tp);
  EXPECT_EQ(call_cdecl(sub_00220930, buf, 1u, 1u, 0u), 0u) << "no file";
  xbox_path_reset_for_tests();
  fs::remove_all(root);
}

}  // namespace
