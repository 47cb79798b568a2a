// The value stack and frame table of a script thread, and the limits a script cannot pass.
#include "tests/game/script/script_fixture.h"

using namespace script_test;

GX_DECL(001B3970);
GX_DECL(001B39A0);
GX_DECL(001B39B0);
GX_DECL(001B39E0);
GX_DECL(001B3A10);
GX_DECL(001B3A40);
GX_DECL(001B3A70);
GX_DECL(001B3AA0);
GX_DECL(001B3AD0);
GX_DECL(001B3B00);
GX_DECL(001B3B40);
GX_DECL(001B3B60);
GX_DECL(001B3B90);
GX_DECL(001B3BC0);
GX_DECL(001B3BF0);
GX_DECL(001B3C20);
GX_DECL(001B3C70);
GX_DECL(001B3870);
GX_DECL(001B38D0);
GX_DECL(001B38F0);
GX_DECL(001B3950);

namespace {
class ScriptStackTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    prog_ = program({op(0x1B1580), op(0x1B1580)});
    thread_ = make_thread(prog_);
    ASSERT_NE(thread_, 0u);
    stack_ = thread_ + sc::thr::kStack;
    table_ = thread_ + sc::thr::kFrames;
  }
  void push_int(u32 v) { call_this(sub_001B3A70, stack_, v); }
  void push_float(float v) { call_this(sub_001B3A40, stack_, fbits(v)); }
  // The thread was ended: running, its read position at the end of the code.
  bool ended() {
    va reader = ld<u32>(thread_ + sc::thr::kReader);
    return ld<u32>(thread_ + sc::thr::kState) == sc::kRunning && ld<u32>(reader + sc::rdr::kPos) == ld<u32>(prog_ + prog::kEnd);
  }
  va prog_ = 0, thread_ = 0, stack_ = 0, table_ = 0;
};
}  // namespace

TEST_F(ScriptStackTest, IntegerPushedAndPoppedComesBackAndItsValueIsReleased) {
  push_int(7);
  va node = top(thread_);
  EXPECT_EQ(ld<u32>(node), 4u);
  EXPECT_EQ(call_this(sub_001B3B90, stack_), 7u);
  EXPECT_EQ(depth(thread_), 0);
  EXPECT_EQ(released_, std::vector<va>{node});
}

TEST_F(ScriptStackTest, EachPushMakesItsTag) {
  va vec = floats({4, 5, 6});
  va text = str("abc");
  struct Case {
    fn_t fn;
    u32 arg;
    u32 tag;
    u32 payload;  // word at +4
  } cases[] = {{sub_001B39B0, 0x1201, 0, 0x01}, {sub_001B39E0, vec, 1, fbits(4)}, {sub_001B3A10, 9, 2, 9},
               {sub_001B3A40, fbits(2.5f), 3, fbits(2.5f)}, {sub_001B3A70, 0xFFFFFFFF, 4, 0xFFFFFFFF},
               {sub_001B3AA0, vec, 6, fbits(4)}, {sub_001B3AD0, text, 9, text}};
  for (const Case& c : cases) {
    call_this(c.fn, stack_, c.arg);
    va node = top(thread_);
    EXPECT_EQ(ld<u32>(node), c.tag);
    u32 expect = c.tag == 0 ? ld<u8>(node + 4) : ld<u32>(node + 4);
    EXPECT_EQ(expect, c.payload) << c.tag;
  }
  EXPECT_EQ(depth(thread_), 7);
  call_this(sub_001B3B00, stack_, 1u, 2u, 3u);
  va t = top(thread_);
  EXPECT_EQ(ld<u32>(t), 5u);
  EXPECT_EQ(ld<u32>(t + 8), 2u);
  EXPECT_EQ(ld<u32>(t + 12), 3u);
  EXPECT_EQ(call_this(sub_001B39A0, stack_), t);
  va out = alloc(12);
  call_this(sub_001B3C20, stack_, out, out + 4, out + 8);
  EXPECT_EQ(ld<u32>(out), 1u);
  EXPECT_EQ(ld<u32>(out + 8), 3u);
  EXPECT_EQ(depth(thread_), 7);
  // A copy keeps the tag and payload.
  va src = int_value(2, 99);
  call_this(sub_001B3970, stack_, src);
  EXPECT_NE(top(thread_), src);
  EXPECT_EQ(ld<u32>(top(thread_)), 2u);
  EXPECT_EQ(ld<u32>(top(thread_) + 4), 99u);
}

