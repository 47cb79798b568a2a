// Timeline keys in time order, timed windows before sound lines, the sound line's audio messages
// and the shown-caption arbitration between sound lines and caption nodes.
#include "tests/game/typed_values/cutscene/cutscene_fixture.h"

GX_DECL(00063C10);
GX_DECL(00063CA0);
GX_DECL(00063CC0);
GX_DECL(00063D60);
GX_DECL(00063D80);
GX_DECL(00063CB0);
GX_DECL(00064420);
GX_DECL(00064410);
GX_DECL(00063E30);
GX_DECL(00063E60);
GX_DECL(00063EE0);
GX_DECL(00064150);
GX_DECL(00064220);
GX_DECL(00064350);
GX_DECL(00064010);
GX_DECL(000640B0);
GX_DECL(000641B0);
GX_DECL(00063250);
GX_DECL(000632A0);
GX_DECL(00063220);
GX_DECL(000632E0);
GX_DECL(00063F80);
GX_DECL(00063F90);
GX_DECL(00063FE0);
GX_DECL(00063E20);

namespace cutscene_test {
namespace {

class TimelineTest : public CutsceneTest {
 protected:
  void SetUp() override {
    CutsceneTest::SetUp();
    install_reader();
    va rec = words({260, 0, 0, 0});
    tl = alloc(144);
    call_this(sub_00063C10, tl, rec);
    call_this(sub_00063CA0, tl, 0u);
  }
  // A start key whose owner record holds the time.
  va key(i32 time) {
    va owner = words({0, 0, static_cast<u32>(time), 0});
    va rec = words({0, 0, 1, owner, 0, 0});
    va node = words({0, rec});
    st<u32>(rec + 4, node);
    times[node] = time;
    return node;
  }
  void insert(va k, va after = 0) { call_this(sub_00063CC0, tl, after, k, static_cast<u32>(times[k])); }
  // Key records from the head's next to the tail.
  std::vector<va> order() {
    std::vector<va> out;
    for (va r = ld<u32>(tl + 96 + 16); r && r != tl + 120; r = ld<u32>(r + 16)) out.push_back(ld<u32>(r + 4));
    return out;
  }
  va tl = 0;
  std::map<va, i32> times;
};

TEST_F(TimelineTest, TheTimelineStartsWithItsSentinels) {
  EXPECT_EQ(ld<u32>(tl), 0x2CF410u);
  EXPECT_EQ(ld<u32>(cs::kActiveTimeline), tl);
  EXPECT_EQ(ld<u32>(tl + 28), tl + 96);
  EXPECT_EQ(ld<u32>(tl + 32), tl + 120);
  EXPECT_EQ(ld<u32>(tl + 48), tl + 20) << "the list node over the list record";
  EXPECT_EQ(ld<u32>(tl + 96 + 4), tl + 80);
  EXPECT_EQ(ld<u32>(tl + 96 + 8), 3u);
  EXPECT_EQ(ld<u32>(tl + 96 + 16), tl + 120);
  EXPECT_EQ(ld<u32>(tl + 120 + 8), 4u);
  EXPECT_EQ(ld<u32>(tl + 120 + 20), tl + 96);
}

TEST_F(TimelineTest, KeysStayInTimeOrderAndEqualTimesInInsertionOrder) {
  va k50a = key(50), k10a = key(10), k50b = key(50), k30 = key(30), k10b = key(10), kneg = key(-5);
  for (va k : {k50a, k10a, k50b, k30, k10b, kneg}) insert(k);
  EXPECT_EQ(order(), (std::vector<va>{kneg, k10a, k10b, k30, k50a, k50b}));
  // Back links agree.
  EXPECT_EQ(ld<u32>(ld<u32>(k30 + 4) + 20), ld<u32>(k10b + 4));
  EXPECT_EQ(ld<u32>(tl + 120 + 20), ld<u32>(k50b + 4));
  // From a given key on.
  va k40 = key(40);
  insert(k40, k30);
  EXPECT_EQ(order()[4], k40);
}

TEST_F(TimelineTest, WindowsEnterTheirKeysIntoTheActiveTimeline) {
  va k0 = key(0);
  insert(k0);
  va owner = alloc(40), w = alloc(108);
  call_this(sub_00064420, w, owner, 0u, 0u);
  EXPECT_EQ(ld<u32>(w), 0x2CF4ACu);
  EXPECT_EQ(ld<u32>(w + 16), owner);
  EXPECT_EQ(ld<i32>(w + 20), -1);
  EXPECT_EQ(ld<u32>(w + 24), w);
  EXPECT_EQ(order(), (std::vector<va>{k0, w + 44, w + 52})) << "start 0 after the key at 0; start before end";
  va w2 = alloc(108);
  call_this(sub_00064420, w2, owner, 20u, 70u);
  EXPECT_EQ(ld<u32>(w2 + 32), 50u);
  EXPECT_EQ(order(), (std::vector<va>{k0, w + 44, w + 52, w2 + 44, w2 + 52}));
  // The window's method hands over to its line.
  Fake& open = fake(0x00064220);
  call_this(sub_00064410, w);
  EXPECT_EQ(open.calls.at(0).ecx, owner);
}

TEST_F(TimelineTest, TimelineStepsReachThePlayer) {
  va player = alloc(64);
  st<u32>(player + 32, 1234);
  st<u32>(cs::kPlayerWord, player);
  st<u32>(tl + 40, 0x4444);
  Fake& start = fake(0x001A5170, 8, 2);
  Fake& step = fake(0x001A5270, 8, 2);
  fake(0x001E7660).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 32); };
  Fake& b1 = fake(0x001B4090);
  Fake& b2 = fake(0x001B4120);
  Fake& b3 = fake(0x001B4060, 4, 1);
  call_this(sub_00063D60, tl);
  call_this(sub_00063D80, tl);
  call_this(sub_00063CB0, tl, 9u);
  EXPECT_EQ(start.calls.at(0).args, (std::vector<u32>{0x4444, 0}));
  EXPECT_EQ(step.calls.at(0).args, (std::vector<u32>{0x4444, 1234}));
  EXPECT_EQ(b1.calls.at(0).ecx, tl);
  EXPECT_EQ(b2.calls.at(0).ecx, tl);
  EXPECT_EQ(b3.calls.at(0).arg(0), 9u);
}

