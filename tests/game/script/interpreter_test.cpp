// The interpreter on hand-assembled code: construction and the run loop, jumps, waits, frames,
// moves, typed loads and stores, argument stores, operators and the opcode table.
#include <cmath>
#include <limits>

#include "tests/game/script/script_fixture.h"

using namespace script_test;

GX_DECL(001B1D60);
GX_DECL(001B1CD0);
GX_DECL(001B1A60);
GX_DECL(001B0C30);
GX_DECL(001B0C50);
GX_DECL(001B0C60);
GX_DECL(001B0BF0);
GX_DECL(001B0C20);
GX_DECL(001B1D30);
GX_DECL(001B19D0);
GX_DECL(001B1A50);
GX_DECL(001B2FB0);
GX_DECL(001B3030);
GX_DECL(001B2AF0);
GX_DECL(001B31D0);
GX_DECL(001B1A70);
GX_DECL(001B30A0);
GX_DECL(001B3870);

namespace {
// Instruction handlers by role.
constexpr va kJump = 0x1B0D50, kJumpFalse = 0x1B0D70, kWaitNow = 0x1B0E30, kWaitFromStart = 0x1B0E90,
             kEnterFrame = 0x1B0EF0, kMove = 0x1B0DD0, kPopInto = 0x1B0F10;
constexpr va kLoadBool = 0x1B1050, kLoadWord = 0x1B1200, kLoadInt = 0x1B1610, kLoadFloat = 0x1B1330,
             kLoadVec1 = 0x1B1170, kLoadVec6 = 0x1B17F0, kLoadThree = 0x1B1890, kLoadText = 0x1B1990;
constexpr va kStoreBool = 0x1B0FE0, kStoreInt = 0x1B11C0, kStoreFloat = 0x1B1270, kStoreVec = 0x1B1120,
             kStoreText = 0x1B1940, kStoreAny = 0x1B1840;
constexpr va kAdd = 0x1B1580;

class InterpreterTest : public ScriptTest {
 protected:
  // Place b holds a value of the tag with the word.
  void put(u32 b, u32 tag, u32 word) {
    st<u32>(place(b), tag);
    st<u32>(place(b) + 4, word);
  }
  void putf(u32 b, float v) { put(b, 3, fbits(v)); }
  // Load of place b by the handler: three words.
  std::vector<u16> load(va handler, u16 b) { return {op(handler), 0, b}; }
  static std::vector<u16> cat(std::initializer_list<std::vector<u16>> parts) {
    std::vector<u16> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // Runs a program to its end as a bare thread; returns the thread (not destroyed).
  va run_program(const std::vector<u16>& code, u32* status = nullptr) {
    va t = make_thread(program(code));
    u32 s = run(t);
    if (status) *status = s;
    return t;
  }
  va pos(va thread) { return ld<u32>(ld<u32>(thread + sc::thr::kReader) + sc::rdr::kPos); }
};
}  // namespace

TEST_F(InterpreterTest, NewThreadStartsEmptyAtTheScriptTime) {
  set_time(1234);
  va p = program({});
  va t = make_thread(p);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ld<u32>(t), 0x2E3868u);
  EXPECT_EQ(ld<u32>(t + 4), sc::kRunning);
  EXPECT_EQ(ld<u32>(t + 12), 0u);
  EXPECT_EQ(ld<u32>(t + 16), 0u);
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(frames(t), 0);
  EXPECT_EQ(ld<u32>(t + 668), 0u);
  EXPECT_EQ(ld<u32>(t + 680), 1234u);
  EXPECT_EQ(ld<u32>(t + 684), 0u);
  EXPECT_EQ(ld<u32>(t + 688), 0u);
  va reader = ld<u32>(t + 8);
  EXPECT_EQ(ld<u32>(reader), 0x2E38E0u);
  EXPECT_EQ(ld<u32>(reader + 4), p);
  EXPECT_EQ(ld<u32>(reader + 8), 0x2E38D8u);
  EXPECT_EQ(ld<u32>(reader + 12), 0u);
  EXPECT_EQ(ld<u32>(reader + 16), code_of(p));
}

TEST_F(InterpreterTest, EmptyCodeFinishesAtOnce) {
  va t = make_thread(program({}));
  EXPECT_EQ(run(t), 2u);
  EXPECT_EQ(run_start_->count(), 1u);
  ASSERT_EQ(run_finished_->count(), 1u);
  EXPECT_EQ(run_finished_->calls[0].arg(0), t);
  EXPECT_EQ(run_halted_->count(), 0u);
}