TEST_F(ScriptStackTest, PopsReadTheirKindAndReleaseTheValue) {
  call_this(sub_001B39B0, stack_, 2u);
  EXPECT_EQ(call_this(sub_001B3B60, stack_) & 0xFF, 2u);
  push_float(1.5f);
  EXPECT_EQ(call_this_f(sub_001B3BC0, stack_), 1.5);
  // A text value's word is its text.
  va tv = text_value(8, "hello");
  call_this(sub_001B3970, stack_, tv);
  va copy = top(thread_);
  EXPECT_EQ(ldstr(ld<u32>(ld<u32>(copy + 4))), "hello");
  va text = ld<u32>(ld<u32>(copy + 4));
  va out = alloc(4);
  call_this(sub_001B3BF0, stack_, out);
  EXPECT_EQ(ld<u32>(out), text);
  EXPECT_EQ(depth(thread_), 0);
  EXPECT_EQ(released_.size(), 3u);
}

TEST_F(ScriptStackTest, ThreeFloatsPopAsOneVectorInPushOrder) {
  push_int(5);
  push_float(1);
  push_float(2);
  push_float(3);
  va out = alloc(12);
  call_this(sub_001B3C70, stack_, out);
  EXPECT_EQ(ldf(out), 1.0f);
  EXPECT_EQ(ldf(out + 4), 2.0f);
  EXPECT_EQ(ldf(out + 8), 3.0f);
  EXPECT_EQ(depth(thread_), 1);
  call_this(sub_001B39E0, stack_, floats({4, 5, 6}));
  call_this(sub_001B3C70, stack_, out);
  EXPECT_EQ(ldf(out), 4.0f);
  EXPECT_EQ(ldf(out + 8), 6.0f);
  EXPECT_EQ(depth(thread_), 1);
}

TEST_F(ScriptStackTest, FramePopReleasesExactlyItsStoredLocals) {
  call_this(sub_001B3870, table_, 3u);
  EXPECT_EQ(frames(thread_), 1);
  EXPECT_EQ(ld<i32>(table_ + 520), 3);
  va a = new_value(4), b = new_value(4);
  call_this(sub_001B38D0, table_, 0u, a);
  call_this(sub_001B38D0, table_, 2u, b);
  EXPECT_EQ(frame_slot(thread_, 0, 1), 0u);
  call_this(sub_001B38F0, table_);
  EXPECT_EQ(frames(thread_), 0);
  EXPECT_EQ(ld<i32>(table_ + 516), 0);
  EXPECT_EQ((std::vector<va>{a, b}), released_);
  // A frame of no locals releases nothing.
  call_this(sub_001B3870, table_, 0u);
  call_this(sub_001B38F0, table_);
  EXPECT_EQ(released_.size(), 2u);
}

TEST_F(ScriptStackTest, PoppingEveryFrameTakesTheInnerOneFirst) {
  call_this(sub_001B3870, table_, 1u);
  va outer = new_value(2);
  call_this(sub_001B38D0, table_, 0u, outer);
  call_this(sub_001B3870, table_, 1u);
  va inner = new_value(2);
  call_this(sub_001B38D0, table_, 0u, inner);
  call_this(sub_001B3950, table_);
  EXPECT_EQ(frames(thread_), 0);
  EXPECT_EQ((std::vector<va>{inner, outer}), released_);
}

