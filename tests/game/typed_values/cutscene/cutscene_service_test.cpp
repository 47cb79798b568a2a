// The cutscene service: its queues and listeners, the option that gates captions, the player, and
// cutscenes queued by name (whole or streamed) with their data released.
#include "tests/game/typed_values/cutscene/cutscene_fixture.h"

GX_DECL(00061700);
GX_DECL(00061760);
GX_DECL(000613D0);
GX_DECL(00061410);
GX_DECL(000612B0);
GX_DECL(000614D0);
GX_DECL(00061510);
GX_DECL(00061C50);
GX_DECL(000613C0);
GX_DECL(00061C60);
GX_DECL(00061450);
GX_DECL(000614C0);
GX_DECL(00061110);
GX_DECL(00061100);
GX_DECL(00061BB0);
GX_DECL(00061AB0);
GX_DECL(00061920);
GX_DECL(000611F0);
GX_DECL(000621E0);
GX_DECL(00062210);
GX_DECL(00062230);
GX_DECL(00062250);
GX_DECL(00061E40);
GX_DECL(00061E50);
GX_DECL(00061E60);
GX_DECL(00061E70);
GX_DECL(00061E90);
GX_DECL(00061CE0);

namespace cutscene_test {
namespace {

class CutsceneServiceTest : public CutsceneTest {
 protected:
  void SetUp() override {
    CutsceneTest::SetUp();
    // The file system's open by name over `files`.
    fake(0x0013A060, 0, 6).body = [this](Fake&, FakeCall& c) {
      auto it = files.find(ldstr(c.arg(0)));
      if (it == files.end()) {
        regs().eax = 0xFFFFFFFFu;
        return;
      }
      va b = heap_new(static_cast<u32>(it->second.size()), ld<u32>(c.arg(1) + 4));
      place(b, it->second.data(), it->second.size());
      st<u32>(c.arg(2), b);
      st<u32>(c.arg(3), static_cast<u32>(it->second.size()));
      regs().eax = 0;
    };
    s = service();
  }
  va listener(std::vector<std::string>* log, const std::string& name) {
    va stopped = alloc(16), started = stopped + 8;
    fake(stopped, 0, 0).body = [log, name](Fake&, FakeCall&) { log->push_back(name + " stopped"); };
    fake(started, 0, 0).body = [log, name](Fake&, FakeCall&) { log->push_back(name + " started"); };
    return object(vtable({stopped, started}), 8);
  }
  u8 queue(const std::string& name) { return call_this(sub_00061AB0, s, str(name)) & 0xFF; }
  // The item handler as the file system calls it.
  void deliver(const std::string& bytes) {
    va item = words({0x5343524F, str("x"), static_cast<u32>(bytes.size()), 0});
    va word = alloc(4);
    call_this(sub_000621E0, 0u, item, word);
    if (ld<u32>(word)) place(ld<u32>(word), bytes.data(), bytes.size());
    call_this(sub_00062230, 0u, item, word);
  }
  void end_item() { call_this(sub_00062250, 0u, 0x5343524Fu, str("endofitem")); }
  va head(u32 q) { return ld<u32>(s + q + cs::kQHead); }
  u32 count(u32 q) { return ld<u32>(s + q + cs::kQCount); }
  std::map<std::string, std::string> files;
  va s = 0;
};

TEST_F(CutsceneServiceTest, ConstructionRegistersTheHandlerAndBuildsThePools) {
  EXPECT_EQ(s, cs::kService);
  EXPECT_EQ(call_cdecl(sub_000616A0), s) << "constructed once";
  EXPECT_EQ(ld<u32>(s), cs::kServiceVtable);
  EXPECT_EQ(ld<u32>(s + 4), cs::kHandlerVtable);
  Fake& reg = fake(kRegister, 8, 2);
  ASSERT_EQ(reg.count(), 1u);
  EXPECT_EQ(reg.calls[0].arg(0), 0x5343524Fu);
  EXPECT_EQ(reg.calls[0].arg(1), s + 4);
  EXPECT_EQ(ld<u8>(s + cs::kDisplay), 1u) << "no watch node: the flag stays 1";
  // Pools: 168-byte records, 12-byte queue nodes, first block of four, tag 8.
  EXPECT_EQ(ld<u32>(s + 8 + 20), 168u);
  EXPECT_EQ(ld<u32>(s + 48 + 20), 12u);
  EXPECT_EQ(ld<u32>(s + 96 + 20), 12u);
  for (auto& [b, info] : blocks)
    if (info.size == 4 * 168 + 4 || info.size == 4 * 12 + 4) EXPECT_EQ(info.tag, cs::kTagPools);
  // The heap reference and the player.
  va ctx = alloc(8);
  EXPECT_EQ(call_cdecl(sub_00061BB0, ctx, 7u), ctx);
  EXPECT_EQ(ld<u32>(ctx), cs::kHeap);
  EXPECT_EQ(ld<u32>(ctx + 4), 7u);
  va base = ld<u32>(cs::kPlayerWord);
  ASSERT_NE(base, 0u);
  EXPECT_EQ(call_cdecl(sub_00061C50), base - 4);
  EXPECT_EQ(ld<u32>(base - 4), 0x2CF0BCu);
  EXPECT_EQ(blocks[base - 4].tag, cs::kTagPlayer);
  call_this(sub_000613C0, s);
  EXPECT_EQ(call_cdecl(sub_00061C50), 0u) << "not 0xFFFFFFFC";
  // The destructor releases the three pools.
  freed.clear();
  call_this(sub_00061110, s);
  EXPECT_EQ(freed.size(), 3u);
  freed.clear();
  call_this(sub_00061100, s + cs::kPlayQueue);
  EXPECT_EQ(freed.size(), 1u);
}

TEST_F(CutsceneServiceTest, QueuesHoldFourInOrder) {
  va q = s + cs::kPlayQueue;
  EXPECT_EQ(call_this(sub_00061760, q), 0u) << "empty";
  for (u32 v = 1; v <= 5; v++) call_this(sub_00061700, q, v * 100);
  EXPECT_EQ(count(cs::kPlayQueue), 4u) << "the fifth push is dropped";
  for (u32 v = 1; v <= 4; v++) EXPECT_EQ(call_this(sub_00061760, q), v * 100);
  EXPECT_EQ(call_this(sub_00061760, q), 0u);
  EXPECT_EQ(head(cs::kPlayQueue), 0u);
  EXPECT_EQ(ld<u32>(q + cs::kQTail), 0u);
  // Nodes are reused.
  call_this(sub_00061700, q, 7u);
  EXPECT_EQ(call_this(sub_00061760, q), 7u);
  // Records: four, then none; one given back is taken again.
  va recs[4];
  for (va& r : recs) ASSERT_NE(r = call_this(sub_00061450, s), 0u);
  EXPECT_EQ(call_this(sub_00061450, s), 0u);
  call_this(sub_000614C0, s, recs[2]);
  EXPECT_EQ(call_this(sub_00061450, s), recs[2]);
}

TEST_F(CutsceneServiceTest, ListenersFillBThenAAndHearStartBThenA) {
  std::vector<std::string> log;
  va l1 = listener(&log, "L1"), l2 = listener(&log, "L2"), l3 = listener(&log, "L3");
  for (va l : {l1, l2, l3}) call_this(sub_000613D0, s, l);
  EXPECT_EQ(ld<u32>(s + cs::kListenerB), l1);
  EXPECT_EQ(ld<u32>(s + cs::kListenerA), l2);
  call_this(sub_000612B0, s, 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"L1 started", "L2 started"}));
  call_this(sub_00061410, s, l3);
  EXPECT_EQ(ld<u32>(s + cs::kListenerB), l1);
  EXPECT_EQ(ld<u32>(s + cs::kListenerA), l2);
  call_this(sub_00061410, s, l1);
  EXPECT_EQ(ld<u32>(s + cs::kListenerB), 0u);
  EXPECT_EQ(ld<u32>(s + cs::kListenerA), l2);
  call_this(sub_000613D0, s, l3);
  EXPECT_EQ(ld<u32>(s + cs::kListenerB), l3);
}

