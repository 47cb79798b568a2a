// The end of the game's start-up and its exit: the late initialisers build their listeners, tuning
// variables, arrays and data blocks (other subsystems' constructors faked); the computed constant
// vectors come out with exact bits; exit routines registered in a known order run in reverse through
// exit, and the ones with their destructor inline free what they own.
#include <cmath>

#include "console/crt.h"
#include "game/objects/pads.h"
#include "tests/game/core/core_fixture.h"

GX_DECL(0013D945);
GX_DECL(00140483);
GX_DECL(0014048F);

// Initialisers.
#define INITS(X)                                                                                          \
  X(00263230) X(00263250) X(00263270) X(00263290) X(002632B0) X(002632D0) X(002632F0) X(00263310)         \
  X(00263330) X(00263350) X(00263370) X(00263390) X(002633B0) X(002633D0) X(002633F0) X(00263410)         \
  X(00263DD0) X(00263DF0) X(00263E10) X(00263E30) X(00263E50) X(00263E70) X(00263E90) X(00263EB0)         \
  X(00263ED0) X(00263EF0) X(00263F10) X(00263F30) X(00263F50) X(00263F70) X(00263F80) X(00263F90)         \
  X(00263FA0) X(00263FB0) X(00263FC0) X(00263FD0) X(00263FF0) X(00264010)
#define DECL(a) GX_DECL(a);
INITS(DECL)
GX_DECL(00263A80);
GX_DECL(00263B40);
GX_DECL(00263970);
GX_DECL(00263930);
GX_DECL(00263CB0);
GX_DECL(00263840);
GX_DECL(002638A0);
GX_DECL(002638E0);
GX_DECL(00263910);
GX_DECL(00263D10);
GX_DECL(002640D0);
GX_DECL(00264170);
GX_DECL(00263200);
GX_DECL(00263430);
GX_DECL(00263A00);
GX_DECL(00263A70);
GX_DECL(002637E0);
GX_DECL(00263450);
GX_DECL(002634B0);
GX_DECL(00263520);
GX_DECL(002635F0);
GX_DECL(00263800);
GX_DECL(00263820);
GX_DECL(00263DA0);
GX_DECL(00263DB0);
GX_DECL(002637D0);
GX_DECL(002642C0);
GX_DECL(002642E0);
GX_DECL(00264320);
GX_DECL(00264870);
GX_DECL(002648A0);
GX_DECL(00264970);
GX_DECL(00264690);
GX_DECL(00264480);

using namespace gx;
using namespace gx::testing;

namespace {
class LateStartup : public game_test::CoreTest {
 protected:
  std::vector<std::pair<va, va>> seq;  // (function, ECX) of the faked routines
  Fake& record(va addr, u32 pops) {
    Fake& fk = fake(addr, pops);
    fk.body = [this, addr](Fake&, FakeCall& c) { seq.push_back({addr, c.ecx}); };
    return fk;
  }
  void SetUp() override {
    CoreTest::SetUp();
    r().fp_control_word = 0x007F;
  }
};
}  // namespace

// ---- initialisers ----------------------------------------------------------------------------------------

TEST_F(LateStartup, PadListenersHoldTheirControlsAndBounds) {
#define RUN(a) call_cdecl(sub_##a);
  INITS(RUN)
  struct Range {
    va at;
    u32 id;
    float low, high;
  } ranges[] = {{0x376498, 0, 0.3f, 0.1f}, {0x376524, 1, 0.47f, 0.0f}, {0x376620, 10, 0.05f, 1.0f},
                {0x3C23B8, 2, 0.4f, 0.1f}, {0x3C24BC, 0, 0.6f, 0.9f}};
  for (const Range& g : ranges) {
    EXPECT_EQ(ld<u32>(g.at), 0x2EA184u) << std::hex << g.at;
    EXPECT_EQ(ld<u32>(g.at + 12), g.id) << std::hex << g.at;
    EXPECT_EQ(ldf(g.at + 20), g.low) << std::hex << g.at;
    EXPECT_EQ(ldf(g.at + 24), g.high) << std::hex << g.at;
  }
  struct Button {
    va at;
    u32 id;
    float threshold;
  } buttons[] = {{0x3C249C, 19, 0.0f}, {0x3C243C, 10, 0.25f}, {0x3C24F0, 18, 0.0f}, {0x3C2304, 6, 0.25f}};
  for (const Button& b : buttons) {
    EXPECT_EQ(ld<u32>(b.at), 0x2EA15Cu);
    EXPECT_EQ(ld<u32>(b.at + 12), b.id);
    EXPECT_EQ(ldf(b.at + 20), b.threshold);
    EXPECT_EQ(ld<i32>(b.at + 24), -1);
  }
  for (auto [at, id] : {std::pair<va, u32>{0x3C2490, 16}, {0x3C24D8, 8}}) {
    EXPECT_EQ(ld<u32>(at), 0x2EA114u);
    EXPECT_EQ(ld<u32>(at + 8), id);
  }
  EXPECT_TRUE(crt::exit_list().empty()) << "listeners need no exit routine";
}