TEST_F(InterpreterTest, HaltedThreadRunsNothingUntilResumed) {
  put(1, 4, 5);
  va t = make_thread(program(cat({load(kLoadInt, 1), load(kLoadInt, 1)})));
  call_this(sub_001B1A60, t);
  EXPECT_EQ(ld<u32>(t + 4), 0x2236B0u);
  fake(0x002236B0).result = 0;  // the shared routine that only returns 0
  EXPECT_EQ(run(t), 0u);
  EXPECT_EQ(run(t), 0u);
  EXPECT_EQ(run_start_->count(), 2u);
  EXPECT_EQ(run_halted_->count(), 2u);
  EXPECT_EQ(depth(t), 0);
  call_this(sub_001B1CD0, t);
  EXPECT_EQ(run(t), 2u);
  EXPECT_EQ(depth(t), 2);
}

TEST_F(InterpreterTest, HandlerThatHaltsEndsTheRunAtOnce) {
  put(1, 4, 5);
  // A stand-in instruction that halts its thread.
  fake(0x00610000).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, sc::kHalted); };
  fake(0x002236B0).result = 0;
  va t = make_thread(program(cat({{op(0x00610000)}, load(kLoadInt, 1)})));
  EXPECT_EQ(run(t), 0u);
  EXPECT_EQ(depth(t), 0);
  call_this(sub_001B1CD0, t);
  EXPECT_EQ(run(t), 2u);
  EXPECT_EQ(depth(t), 1);
}

TEST_F(InterpreterTest, JumpsCountFromTheOperandWord) {
  put(1, 4, 11);
  put(2, 4, 22);
  struct Case {
    va handler;
    u16 operand;
    bool cond;  // pushed before a jump when false
    std::vector<u32> stack;
  } cases[] = {
      {kJump, 1, false, {11, 22}},   {kJump, 4, false, {22}}, {kJumpFalse, 1, false, {11, 22}},
      {kJumpFalse, 4, false, {22}}, {kJumpFalse, 4, true, {11, 22}},
  };
  for (const Case& c : cases) {
    put(3, 0, c.cond ? 1 : 0);
    std::vector<u16> code;
    if (c.handler == kJumpFalse) code = load(kLoadBool, 3);
    code = cat({code, {op(c.handler), c.operand}, load(kLoadInt, 1), load(kLoadInt, 2)});
    u32 status;
    va t = run_program(code, &status);
    EXPECT_EQ(status, 2u);
    ASSERT_EQ(depth(t), static_cast<i32>(c.stack.size())) << c.operand << c.cond;
    for (u32 i = 0; i < c.stack.size(); i++) EXPECT_EQ(ld<u32>(stack_value(t, i) + 4), c.stack[i]);
  }
}

TEST_F(InterpreterTest, JumpOutOfTheCodeEndsTheThread) {
  put(1, 4, 11);
  for (u16 d : {u16(100), u16(0xFF00)}) {
    u32 status;
    va t = run_program(cat({{op(kJump), d}, load(kLoadInt, 1)}), &status);
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(depth(t), 0);
  }
  // A code whose last instruction lacks its operands reads nothing past the end.
  va p = program({op(kLoadInt), 0});
  st<u16>(code_of(p) + 4, op(kLoadInt));  // the word after the end
  va t = make_thread(p);
  EXPECT_EQ(run(t), 2u);
  EXPECT_EQ(pos(t), code_of(p) + 4);
}

TEST_F(InterpreterTest, RelativeWaitResumesOnTheRightPoll) {
  putf(1, 0.5f);  // 500 counts
  put(2, 4, 9);
  set_time(100);
  va t;
  EXPECT_EQ(start(program(cat({load(kLoadFloat, 1), {op(kWaitNow)}, load(kLoadInt, 2)})), &t), 0u);
  EXPECT_EQ(ld<u32>(t + 4), sc::kWaitRelative);
  EXPECT_EQ(ld<u32>(t + 684), 100u);
  EXPECT_EQ(ld<u32>(t + 688), 500u);
  EXPECT_EQ(thread_at(0), t);
  set_time(599);
  poll();
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(thread_at(0), t);
  set_time(600);
  auto started = run_finished_->count();
  poll();  // the wait ends and the rest runs in the same call
  EXPECT_EQ(run_finished_->count(), started + 1);
  EXPECT_EQ(thread_at(0), 0u);
}

