// Cutscene playback: one at a time from the play queue, started once the level is loaded, advanced
// by the game clock until the timeline ends, skipped, and flushed.
#include "tests/game/typed_values/cutscene/cutscene_fixture.h"

GX_DECL(00061450);
GX_DECL(00061700);
GX_DECL(000613D0);
GX_DECL(00061940);
GX_DECL(000612E0);
GX_DECL(00061520);
GX_DECL(000619C0);

namespace cutscene_test {
namespace {

class CutscenePlaybackTest : public CutsceneTest {
 protected:
  static constexpr va kTimelineVt = 0x00510000, kSessionVt = 0x00510100, kPlayerVt = 0x2CF0BC;
  static constexpr va kHookedVt = 0x00510200, kListenerVt = 0x00510300;
  void SetUp() override {
    CutsceneTest::SetUp();
    s = service();
    fake(0x00070230).body = [this](Fake&, FakeCall&) { log.push_back("speech clean-up"); };
    fake(0x00082470).body = [this](Fake&, FakeCall&) { log.push_back("start clean-up"); };
    // The tree: an arena and the timeline made active, as the timeline node's hook does.
    fake(0x00061D60).body = [this](Fake&, FakeCall& c) {
      log.push_back("build");
      st<u32>(c.ecx + cs::kRArena, heap_new(64, cs::kTagData));
      st<u32>(cs::kActiveTimeline, timeline);
    };
    timeline = object(kTimelineVt, 16);
    for (u32 slot : {4u, 5u, 7u}) {
      st<u32>(kTimelineVt + 4 * slot, 0x00510010 + 16 * slot);
      fake(0x00510010 + 16 * slot).body = [this, slot](Fake&, FakeCall&) { log.push_back("timeline " + std::to_string(slot)); };
    }
    fake(0x001B3E80).body = [this](Fake&, FakeCall&) { regs().eax = limit; };
    fake(0x001B3E70).body = [this](Fake&, FakeCall&) { regs().eax = position; };
    // The session: slot 6 the active camera, slot 5 sets it.
    session = object(kSessionVt, 16);
    st<u32>(kSessionVt + 24, 0x00510150);
    st<u32>(kSessionVt + 20, 0x00510160);
    fake(0x00510150).body = [this](Fake&, FakeCall&) { regs().eax = active_camera; };
    fake(0x00510160, 4, 1).body = [this](Fake&, FakeCall& c) { active_camera = c.arg(0); };
    fake(0x001B91A0).body = [this](Fake&, FakeCall&) { regs().eax = session; };
    fake(0x00031B40, 4, 1);
    st<u32>(0x30F948, alloc(16));
    // The camera registry with its default camera, and its command.
    va holder = alloc(516);
    st<u32>(holder + 512, kDefaultCamera);
    va reg = alloc(148);
    st<u32>(reg + 144, holder);
    st<u32>(0x366244, reg);
    fake(0x00083890, 8, 2).body = [this](Fake&, FakeCall& c) { log.push_back("camera command " + std::to_string(c.arg(0))); };
    // The player: its shot slot, its step, skipping byte and pass.
    place_u32s(kPlayerVt, {0x00510400});
    fake(0x00510400, 4, 1).body = [this](Fake&, FakeCall& c) { log.push_back("shot " + std::to_string(c.arg(0))); };
    fake(0x001A53B0, 4, 1).body = [this](Fake&, FakeCall& c) { log.push_back("step " + std::to_string(c.arg(0))); };
    fake(0x001A5080, 4, 1).body = [this](Fake&, FakeCall& c) { log.push_back("skipping " + std::to_string(c.arg(0))); };
    fake(0x001A50D0, 4, 1).body = [this](Fake&, FakeCall& c) { log.push_back("pass " + std::to_string(c.arg(0))); };
    // The game clock.
    clock = alloc(16);
    fake(0x001A7540).body = [this](Fake&, FakeCall&) { regs().eax = clock; };
    // Name bindings through the game-wide object's current entry; resolution by the facade.
    va entries = alloc(80 * 4);
    binder = alloc(16);
    st<u32>(entries + 80 * 2 + 28, binder);
    wide = alloc(200);
    st<u32>(wide + 168, entries);
    st<i32>(wide + 196, 2);
    fake(0x0001A770).body = [this](Fake&, FakeCall&) { regs().eax = wide; };
    fake(0x0006A300, 8, 2).body = [](Fake&, FakeCall& c) { st<u32>(c.arg(1), c.arg(0)); };
    fake(0x001B8C70);
    fake(0x001B88D0, 8, 2).body = [this](Fake&, FakeCall& c) { log.push_back("resolve " + ldstr(c.arg(0))); };
    // Listeners and a hooked object.
    for (u32 slot = 0; slot < 4; slot++) {
      st<u32>(kListenerVt + 4 * slot, 0x00510310 + 16 * slot);
      fake(0x00510310 + 16 * slot).body = [this, slot](Fake&, FakeCall&) {
        log.push_back((slot == 0 ? "stopped" : slot == 1 ? "started" : "listener " + std::to_string(slot)));
      };
      st<u32>(kHookedVt + 4 * slot, 0x00510210 + 16 * slot);
      fake(0x00510210 + 16 * slot).body = [this, slot](Fake&, FakeCall&) { log.push_back("hooked " + std::to_string(slot)); };
    }
    call_this(sub_000613D0, s, object(kListenerVt, 8));
    hooked = object(kHookedVt, 8);
  }
  va queued(const std::string& name, bool data = true) {
    va rec = call_this(sub_00061450, s);
    EXPECT_NE(rec, 0u);
    ststr(rec + cs::kRName, name);
    if (data) st<u32>(rec + cs::kRData, heap_new(16, cs::kTagData));
    st<u32>(rec + cs::kRSize, 16);
    call_this(sub_00061700, s + cs::kPlayQueue, rec);
    return rec;
  }
  void play(u32 hook, const char* end, u32 skip_allowed, const char* skip) {
    call_this(sub_00061940, s, hook, end ? str(end) : 0u, hooked, skip_allowed, skip ? str(skip) : 0u);
  }
  void frame(u32 now) {
    st<u32>(clock + 4, now);
    call_this(sub_000612E0, s, now);
  }
  va current() { return ld<u32>(s + cs::kCurrent); }
  bool logged(const std::string& what) { return std::find(log.begin(), log.end(), what) != log.end(); }
  size_t index(const std::string& what) { return std::find(log.begin(), log.end(), what) - log.begin(); }
  // Records the pool can still give: its free list and the nodes never handed out.
  u32 free_records() {
    u32 n = ld<u32>(s + cs::kRecordPool + 12);
    for (va p = ld<u32>(s + cs::kRecordPool + 4); p; p = ld<u32>(p)) n++;
    return n;
  }

