// The library's error report, fatal stop, print channels and exit handlers.
#include <string>
#include <vector>

#include "tests/game/file_system/streaming/platform_fixture.h"

using namespace streaming_test;
using namespace game::streaming;

GX_DECL(00147C30);
GX_DECL(00147C70);
GX_DECL(00148240);
GX_DECL(001480E0);
GX_DECL(001480A0);
GX_DECL(00148080);
GX_DECL(00148040);
GX_DECL(00148000);
GX_DECL(00148280);
GX_DECL(00148290);
GX_DECL(001482A0);

namespace {
constexpr va kSinkOut = 0x00530000;  // sink outputs: kSinkOut + 16 * n
constexpr va kHandlers = 0x00531000;  // exit handlers: kHandlers + 16 * n

class LibReport : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    place_str(0x2C96B4, "%s");
    place_str(0x2DCB9C, "FATAL: %s");
    place_str(0x2DCC48, "log write failed");
  }
  va category(u32 c) { return kPrintCategories + 8 * c; }
  va sink(u32 s) { return kPrintSinks + 12 * s; }
  // Sink s with a recording output; `texts` receives what it printed.
  Fake& sink_output(u32 s, std::vector<std::string>& texts) {
    Fake& fk = fake(kSinkOut + 16 * s, 0, 2);
    fk.body = [&texts](Fake&, FakeCall& c) { texts.push_back(ldstr(c.arg(1))); };
    st<u32>(sink(s) + 4, kSinkOut + 16 * s);
    return fk;
  }
};
}  // namespace

TEST_F(LibReport, SetUpLeavesCategoryTwoOnSinkTwo) {
  for (u32 c = 0; c < 64; c++) place_u32s(category(c), {0x77, 3});
  for (u32 s = 0; s < 8; s++) place_u32s(sink(s), {0x66, 0, 1});
  std::vector<std::string> two, five;
  sink_output(2, two);
  sink_output(5, five);
  st<u32>(sink(1) + 4, kSinkOut + 16);
  // Printing before the set-up sets the channels up first: only category 2 prints.
  call_cdecl(sub_00148240, 3u, str("three"));
  call_cdecl(sub_00148240, 2u, str("two %d"), 7u);
  EXPECT_EQ(ld<u32>(kPrintSetUp), 1u);
  EXPECT_EQ(two, std::vector<std::string>{"two 7"});
  EXPECT_TRUE(five.empty());
  EXPECT_EQ(ld<u32>(category(13)), 0x77u);
  EXPECT_EQ(ld<u32>(category(13) + 4), 2u);  // bit 0 cleared, bit 1 kept
  EXPECT_EQ(ld<u32>(category(14)), 0u);
  EXPECT_EQ(ld<u32>(category(14) + 4), 0u);
  EXPECT_EQ(ld<u32>(sink(5) + 4), 0u);  // sinks 4 to 7 lose their outputs
  EXPECT_EQ(ld<u32>(sink(3)), 0x66u);
  // Enabling sink 1 (it has an output) makes category 2 print there too; a sink without an output
  // is neither enabled nor disabled.
  call_cdecl(sub_001480A0, 1u, 1u);
  EXPECT_EQ(ld<u32>(sink(1) + 8) & 1, 1u);
  call_cdecl(sub_001480A0, 6u, 1u);
  EXPECT_EQ(ld<u32>(sink(6) + 8) & 1, 0u);
  // The shut-down answers whether it was set up and clears it.
  EXPECT_EQ(call_cdecl(sub_00148080), 1u);
  EXPECT_EQ(call_cdecl(sub_00148080), 0u);
}

TEST_F(LibReport, LongTextsAreCutToThePrintBuffer) {
  call_cdecl(sub_001480E0);
  std::vector<std::string> two;
  sink_output(2, two);
  st<u32>(sink(2) + 8, 1);
  std::string big(9000, 'x');
  call_cdecl(sub_00148240, 2u, str("%s"), str(big));
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0], std::string(8191, 'x'));
}

