// Requests on the real service thread of slot 0: ids, statuses, priority order, urgent runs,
// callbacks, cancel, retrieval, archives; the blocking operations and the load jobs over them.
#include <vector>

#include "tests/game/file_system/streaming/file_service_fixture.h"

using namespace file_service_test;

GX_DECL(0014B320);  // post: open
GX_DECL(0014B3C0);  // post: close
GX_DECL(0014B410);  // post: read
GX_DECL(0014B4F0);  // post: size
GX_DECL(0014B280);  // post: exists
GX_DECL(0014B590);  // post: mount
GX_DECL(0014B650);  // post: unmount
GX_DECL(0014AA70);  // status
GX_DECL(0014ADA0);  // wait
GX_DECL(0014AEC0);  // attach callback
GX_DECL(0014AF90);  // change priority
GX_DECL(0014AB20);  // cancel
GX_DECL(0014AC40);  // retrieve
GX_DECL(0014B6C0);  // urgent run
GX_DECL(0014B150);  // take a request
GX_DECL(0014B000);  // copy the root path
GX_DECL(0014A280);  // blocking open
GX_DECL(0014A340);  // blocking close
GX_DECL(0014A380);  // blocking size
GX_DECL(0014A460);  // blocking exists
GX_DECL(0014A3C0);  // blocking mount
GX_DECL(0014A420);  // blocking unmount
GX_DECL(0014A2E0);  // blocking read
GX_DECL(0014A310);  // blocking write
GX_DECL(0014A050);  // size of a named file
GX_DECL(0014A0F0);  // whole-file read
GX_DECL(00149B00);  // load jobs: set up
GX_DECL(00149B90);  // load jobs: start, library buffer
GX_DECL(00149C50);  // load jobs: start, caller's buffer
GX_DECL(00149D10);  // load jobs: status
GX_DECL(00149D80);  // load jobs: collect
GX_DECL(00149E60);  // load jobs: cancel
GX_DECL(00149F20);  // load jobs: shut down
GX_DECL(00149FE0);  // load jobs: exists

namespace {

constexpr va kUrgentBody = 0x00500410, kNestedBody = 0x00500420;

class RequestServiceTest : public FileServiceTest {
 protected:
  // Every fake is in place before the service thread starts.
  void SetUp() override {
    FileServiceTest::SetUp();
    urgent_ = &fake(kUrgentBody, 0, 2);
    fake(kNestedBody, 0, 2);
  }
  u32 open(const std::string& name, u32 prio = 50) {
    u32 id = call_cdecl(sub_0014B320, str(name), 1u, prio, 0u);
    EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1) << name;
    return call_cdecl(sub_0014AC40, id);
  }
  // Runs `body` on this thread as an urgent run of slot 0 at `level`.
  u32 urgent(i32 level, std::function<void()> body) {
    urgent_->body = [body](Fake&, FakeCall&) { body(); };
    return call_cdecl(sub_0014B6C0, kUrgentBody, 0u, static_cast<u32>(level), 0u);
  }
  va slot() { return ld<u32>(req::kSlots); }
  Fake* urgent_ = nullptr;
};

TEST_F(RequestServiceTest, FirstRequestStartsTheSlotAndIdsCountUp) {
  EXPECT_EQ(ld<u32>(slot() + req::kRunning), 0u) << "not started by initialise";
  va r = call_cdecl(sub_0014B150, 1u, 5u, 0u, 0u);
  EXPECT_EQ(ld<u32>(slot() + req::kRunning), 1u);
  EXPECT_EQ(ld<u32>(r + req::kId), (1u << 5) | 0u);
  va r2 = call_cdecl(sub_0014B150, 1u, 5u, 0u, 0u);
  EXPECT_EQ(ld<u32>(r2 + req::kId), (2u << 5) | 0u);
  st<u32>(slot() + req::kSerial, 0xFFFFFF);
  va r3 = call_cdecl(sub_0014B150, 1u, 5u, 0u, 0u);
  EXPECT_EQ(ld<u32>(r3 + req::kId), 0xFFFFFFu << 5);
  EXPECT_EQ(ld<u32>(slot() + req::kSerial), 1u) << "the serial wraps to 1, never 0";
  EXPECT_EQ(call_cdecl(sub_0014B220, 30u, 100u, 32u) & 0xFF, 0u) << "already initialised";
  va root = alloc(8);
  call_cdecl(sub_0014B000, root);
  EXPECT_EQ(ld<u8>(root), 0u) << "no root path";
}