TEST_F(InterpreterTest, WaitFromStartMeasuresFromCreation) {
  put(2, 4, 9);
  set_time(1000);
  struct Case {
    float s;
    u32 length;
    u32 time;       // script time at the first poll
    bool finished;  // after that poll
  } cases[] = {{0.25f, 250, 1249, false}, {0.25f, 250, 1250, true}, {-1.0f, 0xFFFFFC18, 0x7FFFFFFF, false}};
  for (const Case& c : cases) {
    set_time(1000);
    putf(1, c.s);
    va t = make_thread(program(cat({load(kLoadFloat, 1), {op(kWaitFromStart)}, load(kLoadInt, 2)})));
    EXPECT_EQ(run(t), 0u);
    EXPECT_EQ(ld<u32>(t + 4), sc::kWaitFromStart);
    EXPECT_EQ(ld<u32>(t + 688), c.length) << c.s;
    set_time(c.time);
    EXPECT_EQ(run(t), c.finished ? 2u : 0u) << c.s << " " << c.time;
    EXPECT_EQ(depth(t), c.finished ? 1 : 0);
  }
}

TEST_F(InterpreterTest, RelativeWaitAtOrBelowTheBoundOrNaNDoesNotWait) {
  put(2, 4, 9);
  for (float s : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    putf(1, s);
    va t = make_thread(program(cat({load(kLoadFloat, 1), {op(kWaitNow)}, load(kLoadInt, 2)})));
    EXPECT_EQ(run(t), 2u) << s;
    EXPECT_EQ(ld<u32>(t + 684), 0u);
    EXPECT_EQ(ld<u32>(t + 688), 0u);
    EXPECT_EQ(depth(t), 1);
  }
}

TEST_F(InterpreterTest, MoveAndPopIntoAPlaceKeepTheDestinationsTag) {
  put(1, 4, 0x41);
  put(2, 3, fbits(2.0f));
  va t = run_program({op(kMove), 0, 2, 1});  // place 2 = place 1, by place 2's tag
  EXPECT_EQ(ld<u32>(place(2)), 3u);
  EXPECT_EQ(ld<u32>(place(2) + 4), 0x41u);
  EXPECT_EQ(depth(t), 0);
  // Three floats into a tag-1 place.
  putf(3, 1);
  putf(4, 2);
  putf(5, 3);
  put(6, 1, 0);
  t = run_program(cat({load(kLoadFloat, 3), load(kLoadFloat, 4), load(kLoadFloat, 5), {op(kPopInto), 6}}));
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(ld<u32>(place(6)), 1u);
  EXPECT_EQ(ldf(place(6) + 4), 1.0f);
  EXPECT_EQ(ldf(place(6) + 12), 3.0f);
  // Any other tag takes the top value by its own tag.
  put(7, 2, 0);
  t = run_program(cat({load(kLoadFloat, 3), {op(kPopInto), 7}}));
  EXPECT_EQ(ld<u32>(place(7)), 2u);
  EXPECT_EQ(ld<u32>(place(7) + 4), fbits(1.0f));
  EXPECT_EQ(depth(t), 0);
}

