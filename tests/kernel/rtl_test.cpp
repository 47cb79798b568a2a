// Runtime-library exports: counted strings, case, numbers, memory helpers and formatting.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel_rtl.h"
#include "runtime/guest_heap.h"
#include "tests/kernel/kernel_fixture.h"

extern "C" {
void bridge_RtlInitAnsiString();
void bridge_RtlInitUnicodeString();
void bridge_RtlAnsiStringToUnicodeString();
void bridge_RtlUnicodeStringToAnsiString();
void bridge_RtlUpperString();
void bridge_RtlUpperChar();
void bridge_RtlLowerChar();
void bridge_RtlUpcaseUnicodeChar();
void bridge_RtlDowncaseUnicodeChar();
void bridge_RtlUpcaseUnicodeString();
void bridge_RtlCopyString();
void bridge_RtlAppendStringToString();
void bridge_RtlAppendUnicodeStringToString();
void bridge_RtlAppendUnicodeToString();
void bridge_RtlCreateUnicodeString();
void bridge_RtlFreeUnicodeString();
void bridge_RtlEqualString();
void bridge_RtlCompareString();
void bridge_RtlEqualUnicodeString();
void bridge_RtlCompareUnicodeString();
void bridge_RtlMultiByteToUnicodeN();
void bridge_RtlUnicodeToMultiByteN();
void bridge_RtlUpcaseUnicodeToMultiByteN();
void bridge_RtlMultiByteToUnicodeSize();
void bridge_RtlUnicodeToMultiByteSize();
void bridge_RtlCharToInteger();
void bridge_RtlUnicodeStringToInteger();
void bridge_RtlIntegerToChar();
void bridge_RtlIntegerToUnicodeString();
void bridge_RtlExtendedIntegerMultiply();
void bridge_RtlExtendedLargeIntegerDivide();
void bridge_RtlExtendedMagicDivide();
void bridge_RtlUlongByteSwap();
void bridge_RtlUshortByteSwap();
void bridge_RtlNtStatusToDosError();
void bridge_RtlTimeFieldsToTime();
void bridge_RtlTimeToTimeFields();
void bridge_RtlMapGenericMask();
void bridge_RtlFillMemoryUlong();
void bridge_RtlMoveMemory();
void bridge_RtlCompareMemory();
void bridge_RtlCompareMemoryUlong();
void bridge_RtlSnprintf();
void bridge_RtlSprintf();
void bridge_RtlVsnprintf();
}

namespace {
KX_KERNEL_TEST_NAMES;
namespace ks = ::kst;

class RtlTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    xbox_HeapReset();
  }
  va str8(u16 len, u16 max, va buf) {
    va s = alloc(8);
    st<u16>(s, len);
    st<u16>(s + 2, max);
    st<u32>(s + 4, buf);
    return s;
  }
  va wtext(const std::u16string& t) {
    va b = alloc(u32(t.size() * 2 + 2));
    place(b, t.data(), t.size() * 2);
    return b;
  }
  va wstr(const std::u16string& t, u16 extra = 2) {
    return str8(u16(t.size() * 2), u16(t.size() * 2 + extra), wtext(t));
  }
  std::u16string wread(va s) {
    std::u16string out;
    for (u32 i = 0; i < ld<u16>(s) / 2u; i++) out.push_back(char16_t(ld<u16>(ld<u32>(s + 4) + 2 * i)));
    return out;
  }
  // RtlSnprintf into a guest buffer of `size` bytes: result and text.
  template <class... A>
  std::pair<int32_t, std::string> snp(u32 size, const char* fmt, A... a) {
    va buf = alloc(size + 16);
    fill(buf, 0xCC, size + 16);
    int32_t r = int32_t(kcall(bridge_RtlSnprintf, buf, size, str(fmt), u32(a)...));
    std::string t(reinterpret_cast<const char*>(hp(buf)), size);
    size_t z = t.find('\0');
    if (z != std::string::npos) t.resize(z);
    else t.erase(t.find_last_not_of('\xCC') + 1);
    EXPECT_EQ(ld<u8>(buf + size), 0xCCu) << "written past the buffer";
    return {r, t};
  }
};