// ---- sound lines and captions ------------------------------------------------------------------

class SoundLineTest : public CutsceneTest {
 protected:
  static constexpr va kHandlerVt = 0x00520000;
  void SetUp() override {
    CutsceneTest::SetUp();
    install_reader();
    s = service();
    // The audio side: dispatcher with its handler (slot 3 start, slot 8 messages), the manager.
    handler = object(kHandlerVt, 16);
    st<u32>(kHandlerVt + 12, 0x00520030);
    st<u32>(kHandlerVt + 32, 0x00520080);
    fake(0x00520030, 8, 2).body = [this](Fake&, FakeCall&) { regs().eax = next_handle; };
    fake(0x00520080, 4, 1).body = [this](Fake&, FakeCall& c) {
      std::vector<u32> m = {ld<u32>(c.arg(0))};
      u32 n = ld<u32>(c.arg(0)) == 0x2CF46C ? 2 : ld<u32>(c.arg(0)) == 0x2CF468 ? 0 : 1;
      for (u32 i = 0; i < n; i++) m.push_back(ld<u32>(c.arg(0) + 4 + 4 * i));
      messages.push_back(m);
      regs().eax = 0x77;
    };
    disp = alloc(32);
    st<u32>(disp + 4, handler);
    st<u32>(0x366258, disp);
    va mgr = alloc(200);
    st<u32>(mgr + 188, alloc(8));
    st<u32>(0x366254, mgr);
    fake(0x002095E0, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0) == 0xFFFFFFFFu ? 0xFFFFFFFFu : c.arg(0) + 1000; };
    fake(0x00136070, 4, 1).body = [this](Fake&, FakeCall&) { regs().eax = ready; };
    fake(0x00209710, 4, 1).body = [](Fake&, FakeCall& c) { st<u8>(c.ecx + 28, 0); };
    fake(0x00209730, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = ld<u8>(c.ecx + 28); };
    fake(0x001352C0, 4, 1).body = [](Fake&, FakeCall&) { regs().eax = 3000; };
    shown = &fake(0x001AF3D0, 0, 2);
    // The key node: sound key k gives index k, caption key c gives index c and caption object 0xC0000 + c.
    keynode = alloc(16);
    fake(0x001B7D50).body = [this](Fake&, FakeCall&) { regs().eax = keynode; };
    fake(0x001B5D50, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    fake(0x001B5DA0, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    fake(0x001B58A0, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = 0xC0000 + c.arg(0); };
    fake(0x001B8050).body = [](Fake&, FakeCall& c) { regs().eax = ld<u8>(ld<u32>(c.ecx + 4) + 40); };
    for (va a : {0x001A6230u, 0x001A6250u, 0x001B7F70u, 0x001B8170u, 0x001B81C0u}) fake(a);
    fake(0x001A62A0).body = [](Fake&, FakeCall&) { regs().eax = 0x62; };
    player = alloc(64);
    st<u32>(cs::kPlayerWord, player);
    fake(0x001A5070).body = [](Fake&, FakeCall&) { regs().eax = 1; };
    fake(0x001A51C0, 8, 2);
    fake(0x001A5310, 8, 2);
  }
  // A line: its record (time +8, longest caption +12, sound key +24, caption key +28, list +32,
  // stop byte +40).
  va line(u32 time, u32 sound_key = 4, u32 caption_key = 6) {
    va rec = alloc(48);
    place_u32s(rec, {257, 0, time, 2500, 0, 0, sound_key, caption_key, 0, 0, 0});
    va n = alloc(40);
    call_this(sub_00063E30, n, rec);
    return n;
  }
  va s = 0, handler = 0, disp = 0, keynode = 0, player = 0;
  u32 next_handle = 0x55, ready = 1;
  Fake* shown = nullptr;
  std::vector<std::vector<u32>> messages;
};

TEST_F(SoundLineTest, WindowsOpen500UnitsBeforeTheLine) {
  Fake& make = fake(0x00062B10, 12, 3);
  struct Case {
    u32 time, offset, start;
  } cases[] = {{300, 0, 0}, {500, 0, 0}, {501, 0, 1}, {1000, 200, 700}, {0, 0, 0}};
  va loader = alloc(76);
  for (const Case& c : cases) {
    va n = line(c.time);
    st<u32>(n + 32, c.offset);
    make.calls.clear();
    call_this(sub_00063EE0, n, loader);
    ASSERT_EQ(make.count(), 1u);
    EXPECT_EQ(make.calls[0].ecx, loader);
    EXPECT_EQ(make.calls[0].args, (std::vector<u32>{n, c.start, c.time + c.offset})) << c.time;
  }
}

TEST_F(SoundLineTest, TheOffsetComesFromTheOutermostKind261Ancestor) {
  va loader = alloc(76);
  va outer = alloc(16), inner = alloc(16), tlnode = alloc(16);
  st<u32>(tlnode + 4, words({260, 0, 9999}));
  st<u32>(outer + 4, words({261, 0, 100}));
  st<u32>(inner + 4, words({261, 0, 50}));
  va n = line(10);
  layout[ld<u32>(n + 4)] = {48, 0};
  place_u32s(loader + cs::kLOpen, {tlnode, outer, inner, n});
  st<u32>(loader + cs::kLOpenCount, 4);
  call_this(sub_00063E60, n, loader);
  EXPECT_EQ(ld<u32>(n + 32), 100u);
  EXPECT_EQ(ld<u32>(loader + cs::kLCursor), ld<u32>(n + 4) + 48) << "the base Load ran";
  place_u32s(loader + cs::kLOpen, {tlnode, n});
  st<u32>(loader + cs::kLOpenCount, 2);
  call_this(sub_00063E60, n, loader);
  EXPECT_EQ(ld<u32>(n + 32), 0u);
}

TEST_F(SoundLineTest, ALineStartsAtItsWindowShowsItsCaptionAndStopsAtItsEnd) {
  va n = line(1000);
  st<u8>(ld<u32>(n + 4) + 40, 1);  // stop at the end
  va pos = words({0, 0, 0, 0, 0, 0, 0x3F800000, 0x40000000, 0x40400000});
  st<u32>(n + 20, pos);
  Fake& req_pos = fake(0x00063DE0, 12, 3);
  req_pos.body = [](Fake&, FakeCall& c) {
    EXPECT_EQ(ldf(c.arg(2)), 1.0f);
    EXPECT_EQ(ldf(c.arg(2) + 8), 3.0f);
    st<u32>(c.ecx, 0x2CF458);
    regs().eax = c.ecx;
  };
  call_this(sub_00064220, n);
  EXPECT_EQ(ld<u32>(n + 24), 0x55u);
  EXPECT_EQ(req_pos.calls.at(0).arg(0), 1004u) << "the sound id of index 4";
  EXPECT_EQ(req_pos.calls.at(0).arg(1), 6u);
  EXPECT_EQ(messages, (std::vector<std::vector<u32>>{{0x2CF4A0, 0x55}, {0x2CF468}, {0x2CF46C, 0x55, 4}}));
  // Line start: released, caption shown for the shorter of the sound and the record's limit.
  messages.clear();
  call_this(sub_00064010, n);
  EXPECT_EQ(ld<u8>(n + 38), 1u);
  EXPECT_EQ(messages, (std::vector<std::vector<u32>>{{0x2CF4A4, 0x55}}));
  ASSERT_EQ(shown->count(), 1u);
  EXPECT_EQ(shown->calls[0].args, (std::vector<u32>{0xC0006, 2500}));
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0xC0006u);
  EXPECT_EQ(ld<i32>(cs::kShownPriority), 1);
  // A started line's window does nothing more.
  messages.clear();
  call_this(sub_00064220, n);
  EXPECT_TRUE(messages.empty());
  // Line end: the sound stops, the caption goes.
  call_this(sub_000640B0, n);
  EXPECT_EQ(messages, (std::vector<std::vector<u32>>{{0x2CF4A8, 0x55}}));
  EXPECT_EQ(ld<u32>(n + 24), 0u);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0u);
  EXPECT_EQ(shown->calls.back().args, (std::vector<u32>{0, 0}));
}