TEST_F(CutsceneServiceTest, TheOptionWatchSetsTheFlagAndTheUiVariableDuringACutscene) {
  // A fresh service with a watch node whose value is 0: the owner is told at construction.
  va ui = alloc(4);
  Fake& setter = fake(ui, 0, 2);
  st<u32>(0x38A2F8, ui);
  place_str(0x2C86D8, "var");
  place_str(0x2C86E8, "value");
  watch_node = alloc(124);
  st<u8>(0x365F48, 0);
  call_cdecl(sub_000616A0);
  EXPECT_EQ(ld<u32>(watch_node + 116), s);
  EXPECT_EQ(ld<u8>(s + cs::kDisplay), 0u);
  EXPECT_EQ(setter.count(), 0u) << "no cutscene current";
  st<u8>(watch_node + 108, 1);
  call_this(sub_000614D0, s, watch_node, 1u);
  EXPECT_EQ(call_this(sub_00061510, s) & 0xFF, 1u);
  st<u32>(s + cs::kCurrent, alloc(168));
  st<u8>(watch_node + 108, 0);
  call_this(sub_000614D0, s, watch_node, 1u);
  EXPECT_EQ(call_this(sub_00061510, s) & 0xFF, 0u);
  ASSERT_EQ(setter.count(), 1u);
  EXPECT_EQ(ldstr(setter.calls[0].arg(0)), "var");
  EXPECT_EQ(ldstr(setter.calls[0].arg(1)), "value");
}

