// Gait tables with bands placed by the test: allocation, lookup on shared edges, evaluation and its
// fixed output, the inverse, the advance across bands and back; and state slot tables: filing by id,
// emptying, and runs capped at 100 or stopped by an id outside the table.
#include <cmath>

#include "tests/game/objects/pads_fixture.h"

GX_DECL(00213540);
GX_DECL(00213550);
GX_DECL(00213560);
GX_DECL(002135D0);
GX_DECL(002132A0);
GX_DECL_GEN(002135F0);
GX_DECL(002134D0);
GX_DECL(00213780);
GX_DECL(002136A0);
GX_DECL(00213640);
GX_DECL(002137C0);
GX_DECL(00213820);
GX_DECL(002132F0);
GX_DECL(002136E0);
GX_DECL(00213850);
GX_DECL(00213870);
GX_DECL(002138A0);
GX_DECL(00213910);

using namespace pads_test;

namespace {
class Gaits : public PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    place_floats(0x2CA77C, {0.001f});  // ticks to seconds
    place_floats(0x2CA5CC, {1000.0f});
    // The console name of the lookup runs its translation (the host replacement stands here later).
    fake(0x002135F0, 4, 1).body = [](Fake&, FakeCall& c) {
      u32 esp = regs().esp;
      push(c.arg(0));
      regs().ecx = c.ecx;
      push(0x0BADC0DE);
      sub_002135F0_gen();
      regs().esp = esp;
    };
  }
  // Two bands: [0, 0.5] -> [0, 2] (gait 1) and [0.5, 1] -> [2, 6] (gait 2), 1 s each way.
  va table(u32 n = 2) {
    va t = alloc(8);
    call_this(sub_00213540, t);
    call_this(sub_00213560, t, n);
    const float bands[3][4] = {{0, 0.5f, 0, 2}, {0.5f, 1, 2, 6}, {1, 2, 7, 8}};
    for (u32 k = 0; k < n; k++) {
      va r = call_this(sub_002135D0, t, k);
      call_this(sub_002132A0, r, k + 1, bands[k][0], bands[k][1], bands[k][2], bands[k][3], 1.0f, 1.0f);
    }
    return t;
  }
  va rec(va t, u32 k) { return ld<u32>(t + 4) + 44 * k; }
  struct Sample {
    float value, fraction, output;
    va record;
  };
  Sample evaluate(va t, float v) {
    va s = alloc(44);
    call_this(sub_00213780, t, v, s);
    return {ldf(s), ldf(s + 4), ldf(s + 8), ld<u32>(s + 40)};
  }
};
}  // namespace

TEST_F(Gaits, AllocationAndRecordSetUp) {
  va t = table();
  EXPECT_EQ(ld<u32>(t), 2u);
  va r1 = rec(t, 1);
  EXPECT_EQ(ld<u32>(r1), 2u);
  EXPECT_EQ(ld<u8>(r1 + 4), 0u);
  EXPECT_EQ(ldf(r1 + 16), 0.5f);
  EXPECT_EQ(ldf(r1 + 20), 2.0f);
  EXPECT_EQ(ldf(r1 + 32), 4.0f);
  EXPECT_EQ(fake(0x0001A4F0, 0, 2).calls.back().arg(0), 88u);
  // Fresh records: id -1, no fixed output.
  va u = alloc(8);
  call_this(sub_00213560, u, 3u);
  for (u32 k = 0; k < 3; k++) {
    EXPECT_EQ(ld<i32>(rec(u, k)), -1);
    EXPECT_EQ(ld<u8>(rec(u, k) + 4), 0u);
  }
  call_this(sub_00213550, u);
  EXPECT_EQ(freed, (std::vector<va>{ld<u32>(u + 4)}));
}