  static constexpr va kDefaultCamera = 0x00ABC000;
  va s = 0, timeline = 0, session = 0, clock = 0, binder = 0, wide = 0, hooked = 0;
  u32 active_camera = 0x00CA0000, limit = 1000, position = 5000;
  std::vector<std::string> log;
};

TEST_F(CutscenePlaybackTest, PlayNextTakesOneAtATimeAndStartsItOnceTheLevelIsLoaded) {
  va a = queued("a"), b = queued("b");
  st<u8>(0x31014C, 1);
  st<u32>(clock + 4, 4000);
  play(1, "A-end", 0, "A-skip");
  EXPECT_EQ(current(), a);
  EXPECT_EQ(ld<u32>(a + cs::kRHooked), hooked);
  EXPECT_EQ(ldstr(ld<u32>(a + cs::kREndTrigger)), "A-end");
  EXPECT_EQ(ldstr(ld<u32>(a + cs::kRSkipTrigger)), "A-skip");
  EXPECT_EQ(ld<u8>(a + cs::kRStarted), 1u);
  EXPECT_EQ(ld<u32>(a + cs::kRCamera), 0x00CA0000u);
  EXPECT_EQ(ld<u32>(a + cs::kRLastTime), 4000u);
  EXPECT_EQ(log, (std::vector<std::string>{"build", "hooked 2", "start clean-up", "step 0", "started", "timeline 5",
                                           "speech clean-up"}));
  log.clear();
  play(1, nullptr, 0, nullptr);
  EXPECT_TRUE(log.empty()) << "a cutscene is current";
  EXPECT_EQ(current(), a);
  EXPECT_EQ(ld<u32>(ld<u32>(s + cs::kPlayQueue + cs::kQHead) + cs::kNodeValue), b);
}

TEST_F(CutscenePlaybackTest, HookFlagOtherThanOneAndTheBindingIndex) {
  queued("a");
  st<i32>(wide + 196, 0);
  play(2, "end", 0, "skip");
  va a = current();
  EXPECT_EQ(ld<u32>(a + cs::kRHooked), 0u) << "hook flag 2 hooks nothing";
  EXPECT_EQ(ld<u32>(a + cs::kREndTrigger), 0u) << "index 0: no binding";
  EXPECT_EQ(ld<u8>(a + cs::kRStarted), 0u) << "no level yet";
  EXPECT_FALSE(logged("step 0"));
}

TEST_F(CutscenePlaybackTest, FrameUpdatesAdvanceUntilTheTimelineEnds) {
  va a = queued("a");
  play(1, "A-end", 0, nullptr);
  frame(100);
  EXPECT_EQ(ld<u8>(a + cs::kRStarted), 0u) << "not before the level is loaded";
  st<u8>(0x31014C, 1);
  active_camera = 0;
  frame(1000);
  EXPECT_EQ(ld<u8>(a + cs::kRStarted), 1u);
  EXPECT_EQ(ld<u32>(a + cs::kRLastTime), 1000u);
  log.clear();
  frame(1000);
  EXPECT_TRUE(log.empty()) << "the same time does not advance";
  frame(1250);
  EXPECT_EQ(ld<u32>(a + cs::kRElapsed), 250u);
  EXPECT_EQ(log, (std::vector<std::string>{"step 250"}));
  // The timeline's position falls below its limit: the cutscene ends.
  log.clear();
  position = 10;
  va arena = ld<u32>(a + cs::kRArena);
  frame(1300);
  EXPECT_EQ(log, (std::vector<std::string>{"step 300", "timeline 7", "timeline 4", "shot 0", "camera command 4",
                                           "stopped", "resolve A-end", "hooked 3"}));
  EXPECT_EQ(active_camera, kDefaultCamera) << "no camera at the start: the registry's";
  EXPECT_EQ(current(), 0u);
  EXPECT_TRUE(is_freed(arena));
  EXPECT_EQ(ld<u32>(a + cs::kREndTrigger), 0u);
  EXPECT_EQ(free_records(), 4u) << "the record is back in the pool";
}

TEST_F(CutscenePlaybackTest, SkipNeedsPermissionOrForceAndFiresEndThenSkip) {
  st<u8>(0x31014C, 1);
  va a = queued("a");
  play(0, "A-end", 0, "A-skip");
  log.clear();
  EXPECT_EQ(call_this(sub_00061520, s, 0u) & 0xFF, 0u);
  EXPECT_EQ(current(), a);
  EXPECT_EQ(events.back(), "skip request");
  EXPECT_EQ(call_this(sub_00061520, s, 1u) & 0xFF, 1u);
  EXPECT_EQ(current(), 0u);
  EXPECT_LT(index("skipping 1"), index("pass 1"));
  EXPECT_LT(index("pass 1"), index("resolve A-end"));
  EXPECT_LT(index("resolve A-end"), index("skipping 0"));
  EXPECT_LT(index("skipping 0"), index("resolve A-skip"));
  EXPECT_EQ(index("resolve A-skip"), log.size() - 1);
  // Allowed by the play command: force 0 is enough; no current record: 0.
  queued("b");
  play(0, nullptr, 1, nullptr);
  EXPECT_EQ(call_this(sub_00061520, s, 0u) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_00061520, s, 1u) & 0xFF, 0u);
}

TEST_F(CutscenePlaybackTest, FlushReleasesQueuedAndCurrentWithoutEndTriggers) {
  st<u8>(0x31014C, 1);
  queued("a");
  play(1, "A-end", 0, nullptr);
  va b = queued("b");
  queued("c");
  st<u8>(b + cs::kRLoading, 1);
  call_this(sub_00061700, s + cs::kLoadQueue, b);
  log.clear();
  call_this(sub_000619C0, s);
  EXPECT_EQ(current(), 0u);
  EXPECT_EQ(ld<u32>(s + cs::kPlayQueue + cs::kQHead), 0u);
  EXPECT_EQ(ld<u32>(s + cs::kLoadQueue + cs::kQHead), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "stopped"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "hooked 1"), 1) << "the current record's hooked object";
  EXPECT_FALSE(logged("resolve A-end"));
  EXPECT_LT(index("timeline 7"), index("timeline 4")) << "the current cutscene's timeline is still told";
  EXPECT_LT(index("timeline 4"), log.size());
  EXPECT_EQ(free_records(), 4u);
}