TEST_F(CutsceneServiceTest, SetShotMakesItsCameraActive) {
  va session = object(alloc(64), 16);
  Fake& set_cam = fake(0x00500400, 4, 1);
  st<u32>(ld<u32>(session) + 20, 0x00500400);
  fake(0x001B91A0).body = [session](Fake&, FakeCall&) { regs().eax = session; };
  fake(0x001BC5D0, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 60, c.arg(0)); };
  Fake& view = fake(0x00031B40, 4, 1);
  st<u32>(0x30F948, alloc(16));
  va player = call_cdecl(sub_00061C50);
  va cam = alloc(16), shot = words({0, 0, 0, 0, 0, cam});
  call_this(sub_00061C60, player, shot);
  EXPECT_EQ(ld<u32>(player + 60), shot);
  ASSERT_EQ(set_cam.count(), 1u);
  EXPECT_EQ(set_cam.calls[0].arg(0), cam);
  EXPECT_EQ(view.calls.at(0).arg(0), cam);
  call_this(sub_00061C60, player, 0u);
  EXPECT_EQ(ld<u32>(player + 60), 0u);
  EXPECT_EQ(set_cam.count(), 1u);
}

TEST_F(CutsceneServiceTest, QueueByNameReadsTheWholeFile) {
  files["cut\\intro.orc"] = "DATA";
  EXPECT_EQ(queue("cut\\intro.orc"), 1u);
  va rec = ld<u32>(head(cs::kPlayQueue) + cs::kNodeValue);
  EXPECT_EQ(ldstr(rec + cs::kRName), "cut\\intro.orc");
  EXPECT_EQ(ldstr(ld<u32>(rec + cs::kRData), 4), "DATA");
  EXPECT_EQ(ld<u32>(rec + cs::kRSize), 4u);
  EXPECT_EQ(ld<u8>(rec + cs::kRPresent), 1u);
  EXPECT_EQ(blocks[ld<u32>(rec + cs::kRData)].tag, cs::kTagData);
  EXPECT_EQ(requests, (std::vector<std::string>{"intro.lip"})) << "the companion request";
  // A missing file: 0, the record back in the pool; the fifth request finds no record.
  EXPECT_EQ(queue("cut\\none.orc"), 0u);
  EXPECT_EQ(requests.size(), 2u) << "the companion request goes out all the same";
  files["b"] = "1";
  for (int i = 0; i < 3; i++) EXPECT_EQ(queue("b"), 1u) << i;
  EXPECT_EQ(count(cs::kPlayQueue), 4u);
  EXPECT_EQ(queue("b"), 0u);
}