TEST_F(Gaits, LookupEvaluationAndTheLastBandFallback) {
  va t = table();
  struct Case {
    float v;
    u32 band;
    Sample s;
  } cases[] = {
      {0.25f, 0, {0.25f, 0.5f, 1.0f, 0}},
      {0.5f, 0, {0.5f, 1.0f, 2.0f, 0}},  // a shared edge belongs to the lower band
      {0.75f, 1, {0.75f, 0.5f, 4.0f, 0}},
      {1.5f, 1, {1.0f, 1.0f, 6.0f, 0}},   // above every band: the last band, clamped
      {-0.5f, 1, {0.5f, 0.0f, 2.0f, 0}},  // below the first: still the last band
  };
  for (const Case& c : cases) {
    Sample s = evaluate(t, c.v);
    EXPECT_EQ(s.value, c.s.value) << c.v;
    EXPECT_EQ(s.fraction, c.s.fraction) << c.v;
    EXPECT_EQ(s.output, c.s.output) << c.v;
    EXPECT_EQ(s.record, rec(t, c.band)) << c.v;
  }
  EXPECT_EQ(call_this(sub_002135F0_gen, t, 1.5f), 0u);
  EXPECT_EQ(call_this(sub_002135F0_gen, t, NAN), 0u);
  // Fixed output: fraction 1 and the band's top output whatever the value.
  call_this(sub_00213820, t, 0x101u);
  Sample s = evaluate(t, 0.6f);
  EXPECT_EQ(ld<u8>(rec(t, 0) + 4), 1u);
  EXPECT_EQ(s.value, 0.6f);
  EXPECT_EQ(s.fraction, 1.0f);
  EXPECT_EQ(s.output, 6.0f);
}

TEST_F(Gaits, FindByIdAndByOutputAndTheInverse) {
  va t = table(3);
  EXPECT_EQ(call_this(sub_002136A0, t, 2u), rec(t, 1));
  EXPECT_EQ(call_this(sub_002136A0, t, 9u), 0u);
  struct Case {
    float output;
    int band;  // -1: none
    float value;
  } cases[] = {{-1.0f, -1, 0.0f}, {1.0f, 0, 0.25f}, {4.0f, 1, 0.75f}, {6.5f, 1, 1.0f}, {9.0f, 2, 2.0f}, {7.5f, 2, 1.5f}};
  for (const Case& c : cases) {
    EXPECT_EQ(call_this(sub_00213640, t, c.output), c.band < 0 ? 0u : rec(t, static_cast<u32>(c.band))) << c.output;
    EXPECT_EQ(static_cast<float>(call_this_f(sub_002137C0, t, c.output)), c.value) << c.output;
  }
}

TEST_F(Gaits, TablesWithoutRecordsAreEmpty) {
  fail_sizes = {88};
  va t = alloc(8);
  call_this(sub_00213560, t, 2u);
  EXPECT_EQ(ld<u32>(t), 2u);
  EXPECT_EQ(ld<u32>(t + 4), 0u);
  va s = alloc(44);
  fill(s, 0x5A, 44);
  call_this(sub_00213780, t, 0.5f, s);
  EXPECT_EQ(ld<u32>(s), 0x5A5A5A5Au) << "the sample is left as it was";
  EXPECT_EQ(call_this_f(sub_002137C0, t, 1.0f), 0.0);
  EXPECT_EQ(call_this(sub_002136A0, t, 1u), 0u);
  EXPECT_EQ(call_this(sub_00213640, t, 1.0f), 0u);
  call_this(sub_00213820, t, 1u);
  EXPECT_EQ(call_this_f(sub_002136E0, t, 0u, 0.5f, 1.0f, 100u), 0.5);
}

