// The settings store: overrides from the environment, saves, polls on a tick, and the store
// keeping outside edits.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <toml++/toml.h>

#include "app/settings_store.h"
#include "app_fixture.h"
#include "host/desktop_headless.h"

namespace {

using apptest::Env;
using apptest::TempDir;
namespace headless = kx::desktop::headless;

std::atomic<int> s_display_calls{0};
void count_display() { s_display_calls++; }

toml::table parsed(const apptest::fs::path& p) { return toml::parse(apptest::read_text(p)); }

// A store over a scratch folder, with the tick held by the test.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    s_display_calls = 0;
    headless::set_tick(100000);
  }
  void TearDown() override { headless::set_tick(std::nullopt); }
  void load() {
    store.Reset(dir.path(), count_display);
    testing::internal::CaptureStderr();
    store.Get();
    log = testing::internal::GetCapturedStderr();
  }
  // A poll with the gate open.
  std::string poll() {
    tick += 1000;
    headless::set_tick(tick);
    testing::internal::CaptureStderr();
    store.Poll();
    return testing::internal::GetCapturedStderr();
  }
  std::string save() {
    testing::internal::CaptureStderr();
    store.Save();
    return testing::internal::GetCapturedStderr();
  }
  std::string text() { return apptest::read_text(dir.toml()); }
  // The fresh file with one line replaced.
  std::string with(const std::string& line, const std::string& by) {
    std::string t = text();
    size_t at = t.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? t : t.replace(at, line.size(), by);
  }

  TempDir dir;
  app::Store store;
  std::string log;
  uint64_t tick = 100000;
};

TEST_F(StoreTest, EnvironmentFovHoldsForTheRunAndTheFileKeepsItsOwn) {
  apptest::write_text(dir.toml(), "fov = 90\nbrightness = 40\n");
  Env fov("RECOMP_FOV", "120");
  load();
  EXPECT_EQ(store.Get().fov, 120u);
  EXPECT_EQ(store.file().fov, 90u);
  // A save writes the overlay's change and leaves fov as the file has it.
  store.Get().brightness = 60;
  save();
  EXPECT_EQ(parsed(dir.toml())["fov"].value<int64_t>(), 90);
  EXPECT_EQ(parsed(dir.toml())["brightness"].value<int64_t>(), 60);
  // An edit of fov in the file is not applied; the other rows are.
  apptest::edit(dir.toml(), with("fov = 90", "fov = 95").replace(text().find("brightness = 60"), 15, "brightness = 70"));
  std::string out = poll();
  EXPECT_EQ(out, "[QRVT] settings: kestr.toml changed, applied\n");
  EXPECT_EQ(store.Get().fov, 120u);
  EXPECT_EQ(store.Get().brightness, 70u);
}

TEST_F(StoreTest, EnvironmentWindowSizeHoldsThroughSavesAndPolls) {
  Env size("RECOMP_WINDOW_SIZE", "1280x720");
  load();
  EXPECT_TRUE(store.size_locked());
  EXPECT_EQ(store.Get().width, 1280u);
  EXPECT_EQ(store.Get().height, 720u);
  save();
  EXPECT_EQ(parsed(dir.toml())["width"].value<int64_t>(), 1920);
  EXPECT_EQ(parsed(dir.toml())["height"].value<int64_t>(), 1080);
  apptest::edit(dir.toml(), with("width = 1920", "width = 800"));
  poll();
  EXPECT_EQ(store.Get().width, 1280u);
  EXPECT_EQ(s_display_calls, 0);
}

TEST_F(StoreTest, UnconvertibleEnvironmentValueIsIgnored) {
  Env fov("RECOMP_FOV", "wide");
  Env mode("RECOMP_DISPLAY_MODE", "borderless");
  load();
  EXPECT_EQ(store.Get().fov, 100u);
  EXPECT_FALSE(store.overridden(22));
  EXPECT_EQ(store.Get().display_mode, 1u);
  EXPECT_TRUE(store.overridden(1));
  EXPECT_EQ(log.find("warning"), std::string::npos);
}

TEST_F(StoreTest, PollWaitsFiveHundredMilliseconds) {
  load();
  headless::set_tick(200000);
  store.Poll();  // opens the gate's clock at 200000
  apptest::edit(dir.toml(), with("brightness = 50", "brightness = 80"));
  headless::set_tick(200499);
  store.Poll();
  EXPECT_EQ(store.Get().brightness, 50u);
  headless::set_tick(200500);
  store.Poll();
  EXPECT_EQ(store.Get().brightness, 80u);
}

TEST_F(StoreTest, OwnSaveIsNotReadAgain) {
  load();
  store.Get().grain = 30;
  save();
  EXPECT_EQ(poll(), "");
  EXPECT_EQ(store.Get().grain, 30u);
}

TEST_F(StoreTest, OutsideEditOfDisplayReappliesIt) {
  load();
  apptest::edit(dir.toml(), with("contrast = 50", "contrast = 20"));
  poll();
  EXPECT_EQ(store.Get().contrast, 20u);
  EXPECT_EQ(s_display_calls, 0);
  apptest::edit(dir.toml(), with("display_mode = 'windowed'", "display_mode = 'borderless'"));
  poll();
  EXPECT_EQ(store.Get().display_mode, 1u);
  EXPECT_EQ(s_display_calls, 1);
}