TEST_F(LateStartup, BlinkTuningVariablesHoldTheirDefaults) {
  place_str(0x2E4110, "TimeToInitialBlink");
  place_str(0x2E4164, "BlinkMaintainSqrtVariance");
  call_cdecl(sub_00263A80);
  call_cdecl(sub_00263B40);
  EXPECT_EQ(ld<u32>(0x3BA4B8), 10000u);
  EXPECT_EQ(ldf(0x3BA4C0), 7.0f);
  EXPECT_EQ(ld<u32>(0x3BA528 + 60), 0x3BA4B8u);
}

TEST_F(LateStartup, ArraysAndRecordsAreBuilt) {
  // The empty string constructor takes a reference of the shared empty body.
  st<u16>(0x3095F4, 5);
  Fake& str = fake(0x001659B0);
  str.body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx, 0x3095F4);
    st<u16>(0x3095F4, static_cast<u16>(ld<u16>(0x3095F4) + 1));
  };
  call_cdecl(sub_00263970);
  call_cdecl(sub_00263930);
  EXPECT_EQ(str.count(), 173u);
  EXPECT_EQ(ld<u16>(0x3095F4), 5u + 174u);
  EXPECT_EQ(ld<u32>(0x38A748 + 4 * 172), 0x3095F4u);
  // 77 records: a cleared byte and four (0, 0, 0, 1) elements.
  fill(0x3BAA30, 0xCD, 77 * 68);
  call_cdecl(sub_00263CB0);
  for (u32 k = 0; k < 77; k += 38) {
    va rec = 0x3BAA30 + 68 * k;
    EXPECT_EQ(ld<u8>(rec), 0u);
    for (u32 e = 0; e < 4; e++) {
      va el = rec + 4 + 16 * e;
      EXPECT_EQ(ldf(el), 0.0f);
      EXPECT_EQ(ldf(el + 8), 0.0f);
      EXPECT_EQ(ldf(el + 12), 1.0f) << k << " " << e;
    }
  }
  // AnimNodePool: 350 records chained in address order.
  call_cdecl(sub_00263840);
  u32 n = 0;
  va last = 0;
  for (va p = 0x301318; p; p = ld<u32>(p)) {
    if (last) EXPECT_EQ(p, last + 28);
    last = p;
    if (++n > 400) break;
  }
  EXPECT_EQ(n, 350u);
  EXPECT_EQ(last, 0x303944u);
  EXPECT_EQ(crt::exit_list(), (std::vector<u32>{0x2648A0, 0x264870}));
}

TEST_F(LateStartup, PlainDataBlocks) {
  place_floats(0x3770FC, {1.5f, 2.5f, 3.5f});
  fill(0x3860C0, 0xCD, 60 * 272);
  fill(0x38A080, 0xCD, 400);
  fill(0x30D864, 0xCD, 0xB0);
  fake(0x0013F750).result = 0x1234;
  for (fn_t init : {sub_00263200, sub_002638A0, sub_002638E0, sub_00263910, sub_00263D10, sub_002640D0, sub_00264170})
    call_cdecl(init);
  EXPECT_EQ(ldf(0x376494), 3.5f);
  EXPECT_EQ(ld<u32>(0x385D74), 0x1234u);
  for (u32 k = 0; k < 60; k += 59) {
    va rec = 0x3860C0 + 272 * k;
    for (u32 o : {0u, 4u, 264u, 268u}) EXPECT_EQ(ld<u32>(rec + o), 0u) << k << " " << o;
    EXPECT_EQ(ld<u32>(rec + 8), 0xCDCDCDCDu);
  }
  EXPECT_EQ(ld<u32>(0x38A080 + 396), 0u);
  EXPECT_EQ(ld<u32>(0x30CAE8), 0x160590u);
  EXPECT_EQ(ld<u32>(0x30CAE8 + 24), 0u);
  EXPECT_EQ(ld<u32>(0x30CAE8 + 24 * 8), 0x115030u);
  EXPECT_EQ(ld<u32>(0x30CAE8 + 24 * 8 + 4), 0u);
  EXPECT_EQ(ld<u32>(0x30D878), 0u);
  EXPECT_EQ(ld<u32>(0x30D87C), 1u);
  EXPECT_EQ(ld<u32>(0x30D880), 0xCDCDCDCDu);
  EXPECT_EQ(ld<u32>(0x30D8A8), 11u);
  EXPECT_EQ(ld<u8>(0x30D90E), 1u);
  EXPECT_EQ(ld<u32>(0x30DBF4), 1u);
}