TEST_F(RequestServiceTest, OpenReadCloseThroughTheServiceThread) {
  std::string data = pattern(5000);
  put_file("game/snd/a.bin", data);
  u32 h = open("snd/a.bin");
  ASSERT_NE(h, 0u);
  va buf = alloc(6000);
  u32 id = call_cdecl(sub_0014B410, h, 1000u, buf, 6000u, 50u, 0x77u);
  call_cdecl(sub_0014AEC0, id, kCallback);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014AA70, id)), 1);
  ASSERT_EQ(done().size(), 1u);
  EXPECT_EQ(done()[0].id, id);
  EXPECT_EQ(done()[0].status, 1);
  EXPECT_EQ(done()[0].user, 0x77u);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 4000u);
  EXPECT_EQ(bytes(buf, 4000), data.substr(1000));
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014AA70, id)), -3) << "retrieved";
  // A read past the end moves nothing and succeeds.
  id = call_cdecl(sub_0014B410, h, 9000u, buf, 10u, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 0u);
  // Size at posting; for handle 0 already failed.
  id = call_cdecl(sub_0014B4F0, h, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014AA70, id)), 1);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 5000u);
  id = call_cdecl(sub_0014B4F0, 0u, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014AA70, id)), -2);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 0u);
  // Close happens at retrieval; a bad handle completes too and gives 0.
  id = call_cdecl(sub_0014B3C0, h, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 1u);
  id = call_cdecl(sub_0014B3C0, h, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 0u);
  // A missing file: status -2 with the error of the failed create.
  id = call_cdecl(sub_0014B320, str("snd/none.bin"), 1u, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), -2);
  va rec = ld<u32>(req::kFirstRecord);
  bool seen = false;
  for (u32 i = 0; i < 32; i++)
    if (ld<u32>(rec + 48 * i + req::kId) == id) seen = ld<u32>(rec + 48 * i + req::kError) == 2;
  EXPECT_TRUE(seen) << "error code 2 kept with the request";
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 0u);
  // Exists: 1 and 0, both done.
  id = call_cdecl(sub_0014B280, str("snd/a.bin"), 50u, 0u);
  call_cdecl(sub_0014ADA0, id);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 1u);
  id = call_cdecl(sub_0014B280, str("snd/b.bin"), 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1);
  EXPECT_EQ(call_cdecl(sub_0014AC40, id), 0u);
  EXPECT_EQ(live_blocks(), 1u) << "only the request block stays: every name copy was freed";
}