TEST_F(RtlTest, InitStrings) {
  va s = alloc(8);
  va t = str("hello");
  kcall(bridge_RtlInitAnsiString, s, t);
  EXPECT_EQ(ld<u16>(s), 5u);
  EXPECT_EQ(ld<u16>(s + 2), 6u);
  EXPECT_EQ(ld<u32>(s + 4), t);
  kcall(bridge_RtlInitAnsiString, s, 0u);
  EXPECT_EQ(ld<u32>(s), 0u);
  EXPECT_EQ(ld<u32>(s + 4), 0u);
  kcall(bridge_RtlInitUnicodeString, s, wtext(u""));
  EXPECT_EQ(ld<u16>(s), 0u);
  EXPECT_EQ(ld<u16>(s + 2), 2u);
  kcall(bridge_RtlInitUnicodeString, s, wtext(u"abc"));
  EXPECT_EQ(ld<u16>(s), 6u);
  EXPECT_EQ(ld<u16>(s + 2), 8u);
}

TEST_F(RtlTest, InitStopsAtTheEndOfGuestMemory) {
  // A text without terminator that runs to the end of mapped memory is measured up to it, not past.
  va end = 0x04000000;
  va t = end - 10;
  fill(t, 'x', 10);
  va s = alloc(8);
  kcall(bridge_RtlInitAnsiString, s, t);
  EXPECT_EQ(ld<u16>(s), 10u);
}

TEST_F(RtlTest, AnsiUnicodeConversions) {
  va d = str8(0, 0, 0);
  EXPECT_EQ(kcall(bridge_RtlAnsiStringToUnicodeString, d, str8(0, 1, str("")), 1u), ks::kUnsuccessful);
  va src = str8(3, 4, str("a\xE9z"));
  ASSERT_EQ(kcall(bridge_RtlAnsiStringToUnicodeString, d, src, 1u), ks::kSuccess);
  EXPECT_EQ(ld<u16>(d), 6u);
  EXPECT_EQ(ld<u16>(d + 2), 8u);
  EXPECT_EQ(wread(d), std::u16string(u"a\u00E9z"));
  EXPECT_EQ(ld<u16>(ld<u32>(d + 4) + 6), 0u);
  // Too small a caller buffer, and none.
  EXPECT_EQ(kcall(bridge_RtlAnsiStringToUnicodeString, str8(0, 7, alloc(8)), src, 0u), 0xC0000205u);
  EXPECT_EQ(kcall(bridge_RtlAnsiStringToUnicodeString, str8(0, 8, 0), src, 0u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_RtlAnsiStringToUnicodeString, 0u, src, 0u), ks::kInvalidParameter);
  // Back: units above 255 become '?'.
  va a = str8(0, 0, 0);
  ASSERT_EQ(kcall(bridge_RtlUnicodeStringToAnsiString, a, wstr(u"x\u0416y"), 1u), ks::kSuccess);
  EXPECT_EQ(ld<u16>(a), 3u);
  EXPECT_EQ(gx::ldstr(ld<u32>(a + 4)), "x?y");
  EXPECT_EQ(kcall(bridge_RtlUnicodeStringToAnsiString, str8(0, 3, alloc(4)), wstr(u"x\u0416y"), 0u), 0xC0000205u);
  EXPECT_EQ(kcall(bridge_RtlUnicodeStringToAnsiString, a, str8(1, 2, wtext(u"x")), 0u), ks::kUnsuccessful);
  kcall(bridge_RtlFreeUnicodeString, d);
  EXPECT_EQ(ld<u32>(d + 4), 0u);
}

