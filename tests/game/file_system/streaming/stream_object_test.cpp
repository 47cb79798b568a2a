// Stream objects: build rules, memory items cut into packets across the ring's wrap, a file read
// through the real service thread, routes, and items that end early (failed open, bad size word).
#include <chrono>
#include <thread>
#include <vector>

#include "tests/game/file_system/streaming/file_service_fixture.h"

using namespace file_service_test;
namespace strm = game::streaming::strm;

GX_DECL(00148950);  // fixed part
GX_DECL(00148980);  // build
GX_DECL(00148B60);  // set route
GX_DECL(00148C40);  // channel n
GX_DECL(00148C70);  // queue a file item
GX_DECL(00148D30);  // queue a memory item
GX_DECL(00148DE0);  // take a packet
GX_DECL(00149300);  // release a packet
GX_DECL(00149040);  // issue the next read, or stall
GX_DECL(00148EB0);  // state
GX_DECL(00148ED0);  // idle
GX_DECL(00148F20);  // item state
GX_DECL(00149390);  // cancel an item
GX_DECL(00149770);  // close
GX_DECL(001495C0);  // stop

namespace {

constexpr u32 kEnd = 0xE0D;

class StreamObjectTest : public FileServiceTest {
 protected:
  va build(u32 items, u32 routes, u32 channels, u32 spare) {
    u32 size = call_cdecl(sub_00148950, items, routes, channels) + spare;
    va block = alloc(size, 128);
    return call_cdecl(sub_00148980, items, routes, channels, block, size);
  }
  // Packets 1..n of `payload` bytes each (the payload: the packet's number repeated), then the end.
  static std::string packets(u32 n, u32 payload) {
    std::string out;
    auto word = [&](u32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    for (u32 i = 1; i <= n; i++) {
      word(i);
      word(8 + payload);
      out.append(payload, static_cast<char>(i));
    }
    word(kEnd);
    word(8);
    return out;
  }
  // Takes and releases packets until the end packet; the ids seen (payloads checked).
  std::vector<u32> drain(va ch, u32 payload, int wait_ms = 0) {
    std::vector<u32> ids;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      va p = call_cdecl(sub_00148DE0, ch);
      if (!p) {
        if (!wait_ms) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        continue;
      }
      u32 id = ld<u32>(p);
      ids.push_back(id);
      if (id != kEnd) {
        EXPECT_EQ(ld<u32>(p + 4), 8 + payload) << id;
        EXPECT_EQ(bytes(p + 8, payload), std::string(payload, static_cast<char>(id))) << id;
      }
      call_cdecl(sub_00149300, ch, p);
      if (id == kEnd) break;
    }
    return ids;
  }
  static std::vector<u32> upto(u32 n) {
    std::vector<u32> v;
    for (u32 i = 1; i <= n; i++) v.push_back(i);
    v.push_back(kEnd);
    return v;
  }
};

TEST_F(StreamObjectTest, BuildRulesAndTransferSizes) {
  struct Case {
    u32 items, routes, channels, spare, transfer;  // transfer 0: refused
  } cases[] = {{4, 1, 1, 6143, 0},     {4, 1, 1, 6144, 2048},  {4, 1, 1, 16383, 2048}, {4, 1, 1, 16384, 4096},
               {4, 1, 1, 32767, 4096}, {4, 1, 1, 32768, 8192}, {257, 1, 1, 9000, 0},   {4, 0, 1, 9000, 0},
               {4, 17, 1, 9000, 0},    {4, 2, 3, 9000, 0},     {1, 1, 1, 9000, 0}};
  for (const Case& c : cases) {
    va ch = build(c.items, c.routes, c.channels, c.spare);
    EXPECT_EQ(ch != 0, c.transfer != 0) << c.items << " " << c.spare;
    if (!ch) continue;
    va s = ld<u32>(ch);
    EXPECT_EQ(ld<u32>(s + strm::kTransferSize), c.transfer) << c.spare;
    EXPECT_EQ(ld<u32>(s + strm::kDataStart) % 128, 0u);
    EXPECT_GT(ld<u32>(s + strm::kDataStart), ld<u32>(s + strm::kChannels) + 16 * c.channels - 1);
  }
  va ch = build(4, 2, 2, 9000);
  EXPECT_EQ(call_cdecl(sub_00148C40, ch, 2u), ch + 16);
  EXPECT_EQ(call_cdecl(sub_00148C40, ch, 3u), 0u);
  va s = ld<u32>(ch);
  call_cdecl(sub_00148B60, ch, 2u, 1u, 1u, 2u);
  EXPECT_EQ(ld<u32>(ld<u32>(s + strm::kRoutes) + 12 + 4), 0u) << "the last route must match everything";
  call_cdecl(sub_00148B60, ch, 1u, 1u, 1u, 3u);
  EXPECT_EQ(ld<u32>(ld<u32>(s + strm::kRoutes) + 8), 1u) << "no channel 3";
  call_cdecl(sub_00148B60, ch, 1u, 1u, 1u, 2u);
  EXPECT_EQ(ld<u32>(ld<u32>(s + strm::kRoutes) + 8), 2u);
  EXPECT_EQ(call_cdecl(sub_00148DE0, ch), 0u) << "nothing pending";
  EXPECT_EQ(call_cdecl(sub_00148DE0, 0u), 0u);
}

TEST_F(StreamObjectTest, MemoryItemPacketsAcrossTheWrap) {
  va ch = build(4, 1, 1, 6144);
  va s = ld<u32>(ch);
  std::string data = packets(40, 300);
  ASSERT_GT(data.size(), ld<u32>(s + strm::kBlockEnd) - ld<u32>(s + strm::kDataStart)) << "more than the ring holds";
  va src = alloc(static_cast<u32>(data.size()));
  place(src, data.data(), data.size());
  u32 id = call_cdecl(sub_00148D30, ch, src, 0u, kEnd);
  ASSERT_NE(id, 0u);
  EXPECT_GE(id, 256u) << "a serial above the index";
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 2u) << "stalled: the ring is full";
  EXPECT_EQ(drain(ch, 300), upto(40));
  EXPECT_LT(ld<u32>(s + strm::kParsePos) - ld<u32>(s + strm::kDataStart), static_cast<u32>(data.size()))
      << "the ring wrapped: the data did not run on in a line";
  EXPECT_EQ(call_cdecl(sub_00148ED0, ch) & 0xFF, 1u) << "idle, nothing pending";
  EXPECT_EQ(ld<u32>(s + strm::kBuffered), 0u);
  call_cdecl(sub_00149770, ch);
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 0u) << "closed: operations do nothing";
}