TEST_F(RequestServiceTest, UrgentRunHoldsBackLessUrgentRequestsThenPriorityOrderServes) {
  put_file("game/p.bin", pattern(64));
  u32 h = open("p.bin");
  va buf = alloc(64);
  u32 a = 0, b = 0, c = 0, urgent_id = 0;
  i32 during = 99;
  u32 res = urgent(3, [&] {
    EXPECT_EQ(ld<i32>(slot() + req::kThreshold), 3);
    a = guest_call(sub_0014B410, h, 0u, buf, 8u, 6u, 1u);
    b = guest_call(sub_0014B410, h, 8u, buf + 8, 8u, 5u, 2u);
    c = guest_call(sub_0014B410, h, 16u, buf + 16, 8u, 5u, 3u);
    for (u32 id : {a, b, c}) guest_call(sub_0014AEC0, id, kCallback);
    urgent_id = guest_call(sub_0014B410, h, 24u, buf + 24, 8u, 3u, 4u);
    guest_call(sub_0014AEC0, urgent_id, kCallback);
    during = static_cast<i32>(guest_call(sub_0014ADA0, urgent_id));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(static_cast<i32>(guest_call(sub_0014AA70, a)), 0) << "priority 6 stays pending";
    EXPECT_EQ(static_cast<i32>(guest_call(sub_0014AA70, b)), 0) << "priority 5 stays pending";
    regs().eax = 0x1234;
  });
  EXPECT_EQ(res, 0x1234u);
  EXPECT_EQ(during, 1) << "a request at the level is served during the run";
  EXPECT_EQ(ld<i32>(slot() + req::kThreshold), 255);
  for (u32 id : {a, b, c}) EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), 1);
  auto d = done();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].user, 4u);
  EXPECT_EQ(d[1].user, 2u) << "priority 5 first, posting order within it";
  EXPECT_EQ(d[2].user, 3u);
  EXPECT_EQ(d[3].user, 1u);
  // A nested urgent run at a less urgent level does not run.
  u32 nested = 7;
  urgent(3, [&] { nested = guest_call(sub_0014B6C0, kNestedBody, 0u, 4u, 0u); });
  EXPECT_EQ(nested, 0u);
}

TEST_F(RequestServiceTest, CancelPriorityChangeAndLateCallbacks) {
  put_file("game/q.bin", pattern(64));
  u32 h = open("q.bin");
  va buf = alloc(64);
  fill(buf, 0xAA, 64);
  urgent(1, [&] {
    u32 a = guest_call(sub_0014B410, h, 0u, buf, 8u, 9u, 1u);
    guest_call(sub_0014AEC0, a, kCallback);
    guest_call(sub_0014AB20, a);
    EXPECT_EQ(static_cast<i32>(guest_call(sub_0014AA70, a)), -1);
    auto d = done();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, -1) << "told at once";
    guest_call(sub_0014AC40, a);
    EXPECT_EQ(ld<u32>(buf), 0xAAAAAAAAu) << "nothing was read";
    // A priority change moves a pending request; the run's level lets it through.
    u32 b = guest_call(sub_0014B410, h, 0u, buf, 8u, 9u, 2u);
    EXPECT_NE(guest_call(sub_0014AF90, b, 1u), 0u);
    EXPECT_EQ(static_cast<i32>(guest_call(sub_0014ADA0, b)), 1);
    EXPECT_EQ(guest_call(sub_0014AF90, b, 1u), 0u) << "done: not pending";
    // Attaching to a completed request calls back at once with its status byte.
    guest_call(sub_0014AEC0, b, kCallback);
    d = done();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].id, b);
    EXPECT_EQ(d[1].status, 1);
    EXPECT_EQ(guest_call(sub_0014AC40, b), 8u);
  });
  // Attaching to a request cancelled while pending reports 0, never -1.
  u32 c = 0;
  urgent(1, [&] {
    c = guest_call(sub_0014B410, h, 0u, buf, 8u, 9u, 3u);
    guest_call(sub_0014AB20, c);
  });
  call_cdecl(sub_0014AEC0, c, kCallback);
  EXPECT_EQ(done().back().status, 0);
  call_cdecl(sub_0014AC40, c);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014AA70, 0x12345u << 5)), -3);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, 0u)), -3);
}

