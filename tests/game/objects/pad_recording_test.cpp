// Recording controller input into a file in a temporary save folder and replaying it: the frames'
// layout, the quantised values the game reads while recording, codes, the clock set to the recorded
// times, frames that end playback (short, stray bytes, a count the list cannot hold), and the pause
// and stop controls.
#include <fstream>

#include "tests/game/objects/pads_fixture.h"

using namespace pads_test;

namespace {
struct Frame {
  u32 time;
  std::vector<u8> values;  // 20
  std::vector<u16> codes;
};
std::string bytes_of(const std::vector<Frame>& frames, bool honest_count = true, u32 forced_count = 0) {
  std::string out;
  auto put32 = [&](u32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  for (const Frame& fr : frames) {
    put32(fr.time);
    std::vector<u8> v = fr.values;
    v.resize(20);
    out.append(reinterpret_cast<const char*>(v.data()), 20);
    put32(honest_count ? static_cast<u32>(fr.codes.size()) : forced_count);
    for (u16 c : fr.codes) out.append(reinterpret_cast<const char*>(&c), 2);
  }
  return out;
}

class Recording : public PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    use_temp_roots();
    stick_table();
  }
  va source() { return ld<u32>(kPadManager + kPmSource); }
  va live() { return ld<u32>(source() + 0x10); }
  va device() { return pad(0); }
  // The game takes a code through the source's queue.
  u16 take() {
    va q = vcall(source(), kSrcQueue, 0);
    va out = alloc(4);
    vcall(q, kQueueTake, 0, out);
    return ld<u16>(out);
  }
  u16 peek() {
    va q = vcall(source(), kSrcQueue, 0);
    va out = alloc(4);
    vcall(q, kQueuePeek, 0, out);
    return ld<u16>(out);
  }
  void write_title_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(roots_ / "save" / "TitleData" / name, std::ios::binary);
    out << bytes;
  }
  void play(const std::string& bytes) {
    write_title_file("play.rec", bytes);
    settings = {{"padplay", "T:\\play.rec"}};
    manager();
  }
  bool playing() { return ld<u32>(source() + 0x28) != 0; }
  void frame(u32 time) {
    st<u32>(kClock + 4, time);
    update();
  }
};
}  // namespace

TEST_F(Recording, FramesHoldTheQuantisedControlsAndTheCodesTaken) {
  settings = {{"padrec", "T:\\rec.bin"}};
  open[0] = true;
  manager();
  ASSERT_EQ(ld<u32>(source()), 0x2EA318u);
  set_sticks(0, 0.25f, 0.5f, 0.755f, 1.0f);
  set_analog(0, 0, 2);       // id 4
  set_buttons(0, 0x0003);    // ids 12, 13
  frame(1000);
  // Codes taken by the game: they reach it and go into the next frame.
  st<u16>(live() + 0x2C, 0x61);
  EXPECT_EQ(peek(), 0x61u);
  EXPECT_EQ(take(), 0x61u) << "a peek followed by a take yields the code once";
  EXPECT_EQ(take(), 0u);
  st<u16>(live() + 0x2C, 0x62);
  EXPECT_EQ(take(), 0x62u);
  frame(1033);
  // While recording the game reads the stored bytes, not the live values.
  EXPECT_EQ(control(device(), 2), 75 * kDequantise);
  EXPECT_EQ(control(device(), 4), 200 * kDequantise);
  // No controller on port 0: no frame.
  open[0] = false;
  frame(1066);
  open[0] = true;
  // Eleven codes in one frame: the game gets all, the frame keeps ten.
  for (u16 c = 1; c <= 11; c++) {
    st<u16>(live() + 0x2C, c);
    EXPECT_EQ(take(), c);
  }
  frame(1100);
  std::vector<u8> values = {25, 50, 75, 100, 200, 0, 0, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0};
  std::vector<u16> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(title_file("rec.bin"),
            bytes_of({{1000, values, {}}, {1033, values, {0x61, 0x62}}, {1100, values, ten}}));
}

TEST_F(Recording, ARecordingWithoutAFileStillServesQuantisedValues) {
  settings = {{"padrec", "Q:\\nowhere\\rec.bin"}};
  open[0] = true;
  manager();
  ASSERT_EQ(ld<u32>(source() + 0x18), 0u);
  set_analog(0, 1, 3);  // id 5: 300 stored as its low byte, 44
  frame(10);
  EXPECT_EQ(control(device(), 5), 44 * kDequantise);
  EXPECT_EQ(pad(2), device()) << "every port answers the source's own pad";
}