TEST_F(InterpreterTest, LoadsPushTheirTagAndStoresWriteThePayloadOnly) {
  put(1, 4, 0x3FC00000);  // integer place
  st<u32>(place(2), 5);
  place_u32s(place(2) + 4, {7, 8, 9});
  struct Load {
    va handler;
    u32 tag;
  } loads[] = {{kLoadBool, 0}, {kLoadWord, 2}, {kLoadInt, 4}, {kLoadFloat, 3}, {kLoadVec1, 1}, {kLoadVec6, 6}};
  for (const Load& l : loads) {
    va t = run_program(load(l.handler, 1));
    ASSERT_EQ(depth(t), 1);
    EXPECT_EQ(ld<u32>(top(t)), l.tag);
    EXPECT_EQ(l.tag == 0 ? ld<u8>(top(t) + 4) : ld<u32>(top(t) + 4), l.tag == 0 ? 0x00u : 0x3FC00000u) << l.tag;
  }
  va t = run_program(load(kLoadThree, 2));
  EXPECT_EQ(ld<u32>(top(t)), 5u);
  EXPECT_EQ(ld<u32>(top(t) + 4), 7u);
  EXPECT_EQ(ld<u32>(top(t) + 8), 8u);
  EXPECT_EQ(ld<u32>(top(t) + 12), 9u);
  // A text place with no string: the default text.
  put(3, 8, 0);
  t = run_program(load(kLoadText, 3));
  EXPECT_EQ(ld<u32>(top(t)), 9u);
  EXPECT_EQ(ld<u32>(top(t) + 4), kDefaultText);

  // Stores into places of other tags: the tag stays, the payload is written.
  struct Store {
    va load;
    u32 from;
    va store;
    u32 dest_tag;
    u32 expect;
  } stores[] = {{kLoadInt, 1, kStoreInt, 3, 0x3FC00000}, {kLoadFloat, 1, kStoreFloat, 4, 0x3FC00000},
                {kLoadInt, 1, kStoreBool, 2, 0x00}, {kLoadFloat, 1, kStoreAny, 4, 0x3FC00000}};
  for (const Store& s : stores) {
    put(4, s.dest_tag, 0xFFFFFFFF);
    t = run_program(cat({load(s.load, static_cast<u16>(s.from)), {op(s.store), 0, 4}}));
    EXPECT_EQ(depth(t), 0);
    EXPECT_EQ(ld<u32>(place(4)), s.dest_tag);
    u32 got = s.store == kStoreBool ? ld<u8>(place(4) + 4) : ld<u32>(place(4) + 4);
    EXPECT_EQ(got, s.expect) << std::hex << s.store;
  }
  // A vector store takes three floats.
  putf(5, 1);
  putf(6, 2);
  putf(7, 3);
  put(4, 6, 0);
  t = run_program(cat({load(kLoadFloat, 5), load(kLoadFloat, 6), load(kLoadFloat, 7), {op(kStoreVec), 0, 4}}));
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(ldf(place(4) + 8), 2.0f);
  // A text store into a tag-9 place keeps the text pointer.
  va text = str("hi");
  put(8, 9, text);
  put(4, 9, 0);
  t = run_program(cat({load(kLoadText, 8), {op(kStoreText), 0, 4}}));
  EXPECT_EQ(ld<u32>(place(4) + 4), text);
  EXPECT_EQ(depth(t), 0);
}

TEST_F(InterpreterTest, ArgumentStoresFillTheFrameWithTheirTags) {
  put(1, 4, 7);
  putf(2, 1.5f);
  putf(3, 1);
  putf(4, 2);
  putf(5, 3);
  st<u32>(place(6), 5);
  place_u32s(place(6) + 4, {1, 2, 3});
  put(7, 0, 1);
  struct Case {
    std::vector<u16> push;
    va handler;
    u32 tag;
    u32 word;
  } cases[] = {
      {load(kLoadInt, 1), 0x1B1C00, 4, 7},           {load(kLoadInt, 1), 0x1B1B70, 2, 7},
      {load(kLoadFloat, 2), 0x1B1BB0, 3, 0x3FC00000}, {load(kLoadBool, 7), 0x1B1AD0, 0, 1},
      {cat({load(kLoadFloat, 3), load(kLoadFloat, 4), load(kLoadFloat, 5)}), 0x1B1B20, 1, fbits(1)},
      {cat({load(kLoadFloat, 3), load(kLoadFloat, 4), load(kLoadFloat, 5)}), 0x1B1C80, 6, fbits(1)},
      {load(kLoadThree, 6), 0x1B1C40, 5, 1},
  };
  for (const Case& c : cases) {
    va t = run_program(cat({{op(kEnterFrame), 2}, c.push, {op(c.handler), 1}}));
    EXPECT_EQ(depth(t), 0) << std::hex << c.handler;
    EXPECT_EQ(frames(t), 1);
    EXPECT_EQ(frame_slot(t, 0, 0), 0u);
    va node = frame_slot(t, 0, 1);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(ld<u32>(node), c.tag) << std::hex << c.handler;
    EXPECT_EQ(c.tag == 0 ? ld<u8>(node + 4) : ld<u32>(node + 4), c.word) << std::hex << c.handler;
    if (c.tag == 1) EXPECT_EQ(ldf(node + 12), 3.0f);
    if (c.tag == 5) EXPECT_EQ(ld<u32>(node + 12), 3u);
  }
}