TEST_F(ScriptStackTest, FullStackEndsTheThreadWithoutWritingPastIt) {
  for (u32 i = 0; i < 32; i++) push_int(i);
  EXPECT_FALSE(ended());
  st<u32>(table_, 0x5A5A5A5A);  // the word right after the stack's last slot
  u32 faults = sc::fault_count();
  size_t live = live_.size();
  push_int(32);
  call_this(sub_001B3AD0, stack_, str("x"));
  call_this(sub_001B3970, stack_, new_value(2));
  EXPECT_EQ(depth(thread_), 32);
  EXPECT_EQ(ld<u32>(table_), 0x5A5A5A5Au);
  EXPECT_EQ(live_.size(), live + 1);  // only the source value made above
  EXPECT_EQ(sc::fault_count(), faults + 3);
  EXPECT_TRUE(ended());
}

TEST_F(ScriptStackTest, PopFromAnEmptyStackEndsTheThreadAndReadsNothing) {
  EXPECT_EQ(call_this(sub_001B3B90, stack_), 0u);
  EXPECT_TRUE(ended());
  EXPECT_EQ(call_this(sub_001B3B60, stack_) & 0xFF, 0u);
  EXPECT_EQ(call_this_f(sub_001B3BC0, stack_), 0.0);
  va out = words({1, 2, 3});
  call_this(sub_001B3C70, stack_, out);
  EXPECT_EQ(ld<u32>(out + 4), 0u);
  call_this(sub_001B3B40, stack_);
  EXPECT_EQ(depth(thread_), 0);
  EXPECT_TRUE(released_.empty());
  // One float and no more: the vector pop takes it and ends the thread on the second.
  push_float(1);
  call_this(sub_001B3C70, stack_, out);
  EXPECT_EQ(depth(thread_), 0);
}

TEST_F(ScriptStackTest, FrameLimitsEndTheThreadWithoutWritingPastTheRows) {
  struct Case {
    const char* what;
    std::vector<u32> rows;  // locals of the frames pushed before
    i32 n;
  } cases[] = {{"third row", {1, 1}, 1}, {"65 locals", {}, 65}, {"negative", {}, -1}};
  for (const Case& c : cases) {
    call_this(sub_001B3950, table_);
    for (u32 n : c.rows) call_this(sub_001B3870, table_, n);
    st<u32>(thread_ + sc::thr::kStart, 0x77777777);
    u32 faults = sc::fault_count();
    call_this(sub_001B3870, table_, static_cast<u32>(c.n));
    EXPECT_EQ(sc::fault_count(), faults + 1) << c.what;
    EXPECT_EQ(frames(thread_), static_cast<i32>(c.rows.size())) << c.what;
    EXPECT_EQ(ld<u32>(thread_ + sc::thr::kStart), 0x77777777u) << c.what;
    EXPECT_TRUE(ended()) << c.what;
  }
  // 64 locals fill a row exactly.
  call_this(sub_001B3950, table_);
  st<u32>(table_ + 4 + 256, 0x12345678);
  call_this(sub_001B3870, table_, 64u);
  EXPECT_EQ(ld<u32>(table_ + 4 + 252), 0u);
  EXPECT_EQ(ld<u32>(table_ + 4 + 256), 0x12345678u);
}

TEST_F(ScriptStackTest, StoreOutsideTheFrameIsRefusedAndTheValueReleased) {
  va v = new_value(4);
  call_this(sub_001B38D0, table_, 0u, v);  // no frame
  EXPECT_EQ(released_, std::vector<va>{v});
  call_this(sub_001B3870, table_, 2u);
  va w = new_value(4);
  call_this(sub_001B38D0, table_, 2u, w);
  call_this(sub_001B38D0, table_, 0xFFFFFFFFu, new_value(4));
  EXPECT_EQ(released_.size(), 3u);
  EXPECT_EQ(frame_slot(thread_, 0, 2), ld<u32>(table_ + 4 + 8));
  EXPECT_TRUE(ended());
  // Leaving a frame that was never entered.
  call_this(sub_001B3950, table_);
  u32 faults = sc::fault_count();
  call_this(sub_001B38F0, table_);
  EXPECT_EQ(frames(thread_), 0);
  EXPECT_EQ(sc::fault_count(), faults + 1);
}

TEST_F(ScriptStackTest, DryValuePoolEndsTheThread) {
  fail_values_after_ = 0;
  push_int(1);
  EXPECT_EQ(depth(thread_), 0);
  EXPECT_TRUE(ended());
}