// The reader scans the released packets, then finds the ring full and stalls. A release that lands
// between the two saw no stall and resumes nothing, so the reader must notice it itself.
TEST_F(StreamObjectTest, AReleaseBetweenTheScanAndTheStallIsNotLost) {
  va ch = build(4, 1, 1, 6144);
  va s = ld<u32>(ch);
  std::string data = packets(40, 300);
  va src = alloc(static_cast<u32>(data.size()));
  place(src, data.data(), data.size());
  ASSERT_NE(call_cdecl(sub_00148D30, ch, src, 0u, kEnd), 0u);
  ASSERT_EQ(call_cdecl(sub_00148EB0, ch), 2u) << "stalled: the ring is full";
  // The consumer takes ten packets (more than one transfer of room).
  std::vector<va> taken;
  for (int i = 0; i < 10; i++) taken.push_back(call_cdecl(sub_00148DE0, ch));
  ASSERT_NE(taken.back(), 0u);
  va p = taken.front();
  ASSERT_EQ(ld<u32>(s + strm::kReadPos), p);
  u32 copied = ld<u32>(s + strm::kFileOffset);
  // Run the reader as a resume does; its first lock (after the scan) is when the releases land.
  bool armed = true;
  fake(0x222540, 0);
  fake(0x222530, 0).body = [&](Fake&, FakeCall&) {
    if (armed)
      for (va q : taken) st<u32>(q, 0xFFFFFFFEu);  // released
    armed = false;
  };
  st<u32>(s + strm::kState, 1);
  call_cdecl(sub_00149040, s, 0u);
  EXPECT_FALSE(armed);
  EXPECT_GT(ld<u32>(s + strm::kFileOffset), copied) << "the freed room was filled, not left stalled";
  EXPECT_NE(ld<u32>(s + strm::kReadPos), p) << "the released packet was passed over";
}

TEST_F(StreamObjectTest, RoutesSendPacketsToChannelsOrDiscardThem) {
  va ch = build(4, 3, 2, 20000);
  call_cdecl(sub_00148B60, ch, 1u, 0xFFFFFFFFu, 2u, 2u);           // packet 2 to channel 2
  call_cdecl(sub_00148B60, ch, 2u, 0xFFFFFFFFu, 3u, 0xFFFFFFFEu);  // packet 3 discarded
  std::string data = packets(4, 16);
  va src = alloc(static_cast<u32>(data.size()));
  place(src, data.data(), data.size());
  call_cdecl(sub_00148D30, ch, src, static_cast<u32>(data.size()), kEnd);
  va ch2 = call_cdecl(sub_00148C40, ch, 2u);
  EXPECT_EQ(drain(ch2, 16), std::vector<u32>{2});
  EXPECT_EQ(drain(ch, 16), (std::vector<u32>{1, 4, kEnd}));
}