TEST_F(InterpreterTest, OperatorsAsOneTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  enum Kind { B, I, F };
  struct Case {
    va handler;
    Kind in;
    u32 l, r;     // operand bits (r unused by one-operand handlers when one_operand)
    bool unary;
    u32 tag;      // result tag
    u32 result;   // result payload (byte for bools)
  } cases[] = {
      // bool
      {0x1B1090, B, 2, 0, true, 0, 0},        {0x1B1090, B, 0, 0, true, 0, 1},
      {0x1B0FA0, B, 2, 1, false, 0, 1},       {0x1B0FA0, B, 2, 0, false, 0, 0},
      {0x1B10E0, B, 0, 3, false, 0, 1},       {0x1B10E0, B, 0, 0, false, 0, 0},
      {0x1B1020, B, 1, 2, false, 0, 0},       {0x1B1020, B, 2, 2, false, 0, 1},
      {0x1B10B0, B, 1, 2, false, 0, 1},
      // integer
      {0x1B1580, I, 0x7FFFFFFF, 1, false, 4, 0x80000000}, {0x1B17A0, I, 3, 5, false, 4, 0xFFFFFFFE},
      {0x1B1740, I, 0x10000, 0x10001, false, 4, 0x10000}, {0x1B15B0, I, u32(-7), 2, false, 4, u32(-3)},
      {0x1B1710, I, u32(-7), 2, false, 4, u32(-1)},      {0x1B1710, I, 7, u32(-2), false, 4, 1},
      {0x1B15B0, I, 0x80000000, u32(-1), false, 4, 0x80000000}, {0x1B1710, I, 0x80000000, u32(-1), false, 4, 0},
      {0x1B15B0, I, 5, 0, false, 4, 0},       {0x1B1710, I, 5, 0, false, 4, 0},
      {0x1B17D0, I, 0x80000000, 0, true, 4, 0x80000000}, {0x1B17D0, I, 5, 0, true, 4, u32(-5)},
      {0x1B15E0, I, 4, 4, false, 0, 1},       {0x1B1770, I, 4, 4, false, 0, 0},
      {0x1B1650, I, 1, u32(-1), false, 0, 1}, {0x1B1680, I, 4, 4, false, 0, 1},
      {0x1B16B0, I, u32(-1), 1, false, 0, 1}, {0x1B16E0, I, 5, 4, false, 0, 0},
      // float
      {0x1B1240, F, fbits(1.5f), fbits(2.25f), false, 3, fbits(3.75f)},
      {0x1B1530, F, fbits(1.0f), fbits(0.25f), false, 3, fbits(0.75f)},
      {0x1B14B0, F, fbits(3.0f), fbits(0.5f), false, 3, fbits(1.5f)},
      {0x1B12B0, F, fbits(1.0f), fbits(3.0f), false, 3, fbits(1.0f / 3.0f)},
      {0x1B12B0, F, fbits(1.0f), fbits(0.0f), false, 3, 0x7F800000},
      {0x1B1560, F, fbits(0.0f), 0, true, 3, 0x80000000},
      {0x1B12E0, F, fbits(nan), fbits(1.0f), false, 0, 0}, {0x1B14E0, F, fbits(nan), fbits(nan), false, 0, 1},
      {0x1B1370, F, fbits(nan), fbits(1.0f), false, 0, 0}, {0x1B13C0, F, fbits(1.0f), fbits(nan), false, 0, 0},
      {0x1B1410, F, fbits(nan), fbits(1.0f), false, 0, 0}, {0x1B1460, F, fbits(nan), fbits(nan), false, 0, 0},
      {0x1B12E0, F, fbits(2.0f), fbits(2.0f), false, 0, 1}, {0x1B1370, F, fbits(3.0f), fbits(2.0f), false, 0, 1},
      {0x1B13C0, F, fbits(2.0f), fbits(2.0f), false, 0, 1}, {0x1B1410, F, fbits(1.0f), fbits(2.0f), false, 0, 1},
      {0x1B1460, F, fbits(3.0f), fbits(2.0f), false, 0, 0},
  };
  for (const Case& c : cases) {
    const u32 tag = c.in == B ? 0 : c.in == I ? 4 : 3;
    const va ld_h = c.in == B ? kLoadBool : c.in == I ? kLoadInt : kLoadFloat;
    put(1, tag, c.l);
    put(2, tag, c.r);
    std::vector<u16> code = load(ld_h, 1);
    if (!c.unary) code = cat({code, load(ld_h, 2)});
    code.push_back(op(c.handler));
    va t = run_program(code);
    ASSERT_EQ(depth(t), 1) << std::hex << c.handler;
    EXPECT_EQ(ld<u32>(top(t)), c.tag) << std::hex << c.handler;
    u32 got = c.tag == 0 ? ld<u8>(top(t) + 4) : ld<u32>(top(t) + 4);
    EXPECT_EQ(got, c.result) << std::hex << c.handler << " " << c.l << " " << c.r;
  }
  // Three-word equality compares the first two words only.
  st<u32>(place(1), 5);
  place_u32s(place(1) + 4, {1, 2, 3});
  st<u32>(place(2), 5);
  place_u32s(place(2) + 4, {1, 2, 4});
  va t = run_program(cat({load(kLoadThree, 1), load(kLoadThree, 2), {op(0x1B18E0)}}));
  ASSERT_EQ(depth(t), 1);
  EXPECT_EQ(ld<u8>(top(t) + 4), 1u);
  place_u32s(place(2) + 4, {1, 5, 3});
  t = run_program(cat({load(kLoadThree, 1), load(kLoadThree, 2), {op(0x1B18E0)}}));
  EXPECT_EQ(ld<u8>(top(t) + 4), 0u);
}