TEST_F(RequestServiceTest, MountedArchivesOpenEntriesOldestFirst) {
  put_file("game/one.big", bigf({{"a.txt", "first-a"}, {"shared.txt", "from one"}}));
  put_file("game/two.big", bigf({{"b.txt", "second-b"}, {"shared.txt", "from two"}}));
  va id_out = alloc(4);
  ASSERT_EQ(call_cdecl(sub_0014A3C0, str("one.big"), 0u, 50u, id_out) & 0xFF, 1u);
  EXPECT_EQ(static_cast<i32>(ld<u32>(id_out)), -1);
  ASSERT_EQ(call_cdecl(sub_0014A3C0, str("two.big"), 0u, 50u, id_out) & 0xFF, 1u);
  EXPECT_EQ(static_cast<i32>(ld<u32>(id_out)), -2);
  // The archives leave the disc: their entries still open through the mounted handles.
  std::remove((dir_ + "/game/one.big").c_str());
  std::remove((dir_ + "/game/two.big").c_str());
  va buf = alloc(32);
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {{"one.big|a.txt", "first-a"}, {"two.big|shared.txt", "from two"}, {"|shared.txt", "from one"},
               {"b.txt", "second-b"}, {"SHARED.TXT", "from one"}};
  for (const Case& c : cases) {
    u32 h = open(c.name);
    ASSERT_NE(h, 0u) << c.name;
    u32 n = call_cdecl(sub_0014A2E0, h, 0u, buf, 32u, 50u);
    EXPECT_EQ(bytes(buf, n), c.want) << c.name;
    EXPECT_EQ(call_cdecl(sub_0014A340, h, 50u) & 0xFF, 1u);
  }
  u32 id = call_cdecl(sub_0014B320, str("one.big|b.txt"), 1u, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), -2) << "the named archive lacks the entry";
  call_cdecl(sub_0014AC40, id);
  EXPECT_EQ(call_cdecl(sub_0014A420, 0xFFFFFFFFu, 50u) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_0014B650, 0xFFFFFFFFu, 50u, 0u), 0u) << "no longer mounted: nothing posted";
  u32 h = 0;
  id = call_cdecl(sub_0014B320, str("a.txt"), 1u, 50u, 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014ADA0, id)), -2) << "unmounted";
  h = call_cdecl(sub_0014AC40, id);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(call_cdecl(sub_0014A3C0, str("missing.big"), 0u, 50u, id_out) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(id_out), 0u);
  EXPECT_EQ(call_cdecl(sub_0014A420, 0xFFFFFFFEu, 50u) & 0xFF, 1u);
  EXPECT_EQ(live_blocks(), 1u) << "directories and records freed";
}

TEST_F(RequestServiceTest, BlockingTransfersInChunks) {
  std::string data = pattern(20000);
  put_file("game/c.bin", data);
  put_file("game/half.bin", data.substr(0, 10000));
  put_file("game/empty.bin", "");
  va hout = alloc(4);
  ASSERT_EQ(call_cdecl(sub_0014A280, str("c.bin"), 1u, 50u, hout) & 0xFF, 1u);
  u32 h = ld<u32>(hout);
  va buf = alloc(20000);
  EXPECT_EQ(call_cdecl(sub_0014A2E0, h, 0u, buf, 20000u, 50u), 20000u);
  EXPECT_EQ(bytes(buf, 20000), data);
  EXPECT_EQ(call_cdecl(sub_0014A2E0, h, 0u, buf, 0u, 50u), 0u);
  EXPECT_EQ(call_cdecl(sub_0014A380, h, 50u), 20000u);
  EXPECT_EQ(call_cdecl(sub_0014A340, h, 50u) & 0xFF, 1u);
  ASSERT_EQ(call_cdecl(sub_0014A280, str("half.bin"), 1u, 50u, hout) & 0xFF, 1u);
  fill(buf, 0, 20000);
  EXPECT_EQ(call_cdecl(sub_0014A2E0, ld<u32>(hout), 0u, buf, 20000u, 50u), 10000u);
  EXPECT_EQ(bytes(buf, 10000), data.substr(0, 10000));
  call_cdecl(sub_0014A340, ld<u32>(hout), 50u);
  EXPECT_EQ(call_cdecl(sub_0014A280, str("nope.bin"), 1u, 50u, hout) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(hout), 0u);
  EXPECT_EQ(call_cdecl(sub_0014A460, str("c.bin"), 50u) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_0014A460, str("nope.bin"), 50u) & 0xFF, 0u);
  EXPECT_EQ(call_cdecl(sub_00149FE0, str("half.bin")) & 0xFF, 1u);
  // Named size and whole read as urgent runs.
  EXPECT_EQ(call_cdecl(sub_0014A050, str("c.bin")), 20000u);
  EXPECT_EQ(call_cdecl(sub_0014A050, str("nope.bin")), 0u);
  EXPECT_EQ(call_cdecl(sub_0014A050, str("empty.bin")), 0u);
  fill(buf, 0, 20000);
  EXPECT_EQ(call_cdecl(sub_0014A0F0, str("c.bin"), buf, 0u), 20000u) << "limit 0 reads the whole file";
  EXPECT_EQ(bytes(buf, 20000), data);
  EXPECT_EQ(call_cdecl(sub_0014A0F0, str("c.bin"), buf, 100u), 100u);
  // Writes in chunks.
  ASSERT_EQ(call_cdecl(sub_0014A280, str("U:\\out.bin"), 6u, 50u, hout) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_0014A310, ld<u32>(hout), 0u, buf, 20000u, 50u), 20000u);
  call_cdecl(sub_0014A340, ld<u32>(hout), 50u);
  EXPECT_EQ(call_cdecl(sub_0014A050, str("U:\\out.bin")), 20000u);
}

