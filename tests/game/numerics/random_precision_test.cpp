// The game's random numbers, the single-precision guard with its measurement of the arithmetic,
// and the runtime library's control-word and float-to-integer routines it relies on.
#include <cmath>

#include "guest/testing.h"

GX_DECL(00116E40);  // next random number
GX_DECL(00116EA0);  // FloatPrecisionGuard constructor
GX_DECL(00116210);  // MACHAR
GX_DECL(0013FE28);  // _controlfp
GX_DECL(0013E9F8);  // float to integer
GX_DECL(001426CD);  // default precision

using namespace gx;
using namespace gx::testing;

namespace {

constexpr va kState = 0x300E88, kScale = 0x377158;
constexpr u32 kMask = 0x075BD924;
constexpr u32 kSingleCw = 0x007F, kDoubleCw = 0x027F;

class RandomTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    st<u32>(kScale, 0x30000000);  // 2^-31
    r().fp_control_word = kSingleCw;
  }
  void seed(i32 plain) { st<u32>(kState, static_cast<u32>(plain) ^ kMask); }
  i32 plain() { return static_cast<i32>(ld<u32>(kState) ^ kMask); }
  double next() { return call_cdecl_f(sub_00116E40); }
};

TEST_F(RandomTest, SeedOneGivesTheMinimalStandardSequence) {
  seed(1);
  const i32 expected[] = {16807, 282475249, 1622650073};
  for (i32 e : expected) {
    double v = next();
    EXPECT_EQ(plain(), e);
    // The nearest single of the seed, times 2^-31.
    EXPECT_EQ(v, std::ldexp(static_cast<double>(static_cast<float>(e)), -31)) << e;
  }
  // The stored word is never the plain seed.
  seed(1);
  next();
  EXPECT_EQ(ld<u32>(kState), 16807u ^ kMask);
  EXPECT_NE(ld<u32>(kState), 16807u);
}

TEST_F(RandomTest, ResultsAreRoundedToSinglePrecision) {
  // 1622650073 needs 31 bits: under single precision the result is its nearest single times 2^-31.
  seed(282475249);
  double v = next();
  EXPECT_EQ(plain(), 1622650073);
  EXPECT_EQ(v, static_cast<double>(std::ldexp(static_cast<float>(1622650073.0), -31)));
  // Under double precision it stays exact.
  r().fp_control_word = kDoubleCw;
  seed(282475249);
  EXPECT_EQ(next(), std::ldexp(1622650073.0, -31));
}

TEST_F(RandomTest, TopSeedsGiveExactlyOne) {
  // The result depends only on the new seed: the state is placed one step before it
  // (16807 s = t modulo 2^31 - 1 has the solution s = 1407677000 t).
  auto predecessor = [](i64 t) { return static_cast<i32>((t * 1407677000LL) % 2147483647LL); };
  for (i64 t : {2147483584LL, 2147483600LL, 2147483646LL}) {
    seed(predecessor(t));
    EXPECT_EQ(next(), 1.0) << t;
    EXPECT_EQ(plain(), t);
  }
  seed(predecessor(2147483583));
  EXPECT_EQ(next(), static_cast<double>(0.99999994f));
  r().fp_control_word = kDoubleCw;
  seed(predecessor(2147483646));
  EXPECT_EQ(next(), 2147483646.0 / 2147483648.0);
}

TEST_F(RandomTest, EdgeStates) {
  seed(-1);  // a negative plain seed is brought into range
  next();
  EXPECT_EQ(plain(), 2147466840);
  seed(0);  // the degenerate state stays at 0
  EXPECT_EQ(next(), 0.0);
  EXPECT_EQ(plain(), 0);
  seed(2147483647);
  EXPECT_EQ(next(), 0.0);
  EXPECT_EQ(plain(), 0);
  // The smallest result.
  seed(1407677000);  // 16807 x 1407677000 = 1 modulo 2^31 - 1
  EXPECT_EQ(next(), std::ldexp(1.0, -31));
}

class PrecisionTest : public GuestTest {
 protected:
  static constexpr va kResults[13] = {0x3770B8, 0x3770D0, 0x3770B4, 0x3770D4, 0x3770DC, 0x3770C4, 0x3770CC,
                                      0x3770D8, 0x3770BC, 0x3770E4, 0x3770E0, 0x3770B0, 0x3770C8};
  void SetUp() override {
    GuestTest::SetUp();
    place_floats(0x2CA778, {2.0f});
    place_floats(0x2C87D4, {1.0f});
    place_floats(0x2C8738, {0.0f});
    place_floats(0x2C87F8, {0.5f});
  }
  i32 result(int i) { return ld<i32>(kResults[i]); }
};