TEST_F(StoreTest, AspectWaitsForTheNextStart) {
  load();
  apptest::edit(dir.toml(), with("aspect = '4:3'", "aspect = '16:9'"));
  poll();
  EXPECT_EQ(store.Get().aspect, app::AspectMode::k16x9);
  EXPECT_EQ(store.boot_aspect(), app::AspectMode::k4x3);
  app::Store next;
  next.Reset(dir.path(), count_display);
  testing::internal::CaptureStderr();
  next.Get();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(next.boot_aspect(), app::AspectMode::k16x9);
}

// A file that cannot be read at a poll is read at a later one, even with the same write time.
TEST_F(StoreTest, UnreadableFileIsTriedAgain) {
  load();
  std::string edited = with("vignette = 0", "vignette = 25");
  auto when = apptest::fs::last_write_time(dir.toml()) + std::chrono::seconds(9);
  apptest::fs::remove(dir.toml());
  apptest::fs::create_directory(dir.toml());
  apptest::fs::last_write_time(dir.toml(), when);
  EXPECT_EQ(poll(), "");
  apptest::fs::remove(dir.toml());
  apptest::write_text(dir.toml(), edited);
  apptest::fs::last_write_time(dir.toml(), when);
  EXPECT_EQ(poll(), "[QRVT] settings: kestr.toml changed, applied\n");
  EXPECT_EQ(store.Get().vignette, 25u);
}

// A save does not write over an edit on disk that no poll has seen: rows changed here are written,
// the rest keep the disk's values, which the live record takes.
TEST_F(StoreTest, SaveKeepsAnUnseenOutsideEdit) {
  load();
  store.Get().brightness = 70;  // the overlay's change
  apptest::edit(dir.toml(),
                with("contrast = 50", "contrast = 30").replace(text().find("brightness = 50"), 15, "brightness = 40"));
  std::string t = with("fov = 100", "fov = 110");
  apptest::edit(dir.toml(), t.replace(t.find("display_mode = 'windowed'"), 25, "display_mode = 'borderless'"));
  std::string out = save();
  toml::table f = parsed(dir.toml());
  EXPECT_EQ(f["brightness"].value<int64_t>(), 70);
  EXPECT_EQ(f["contrast"].value<int64_t>(), 30);
  EXPECT_EQ(f["fov"].value<int64_t>(), 110);
  EXPECT_EQ(f["display_mode"].value<std::string>(), "borderless");
  EXPECT_EQ(store.Get().contrast, 30u);
  EXPECT_EQ(store.Get().fov, 110u);
  EXPECT_EQ(store.Get().brightness, 70u);
  EXPECT_EQ(s_display_calls, 1);
  // Nothing left for the next poll.
  EXPECT_EQ(poll(), "");
}

// Two programs saving into the same folder each use their own temporary file.
TEST_F(StoreTest, TwoWritersInOneFolder) {
  load();
  app::Store other;
  other.Reset(dir.path(), count_display);
  testing::internal::CaptureStderr();
  other.Get();
  std::atomic<bool> go{false};
  auto writer = [&](app::Store& s, uint32_t base) {
    while (!go) std::this_thread::yield();
    for (uint32_t i = 0; i < 40; i++) {
      s.Get().sharpen = base + i % 10;
      s.Save();
    }
  };
  std::thread a(writer, std::ref(store), 0), b(writer, std::ref(other), 50);
  go = true;
  a.join();
  b.join();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  int files = 0;
  for (auto& e : apptest::fs::directory_iterator(dir.path())) {
    files++;
    EXPECT_EQ(e.path().filename(), "kestr.toml");
  }
  EXPECT_EQ(files, 1);
  EXPECT_EQ(parsed(dir.toml()).size(), 91u);
}

TEST_F(StoreTest, FailedMoveRemovesTheTemporaryFile) {
  apptest::fs::create_directory(dir.toml());
  apptest::fs::create_directory(dir.toml() / "inside");  // a folder that cannot be replaced
  load();
  EXPECT_NE(log.find("[QRVT] warning: kestr.toml: can't write " + dir.toml().string() + ": "), std::string::npos) << log;
  int files = 0;
  for (auto& e : apptest::fs::directory_iterator(dir.path())) {
    files++;
    EXPECT_EQ(e.path().filename(), "kestr.toml");
  }
  EXPECT_EQ(files, 1);
}

TEST_F(StoreTest, MissingFolderWarnsCantWrite) {
  store.Reset(dir.path() / "missing", count_display);
  testing::internal::CaptureStderr();
  store.Get();
  std::string err = testing::internal::GetCapturedStderr();
  std::string path = (dir.path() / "missing" / "kestr.toml").string();
  EXPECT_NE(err.find("[QRVT] warning: kestr.toml: can't write " + path + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[QRVT] settings: " + path + " (new, defaults)\n"), std::string::npos) << err;
  EXPECT_EQ(store.Get().width, 1920u);
}

TEST_F(StoreTest, FirstLoadExportsSpeakers) {
  {
    Env clear("RECOMP_SPEAKERS", nullptr);
    apptest::write_text(dir.toml(), "speakers = 6\n");
    load();
    EXPECT_STREQ(getenv("RECOMP_SPEAKERS"), "6");
    EXPECT_EQ(log, "[QRVT] settings: " + dir.toml().string() + "\n");
  }
  Env clear("RECOMP_SPEAKERS", nullptr);
  apptest::write_text(dir.toml(), "speakers = 5\n");
  load();
  EXPECT_EQ(store.Get().speakers, 5u);
  EXPECT_STREQ(getenv("RECOMP_SPEAKERS"), "2");
}

}  // namespace