TEST_F(LibReport, ErrorReportReachesTheInstalledHandler) {
  Fake& handler = fake(0x00532000, 0, 2);
  std::string got;
  handler.body = [&got](Fake&, FakeCall& c) { got = ldstr(c.arg(1)); };
  st<u32>(kErrorHandler, 0x00532000);
  call_cdecl(sub_00147C30, str("file %s failed (%d)"), str("a.bin"), 5u);
  ASSERT_EQ(handler.count(), 1u);
  EXPECT_EQ(handler.calls[0].arg(0), 0x2C96B4u);
  EXPECT_EQ(got, "file a.bin failed (5)");
  // A null format hands an empty text; a text beyond the 512-byte buffer is cut.
  call_cdecl(sub_00147C30, 0u);
  EXPECT_EQ(got, "");
  call_cdecl(sub_00147C30, str("%s"), str(std::string(700, 'y')));
  EXPECT_EQ(got, std::string(511, 'y'));
}

TEST_F(LibReport, FatalStopPrintsRunsTheExitHandlersLastFirstAndLeavesForTheDashboard) {
  call_cdecl(sub_001480E0);
  std::vector<std::string> two;
  sink_output(2, two);
  st<u32>(sink(2) + 8, 1);
  std::vector<u32> order;
  for (u32 n = 0; n < 3; n++) {
    fake(kHandlers + 16 * n, 0, 0).body = [&order, n](Fake&, FakeCall&) { order.push_back(n); };
  }
  Fake& launch = fake(0x00011FA6, 8);
  launch.body = [&order](Fake&, FakeCall&) { order.push_back(99); };
  call_cdecl(sub_00148040, kHandlers + 0);
  call_cdecl(sub_00148040, kHandlers + 16);
  call_cdecl(sub_00148040, kHandlers + 0);  // already there
  call_cdecl(sub_00148040, kHandlers + 32);
  EXPECT_EQ(ld<u32>(kExitHandlers + 12), 0u);
  call_cdecl(sub_00147C70, str("disc error %d"), 3u);
  EXPECT_EQ(two, std::vector<std::string>{"FATAL: disc error 3"});
  EXPECT_EQ(order, (std::vector<u32>{2, 1, 0, 99}));
  ASSERT_EQ(launch.count(), 1u);
  EXPECT_EQ(launch.calls[0].args, (std::vector<u32>{0, 0}));
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(ld<u32>(kExitHandlers + 4 * i), 0u);
}

TEST_F(LibReport, AFullExitTableDropsNewHandlers) {
  for (u32 i = 0; i < 64; i++) st<u32>(kExitHandlers + 4 * i, 0x00540000 + 16 * i);
  call_cdecl(sub_00148040, 0x00550000u);
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(ld<u32>(kExitHandlers + 4 * i), 0x00540000 + 16 * i);
}

TEST_F(LibReport, SinkOutputsPrintfDebugOutputAndTheLogFile) {
  Fake& printf_ = fake(0x0013F8E5, 0, 2);
  Fake& debug = fake(0x00194F14, 4);
  call_cdecl(sub_00148280, 2u, str("hello"));
  EXPECT_EQ(printf_.calls[0].arg(0), 0x2C96B4u);
  EXPECT_EQ(ldstr(printf_.calls[0].arg(1)), "hello");
  call_cdecl(sub_00148290, 2u, str("dbg"));
  EXPECT_EQ(ldstr(debug.calls[0].arg(0)), "dbg");
  // The log file: nothing without a handle; a short write warns on the debug output.
  Fake& write = fake(0x00015C6F, 20);
  u32 written_now = 5;
  write.body = [&written_now](Fake&, FakeCall& c) {
    st<u32>(c.arg(3), written_now);
    regs().eax = 1;
  };
  st<u32>(kLogFileHandle, 0xFFFFFFFFu);
  call_cdecl(sub_001482A0, 2u, str("hello"));
  EXPECT_EQ(write.count(), 0u);
  st<u32>(kLogFileHandle, 0x40);
  call_cdecl(sub_001482A0, 2u, str("hello"));
  ASSERT_EQ(write.count(), 1u);
  EXPECT_EQ(write.calls[0].arg(0), 0x40u);
  EXPECT_EQ(write.calls[0].arg(2), 5u);
  EXPECT_EQ(write.calls[0].arg(4), 0u);
  EXPECT_EQ(debug.count(), 1u);
  written_now = 3;
  call_cdecl(sub_001482A0, 2u, str("hello"));
  ASSERT_EQ(debug.count(), 2u);
  EXPECT_EQ(debug.calls[1].arg(0), 0x2DCC48u);
}
