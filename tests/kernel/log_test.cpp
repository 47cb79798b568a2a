// The kernel log: line format, levels, the XBOX_LOG_LEVEL switch and the file's life.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "kernel/kernel_log.h"

namespace {

std::string read_all(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return s;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

class KernelLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestr_log_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/kernel.log";
    setenv("XBOX_KERNEL_LOG", path_.c_str(), 1);
    unsetenv("XBOX_LOG_LEVEL");
    g_log_level = 2;
  }
  void TearDown() override {
    xbox_log_close();
    unsetenv("XBOX_KERNEL_LOG");
    unsetenv("XBOX_LOG_LEVEL");
    g_log_level = 2;
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(KernelLog, LineFormat) {
  xbox_log_open();
  xbox_log(kLogWarn, "MEM", "value %d of %s", 42, "x");
  xbox_log(kLogError, "THREADS", "long tag");
  xbox_log(kLogInfo, "FILE", "info");
  xbox_log(-1, "XBOX", "odd level");
  xbox_log_close();
  std::string s = read_all(path_);
  std::regex line(R"(\[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{3}\] )");
  std::string expect_tail[] = {"WARN  [MEM   ] value 42 of x", "ERROR [THREADS] long tag", "INFO  [FILE  ] info",
                               "????? [XBOX  ] odd level"};
  size_t at = 0;
  for (const std::string& t : expect_tail) {
    size_t nl = s.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << s;
    std::string l = s.substr(at, nl - at);
    ASSERT_GE(l.size(), 15u);
    EXPECT_TRUE(std::regex_search(l.substr(0, 15), line)) << l;
    EXPECT_EQ(l.substr(15), t);
    at = nl + 1;
  }
  EXPECT_EQ(at, s.size());
}

TEST_F(KernelLog, LevelSwitch) {
  struct Case {
    const char* value;
    int level;
  } cases[] = {{nullptr, 2}, {"9", 4}, {"-3", 0}, {"3", 3}, {"abc", 0}, {"0", 0}, {"4", 4}};
  for (const Case& c : cases) {
    g_log_level = 2;
    if (c.value)
      setenv("XBOX_LOG_LEVEL", c.value, 1);
    else
      unsetenv("XBOX_LOG_LEVEL");
    xbox_log_open();
    EXPECT_EQ(g_log_level, c.level) << (c.value ? c.value : "unset");
    for (int lv = 0; lv <= 4; lv++) xbox_log(lv, "T", "level %d", lv);
    xbox_log_close();
    std::string s = read_all(path_);
    for (int lv = 0; lv <= 4; lv++) {
      bool written = s.find("level " + std::to_string(lv) + "\n") != std::string::npos;
      EXPECT_EQ(written, lv <= c.level) << (c.value ? c.value : "unset") << " level " << lv;
    }
  }
}

TEST_F(KernelLog, OpeningTruncatesAnOldFile) {
  FILE* f = fopen(path_.c_str(), "w");
  fputs("old contents\n", f);
  fclose(f);
  xbox_log_open();
  xbox_log(kLogInfo, "THUNK", "fresh");
  xbox_log_close();
  std::string s = read_all(path_);
  EXPECT_EQ(s.find("old contents"), std::string::npos);
  EXPECT_NE(s.find("fresh"), std::string::npos);
}

TEST_F(KernelLog, WithoutAFileLinesGoToStandardError) {
  // Before opening and after closing; also when the file cannot be opened.
  testing::internal::CaptureStderr();
  xbox_log(kLogInfo, "HAL", "before");
  xbox_log(kLogDebug, "HAL", "filtered");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] INFO  [HAL   ] before\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("filtered"), std::string::npos);

  setenv("XBOX_KERNEL_LOG", (dir_ + "/no/such/folder/k.log").c_str(), 1);
  xbox_log_open();
  testing::internal::CaptureStderr();
  xbox_log(kLogError, "IO", "unopenable");
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] ERROR [IO    ] unopenable\n"), std::string::npos) << err;
  xbox_log_close();
  testing::internal::CaptureStderr();
  xbox_log(kLogInfo, "PATH", "after");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("INFO  [PATH  ] after\n"), std::string::npos);
}

TEST_F(KernelLog, DefaultPathIsInTheWorkingFolder) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("XBOX_KERNEL_LOG", "", 1);
  xbox_log_open();
  xbox_log(kLogInfo, "THUNK", "here");
  xbox_log_close();
  std::string s = read_all(dir_ + "/xbox_kernel.log");
  unlink((dir_ + "/xbox_kernel.log").c_str());
  ASSERT_EQ(chdir(old), 0);
  EXPECT_NE(s.find("INFO  [THUNK ] here\n"), std::string::npos);
}

}  // namespace