TEST_F(RtlTest, CaseRules) {
  EXPECT_EQ(kcall(bridge_RtlUpperChar, 0xFFu), u32('?'));
  EXPECT_EQ(kcall(bridge_RtlUpperChar, u32('q')), u32('Q'));
  EXPECT_EQ(kcall(bridge_RtlLowerChar, 0xC9u), 0xE9u);
  EXPECT_EQ(kcall(bridge_RtlUpcaseUnicodeChar, 0x00FFu), 0x0178u);
  EXPECT_EQ(kcall(bridge_RtlUpcaseUnicodeChar, 0x00B5u), 0x00B5u);
  EXPECT_EQ(kcall(bridge_RtlUpcaseUnicodeChar, 0x0101u), 0x0100u);
  EXPECT_EQ(kcall(bridge_RtlUpcaseUnicodeChar, 0x0102u), 0x0102u);  // step 2: 0x102 is not in the row
  EXPECT_EQ(kcall(bridge_RtlDowncaseUnicodeChar, 0x0410u), 0x0430u);
  EXPECT_EQ(kcall(bridge_RtlDowncaseUnicodeChar, 0x1FBAu), 0x1F70u);
  EXPECT_EQ(case_upper(0xFF41), 0xFF21);
  // Narrow upper case of a string: 0xF7 stays, 0xFF becomes '?', dest maximum bounds the copy.
  va d = str8(0, 4, alloc(8));
  fill(ld<u32>(d + 4), 0xCC, 8);
  kcall(bridge_RtlUpperString, d, str8(5, 5, str("a\xF7\xFF\xE9z")));
  EXPECT_EQ(ld<u16>(d), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(ld<u32>(d + 4))), 5), std::string("A\xF7?\xC9\xCC", 5));
  // Upcase of a counted wide string with allocation.
  va u = str8(0, 0, 0);
  ASSERT_EQ(kcall(bridge_RtlUpcaseUnicodeString, u, wstr(u"ab\u00FF"), 1u), ks::kSuccess);
  EXPECT_EQ(wread(u), std::u16string(u"AB\u0178"));
  EXPECT_EQ(kcall(bridge_RtlUpcaseUnicodeString, str8(0, 4, alloc(4)), wstr(u"abc"), 0u), ks::kBufferTooSmall);
}

TEST_F(RtlTest, CopyAndAppendStayInsideTheirMaximum) {
  va buf = alloc(16);
  fill(buf, 0xCC, 16);
  va d = str8(0, 4, buf);
  kcall(bridge_RtlCopyString, d, str8(6, 7, str("abcdef")));
  EXPECT_EQ(ld<u16>(d), 4u);
  EXPECT_EQ(ld<u8>(buf + 4), 0xCCu);
  kcall(bridge_RtlCopyString, d, 0u);
  EXPECT_EQ(ld<u16>(d), 0u);
  // Append: fits, then does not.
  va a = str8(2, 5, str("xy\0\0\0"));
  EXPECT_EQ(kcall(bridge_RtlAppendStringToString, a, str8(3, 4, str("abc"))), ks::kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(ld<u32>(a + 4))), 5), "xyabc");
  EXPECT_EQ(kcall(bridge_RtlAppendStringToString, a, str8(1, 2, str("z"))), ks::kBufferTooSmall);
  EXPECT_EQ(kcall(bridge_RtlAppendStringToString, a, 0u), ks::kInvalidParameter);
  // Wide append writes its terminator only when a whole unit fits.
  va wb = alloc(16);
  fill(wb, 0xCC, 16);
  va w = str8(0, 5, wb);
  EXPECT_EQ(kcall(bridge_RtlAppendUnicodeToString, w, wtext(u"ab")), ks::kSuccess);
  EXPECT_EQ(ld<u16>(w), 4u);
  EXPECT_EQ(ld<u8>(wb + 4), 0xCCu);  // 4 + 2 > 5: no terminator
  va w2 = str8(0, 8, alloc(8));
  EXPECT_EQ(kcall(bridge_RtlAppendUnicodeStringToString, w2, wstr(u"ab")), ks::kSuccess);
  EXPECT_EQ(ld<u16>(ld<u32>(w2 + 4) + 4), 0u);
  // A buffer outside guest memory is never written.
  va bad = str8(0, 32, 0x05000000);
  EXPECT_EQ(kcall(bridge_RtlAppendStringToString, bad, str8(3, 4, str("abc"))), ks::kAccessViolation);
  kcall(bridge_RtlCopyString, bad, str8(3, 4, str("abc")));
  EXPECT_EQ(ld<u16>(bad), 0u);
}