TEST_F(SoundLineTest, UnresolvedSoundsPlayNothing) {
  ready = 0;
  va n = line(1000);
  call_this(sub_00064220, n);
  EXPECT_EQ(call_this(sub_00064150, n) & 0xFF, 0u);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ld<u8>(n + 36), 1u);
  // Resolved only once: readiness arriving later is not seen.
  ready = 1;
  EXPECT_EQ(call_this(sub_00064150, n) & 0xFF, 0u);
  // An index of -1 plays nothing either.
  va m = line(1000, 0xFFFFFFFFu);
  call_this(sub_00064220, m);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SoundLineTest, TheLateStartRunsOnlyOneTo499UnitsPastTheLine) {
  Fake& pending = fake(0x001B8070);
  pending.body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 16, 0x66); };
  struct Case {
    u32 now;
    bool starts;
  } cases[] = {{1000, false}, {1001, true}, {1499, true}, {1500, false}, {900, false}};
  for (const Case& c : cases) {
    va n = line(1000);
    st<u32>(player, c.now);
    pending.calls.clear();
    call_this(sub_00064350, n);
    EXPECT_EQ(pending.count(), c.starts ? 1u : 0u) << c.now;
    if (c.starts) {
      EXPECT_EQ(ld<u32>(n + 24), 0x66u) << "the pending handle plays";
      EXPECT_EQ(ld<u32>(n + 16), 0u);
    }
  }
  // With a handle playing, the base's check runs instead.
  Fake& base = fake(0x001B7F70);
  va n = line(1000);
  st<u32>(n + 24, 9);
  call_this(sub_00064350, n);
  EXPECT_EQ(base.count(), 1u);
}