TEST_F(CutsceneServiceTest, LongNamesStayInsideTheirFields) {
  std::string name(300, 'n');
  files[name] = "x";
  EXPECT_EQ(queue(name), 1u);
  va rec = ld<u32>(head(cs::kPlayQueue) + cs::kNodeValue);
  EXPECT_EQ(ldstr(rec + cs::kRName), std::string(127, 'n'));
  EXPECT_EQ(ld<u8>(rec + cs::kRStreamed), 0u) << "the flags after the name are untouched";
  // Release of a streamed record with a long name: the request fits in 128 bytes, suffix whole.
  st<u8>(rec + cs::kRStreamed, 1);
  requests.clear();
  call_this(sub_00061E70, rec);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], std::string(122, 'n') + ".done");
}

TEST_F(CutsceneServiceTest, StreamedRecordsTakeItemsInOrder) {
  streaming = true;
  EXPECT_EQ(queue("cut\\A.orc"), 1u);
  EXPECT_EQ(queue("cut\\B.orc"), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"stream request", "stream request"}));
  EXPECT_EQ(requests, (std::vector<std::string>{"A.lip", "cut\\A.orc", "B.lip", "cut\\B.orc"}));
  va a = ld<u32>(head(cs::kLoadQueue) + cs::kNodeValue);
  va b = ld<u32>(ld<u32>(head(cs::kLoadQueue)) + cs::kNodeValue);
  EXPECT_EQ(ldstr(a + cs::kRName), "cut\\A.orc");
  EXPECT_EQ(call_this(sub_00061E50, a) & 0xFF, 1u);
  EXPECT_EQ(ld<u8>(a + cs::kRStreamed), 1u);
  EXPECT_EQ(count(cs::kPlayQueue), 2u);
  // First item fills A; a second complete before the end replaces the block; the end finishes A.
  deliver("first");
  va first = ld<u32>(a + cs::kRData);
  EXPECT_EQ(ldstr(first, 5), "first");
  EXPECT_EQ(blocks[first].tag, cs::kTagData);
  deliver("again");
  EXPECT_EQ(ldstr(ld<u32>(a + cs::kRData), 5), "again");
  end_item();
  EXPECT_EQ(ld<u8>(a + cs::kRLoading), 0u);
  EXPECT_EQ(count(cs::kLoadQueue), 1u);
  deliver("second");
  end_item();
  EXPECT_EQ(ldstr(ld<u32>(b + cs::kRData), 6), "second");
  EXPECT_EQ(ld<u8>(b + cs::kRLoading), 0u);
  // With the loading queue empty, complete and call change nothing; another text ends nothing.
  deliver("stray");
  end_item();
  EXPECT_EQ(call_this(sub_00061920, s), 0u);
  // Discard frees its second argument.
  va buf = alloc(8);
  call_this(sub_00062210, 0u, 0u, buf);
  EXPECT_TRUE(is_freed(buf));
  // Announce without memory: the record gets a block of 0 (data present).
  EXPECT_EQ(queue("cut\\C.orc"), 1u);
  va c = ld<u32>(head(cs::kLoadQueue) + cs::kNodeValue);
  fail_alloc = true;
  deliver("lost");
  fail_alloc = false;
  EXPECT_EQ(ld<u32>(c + cs::kRData), 0u);
  EXPECT_EQ(ld<u8>(c + cs::kRPresent), 1u);
  call_this(sub_00062250, 0u, 0u, str("other"));
  EXPECT_EQ(ld<u8>(c + cs::kRLoading), 1u);
}