TEST_F(RtlTest, CreateUnicodeString) {
  va d = alloc(8);
  ASSERT_EQ(kcall(bridge_RtlCreateUnicodeString, d, wtext(u"hey")), 1u);
  EXPECT_EQ(ld<u16>(d), 6u);
  EXPECT_EQ(ld<u16>(d + 2), 8u);
  EXPECT_EQ(wread(d), u"hey");
  EXPECT_EQ(kcall(bridge_RtlCreateUnicodeString, d, 0u), 0u);
}

TEST_F(RtlTest, Comparisons) {
  EXPECT_GT(int32_t(kcall(bridge_RtlCompareString, str8(1, 2, str("a")), str8(1, 2, str("_")), 1u)), 0);
  EXPECT_LT(int32_t(kcall(bridge_RtlCompareString, str8(1, 2, str("A")), str8(1, 2, str("_")), 0u)), 0);
  EXPECT_GT(int32_t(kcall(bridge_RtlCompareString, str8(1, 2, str("A")), str8(1, 2, str("_")), 1u)), 0);
  EXPECT_EQ(int32_t(kcall(bridge_RtlCompareString, str8(2, 3, str("ab")), str8(3, 4, str("abc")), 0u)), -1);
  EXPECT_EQ(kcall(bridge_RtlEqualString, str8(3, 4, str("aBc")), str8(3, 4, str("AbC")), 1u), 1u);
  EXPECT_EQ(kcall(bridge_RtlEqualString, str8(3, 4, str("aBc")), str8(3, 4, str("AbC")), 0u), 0u);
  EXPECT_EQ(kcall(bridge_RtlEqualString, str8(3, 4, str("abc")), 0u, 0u), 0u);
  EXPECT_EQ(kcall(bridge_RtlEqualUnicodeString, wstr(u"\u0416a"), wstr(u"\u0436A"), 1u), 1u);
  EXPECT_EQ(kcall(bridge_RtlEqualUnicodeString, str8(0, 0, 0), str8(0, 2, 0), 0u), 1u);
  EXPECT_EQ(int32_t(kcall(bridge_RtlCompareUnicodeString, wstr(u"ab"), wstr(u"abcd"), 0u)), -4);
}

