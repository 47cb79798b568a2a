// debug.env and the edition check of the start-up, as tables of cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/sys.h"
#include "boot/startup.h"
#include "tests/support/xbe_writer.h"

namespace {

struct EnvCase {
  const char* line;
  const char* name;   // variable the line is about
  const char* value;  // expected value afterwards, null = not set
  bool preset;        // set to "outside" before the file is read
};

class DebugEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(DebugEnv, Line) {
  const EnvCase& c = GetParam();
  unsetenv(c.name);
  if (c.preset) setenv(c.name, "outside", 1);
  char path[] = "/tmp/kestr_debugenv_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << c.line;
  testing::internal::CaptureStderr();
  int n = kestr_ApplyDebugEnvFile(path);
  std::string err = testing::internal::GetCapturedStderr();
  unlink(path);
  const char* got = getenv(c.name);
  if (c.preset) {
    EXPECT_STREQ(got, "outside");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err, "");
  } else if (c.value) {
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.value);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(err, std::string("[DEBUG] ") + c.name + "=" + c.value + " (debug.env)\n");
  } else {
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err, "");
  }
  unsetenv(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DebugEnv,
    ::testing::Values(EnvCase{"KX_T1=abc\n", "KX_T1", "abc", false},
                      EnvCase{"KX_T2=value # comment\n", "KX_T2", "value ", false},
                      EnvCase{"KX_T3=a=b\r\n", "KX_T3", "a=b", false},
                      EnvCase{"KX_T4=\n", "KX_T4", "", false},
                      EnvCase{" KX_T5=x\n", "KX_T5", nullptr, false},
                      EnvCase{"=KX_T6\n", "KX_T6", nullptr, false},
                      EnvCase{"KX_T7#=x\n", "KX_T7#", nullptr, false},
                      EnvCase{"# KX_T8=x\n", "KX_T8", nullptr, false},
                      EnvCase{"KX_T9 no equals\n", "KX_T9 no equals", nullptr, false},
                      EnvCase{"KX_T10=file\n", "KX_T10", nullptr, true}));

TEST(DebugEnvLines, OverlongLineIsSkippedWhole) {
  // 511 characters fill the line buffer; the rest of the line must not be read as a line of its own.
  std::string first = "KX_LONG1=" + std::string(502, 'a');
  ASSERT_EQ(first.size(), 511u);
  char path[] = "/tmp/kestr_debugenv_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << first << "KX_LONG2=tail\nKX_LONG3=next\n";
  unsetenv("KX_LONG1");
  unsetenv("KX_LONG2");
  unsetenv("KX_LONG3");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestr_ApplyDebugEnvFile(path), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[DEBUG] KX_LONG3=next (debug.env)\n");
  unlink(path);
  EXPECT_EQ(getenv("KX_LONG1"), nullptr);
  EXPECT_EQ(getenv("KX_LONG2"), nullptr);
  EXPECT_STREQ(getenv("KX_LONG3"), "next");
  unsetenv("KX_LONG3");
}

TEST(DebugEnvLines, ANulByteEndsOnlyItsOwnLine) {
  char path[] = "/tmp/kestr_debugenv_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const char text[] = "KX_NUL1=a\0junk\nKX_NUL2=b\n\0\nKX_NUL3=c\n";
  std::ofstream(path, std::ios::binary).write(text, sizeof text - 1);
  for (const char* v : {"KX_NUL1", "KX_NUL2", "KX_NUL3"}) unsetenv(v);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestr_ApplyDebugEnvFile(path), 3);
  testing::internal::GetCapturedStderr();
  unlink(path);
  EXPECT_STREQ(getenv("KX_NUL1"), "a");
  EXPECT_STREQ(getenv("KX_NUL2"), "b");
  EXPECT_STREQ(getenv("KX_NUL3"), "c");
  for (const char* v : {"KX_NUL1", "KX_NUL2", "KX_NUL3"}) unsetenv(v);
}

TEST(DebugEnvPath, FileBesideTheExecutableIsRead) {
  char dir[] = "/tmp/kestr_debugenv_dir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  std::ofstream(d + "/debug.env") << "KX_BESIDE=1\n";
  unsetenv("KX_BESIDE");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestr_ApplyDebugEnv(d + "/kestr.exe"), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(getenv("KX_BESIDE"), "1");
  unsetenv("KX_BESIDE");
  unlink((d + "/debug.env").c_str());
  rmdir(dir);
}

TEST(DebugEnvPath, PathThatDoesNotFitIsSkippedNotCut) {
  // A folder whose path plus "debug.env" exceeds 260 characters: the file inside it is not read, and
  // neither is a file at the cut-off name.
  char dir[] = "/tmp/kestr_debugenv_long_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  std::string sub = d + "/" + std::string(200, 'a');
  ASSERT_EQ(mkdir(sub.c_str(), 0755) == 0 || errno == EEXIST, true);
  std::string sub2 = sub + "/" + std::string(40, 'b');
  ASSERT_EQ(mkdir(sub2.c_str(), 0755), 0);
  std::ofstream(sub2 + "/debug.env") << "KX_LONG=1\n";
  std::string exe = sub2 + "/kestr.exe";
  ASSERT_GT(sub2.size() + 1 + 9 + 1, 260u);
  // Also place the file the cut path would name.
  std::string cut = (sub2 + "/debug.env").substr(0, 259);
  std::ofstream(cut) << "KX_LONG=cut\n";
  unsetenv("KX_LONG");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestr_ApplyDebugEnv(exe), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(getenv("KX_LONG"), nullptr);
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
}