TEST_F(LateStartup, ObjectsOfOtherSubsystemsAreConstructedInPlace) {
  Fake& state = fake(0x000FCF90, 12);
  Fake& arena = fake(0x001A8520);
  arena.result = 0x38C2C0;
  Fake& node = fake(0x00248620, 8);
  Fake& tail = fake(0x001B71B0);
  Fake& fp = fake(0x00116EA0);
  call_cdecl(sub_00263430);
  call_cdecl(sub_00263A00);
  call_cdecl(sub_00263A70);
  call_cdecl(sub_002637E0);
  call_cdecl(sub_00263450);
  EXPECT_EQ(state.calls.at(0).ecx, 0x376680u);
  EXPECT_EQ(state.calls.at(0).args, (std::vector<u32>{0, 0xFFFFFFFE, 0xFFFF}));
  EXPECT_EQ(node.calls.at(0).ecx, 0x39A0C4u);
  EXPECT_EQ(node.calls.at(0).args, (std::vector<u32>{0x39A0F8, 0x38C2C0}));
  EXPECT_EQ(tail.calls.at(0).ecx, 0x3BA440u);
  EXPECT_EQ(fp.calls.at(0).ecx, 0x3771A0u);
  EXPECT_EQ(crt::exit_list(), (std::vector<u32>{0x264600, 0x264690, 0x264640}));
}

// ---- computed constants ---------------------------------------------------------------------------------------

TEST_F(LateStartup, ConstantVectorsOfEqualLengthWithExactBits) {
  place_floats(0x2C87D4, {1.0f});
  place_floats(0x2C8738, {0.0f});
  place_floats(0x2CBD70, {-1.0f});
  place_floats(0x2DA578, {1.0f});
  place_floats(0x2DA57C, {-1.0f});
  std_(0x2DA570, 3.0);
  std_(0x2DA580, 2.0);
  for (va v = 0x300EE0; v < 0x301000; v += 16) st<u32>(v + 12, 0xFEEDu);
  call_cdecl(sub_002634B0);
  call_cdecl(sub_00263520);
  call_cdecl(sub_002635F0);
  const float f1 = 1.0f / std::sqrt(3.0f), f2 = 1.0f / std::sqrt(2.0f);
  EXPECT_EQ(ldf(0x377128), f1);
  EXPECT_EQ(ldf(0x377138 + 4), f1);
  EXPECT_EQ(ld<u32>(0x377148), 0u);
  EXPECT_EQ(ldf(0x300EF0), -f1);
  EXPECT_EQ(ldf(0x300F30 + 8), -f1);
  // Every edge direction has one zero and two components of magnitude f2.
  for (va v = 0x300F40; v <= 0x300FF0; v += 16) {
    int zeros = 0;
    for (u32 i = 0; i < 3; i++) {
      float c = ldf(v + 4 * i);
      if (c == 0.0f) zeros++;
      else EXPECT_EQ(std::fabs(c), f2) << std::hex << v;
    }
    EXPECT_EQ(zeros, 1) << std::hex << v;
    EXPECT_EQ(ld<u32>(v + 12), 0xFEEDu);
  }
  // The tenth: (p, k, q).
  EXPECT_EQ(ldf(0x300FD0), f2);
  EXPECT_EQ(ldf(0x300FD4), 0.0f);
  EXPECT_EQ(ldf(0x300FD8), -f2);
  // Scalars.
  place_floats(0x2DA5A0, {3.0f});
  place_floats(0x2CD370, {4.0f});
  std_(0x2E9178, 0.5);
  std_(0x2E9180, 2.0);
  for (fn_t fn : {sub_00263800, sub_00263820, sub_00263DA0, sub_00263DB0, sub_002637D0}) call_cdecl(fn);
  EXPECT_EQ(ldf(0x3771E8), 0.75f);
  EXPECT_EQ(ldf(0x3771EC), 4.0f / 3.0f);
  EXPECT_EQ(ldf(0x3BD268), static_cast<float>(std::cos(0.5)));
  EXPECT_EQ(ldf(0x3BD264), static_cast<float>(std::cos(2.0)));
  EXPECT_EQ(ldf(0x377158), std::ldexp(1.0f, -31));
  // A second run reproduces them.
  std::vector<u32> first;
  for (va v = 0x300EE0; v < 0x301000; v += 4) first.push_back(ld<u32>(v));
  call_cdecl(sub_00263520);
  call_cdecl(sub_002635F0);
  std::vector<u32> second;
  for (va v = 0x300EE0; v < 0x301000; v += 4) second.push_back(ld<u32>(v));
  EXPECT_EQ(first, second);
}