TEST_F(Gaits, AdvanceCrossesBandsWithTheRestOfTheBudget) {
  va t = table();
  va r0 = rec(t, 0), r1 = rec(t, 1);
  struct Case {
    va start;
    float value, target;
    u32 ticks;
    float result;
  } cases[] = {
      {r0, 0.25f, 0.9f, 2000, 1.0f},   // band 0 whole (1000 ticks), then band 1 partly: 0.5 + 0.5
      {r0, 0.4f, 1.0f, 400, 0.7f},     // partial crossing charges trunc(0.5) = 0: 0.2 more in band 1
      {r0, 0.25f, 0.0f, 3000, 0.0f},   // down out of band 0: index -1 ends the loop
      {r1, 0.75f, 1.0f, 5000, 1.0f},   // up out of the last band
      {r0, 0.25f, 0.25f, 100, 0.25f},  // target reached: unchanged
      {r0, 0.25f, 1.0f, 0, 0.25f},     // no budget
      {0x1234, 0.25f, 1.0f, 100, 0.25f},  // a record not in the table
      {r0, 0.1f, 0.2f, 100, 0.15f},    // never stops at the target
  };
  for (const Case& c : cases)
    EXPECT_NEAR(call_this_f(sub_002136E0, t, c.start, c.value, c.target, c.ticks), c.result, 1e-6) << c.value << " " << c.ticks;
  // A target the first step overshoots: up out of band 0 (1500 ticks left), band 1 heads back down
  // and crosses whole (500 left), band 0 moves down by 0.25 from its top: the far side of 0.45.
  EXPECT_NEAR(call_this_f(sub_002136E0, t, r0, 0.25f, 0.45f, 1500u), 0.25f, 1e-6);
}

TEST_F(Gaits, RecordStepReportsTicksAndIndex) {
  va t = table();
  va r0 = rec(t, 0);
  va ticks = alloc(4), index = alloc(4);
  struct Case {
    float v, g;
    u32 n;
    float result;
    u32 ticks_out;
    i32 index_out;
  } cases[] = {
      {0.25f, 1.0f, 2000, 0.5f, 1000, 6},   // whole band: charged its rise time
      {0.25f, 1.0f, 100, 0.3f, 0, 5},       // inside: no ticks left
      {0.25f, 0.0f, 2000, 0.0f, 1000, 4},   // whole band down
      {0.1f, 0.0f, 400, 0.0f, 400 - 0, 4},  // partial down: trunc(-1 / -0.2 x 0.1) = 0
      {0.3f, 0.3f, 50, 0.3f, 0, 5},
  };
  for (const Case& c : cases) {
    st<u32>(ticks, 0xEEEE);
    st<i32>(index, 5);
    EXPECT_NEAR(call_this_f(sub_002132F0, r0, c.v, c.g, c.n, ticks, index), c.result, 1e-6) << c.v << " " << c.g;
    EXPECT_EQ(ld<u32>(ticks), c.ticks_out) << c.v << " " << c.g;
    EXPECT_EQ(ld<i32>(index), c.index_out) << c.v << " " << c.g;
  }
  // A rise time of 0 crosses at once and charges nothing.
  stf(r0 + 36, 0.0f);
  st<i32>(index, 0);
  EXPECT_EQ(call_this_f(sub_002132F0, r0, 0.25f, 1.0f, 10u, ticks, index), 0.5);
  EXPECT_EQ(ld<u32>(ticks), 10u);
  EXPECT_EQ(ld<i32>(index), 1);
}

// ---- state slot tables -----------------------------------------------------------------------------------

namespace {
constexpr va kStateVtable = 0x00790000, kStateRun = 0x00790100, kStateId = 0x00790110;

class StateSlots : public PadTest {
 protected:
  std::vector<va> runs;
  void SetUp() override {
    PadTest::SetUp();
    place_u32s(kStateVtable, {kStateRun, 0, 0, 0, kStateId});
    fake(kStateId, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = 0xABCD0000u | ld<u16>(c.ecx + 4); };
    // A state runs: records itself, sets the current id to its +8 word (when not 0xFFFF) and asks to
    // run again while its +6 countdown is not 0.
    fake(kStateRun, 0, 0).body = [this](Fake&, FakeCall& c) {
      runs.push_back(c.ecx);
      u16 next = ld<u16>(c.ecx + 8);
      if (next != 0xFFFF) st<u16>(table_ + 2, next);
      u16 left = ld<u16>(c.ecx + 6);
      if (left && left != 0xFFFF) st<u16>(c.ecx + 6, left - 1);
      regs().eax = left ? 1 : 0;
    };
  }
  va table_ = 0;
  // A table of `capacity` slots as its allocation leaves it: the default state in slot 0.
  va make(u16 capacity) {
    table_ = alloc(12);
    fill(table_, 0xCD, 12);
    EXPECT_EQ(call_this(sub_00213850, table_), table_);
    for (u32 o = 0; o < 12; o += 2) EXPECT_EQ(ld<u16>(table_ + o), 0u);
    va slots = alloc(4 * capacity);
    st<u32>(slots, state(0, 0, 0xFFFF));
    st<u16>(table_ + 6, capacity);
    st<u32>(table_ + 8, slots);
    return table_;
  }
  va state(u16 id, u16 again, u16 next) {
    va s = alloc(12);
    st<u32>(s, kStateVtable);
    st<u16>(s + 4, id);
    st<u16>(s + 6, again);
    st<u16>(s + 8, next);
    return s;
  }
  va slot(u32 i) { return ld<u32>(ld<u32>(table_ + 8) + 4 * i); }
};
}  // namespace

