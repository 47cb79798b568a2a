// The shared diagnostics block, reports requested through it, and the Ctrl+Shift+R press.
#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/hle_diag.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::atomic<int> s_keys{0};
int read_keys() { return s_keys.load(); }
std::atomic<int> s_bursts{0};
int capture_bursts() { return s_bursts.load(); }
void capture_burst(const char*, int) { s_bursts++; }

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestr_diag_XXXXXX";
    dir_ = mkdtemp(tmpl);
    name_ = "/kestr_diag_test_" + std::to_string(getpid());
    s_keys = 0;
    kestr_DiagTestSetup(name_.c_str(), dir_.c_str(), read_keys, 3, 10);
    kestr_DiagSetSources(DiagSources{});
    ASSERT_EQ(kestr_DiagInit(), 1);
    b_ = kestr_DiagBlock();
  }
  void TearDown() override {
    kestr_DiagShutdownForTests();
    kestr_DiagSetSources(DiagSources{});
    fs::remove_all(dir_);
  }
  uint32_t u32(size_t off) {
    uint32_t v;
    memcpy(&v, b_ + off, 4);
    return v;
  }
  void set_u32(size_t off, uint32_t v) { __atomic_store_n(reinterpret_cast<uint32_t*>(b_ + off), v, __ATOMIC_RELEASE); }
  std::string text(size_t off) { return reinterpret_cast<const char*>(b_ + off); }
  // Makes a request the way the outside window does: folder and frames first, the sequence last.
  void request(const std::string& folder, uint32_t frames, uint32_t seq) {
    memset(b_ + diag::kRequestFolder, 0, 260);
    memcpy(b_ + diag::kRequestFolder, folder.data(), folder.size());
    set_u32(diag::kRequestFrames, frames);
    set_u32(diag::kRequestSeq, seq);
  }
  bool wait_for(const std::function<bool()>& cond, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }
  std::string dir_, name_;
  uint8_t* b_ = nullptr;
};

}  // namespace

TEST_F(DiagTest, BlockIsPublishedAndBeats) {
  EXPECT_EQ(memcmp(b_, "KSDG", 4), 0);
  EXPECT_EQ(u32(diag::kVersion), 1u);
  EXPECT_EQ(u32(diag::kPid), uint32_t(getpid()));
  EXPECT_FALSE(text(diag::kExeFolder).empty());
  uint32_t hb = u32(diag::kHeartbeat);
  EXPECT_TRUE(wait_for([&] { return u32(diag::kHeartbeat) >= hb + 2; }));
}

TEST_F(DiagTest, RequestedReportWithDefaultFramesNotCaptured) {
  request("req1", 0, 1);
  ASSERT_TRUE(wait_for([&] { return u32(diag::kHandledSeq) == 1; }));
  fs::path folder = fs::path(dir_) / "req1";
  for (const char* f : {"state.txt", "stacks.txt", "files.txt"}) EXPECT_TRUE(fs::exists(folder / f)) << f;
  EXPECT_EQ(text(diag::kSummary), "state, stacks, logs; 8 frames NOT captured (no frame presented in 15 s: loading or hung)");
  EXPECT_EQ(text(diag::kLastReport), "req1");
  EXPECT_EQ(u32(diag::kReports), 1u);
  std::string state = slurp(folder / "state.txt");
  EXPECT_THAT(state, HasSubstr("vblank 59.940 Hz"));
  EXPECT_THAT(state, HasSubstr("\nenvironment (RECOMP_*, WINE*):\n"));
  EXPECT_THAT(slurp(folder / "files.txt"), HasSubstr("copied by the game:\n  last_run.log     missing\n"));
  EXPECT_THAT(slurp(folder / "stacks.txt"), HasSubstr("# dump at tick "));
}

TEST_F(DiagTest, CapturedFramesAndFolderOutsideTheProgramFolder) {
  DiagSources src;
  src.capture_bursts = capture_bursts;
  src.capture_burst = capture_burst;
  kestr_DiagSetSources(src);
  std::string outside = dir_ + "_elsewhere";
  request(outside, 1, 7);
  ASSERT_TRUE(wait_for([&] { return u32(diag::kHandledSeq) == 7; }));
  EXPECT_EQ(text(diag::kSummary), "state, stacks, logs; 1 frame captured");
  EXPECT_FALSE(fs::exists(outside));
  std::string last = fs::path(outside).filename().string();
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "reports" / last / "state.txt"));
  request("../escape", 2, 8);
  ASSERT_TRUE(wait_for([&] { return u32(diag::kHandledSeq) == 8; }));
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape"));
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "reports" / "escape" / "state.txt"));
}

TEST_F(DiagTest, KeyPressHonoursAnnouncedWindowAndEdges) {
  // A diagnostics window announced itself 2 s ago: the press is only counted.
  set_u32(diag::kWindowTick, kestr_DiagTick() - 2000);
  s_keys = 7;
  ASSERT_TRUE(wait_for([&] { return u32(diag::kIgnoredPresses) == 1; }));
  s_keys = 3;  // R released, Ctrl and Shift held
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(u32(diag::kReports), 0u);
  // Announced 4 s ago: the press writes a report under reports/.
  set_u32(diag::kWindowTick, kestr_DiagTick() - 4000);
  s_keys = 7;
  ASSERT_TRUE(wait_for([&] { return u32(diag::kReports) == 1; }));
  // Holding the keys makes no further report.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(u32(diag::kReports), 1u);
  std::string name = text(diag::kLastReport);
  EXPECT_EQ(name.size(), 15u);  // YYYYMMDD_HHMMSS
  fs::path folder = fs::path(dir_) / "reports" / name;
  EXPECT_THAT(slurp(folder / "report.txt"),
              HasSubstr("kestr diagnostics report (Ctrl+Shift+R in the game, no diagnostics window)\n"));
  // R held first, then Ctrl and Shift: a press the moment both are held.
  s_keys = 4;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  s_keys = 7;
  ASSERT_TRUE(wait_for([&] { return u32(diag::kReports) == 2; }));
  s_keys = 0;
}