// ---- exit -------------------------------------------------------------------------------------------------

TEST_F(LateStartup, ExitRunsTheRoutinesLastRegisteredFirst) {
  // Tail-jump routines whose destructors record the global they are given.
  record(0x00037640, 0);  // 0x264290: 0x30F9A0
  record(0x001A6A10, 0);  // 0x264940: 0x38BA24
  record(0x0015EB90, 0);  // 0x264840: 0x385D00
  Fake& leave = fake(0x00790000, 4);
  st<u32>(0x2C7900, 0x00790000);
  for (va routine : {0x264290u, 0x264940u, 0u, 0x264840u, 0x264640u}) call_cdecl(sub_0013D945, routine);
  call_cdecl(sub_00140483, 3u);
  EXPECT_EQ(seq, (std::vector<std::pair<va, va>>{{0x0015EB90, 0x385D00}, {0x001A6A10, 0x38BA24}, {0x00037640, 0x30F9A0}}));
  EXPECT_EQ(ld<u32>(0x300BFC), 0x2D9F74u) << "the vtable-reset routine ran";
  EXPECT_EQ(leave.count(), 1u);
  // _exit skips the table.
  seq.clear();
  call_cdecl(sub_0013D945, 0x264290u);
  call_cdecl(sub_0014048F, 0u);
  EXPECT_TRUE(seq.empty());
  EXPECT_EQ(leave.count(), 2u);
}

TEST_F(LateStartup, InlineExitRoutinesFreeWhatTheyOwn) {
  std::vector<va> freed;
  fake(0x0001A510, 0, 1).body = [&](Fake&, FakeCall& c) { freed.push_back(c.arg(0)); };
  place_u32s(0x35FE90, {0x100, 0, 0x300, 0});
  call_cdecl(sub_00264320);
  EXPECT_EQ(freed, (std::vector<va>{0x100, 0x300}));
  for (va w = 0x35FE90; w < 0x35FEA0; w += 4) EXPECT_EQ(ld<u32>(w), 0u);
  freed.clear();
  st<u32>(0x3117D8, 0x500);
  st<u32>(0x311858, 0x600);
  call_cdecl(sub_002642C0);
  call_cdecl(sub_002642E0);
  EXPECT_EQ(freed, (std::vector<va>{0x500, 0x600}));
  EXPECT_EQ(ld<u32>(0x3117D8), 0u);
  EXPECT_EQ(ld<u32>(0x311858), 0x600u) << "keeps the freed address";
  // The shared empty string body: one reference less, freed with the last.
  va body = alloc(8);
  st<u32>(0x3097E0, body);
  va allocator = vtable({0, 0x00791000});
  st<u32>(0x38A36C, allocator);
  Fake& free_body = fake(0x00791000, 0, 1);
  st<u16>(body, 2);
  call_cdecl(sub_00264870);
  EXPECT_EQ(ld<u16>(body), 1u);
  EXPECT_EQ(free_body.count(), 0u);
  call_cdecl(sub_00264870);
  EXPECT_EQ(ld<u16>(body), 0u);
  ASSERT_EQ(free_body.count(), 1u);
  EXPECT_EQ(free_body.calls[0].arg(0), body);
  // The 173 strings, last first.
  std::vector<va> released;
  fake(0x00165D00).body = [&](Fake&, FakeCall& c) { released.push_back(c.ecx); };
  call_cdecl(sub_002648A0);
  ASSERT_EQ(released.size(), 173u);
  EXPECT_EQ(released.front(), 0x38A748u + 4 * 172);
  EXPECT_EQ(released.back(), 0x38A748u);
  // The static buffer at 0x38C2C0: freed only when it owns it.
  Fake& crt_free = fake(0x0013F693, 0, 1);
  place_u32s(0x38C2C0, {0, 0, 0x700, 1, 64});
  call_cdecl(sub_00264970);
  EXPECT_EQ(ld<u32>(0x38C2C0), 0x2E3274u);
  EXPECT_EQ(crt_free.count(), 1u);
  EXPECT_EQ(ld<u32>(0x38C2C8), 0u);
  EXPECT_EQ(ld<u8>(0x38C2CC), 0u);
  EXPECT_EQ(ld<u32>(0x38C2D0), 0u);
  // The x87 control word back to the runtime's default.
  Fake& cfp = fake(0x0013FE28, 0, 2);
  call_cdecl(sub_00264690);
  EXPECT_EQ(cfp.calls.at(0).args, (std::vector<u32>{0x9001F, 0xFFFFF}));
  // The party string set to no text, with a party-heap record.
  Fake& heap = fake(0x0006A9B0, 0, 2);
  heap.body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
  Fake& set = fake(0x00016E30, 12, 3);
  call_cdecl(sub_00264480);
  ASSERT_EQ(set.count(), 1u);
  EXPECT_EQ(set.calls[0].ecx, 0x36A884u);
  EXPECT_EQ(set.calls[0].arg(0), 0u);
  EXPECT_EQ(set.calls[0].arg(1), heap.calls[0].arg(0));
}