TEST_F(SoundLineTest, StopEarlyOnlyWithFlagOneAndNoStopAtTheEnd) {
  va n = line(1000);
  st<u32>(n + 24, 0x55);
  call_this(sub_000641B0, n, 2u);
  EXPECT_EQ(ld<u32>(n + 24), 0x55u);
  call_this(sub_000641B0, n, 1u);
  EXPECT_EQ(ld<u32>(n + 24), 0u);
  EXPECT_EQ(messages, (std::vector<std::vector<u32>>{{0x2CF4A8, 0x55}}));
  st<u32>(n + 16, 0x66);
  call_this(sub_000641B0, n, 1u);
  EXPECT_EQ(ld<u32>(n + 16), 0u);
  EXPECT_EQ(messages.back(), (std::vector<u32>{0x2CF4A8, 0x66}));
}

TEST_F(SoundLineTest, CaptionsShowByPriorityWhileTheOptionAllows) {
  va cap_rec = words({269, 0, 0, 0x1234});
  va cn = alloc(24);
  call_this(sub_00063220, cn, cap_rec);
  EXPECT_EQ(ld<u32>(cn), 0x2CF1D8u);
  // A line's caption (priority 1), then the caption node over it (10); a later line waits.
  call_cdecl(sub_00063250, 0xA1u, 1u, 100u);
  call_this(sub_000632E0, cn, 0xB1u);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0xB1u);
  EXPECT_EQ(ld<i32>(cs::kShownPriority), 10);
  EXPECT_EQ(shown->calls.back().args, (std::vector<u32>{0xB1, 0x1234}));
  call_cdecl(sub_00063250, 0xA2u, 1u, 100u);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0xB1u);
  call_cdecl(sub_000632A0, 0xB1u, 1u);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0xB1u) << "a lower priority does not hide";
  // The node hides its own caption and keeps the word.
  call_this(sub_000632E0, cn, 0u);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0u);
  EXPECT_EQ(ld<u32>(cn + 20), 0xB1u);
  // Above 10 shown: the node does not show.
  st<u32>(cs::kShownCaption, 0xFF);
  st<i32>(cs::kShownPriority, 11);
  call_this(sub_000632E0, cn, 0xB2u);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0xFFu);
  // With the option off nothing shows and the shown caption stays.
  st<i32>(cs::kShownPriority, 0);
  st<u8>(s + cs::kDisplay, 0);
  size_t before = shown->count();
  call_cdecl(sub_00063250, 0xA3u, 5u, 1u);
  call_this(sub_000632E0, cn, 0xB3u);
  EXPECT_EQ(shown->count(), before);
  EXPECT_EQ(ld<u32>(cs::kShownCaption), 0xFFu);
}