TEST_F(RtlTest, MultiByteConversions) {
  va dest = alloc(16);
  va res = alloc(4);
  EXPECT_EQ(kcall(bridge_RtlMultiByteToUnicodeN, dest, 6u, res, str("abcd"), 4u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(res), 6u);
  EXPECT_EQ(ld<u16>(dest + 4), u16('c'));
  EXPECT_EQ(kcall(bridge_RtlMultiByteToUnicodeN, dest, 1u, res, str("abcd"), 4u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(res), 8u);
  EXPECT_EQ(kcall(bridge_RtlMultiByteToUnicodeN, 0u, 4u, res, str("abcd"), 4u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_RtlMultiByteToUnicodeN, dest, 16u, res, str("xy"), 0xFFFFFFFFu), ks::kSuccess);
  EXPECT_EQ(ld<u32>(res), 6u);  // length + 1 units
  va n = alloc(8);
  fill(n, 0xCC, 8);
  EXPECT_EQ(kcall(bridge_RtlUpcaseUnicodeToMultiByteN, n, 2u, res, wtext(u"a\u00FFc"), 6u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(res), 2u);
  EXPECT_EQ(ld<u8>(n), u8('A'));
  EXPECT_EQ(ld<u8>(n + 1), u8('?'));
  EXPECT_EQ(ld<u8>(n + 2), 0xCCu);
  EXPECT_EQ(kcall(bridge_RtlUnicodeToMultiByteN, 0u, 0u, res, wtext(u"abc"), 6u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(res), 3u);
  EXPECT_EQ(kcall(bridge_RtlMultiByteToUnicodeSize, res, str("abc"), 0u), ks::kUnsuccessful);
  EXPECT_EQ(ld<u32>(res), 0u);
  EXPECT_EQ(kcall(bridge_RtlMultiByteToUnicodeSize, res, str("abc"), 3u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(res), 6u);
  EXPECT_EQ(kcall(bridge_RtlUnicodeToMultiByteSize, res, wtext(u"a"), 1u), ks::kUnsuccessful);
}

TEST_F(RtlTest, TextToInteger) {
  va v = alloc(4);
  struct Case {
    const char* text;
    u32 base;
    u32 value;
  } cases[] = {
      {" -0x1F", 0, u32(-31)}, {" -0x1F", 10, 0},  {"0b101", 0, 5},  {"0o17", 0, 15},   {"+123xyz", 10, 123},
      {"ff", 16, 255},         {"19", 8, 1},       {"\t\n 42", 0, 42}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    st<u32>(v, 0xDEADBEEF);
    EXPECT_EQ(kcall(bridge_RtlCharToInteger, str(c.text), c.base, v), ks::kSuccess) << c.text;
    EXPECT_EQ(ld<u32>(v), c.value) << c.text << " base " << c.base;
  }
  EXPECT_EQ(kcall(bridge_RtlCharToInteger, str("1"), 7u, v), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_RtlUnicodeStringToInteger, wstr(u" -0x10"), 0u, v), ks::kSuccess);
  EXPECT_EQ(ld<u32>(v), u32(-16));
}

TEST_F(RtlTest, IntegerToText) {
  va b = alloc(16);
  fill(b, 0xCC, 16);
  EXPECT_EQ(kcall(bridge_RtlIntegerToChar, 255u, 16u, u32(-4), b), ks::kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(b)), 5), "00FF\xCC");
  EXPECT_EQ(kcall(bridge_RtlIntegerToChar, 255u, 16u, 1u, b), 0x80000005u);
  fill(b, 0xCC, 16);
  EXPECT_EQ(kcall(bridge_RtlIntegerToChar, 42u, 0u, 8u, b), ks::kSuccess);
  EXPECT_EQ(gx::ldstr(b), "42");
  EXPECT_EQ(kcall(bridge_RtlIntegerToChar, 42u, 3u, 8u, b), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_RtlIntegerToChar, 42u, 10u, 8u, 0x05000000u), ks::kAccessViolation);
  va s = str8(0, 6, alloc(8));
  EXPECT_EQ(kcall(bridge_RtlIntegerToUnicodeString, 123u, 10u, s), ks::kSuccess);
  EXPECT_EQ(wread(s), u"123");
  EXPECT_EQ(kcall(bridge_RtlIntegerToUnicodeString, 1234u, 10u, s), 0x80000005u);
}

TEST_F(RtlTest, SixtyFourBitArithmeticAndSwaps) {
  kcall(bridge_RtlExtendedIntegerMultiply, 0x80000000u, 0u, u32(-4));
  EXPECT_EQ(r().eax, 0u);
  EXPECT_EQ(r().edx, 0xFFFFFFFEu);
  va rem = alloc(4);
  kcall(bridge_RtlExtendedLargeIntegerDivide, 100u, 1u, 7u, rem);
  u64 q = (u64(r().edx) << 32) | r().eax;
  EXPECT_EQ(q, 0x100000064ull / 7);
  EXPECT_EQ(ld<u32>(rem), u32(0x100000064ull % 7));
  kcall(bridge_RtlExtendedLargeIntegerDivide, 100u, 0u, 0u, rem);
  EXPECT_EQ(r().eax, 0u);
  EXPECT_EQ(ld<u32>(rem), 0u);
  // -10 * 2^63 >> 64 = -5, shift 1 gives -2 (magnitude 5 >> 1).
  kcall(bridge_RtlExtendedMagicDivide, u32(-10), 0xFFFFFFFFu, 0u, 0x80000000u, 1u);
  EXPECT_EQ(int64_t((u64(r().edx) << 32) | r().eax), -2);
  kcall(bridge_RtlExtendedMagicDivide, 10u, 0u, 0u, 0x80000000u, 64u);
  EXPECT_EQ(r().eax | r().edx, 0u);
  r().ecx = 0x11223344;
  EXPECT_EQ(kcall(bridge_RtlUlongByteSwap), 0x44332211u);
  r().ecx = 0xAABB1234;
  EXPECT_EQ(kcall(bridge_RtlUshortByteSwap), 0x3412u);
}

TEST_F(RtlTest, StatusToError) {
  struct Case {
    u32 status, error;
  } cases[] = {{0, 0},           {0x103, 997},        {0x80000005, 234}, {0xC0000011, 38},   {0xC0000017, 8},
               {0xC000000D, 87}, {0xC0000022, 5},     {0xC0000034, 2},   {0xC0000035, 183},  {0xC000009A, 1450},
               {0xD0000034, 2},  {0x00071234, 0x1234}, {0xE0001234, 0xE0001234}, {0xC0011234, 0x1234},
               {0xC0FFEE00, 317}};
  for (const Case& c : cases) EXPECT_EQ(kcall(bridge_RtlNtStatusToDosError, c.status), c.error) << std::hex << c.status;
}

TEST_F(RtlTest, TimeFields) {
  va f = alloc(16), t = alloc(8);
  u16 fields[8] = {2004, 2, 29, 13, 45, 30, 250, 0};
  place(f, fields, 16);
  ASSERT_EQ(kcall(bridge_RtlTimeFieldsToTime, f, t), 1u);
  // 2004-02-29 13:45:30.250 UTC
  EXPECT_EQ(ld<int64_t>(t), (int64_t(1078062330) + 11644473600LL) * 10000000LL + 2500000);
  va g = alloc(16);
  kcall(bridge_RtlTimeToTimeFields, t, g);
  EXPECT_EQ(ld<u16>(g), 2004u);
  EXPECT_EQ(ld<u16>(g + 4), 29u);
  EXPECT_EQ(ld<u16>(g + 12), 250u);
  EXPECT_EQ(ld<u16>(g + 14), 0u);  // a Sunday
  fields[2] = 30;                   // 30 February
  place(f, fields, 16);
  EXPECT_EQ(kcall(bridge_RtlTimeFieldsToTime, f, t), 0u);
}

TEST_F(RtlTest, GenericMaskAndMemory) {
  va m = words({0x80000001u});
  kcall(bridge_RtlMapGenericMask, m, words({0x10, 0x20, 0x40, 0x80}));
  EXPECT_EQ(ld<u32>(m), 0x11u);
  va a = alloc(16);
  kcall(bridge_RtlFillMemoryUlong, a, 10u, 0xA5A5A5A5u);
  EXPECT_EQ(ld<u32>(a + 4), 0xA5A5A5A5u);
  EXPECT_EQ(ld<u32>(a + 8), 0u);
  EXPECT_EQ(kcall(bridge_RtlCompareMemoryUlong, a, 11u, 0xA5A5A5A5u), 8u);
  va b = alloc(16);
  kcall(bridge_RtlMoveMemory, b, a, 6u);
  EXPECT_EQ(kcall(bridge_RtlCompareMemory, a, b, 16u), 6u);
  // Overlap.
  va o = str("abcdef");
  kcall(bridge_RtlMoveMemory, o + 1, o, 4u);
  EXPECT_EQ(gx::ldstr(o), "aabcdf");
  EXPECT_EQ(kcall(bridge_RtlCompareMemory, a, 0x05000000u, 4u), 0u);
}

TEST_F(RtlTest, FormattingCases) {
  struct Case {
    const char* fmt;
    u32 arg;
    const char* text;
  } cases[] = {
      {"%-04X|", 255, "FF  |"}, {"%08.3d", 5, "     005"}, {"%p", 0x1234, "00001234"}, {"%05d", u32(-42), "-0042"},
      {"%#06x", 255, "0x00ff"}, {"%+d", 7, "+7"},          {"% d", 7, " 7"},          {"%hd", 0xFFFF, "-1"},
      {"%hu", 0x12345, "9029"}, {"%o", 8, "10"},           {"%%%c", 'A', "%A"},        {"%lc", 0x141, "?"},
      {"%3c|", 'x', "  x|"},    {"%x%Iq", 1, "1q"},        {"%k", 5, ""},
  };
  for (const Case& c : cases) {
    auto [n, t] = snp(64, c.fmt, c.arg);
    EXPECT_EQ(t, c.text) << c.fmt;
    EXPECT_EQ(n, int32_t(strlen(c.text))) << c.fmt;
  }
  EXPECT_EQ(snp(64, "%5.2s", str("abc")).second, "   ab");
  EXPECT_EQ(snp(64, "%-5s|", str("ab")).second, "ab   |");
  EXPECT_EQ(snp(64, "%s", 0u).second, "(null)");
  EXPECT_EQ(snp(64, "%S", wtext(u"w\u0416")).second, "w?");
  EXPECT_EQ(snp(64, "%Z", str8(2, 3, str("xyz"))).second, "xy");
  EXPECT_EQ(snp(64, "%wZ", str8(4, 6, wtext(u"xyz"))).second, "xy");
  EXPECT_EQ(snp(64, "%*d", u32(-4), 7u).second, "7   ");
  EXPECT_EQ(snp(64, "%.*s", 1u, str("abc")).second, "a");
}

TEST_F(RtlTest, FormattingStopsAtTheBuffer) {
  auto over = snp(4, "%d", 12345u);
  EXPECT_EQ(over.first, -1);
  auto exact = snp(4, "%d", 1234u);
  EXPECT_EQ(exact.first, 4);
  EXPECT_EQ(exact.second, "1234");  // no terminator: the 0xCC after the four bytes is untouched
  EXPECT_EQ(snp(3, "abcdef").first, -1);
}

TEST_F(RtlTest, FormattingArgumentSlots) {
  // %f skips an 8-byte slot at an 8-aligned position; %I64d reads one the same way.
  va buf = alloc(64);
  va args = alloc(32, 16);
  place_u32s(args, {0, 0, 0x11111111, 9, 0x00000005, 0x00000001});
  // args: [0]=pad? The first argument slot is at args+0; %d reads 0, %f skips 8 bytes at args+8
  // (aligned from args+4), then %d reads 5 at args+16.
  EXPECT_EQ(kcall(bridge_RtlVsnprintf, buf, 64u, str("%d%f%d"), args), 2u);
  EXPECT_EQ(gx::ldstr(buf), "05");
  place_u32s(args, {7, 0, 0x00000002, 0x00000001});
  EXPECT_EQ(kcall(bridge_RtlVsnprintf, buf, 64u, str("%d %I64u"), args), 12u);
  EXPECT_EQ(gx::ldstr(buf), "7 4294967298");
  // %n stores the count so far (16 bits with h).
  va cnt = alloc(4);
  st<u32>(cnt, 0xFFFFFFFF);
  place_u32s(args, {cnt});
  kcall(bridge_RtlVsnprintf, buf, 64u, str("abc%hn"), args);
  EXPECT_EQ(ld<u32>(cnt), 0xFFFF0003u);
  EXPECT_EQ(kcall(bridge_RtlVsnprintf, buf, 64u, str("x"), 0u), 0u);
}

TEST_F(RtlTest, SprintfReadsItsVariadicArguments) {
  va buf = alloc(32);
  EXPECT_EQ(kcall(bridge_RtlSprintf, buf, str("%s-%u"), str("lvl"), 3u), 5u);
  EXPECT_EQ(gx::ldstr(buf), "lvl-3");
  // A buffer near the end of guest memory is bounded by it.
  va end = 0x04000000 - 4;
  EXPECT_EQ(int32_t(kcall(bridge_RtlSprintf, end, str("%s"), str("123456"))), -1);
}

}  // namespace