TEST_F(CutsceneServiceTest, WaitingPollsUntilTheItemEnds) {
  streaming = true;
  queue("cut\\w.orc");
  va rec = ld<u32>(head(cs::kLoadQueue) + cs::kNodeValue);
  st<u32>(s + cs::kCurrent, rec);
  Fake& poll = fake(0x001A7A70);
  int polls = 0;
  poll.body = [this, &polls](Fake&, FakeCall&) {
    EXPECT_EQ(ld<u8>(s + cs::kWaiting), 1u);
    if (++polls == 3) end_item();
  };
  call_this(sub_000611F0, s);
  EXPECT_EQ(poll.count(), 3u);
  EXPECT_EQ(ld<u8>(s + cs::kWaiting), 0u);
}

TEST_F(CutsceneServiceTest, ReleaseFreesTheDataAndAsksForTheCompanion) {
  struct Case {
    const char* name;
    bool streamed;
    const char* request;
  } cases[] = {{"cut\\a.b.orc", true, "cut\\a.b.done"}, {"plain", true, "plain.done"}, {"x.orc", false, nullptr}};
  for (const Case& c : cases) {
    va rec = alloc(168);
    call_this(sub_00061CE0, rec, str(c.name));
    st<u8>(rec + cs::kRStreamed, c.streamed);
    va data = alloc(8), arena = alloc(8);
    st<u32>(rec + cs::kRData, data);
    st<u32>(rec + cs::kRArena, arena);
    st<u32>(cs::kActiveTimeline, 0x1234);
    requests.clear();
    call_this(sub_00061E70, rec);
    EXPECT_EQ(requests.size(), c.request ? 1u : 0u) << c.name;
    if (c.request && !requests.empty()) EXPECT_EQ(requests[0], c.request);
    EXPECT_TRUE(is_freed(data) && is_freed(arena)) << c.name;
    EXPECT_EQ(ld<u32>(rec + cs::kRData), 0u);
    EXPECT_EQ(ld<u32>(rec + cs::kRArena), 0u);
    EXPECT_EQ(ld<u32>(cs::kActiveTimeline), 0u);
    EXPECT_EQ(ld<u8>(rec + cs::kRStreamed), c.streamed ? 1u : 0u) << "flags kept";
  }
  EXPECT_EQ(call_this(sub_00061E60, 0x1000u), 0x1000u + 36);
  st<u8>(0x1000 + 167, 1);
  EXPECT_EQ(call_this(sub_00061E40, 0x1000u) & 0xFF, 1u);
}

TEST_F(CutsceneServiceTest, TheSecondEntryResumesTheReleaseAtItsNameCopy) {
  va rec = alloc(168);
  call_this(sub_00061CE0, rec, str("one.orc"));
  st<u8>(rec + cs::kRStreamed, 1);
  // The release's own frame: caller's EBP saved at the base, `this` below the 128-byte text.
  GuestRegisterFile& g = regs();
  u32 esp_after = g.esp;
  gx::push(0x00ABCDEFu);
  u32 caller_ebp = 0x00F70000u;
  gx::push(caller_ebp);
  va base = g.esp;
  g.ebp = g.seh_ebp = base;
  g.esp -= 132;
  st<u32>(base - 132, rec);
  requests.clear();
  sub_00061E90();
  EXPECT_EQ(requests, (std::vector<std::string>{"one.done"}));
  EXPECT_EQ(g.esp, esp_after);
  EXPECT_EQ(g.ebp, caller_ebp);
}

}  // namespace
}  // namespace cutscene_test