TEST_F(StreamObjectTest, FileItemThroughTheServiceThreadAndEarlyEnds) {
  std::string data = packets(60, 500);
  put_file("game/movie.str", data);
  va ch = build(4, 1, 1, 12000);
  u32 id = call_cdecl(sub_00148C70, ch, str("movie.str"), 0u, kEnd);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(drain(ch, 500, 1), upto(60));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (call_cdecl(sub_00148EB0, ch) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 0u);
  // A missing file ends its item: the stream comes back to idle.
  u32 missing = call_cdecl(sub_00148C70, ch, str("none.str"), 0u, kEnd);
  ASSERT_NE(missing, 0u);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (call_cdecl(sub_00148EB0, ch) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 0u) << "a failed open ends the item";
  // The same file again opens again and reads.
  call_cdecl(sub_00148C70, ch, str("movie.str"), 0u, kEnd);
  EXPECT_EQ(drain(ch, 500, 1), upto(60));
  std::string name(255, 'n');
  EXPECT_EQ(call_cdecl(sub_00148C70, ch, str(name), 0u, kEnd), 0u) << "a name of 255 characters is refused";
  call_cdecl(sub_00149770, ch);
}

TEST_F(StreamObjectTest, SizeWordBelowEightEndsTheItem) {
  va ch = build(4, 1, 1, 9000);
  va src = alloc(64);
  place_u32s(src, {1, 16, 0xAAAAAAAA, 0xBBBBBBBB, 2, 4, 0, 0});
  call_cdecl(sub_00148D30, ch, src, 32u, kEnd);
  va p = call_cdecl(sub_00148DE0, ch);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(ld<u32>(p), 1u);
  call_cdecl(sub_00149300, ch, p);
  p = call_cdecl(sub_00148DE0, ch);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(ld<u32>(p), kEnd) << "the bad header became the item's end";
  call_cdecl(sub_00149300, ch, p);
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 0u);
}

TEST_F(StreamObjectTest, CancelAndStop) {
  va ch = build(4, 1, 1, 6144);
  va s = ld<u32>(ch);
  std::string data = packets(40, 300);
  va src = alloc(static_cast<u32>(data.size()));
  place(src, data.data(), data.size());
  u32 first = call_cdecl(sub_00148D30, ch, src, 0u, kEnd);
  u32 second = call_cdecl(sub_00148D30, ch, src, 0u, kEnd);
  EXPECT_EQ(call_cdecl(sub_00148F20, ch, first), 2u) << "being read";
  EXPECT_EQ(call_cdecl(sub_00148F20, ch, second), 1u) << "queued";
  call_cdecl(sub_00149390, ch, second);
  EXPECT_EQ(call_cdecl(sub_00148F20, ch, second), 0u) << "a queued item leaves the list";
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 2u);
  // Stop a stalled stream: nothing pending, nothing buffered, idle.
  va p = call_cdecl(sub_00148DE0, ch);
  ASSERT_NE(p, 0u);
  call_cdecl(sub_00149300, ch, p);
  call_cdecl(sub_001495C0, ch);
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 0u);
  EXPECT_EQ(ld<u32>(ch + 8), 0u);
  EXPECT_EQ(ld<i32>(s + strm::kBuffered), 0);
  EXPECT_EQ(call_cdecl(sub_00148DE0, ch), 0u);
  // The stream reads again afterwards.
  u32 third = call_cdecl(sub_00148D30, ch, src, 0u, kEnd);
  EXPECT_NE(third, 0u);
  EXPECT_EQ(drain(ch, 300), upto(40));
}

TEST_F(StreamObjectTest, MarkerIdsFromTheDataAreDiscarded) {
  va ch = build(4, 1, 1, 9000);
  va src = alloc(64);
  place_u32s(src, {0xFFFFFFFF, 12, 0, 0xFFFFFFFE, 8, 7, 8, kEnd, 8});
  call_cdecl(sub_00148D30, ch, src, 36u, kEnd);
  std::vector<u32> ids;
  while (va p = call_cdecl(sub_00148DE0, ch)) {
    ids.push_back(ld<u32>(p));
    call_cdecl(sub_00149300, ch, p);
  }
  EXPECT_EQ(ids, (std::vector<u32>{7, kEnd}));
  EXPECT_EQ(call_cdecl(sub_00148EB0, ch), 0u);
}

}  // namespace