TEST_F(InterpreterTest, OpcodesThatNameNoInstructionEndTheThread) {
  put(1, 4, 1);
  va after = op(kLoadInt);
  struct Case {
    const char* what;
    u16 opcode;
  } cases[] = {{"negative", 0x8000}, {"empty entry", 0x200}, {"another function", 0x201}};
  st<u32>(sc::kOpcodeTable + 4 * 0x201, 0x001B3640);  // the registry getter: no instruction
  for (const Case& c : cases) {
    u32 faults = sc::fault_count();
    u32 status;
    va t = run_program({c.opcode, static_cast<u16>(after), 0, 1}, &status);
    EXPECT_EQ(status, 2u) << c.what;
    EXPECT_EQ(depth(t), 0) << c.what;
    EXPECT_EQ(sc::fault_count(), faults + 1) << c.what;
  }
}

TEST_F(InterpreterTest, PoolsGrowBySixteenAndReuseNodes) {
  EXPECT_EQ(call_cdecl(sub_001B19D0), kThreadPool);
  EXPECT_EQ(call_cdecl(sub_001B1A50), kThreadPool);
  EXPECT_EQ(call_cdecl(sub_001B2FB0), kReaderPool);
  EXPECT_EQ(call_cdecl(sub_001B3030), kReaderPool);
  EXPECT_EQ(ld<u32>(0x3BA3A0) & 1, 1u);
  EXPECT_EQ(ld<u32>(kThreadPool + 16), 692u);
  EXPECT_EQ(ld<u32>(kThreadPool + 20), 692u);
  EXPECT_EQ(ld<u32>(kThreadPool + 24), 16u);
  EXPECT_EQ(ld<u32>(kThreadPool + 28), 0x365F8Cu);
  EXPECT_EQ(ld<u32>(kThreadPool + 32), 22u);
  EXPECT_EQ(ld<u32>(kReaderPool + 16), 20u);
  EXPECT_EQ(ld<u32>(kReaderPool + 32), 21u);
  auto& exits = crt::exit_list();
  EXPECT_EQ(std::count(exits.begin(), exits.end(), 0x264A40u), 1);
  EXPECT_EQ(std::count(exits.begin(), exits.end(), 0x264A50u), 1);
  // One block of each at set-up; another of 16 nodes for the seventeenth.
  auto blocks = [this](u32 tag) {
    std::vector<u32> sizes;
    for (auto& [size, t] : allocations_)
      if (t == tag) sizes.push_back(size);
    return sizes;
  };
  EXPECT_EQ(blocks(22), std::vector<u32>{16 * 692 + 4});
  EXPECT_EQ(blocks(21), std::vector<u32>{16 * 20 + 4});
  va p = program({});
  std::vector<va> threads;
  for (int i = 0; i < 16; i++) threads.push_back(make_thread(p));
  EXPECT_EQ(blocks(22).size(), 1u);
  threads.push_back(make_thread(p));
  EXPECT_EQ(blocks(22), (std::vector<u32>{16 * 692 + 4, 16 * 692 + 4}));
  EXPECT_EQ(blocks(21), (std::vector<u32>{16 * 20 + 4, 16 * 20 + 4}));
  // A thread put back through its deleting destructor gives its node (and its reader's) to the
  // next thread.
  va reader = ld<u32>(threads[3] + 8);
  EXPECT_EQ(call_this(sub_001B1D30, threads[3], 1u), threads[3]);
  va again = make_thread(p);
  EXPECT_EQ(again, threads[3]);
  EXPECT_EQ(ld<u32>(again + 8), reader);
  // The class-specific releases put nodes back too.
  call_cdecl(sub_001B1A70, threads[5]);
  EXPECT_EQ(ld<u32>(kThreadPool + 4), threads[5]);
  call_cdecl(sub_001B30A0, reader);
  EXPECT_EQ(ld<u32>(kReaderPool + 4), reader);
}