// ---- the player's state definitions ------------------------------------------------------------------------

GX_DECL(00260070);

TEST_F(LateStartup, PlayerStateDefinitionsGetTheirHandlers) {
  constexpr va kTable = 0x2FE0B8;
  for (u32 id = 0; id < 213; id++) place_u32s(kTable + 40 * id, {0xAA00 + id, 0xBB00 + id, 1, 1, 1, 1, 1, 1, 1, 1});
  call_cdecl(sub_00260070);
  struct Row {
    u32 id, enter, update, exit, message;
  } rows[] = {{0, 0xBB4E0, 0, 0xBAC50, 0xBB950},       {1, 0xBACA0, 0xBACB0, 0xBAD70, 0xBBA70},
              {2, 0xBAD80, 0xBBA90, 0xBAD80, 0},      {23, 0xCA1D0, 0x1AD2D0, 0xCA230, 0},
              {100, 0xFDC10, 0xFD520, 0xFD5C0, 0xFDE40}, {172, 0xFCC70, 0xFC200, 0, 0},
              {211, 0xB5730, 0xB57E0, 0xB5820, 0xB9690}, {212, 0xCD620, 0xCD1E0, 0xCA970, 0}};
  for (const Row& r : rows) {
    va d = kTable + 40 * r.id;
    EXPECT_EQ(ld<u32>(d + 8), r.enter) << r.id;
    EXPECT_EQ(ld<u32>(d + 16), r.update) << r.id;
    EXPECT_EQ(ld<u32>(d + 24), r.exit) << r.id;
    EXPECT_EQ(ld<u32>(d + 32), r.message) << r.id;
  }
  u32 counts[4] = {0, 0, 0, 0};
  for (u32 id = 0; id < 213; id++) {
    va d = kTable + 40 * id;
    EXPECT_EQ(ld<u32>(d), 0xAA00 + id) << "image words kept";
    EXPECT_EQ(ld<u32>(d + 4), 0xBB00 + id);
    for (u32 k = 0; k < 4; k++) {
      EXPECT_EQ(ld<u32>(d + 12 + 8 * k), 0u) << id;
      if (ld<u32>(d + 8 + 8 * k)) counts[k]++;
    }
  }
  EXPECT_EQ(counts[0], 208u);
  EXPECT_EQ(counts[1], 195u);
  EXPECT_EQ(counts[2], 90u);
  EXPECT_EQ(counts[3], 98u);
  for (u32 id : {56u, 57u, 109u, 110u, 181u}) EXPECT_EQ(ld<u32>(kTable + 40 * id + 8), 0u) << id;
  // Id 172's enter, dispatched through its console address, runs the body of its update.
  Fake& body = fake(0x000FC200);
  recomp_icall(ld<u32>(kTable + 40 * 172 + 8), 0x0BADC0DE);
  EXPECT_EQ(body.count(), 1u);
}