TEST_F(RequestServiceTest, LoadJobs) {
  std::string data = pattern(8192, 3);
  put_file("game/j.bin", data);
  put_file("game/k.bin", pattern(30000, 5));
  call_cdecl(sub_00149F20);  // no pool: nothing
  call_cdecl(sub_00149B00, 4u, 0u);
  u32 id = call_cdecl(sub_00149B90, str("j.bin"), 7u);
  ASSERT_GE(id, 256u);
  va out = alloc(8);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149D80, id, out, out + 4)), 1);
  EXPECT_EQ(ld<u32>(out + 4), 8192u) << "ends after a second read of 0 bytes";
  EXPECT_EQ(bytes(ld<u32>(out), 8192), data);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149D10, id)), -1) << "collected: the id is gone";
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149E60, id)), -1);
  // Into the caller's buffer, smaller than the file.
  va buf = alloc(10000);
  u32 id2 = call_cdecl(sub_00149C50, str("k.bin"), buf, 10000u);
  ASSERT_NE(id2, 0u);
  EXPECT_NE(id2, id);
  EXPECT_EQ(id2 & 0xFFFFFF00u, (id & 0xFFFFFF00u) + 256);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149D80, id2, out, out + 4)), 1);
  EXPECT_EQ(ld<u32>(out), buf);
  EXPECT_EQ(ld<u32>(out + 4), 10000u);
  EXPECT_EQ(bytes(buf, 10000), pattern(30000, 5).substr(0, 10000));
  // A missing file: length 0, buffer 0.
  u32 id3 = call_cdecl(sub_00149B90, str("none.bin"), 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149D80, id3, out, out + 4)), 1);
  EXPECT_EQ(ld<u32>(out), 0u);
  EXPECT_EQ(ld<u32>(out + 4), 0u);
  // Cancelled before collection: the job and its buffer go back.
  u32 id4 = call_cdecl(sub_00149B90, str("k.bin"), 0u);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149E60, id4)), 1);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (static_cast<i32>(call_cdecl(sub_00149D10, id4)) != -1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149D10, id4)), -1);
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00149D80, id4, out, out + 4)), -1);
  call_cdecl(sub_00149F20);
  EXPECT_EQ(ld<u32>(0x383930), 0u) << "pool freed";
  // Left: the request block and the first job's buffer (handed to its collector).
  EXPECT_EQ(live_blocks(), 2u);
}

}  // namespace