TEST_F(InterpreterTest, CreationWithADryPoolConstructsNothing) {
  call_cdecl(sub_001B19D0);
  st<u32>(kThreadPool + 24, 0);  // never grows
  st<u32>(kThreadPool + 12, 0);  // and nothing left
  Fake& ctor = fake(0x001B1D60, 8);
  EXPECT_EQ(call_cdecl(sub_001B2AF0, 0x1234u, 0u), 0u);
  EXPECT_EQ(ctor.count(), 0u);
}

TEST_F(InterpreterTest, DestructorReleasesFramesDeletesTheReaderOnce) {
  va t = make_thread(program({}));
  call_this(sub_001B3870, t + sc::thr::kFrames, 1u);
  va a = new_value(4);
  st<u32>(t + sc::thr::kFrames + 4, a);
  call_this(sub_001B3870, t + sc::thr::kFrames, 1u);
  va b = new_value(4);
  st<u32>(t + sc::thr::kFrames + 4 + 256, b);
  Fake& del = fake(0x001B31A0, 4);
  call_this(sub_001B1D30, t, 0u);
  ASSERT_EQ(del.count(), 1u);
  EXPECT_EQ(del.calls[0].arg(0), 1u);
  EXPECT_EQ((std::vector<va>{b, a}), released_);
  EXPECT_EQ(ld<u32>(t), 0x2E3854u);
}

TEST_F(InterpreterTest, SmallThreadMethods) {
  // Base destructors touch only the vtable; the deleting one frees with bit 0.
  va o = alloc(16);
  call_this(sub_001B0C20, o);
  EXPECT_EQ(ld<u32>(o), 0x2E3854u);
  EXPECT_EQ(call_this(sub_001B0BF0, o, 0u), o);
  EXPECT_TRUE(frees_.empty());
  EXPECT_EQ(call_this(sub_001B0BF0, o, 1u), o);
  EXPECT_EQ(frees_, std::vector<va>{o});
  // Slot 4 with 1, with and without a notify object.
  Fake& s4 = fake(0x00620040, 4);
  Fake& n0 = fake(0x00620000, 0);
  va t = object(vtable({0, 0, 0, 0, 0x00620040}), 692);
  call_this(sub_001B0C50, 0u);
  EXPECT_EQ(s4.count(), 0u);
  call_this(sub_001B0C50, t);
  call_this(sub_001B0C30, t);
  EXPECT_EQ(n0.count(), 0u);
  st<u32>(t + 16, object(vtable({0x00620000}), 8));
  call_this(sub_001B0C30, t);
  EXPECT_EQ(n0.count(), 1u);
  EXPECT_EQ(s4.count(), 3u);
  EXPECT_EQ(s4.calls[2].arg(0), 1u);
  // On to the reader's slot 18 with the caller's arguments.
  Fake& pass = fake(kReaderPass, 8);
  pass.result = 0x99;
  va real = make_thread(program({}));
  EXPECT_EQ(call_this(sub_001B0C60, real, 3u, 4u), 0x99u);
  ASSERT_EQ(pass.count(), 1u);
  EXPECT_EQ(pass.calls[0].ecx, ld<u32>(real + 8));
  EXPECT_EQ(pass.calls[0].arg(1), 4u);
}