TEST_F(CutscenePlaybackTest, AFlushedRecordThatWasNotStartedIsNeverStarted) {
  queued("a");
  play(0, nullptr, 0, nullptr);
  va a = current();
  ASSERT_NE(a, 0u);
  call_this(sub_000619C0, s);
  EXPECT_EQ(current(), 0u);
  st<u8>(0x31014C, 1);
  log.clear();
  frame(500);
  EXPECT_TRUE(log.empty());
  // With a restart pending, the current record stays.
  queued("b");
  play(0, nullptr, 0, nullptr);
  st<u8>(0x310140, 1);
  call_this(sub_000619C0, s);
  EXPECT_NE(current(), 0u);
}

TEST_F(CutscenePlaybackTest, DataWithoutATimelineEndsAtTheFirstAdvance) {
  fake(0x00061D60).body = [this](Fake&, FakeCall& c) { st<u32>(c.ecx + cs::kRArena, heap_new(64, cs::kTagData)); };
  st<u8>(0x31014C, 1);
  queued("a");
  play(0, nullptr, 0, nullptr);
  EXPECT_NE(current(), 0u);
  frame(100);
  EXPECT_EQ(current(), 0u);
  EXPECT_TRUE(logged("stopped"));
}

TEST_F(CutscenePlaybackTest, AStreamedRecordWithoutDataIsNotPlayed) {
  queued("a", false);
  st<u8>(0x31014C, 1);
  play(1, "A-end", 1, nullptr);
  EXPECT_EQ(current(), 0u);
  EXPECT_FALSE(logged("build"));
  EXPECT_EQ(free_records(), 4u);
}

}  // namespace
}  // namespace cutscene_test