TEST_F(StateSlots, FilingByIdKeepsTheFirstAndRefusesIdsOutsideTheTable) {
  va t = make(4);
  va a = state(2, 0, 0xFFFF), b = state(2, 0, 0xFFFF), c = state(4, 0, 0xFFFF), d = state(9, 0, 0xFFFF);
  for (va s : {a, b, c, d}) call_this(sub_00213870, t, s);
  EXPECT_EQ(slot(2), a);
  EXPECT_EQ(slot(1), 0u);
  EXPECT_EQ(slot(3), 0u);
  // Emptying frees the filed states and the array, never slot 0's default.
  va slots = ld<u32>(t + 8), def = slot(0);
  st<u32>(t, 0x00030005);
  st<u16>(t + 4, 7);
  call_this(sub_002138A0, t);
  EXPECT_EQ(freed, (std::vector<va>{a, slots}));
  EXPECT_NE(def, 0u);
  for (u32 o = 0; o < 12; o += 2) EXPECT_EQ(ld<u16>(t + o), 0u) << o;
  // An empty table: only the words are cleared.
  freed.clear();
  st<u16>(t + 6, 5);
  call_this(sub_002138A0, t);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(ld<u16>(t + 6), 0u);
}

TEST_F(StateSlots, RunsUntilSettledAtMostAHundredTimes) {
  va t = make(8);
  va forever = state(3, 0xFFFF, 0xFFFF), twice = state(4, 2, 0xFFFF), hop = state(5, 1, 4);
  for (va s : {forever, twice, hop}) call_this(sub_00213870, t, s);
  struct Case {
    u16 current;
    std::vector<va> expect;
  } cases[] = {
      {4, {twice, twice, twice}},
      {5, {hop, twice, twice, twice}},  // hop sets the current id to 4; the next runs take that state
      {0, {}},            // no current state
      {6, {}},            // an empty slot
  };
  for (const Case& c : cases) {
    st<u16>(twice + 6, 2);
    runs.clear();
    st<u16>(t + 2, c.current);
    call_this(sub_00213910, t);
    EXPECT_EQ(runs, c.expect) << c.current;
  }
  runs.clear();
  st<u16>(t + 2, 3);
  call_this(sub_00213910, t);
  EXPECT_EQ(runs.size(), 100u);
}

TEST_F(StateSlots, AStateThatLeavesTheTableStopsTheRun) {
  va t = make(8);
  va away = state(2, 1, 200), empty_next = state(3, 1, 7);
  call_this(sub_00213870, t, away);
  call_this(sub_00213870, t, empty_next);
  for (u16 id : {2, 3}) {
    runs.clear();
    st<u16>(t + 2, id);
    call_this(sub_00213910, t);
    EXPECT_EQ(runs.size(), 1u) << id;
  }
  // Setting the current id to 0 runs the default state.
  va to_default = state(4, 1, 0);
  call_this(sub_00213870, t, to_default);
  runs.clear();
  st<u16>(t + 2, 4);
  call_this(sub_00213910, t);
  EXPECT_EQ(runs, (std::vector<va>{to_default, slot(0)}));
}