TEST_F(PrecisionTest, ProductIsExactBeforeTheGuardAndRoundedAfter) {
  const double a = 1.0 + std::ldexp(1.0, -20), b = 1.0 + std::ldexp(1.0, -21);
  const double exact = 1.0 + std::ldexp(1.0, -20) + std::ldexp(1.0, -21) + std::ldexp(1.0, -41);
  r().fp_control_word = 0x037F;
  call_cdecl(sub_001426CD);  // the start-up's 53 bits
  EXPECT_EQ(r().fp_control_word, 0x027Fu);
  EXPECT_EQ(x87::mul(a, b), exact);
  EXPECT_EQ(call_this(sub_00116EA0, 0x3771A0), 0x3771A0u);
  EXPECT_EQ(r().fp_control_word, 0x007Fu);
  EXPECT_EQ(x87::mul(a, b), 1.0 + std::ldexp(1.0, -20) + std::ldexp(1.0, -21));
  // The measurement of single precision.
  EXPECT_EQ(result(0), 2);    // radix
  EXPECT_EQ(result(1), 24);   // digits
  EXPECT_EQ(result(4), -23);  // machep
  EXPECT_EQ(result(5), -24);  // negep
  EXPECT_EQ(ldf(kResults[9]), std::ldexp(1.0f, -23));   // eps
  EXPECT_EQ(ldf(kResults[10]), std::ldexp(1.0f, -24));  // epsneg
  EXPECT_TRUE(result(2) == 2 || result(2) == 5) << result(2);  // rounds to nearest
  EXPECT_EQ(result(3), 0);  // no guard digit test under rounding
  EXPECT_EQ(ld<u32>(0x3770C0), 0u);  // not among the results
}

TEST_F(PrecisionTest, GuardKeepsTheRoundingMode) {
  r().fp_control_word = 0x0E7F;  // 53 bits, chop
  call_this(sub_00116EA0, 0x3771A0);
  EXPECT_EQ(r().fp_control_word, 0x0C7Fu);
}

TEST_F(PrecisionTest, MeasurementUnderDoublePrecisionFindsMoreDigits) {
  r().fp_control_word = kDoubleCw;
  call_this(sub_00116210, 0u, kResults[0], kResults[1], kResults[2], kResults[3], kResults[4], kResults[5],
            kResults[6], kResults[7], kResults[8], kResults[9], kResults[10], kResults[11], kResults[12]);
  EXPECT_EQ(result(0), 2);
  EXPECT_EQ(result(1), 53);
  EXPECT_EQ(result(4), -52);
}

TEST_F(PrecisionTest, ControlRoutineMapsTheLibraryEncoding) {
  struct Case {
    u32 cw_before, value, mask, cw_after, result;
  } cases[] = {
      // Read only: the word in the library's encoding (all exceptions masked, 64 bits, nearest).
      {0x037F, 0, 0, 0x037F, 0x8001F},
      // The exit routine's default word: 53 bits, nearest, all masked.
      {0x0C7F, 0x9001F, 0xFFFFF, 0x027F, 0xA031F},
      // Precision only.
      {0x0E7F, 0x20000, 0x30000, 0x0C7F, 0x9031F},
      // Rounding up and one exception unmasked (invalid); the denormal mask stays.
      {0x037F, 0x00200, 0x00310, 0x0B7E, 0x8001F},
      // Affine infinity.
      {0x027F, 0x40000, 0x40000, 0x127F, 0x9001F},
  };
  for (const Case& c : cases) {
    r().fp_control_word = c.cw_before;
    EXPECT_EQ(call_cdecl(sub_0013FE28, c.value, c.mask), c.result) << std::hex << c.cw_before << " " << c.value;
    EXPECT_EQ(r().fp_control_word, c.cw_after) << std::hex << c.cw_before << " " << c.value;
  }
}

TEST_F(PrecisionTest, FloatToIntegerTruncatesIntoEdxEax) {
  struct Case {
    double v;
    i64 expected;
  } cases[] = {{-2.7, -2}, {2.999, 2}, {std::ldexp(1.0, 40) + 0.5, 1LL << 40}, {-0.5, 0},
               {NAN, INT64_MIN}, {1e30, INT64_MIN}};
  for (const Case& c : cases) {
    x87::push(7.0);  // a value below, left in place
    x87::push(c.v);
    checked(sub_0013E9F8, false, 0, 0, -1);
    u64 got = (static_cast<u64>(r().edx) << 32) | r().eax;
    EXPECT_EQ(static_cast<i64>(got), c.expected) << c.v;
    EXPECT_EQ(x87::pop(), 7.0);
  }
}

}  // namespace