TEST_F(Recording, PlaybackSetsTheClockAndAnswersFromTheFrames) {
  std::vector<u8> a(20, 0), b(20, 0);
  a[6] = 40;
  b[6] = 90;
  play(bytes_of({{150, a, {7, 8}}, {180, b, {}}, {400, b, {}}}));
  ASSERT_EQ(ld<u32>(source()), 0x2EA2E0u);
  open[0] = true;
  frame(0);
  EXPECT_EQ(ld<u32>(kClock + 4), 150u);
  EXPECT_EQ(ld<u32>(kClock + 8), 100u) << "the first step is the frame's time, capped at 100";
  EXPECT_EQ(control(device(), 6), 40 * kDequantise);
  EXPECT_EQ(pad(2), device());
  EXPECT_EQ(peek(), 7u);
  EXPECT_EQ(take(), 7u);
  EXPECT_EQ(take(), 8u);
  EXPECT_EQ(take(), 0u);
  frame(0);
  EXPECT_EQ(ld<u32>(kClock + 4), 180u);
  EXPECT_EQ(ld<u32>(kClock + 8), 30u);
  EXPECT_EQ(control(device(), 6), 90 * kDequantise);
  EXPECT_EQ(take(), 0u);
  frame(0);
  EXPECT_EQ(ld<u32>(kClock + 8), 100u);
  // The end of the file: live controllers from now on.
  frame(0);
  EXPECT_FALSE(playing());
  set_analog(0, 2, 5);
  EXPECT_EQ(control(device(), 6), 5.0);
  st<u16>(live() + 0x2C, 0x33);
  EXPECT_EQ(take(), 0x33u);
}

TEST_F(Recording, FramesThatEndPlayback) {
  std::vector<u8> v(20, 1);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ten stray bytes", bytes_of({{50, v, {}}}) + std::string(10, '\x07')},
      {"a count of eleven", bytes_of({{50, v, {}}}) + bytes_of({{60, v, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}, false, 11) },
      {"a count past the end", bytes_of({{50, v, {}}}) + bytes_of({{60, v, {1}}}, false, 0xFFFFFFFFu)},
      {"codes cut short", bytes_of({{50, v, {}}}) + bytes_of({{60, v, {1, 2}}}).substr(0, 30)},
  };
  for (const Case& c : cases) {
    st<u32>(kPadManagerGuard, 0);
    open[0] = true;
    play(c.bytes);
    frame(0);
    EXPECT_TRUE(playing()) << c.what;
    EXPECT_EQ(ld<u32>(kClock + 4), 50u) << c.what;
    va codes = source() + 0x30;
    std::vector<u8> before(32);
    std::memcpy(before.data(), hp(codes), 32);
    frame(77);
    EXPECT_FALSE(playing()) << c.what;
    EXPECT_EQ(ld<u32>(kClock + 4), 77u) << c.what << ": the ending poll leaves the clock alone";
    EXPECT_EQ(ld<u32>(source() + 0x44), 50u) << c.what << ": nothing written past the code list";
  }
}

TEST_F(Recording, PauseHoldsTheGameAndStopEndsPlayback) {
  std::vector<u8> v(20, 0);
  play(bytes_of({{10, v, {}}, {20, v, {}}, {30, v, {}}}));
  open[0] = true;
  // Control 11 (analog button 7) held for three polls of the pad layer.
  int polls = 0;
  on_poll = [&] {
    polls++;
    set_analog(0, 7, polls < 3 ? 1 : 0);
  };
  frame(0);
  EXPECT_EQ(polls, 3) << "polled until control 11 was released";
  EXPECT_EQ(ld<u32>(kClock + 4), 10u);
  // Controls 4 and 5 held together: playback ends; the poll returns once both are released.
  polls = 0;
  on_poll = [&] {
    polls++;
    set_analog(0, 0, polls < 4 ? 1 : 0);
    set_analog(0, 1, polls < 2 ? 1 : 0);
  };
  frame(15);
  EXPECT_FALSE(playing());
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(ld<u32>(kClock + 4), 15u) << "the frame at 20 is not replayed";
}

TEST_F(Recording, PlaybackWithoutAFileIsLive) {
  settings = {{"padplay", "T:\\missing.rec"}};
  manager();
  EXPECT_FALSE(playing());
  open[0] = true;
  set_analog(0, 0, 9);
  frame(5);
  EXPECT_EQ(control(device(), 4), 9.0);
}