TEST_F(SoundLineTest, TheDispatcherStartAndItsSecondEntry) {
  va req = alloc(28);
  EXPECT_EQ(call_this(sub_00063F80, disp, 0u, req), 0x55u);
  EXPECT_EQ(messages.size(), 2u);
  next_handle = 0;
  EXPECT_EQ(call_this(sub_00063F80, disp, 0u, req), 0u);
  EXPECT_EQ(messages.size(), 2u) << "no handle, no messages";
  EXPECT_EQ(call_this(sub_00063FE0, disp, 0x55u), 0x77u);
  EXPECT_EQ(call_this(sub_00063E20, req), req + 12);
  // The second entry on the start's frame: arguments above the return address, EBP saved below.
  next_handle = 0x56;
  GuestRegisterFile& g = regs();
  u32 esp_after = g.esp;
  gx::push(req);
  gx::push(0u);
  gx::push(0x00ABCDEFu);
  gx::push(0x00F70000u);
  g.ebp = g.seh_ebp = g.esp;
  g.ecx = disp;
  sub_00063F90();
  EXPECT_EQ(g.eax, 0x56u);
  EXPECT_EQ(g.esp, esp_after);
  EXPECT_EQ(g.ebp, 0x00F70000u);
}

}  // namespace
}  // namespace cutscene_test
