// The helper library and its fixture, shown on small functions written the way translated code is.
#include "guest/testing.h"

#include <gtest/gtest-spi.h>

#include <limits>

using namespace gx;
using namespace gx::testing;

GX_DECL(00400010);  // not defined in this program: served by a fake

// thiscall (index, weight): store the weight into the indexed channel record.
GX_FN(00400000, 8) {
  va ch = ld<u32>(f.self() + 8) + 60 * f.arg(0);
  st<u32>(ch + 48, f.arg(1));
}

// stdcall (obj): virtual call of slot 2 with one argument, result + 1.
GX_FN(00400100, 4) {
  u32 v = f.vcall(f.arg(0), 8, 7u);
  f.ret(v + 1);
}

// cdecl (a, b): calls a missing translated function directly, returns its result.
GX_FN(00400200, 0) { f.ret(f.stdcall<sub_00400010>(f.arg(0), f.arg(1))); }

// A function that pops the wrong size: the fixture must catch it.
GX_FN(00400300, 4) { f.ret(0); }

// Float result on the x87 stack: (a + b) at single precision.
GX_FN(00400400, 8) { f.retf(x87::add(f.argf(0), f.argf(1))); }

// Uses a frame and a local, calls a thiscall, tail-jumps to another function.
GX_FN(00400500, 8) {
  f.frame(16);
  va tmp = f.local(8);
  st<u32>(tmp, 5);
  f.thiscall<sub_00400000>(f.self(), 1u, ld<u32>(tmp));
  f.jump<sub_00400000>();
}

TEST_F(GuestTest, ThiscallWritesThroughThisAndPopsItsArguments) {
  va channels = alloc(4 * 60);
  va obj = alloc(16);
  st<u32>(obj + 8, channels);
  call_this(sub_00400000, obj, 2u, 0x1234u);
  EXPECT_EQ(ld<u32>(channels + 2 * 60 + 48), 0x1234u);
}

TEST_F(GuestTest, VirtualCallReachesFakeThroughDispatch) {
  Fake& slot2 = fake(0x00123450, 4, 1);
  slot2.result = 41;
  va obj = object(vtable({0, 0, 0x00123450}), 8);
  EXPECT_EQ(call_std(sub_00400100, obj), 42u);
  ASSERT_EQ(slot2.count(), 1u);
  EXPECT_EQ(slot2.calls[0].ecx, obj);
  EXPECT_EQ(slot2.calls[0].arg(0), 7u);
  EXPECT_EQ(slot2.calls[0].ret, 0x00400100u);  // the caller's address stands as the return address
}

TEST_F(GuestTest, DirectCallToMissingFunctionIsServedByFake) {
  Fake& callee = fake(0x00400010, 8);
  callee.body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0) * c.arg(1); };
  EXPECT_EQ(call_cdecl(sub_00400200, 6u, 7u), 42u);
  EXPECT_EQ(callee.count(), 1u);
}

TEST_F(GuestTest, CheckedCallCatchesWrongPops) {
  EXPECT_NONFATAL_FAILURE(call_std(sub_00400300, 1u, 2u), "wrong pops");
}

TEST_F(GuestTest, FloatResultIsRoundedToSinglePrecisionUnderTheControlWord) {
  r().fp_control_word = 0x007F;  // single precision
  double v = call_std_f(sub_00400400, 1.0f, 1e-8f);
  EXPECT_EQ(v, 1.0);
  r().fp_control_word = 0x027F;  // double precision keeps the small addend
  v = call_std_f(sub_00400400, 1.0f, 1e-8f);
  EXPECT_EQ(v, 1.0 + static_cast<double>(1e-8f));
}

TEST_F(GuestTest, FrameLocalsAndTailJump) {
  va channels = alloc(4 * 60);
  va obj = alloc(16);
  st<u32>(obj + 8, channels);
  r().ecx = obj;
  call_this(sub_00400500, obj, 3u, 9u);
  EXPECT_EQ(ld<u32>(channels + 1 * 60 + 48), 5u);  // the inner thiscall
  EXPECT_EQ(ld<u32>(channels + 3 * 60 + 48), 9u);  // the tail jump reused our arguments
}

TEST_F(GuestTest, FtolGivesIndefiniteOutOfRange) {
  struct Row {
    double in;
    int32_t out;
  } rows[] = {{1.9, 1}, {-1.9, -1}, {2147483647.0, 2147483647}, {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN},
              {std::numeric_limits<double>::quiet_NaN(), INT32_MIN}, {1e300, INT32_MIN}};
  for (const Row& row : rows) EXPECT_EQ(ftoi(row.in), row.out) << row.in;
  EXPECT_EQ(ftol(-1e30), INT64_MIN);
  EXPECT_EQ(ftol(4294967296.5), 4294967296LL);
}

TEST_F(GuestTest, SehRecordIsLinkedAtFs0) {
  st<u32>(0x4000, 0xFFFFFFFFu);
  struct Probe {
    static void body() {
      Fn f(0x00400600, 0);
      va rec = f.seh_push(0x00401000, 0x00402000);
      EXPECT_EQ(ld<u32>(0x4000), rec);
      EXPECT_EQ(ld<u32>(rec), 0xFFFFFFFFu);
      EXPECT_EQ(ld<u32>(rec + 4), 0x00401000u);
      f.seh_pop();
      EXPECT_EQ(ld<u32>(0x4000), 0xFFFFFFFFu);
    }
  };
  call_cdecl(&Probe::body);
}