struct EditionCase {
  const char* name;
  bool debug_keys;
  uint32_t title_id;
  uint32_t entry;
  uint32_t sections;
  uint32_t first_va;
  uint32_t first_vsize;
  bool cert_past_end;
  size_t truncate;
  bool accepted;
  uint32_t seen_title;
  uint32_t seen_entry;
};

class Edition : public ::testing::TestWithParam<EditionCase> {};

TEST_P(Edition, Check) {
  const EditionCase& c = GetParam();
  xbe_test::XbeSpec s;
  s.debug_keys = c.debug_keys;
  s.title_id = c.title_id;
  s.entry = c.entry;
  s.sections = c.sections;
  s.first_va = c.first_va;
  s.first_vsize = c.first_vsize;
  s.certificate_past_end = c.cert_past_end;
  s.truncate_to = c.truncate;
  std::vector<uint8_t> img = xbe_test::build_xbe(s);
  XbeEdition e = xbe_check_edition(img.data(), img.size(), 0x4B580001);
  EXPECT_EQ(e.accepted, c.accepted);
  EXPECT_EQ(e.title_id, c.seen_title);
  EXPECT_EQ(e.entry, c.seen_entry);
  if (c.truncate && c.truncate < 384) {
    EXPECT_EQ(e.sections, 0u);
    EXPECT_EQ(e.code_va, 0u);
    EXPECT_EQ(e.code_size, 0u);
  }
}

constexpr uint32_t T = 0x4B580001, E = 0x000111DB, V = 0x00011000, Z = 2440292;
INSTANTIATE_TEST_SUITE_P(
    Cases, Edition,
    ::testing::Values(EditionCase{"Retail", false, T, E, 13, V, Z, false, 0, true, T, E},
                      EditionCase{"Debug", true, T, E, 13, V, Z, false, 0, true, T, E},
                      EditionCase{"OtherTitle", false, 0x1234, E, 13, V, Z, false, 0, false, 0x1234, E},
                      EditionCase{"OtherEntry", false, T, 0x12000, 13, V, Z, false, 0, false, T, 0x12000},
                      EditionCase{"OtherEntryDebugKey", true, T, 0x12000, 13, V, Z, false, 0, false, T,
                                  0x12000 ^ xbox_layout::kEntryDebug ^ xbox_layout::kEntryRetail},
                      EditionCase{"TwelveSections", false, T, E, 12, V, Z, false, 0, false, T, E},
                      EditionCase{"OtherCodeVa", false, T, E, 13, 0x12000, Z, false, 0, false, T, E},
                      EditionCase{"OtherCodeSize", false, T, E, 13, V, Z + 1, false, 0, false, T, E},
                      EditionCase{"CertificatePastEnd", false, T, E, 13, V, Z, true, 0, false, 0, E},
                      EditionCase{"Short", false, T, E, 13, V, Z, false, 383, false, 0, 0},
                      EditionCase{"FirstSectionJustInside", false, T, E, 13, V, Z, false, 0x400 + 12, true, T, E},
                      EditionCase{"FirstSectionCut", false, T, E, 13, V, Z, false, 0x400 + 11, false, T, E}),
    [](const ::testing::TestParamInfo<EditionCase>& i) { return std::string(i.param.name); });

TEST(Edition, WithoutAConfiguredTitleIdTheOtherFieldsDecide) {
  // Expected title ID 0: any title ID passes, every other field is still compared.
  struct Row {
    const char* name;
    uint32_t title, entry, sections, va, vsize;
    bool accepted;
  };
  const Row rows[] = {{"AnyTitle", 0x1234, E, 13, V, Z, true},       {"TitleZero", 0, E, 13, V, Z, true},
                      {"OtherEntry", T, 0x12000, 13, V, Z, false},   {"TwelveSections", T, E, 12, V, Z, false},
                      {"OtherCodeVa", T, E, 13, 0x12000, Z, false},  {"OtherCodeSize", T, E, 13, V, Z - 1, false}};
  for (const Row& r : rows) {
    xbe_test::XbeSpec s;
    s.title_id = r.title;
    s.entry = r.entry;
    s.sections = r.sections;
    s.first_va = r.va;
    s.first_vsize = r.vsize;
    std::vector<uint8_t> img = xbe_test::build_xbe(s);
    XbeEdition e = xbe_check_edition(img.data(), img.size(), 0);
    EXPECT_EQ(e.accepted, r.accepted) << r.name;
    EXPECT_FALSE(e.title_compared) << r.name;
    EXPECT_EQ(e.title_id, r.title) << r.name;
  }
  std::vector<uint8_t> shortfile(383, 0);
  EXPECT_FALSE(xbe_check_edition(shortfile.data(), shortfile.size(), 0).accepted);
  std::vector<uint8_t> img = xbe_test::build_xbe({});
  EXPECT_TRUE(xbe_check_edition(img.data(), img.size(), T).title_compared);
}

TEST(Edition, NotAnImage) {
  std::vector<uint8_t> img = xbe_test::build_xbe({});
  img[0] = 'Y';
  XbeEdition e = xbe_check_edition(img.data(), img.size(), 0x4B580001);
  EXPECT_FALSE(e.accepted);
  EXPECT_EQ(e.title_id, 0u);
  EXPECT_EQ(e.sections, 0u);
}

}  // namespace
