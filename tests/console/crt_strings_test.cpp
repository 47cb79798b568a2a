// The console runtime library's string, character and conversion routines against the host's C
// library on host copies of the same inputs.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0013E698);  // wcsncpy
GX_DECL(0013E6D5);  // wcscpy
GX_DECL(0013E6F1);  // wcslen
GX_DECL(0013E7BA);  // wcscmp
GX_DECL(0013E890);  // atol
GX_DECL(0013EA70);  // strcspn
GX_DECL(0013EB12);  // toupper
GX_DECL(0013EB60);  // strchr
GX_DECL(0013EFE0);  // strstr
GX_DECL(0013F070);  // strrchr
GX_DECL(0013F09D);  // tolower
GX_DECL(0013F7B0);  // strncat
GX_DECL(0013FA20);  // strncmp
GX_DECL(0013FA87);  // isdigit
GX_DECL(0013FB07);  // isprint
GX_DECL(002202A0);  // _strlwr
GX_DECL(00220777);  // strtol
GX_DECL(002207B0);  // strcmp

namespace {

int sign(i32 v) { return (v > 0) - (v < 0); }

class CrtStrings : public GuestTest {
 protected:
  va wide(std::u16string_view s) {
    va a = alloc(static_cast<u32>(s.size()) * 2 + 2);
    for (size_t i = 0; i < s.size(); i++) st<u16>(a + 2 * static_cast<u32>(i), s[i]);
    st<u16>(a + 2 * static_cast<u32>(s.size()), 0);
    return a;
  }
  std::u16string ldwide(va a) {
    std::u16string s;
    for (u16 c; (c = ld<u16>(a)) != 0; a += 2) s.push_back(c);
    return s;
  }
};

TEST_F(CrtStrings, SearchesAgreeWithTheHostLibrary) {
  struct Case {
    const char *text, *other;
  } cases[] = {{"", ""}, {"abc", ""}, {"", "a"}, {"hello world", "o"}, {"hello world", "world"},
               {"hello world", "d"}, {"hello world", "xyz"}, {"aaab", "ab"}, {"path\\to\\file.ext", "."},
               {"abc", "abcd"}, {"x.y.z", ".z"}};
  for (const Case& c : cases) {
    va t = str(c.text), o = str(c.other);
    auto at = [&](const char* host) { return host ? t + static_cast<u32>(host - c.text) : 0u; };
    EXPECT_EQ(call_cdecl(sub_0013EFE0, t, o), at(std::strstr(c.text, c.other))) << c.text << " / " << c.other;
    EXPECT_EQ(call_cdecl(sub_0013EA70, t, o), std::strcspn(c.text, c.other)) << c.text << " / " << c.other;
    u32 ch = static_cast<u8>(c.other[0]);
    EXPECT_EQ(call_cdecl(sub_0013EB60, t, ch), at(std::strchr(c.text, static_cast<int>(ch)))) << c.text << " " << ch;
    EXPECT_EQ(call_cdecl(sub_0013F070, t, ch), at(std::strrchr(c.text, static_cast<int>(ch)))) << c.text << " " << ch;
  }
  // Only the low byte of the character argument counts.
  va t = str("a.b");
  EXPECT_EQ(call_cdecl(sub_0013EB60, t, 0x1200u | '.'), t + 1);
}

TEST_F(CrtStrings, ComparisonsAgreeWithTheHostLibrary) {
  struct Case {
    const char *a, *b;
    u32 n;
  } cases[] = {{"", "", 4}, {"abc", "abc", 3}, {"abc", "abd", 3}, {"abc", "abd", 2}, {"ab", "abc", 5},
               {"abc", "ab", 5}, {"\xE9", "e", 1}, {"Zebra", "apple", 5}, {"same", "sameX", 4}, {"x", "y", 0}};
  for (const Case& c : cases) {
    i32 r = static_cast<i32>(call_cdecl(sub_002207B0, str(c.a), str(c.b)));
    EXPECT_EQ(sign(r), sign(std::strcmp(c.a, c.b))) << c.a << " " << c.b;
    r = static_cast<i32>(call_cdecl(sub_0013FA20, str(c.a), str(c.b), c.n));
    EXPECT_EQ(sign(r), sign(std::strncmp(c.a, c.b, c.n))) << c.a << " " << c.b << " " << c.n;
  }
}

TEST_F(CrtStrings, StrncatAppendsAtMostNAndTerminates) {
  struct Case {
    const char *dst, *src;
    u32 n;
  } cases[] = {{"ab", "cdef", 2}, {"ab", "cd", 10}, {"", "xyz", 3}, {"ab", "", 4}, {"ab", "cd", 0}};
  for (const Case& c : cases) {
    char host[32];
    std::memset(host, 0x55, sizeof host);
    std::strcpy(host, c.dst);
    std::strncat(host, c.src, c.n);
    va d = alloc(32);
    fill(d, 0x55, 32);
    ststr(d, c.dst);
    EXPECT_EQ(call_cdecl(sub_0013F7B0, d, str(c.src), c.n), d);
    EXPECT_EQ(std::memcmp(hp(d), host, sizeof host), 0) << c.dst << " + " << c.src << " " << c.n;
  }
}

TEST_F(CrtStrings, CharacterClassesAndCaseFollowTheCLocale) {
  for (u32 c = 0; c < 256; c++) {
    EXPECT_EQ(call_cdecl(sub_0013EB12, c), static_cast<u32>(std::toupper(static_cast<int>(c)))) << c;
    EXPECT_EQ(call_cdecl(sub_0013F09D, c), static_cast<u32>(std::tolower(static_cast<int>(c)))) << c;
    EXPECT_EQ(call_cdecl(sub_0013FA87, c) != 0, std::isdigit(static_cast<int>(c)) != 0) << c;
    EXPECT_EQ(call_cdecl(sub_0013FB07, c) != 0, std::isprint(static_cast<int>(c)) != 0) << c;
  }
  va s = str("Mixed CASE 123 \xC9!");
  EXPECT_EQ(call_cdecl(sub_002202A0, s), s);
  EXPECT_EQ(ldstr(s), "mixed case 123 \xC9!");
}

TEST_F(CrtStrings, WideStringsOfSixteenBitCharacters) {
  va src = wide(u"Save\u00E9\uFFFF");
  va d = alloc(40);
  fill(d, 0xAA, 40);
  EXPECT_EQ(call_cdecl(sub_0013E6D5, d, src), d);
  EXPECT_EQ(ldwide(d), u"Save\u00E9\uFFFF");
  EXPECT_EQ(ld<u16>(d + 14), 0xAAAAu);
  EXPECT_EQ(call_cdecl(sub_0013E6F1, src), 6u);
  EXPECT_EQ(call_cdecl(sub_0013E6F1, wide(u"")), 0u);
  // wcsncpy: pads short sources with zeros up to n, leaves long ones unterminated.
  fill(d, 0xAA, 40);
  EXPECT_EQ(call_cdecl(sub_0013E698, d, wide(u"ab"), 5u), d);
  EXPECT_EQ(ldwide(d), u"ab");
  for (u32 i = 2; i < 5; i++) EXPECT_EQ(ld<u16>(d + 2 * i), 0u) << i;
  EXPECT_EQ(ld<u16>(d + 10), 0xAAAAu);
  fill(d, 0xAA, 40);
  call_cdecl(sub_0013E698, d, wide(u"abcdef"), 3u);
  EXPECT_EQ(ld<u16>(d + 4), u'c');
  EXPECT_EQ(ld<u16>(d + 6), 0xAAAAu);
  struct Case {
    std::u16string_view a, b;
    int sign;
  } cases[] = {{u"", u"", 0}, {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"ab", u"abc", -1},
               {u"\uFFFF", u"a", 1}, {u"b", u"a", 1}};
  for (const Case& c : cases) EXPECT_EQ(sign(static_cast<i32>(call_cdecl(sub_0013E7BA, wide(c.a), wide(c.b)))), c.sign);
}

TEST_F(CrtStrings, StrtolAgreesWithTheHostLibrary) {
  struct Case {
    const char* text;
    int base;
  } cases[] = {{"123", 10}, {"  -42xyz", 10}, {"+7", 10}, {"", 10}, {"   ", 10}, {"abc", 10},
               {"2147483647", 10}, {"2147483648", 10}, {"-2147483648", 10}, {"-2147483649", 10},
               {"99999999999999999999", 10}, {"0x1F", 16}, {"0x1F", 0}, {"0X1f", 0}, {"017", 0},
               {"019", 0}, {"0", 0}, {"zz", 36}, {"1010", 2}, {"102", 2}, {"-0x10", 16}, {"0xg", 16},
               {"7fffffff", 16}, {"80000000", 16}, {"\t\n 5", 8}};
  for (const Case& c : cases) {
    // The console's long is 32 bits: clamp the host's (possibly wider) result the same way.
    char* end = nullptr;
    errno = 0;
    long long host = std::strtoll(c.text, &end, c.base);
    if (host > INT32_MAX) host = INT32_MAX;
    if (host < INT32_MIN) host = INT32_MIN;
    va t = str(c.text), e = alloc(4);
    EXPECT_EQ(static_cast<i32>(call_cdecl(sub_00220777, t, e, static_cast<u32>(c.base))), host) << c.text << " base " << c.base;
    EXPECT_EQ(ld<u32>(e), t + static_cast<u32>(end - c.text)) << c.text << " base " << c.base;
  }
  EXPECT_EQ(call_cdecl(sub_00220777, str("55"), 0u, 10u), 55u) << "no end pointer";
  // A base outside 2 to 36 converts nothing: 0, and the end is the text itself.
  for (u32 base : {1u, 37u, 0xFFFFFFFFu}) {
    va t = str("12"), e = alloc(4);
    EXPECT_EQ(call_cdecl(sub_00220777, t, e, base), 0u) << base;
    EXPECT_EQ(ld<u32>(e), t) << base;
  }
}

TEST_F(CrtStrings, AtolReadsSignedDecimals) {
  struct Case {
    const char* text;
  } cases[] = {{"0"}, {"  -42abc"}, {"+17"}, {"abc"}, {""}, {"\t2147483647"}, {"-2147483648"}, {"12 34"}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0013E890, str(c.text))), std::atol(c.text)) << c.text;
}

}  // namespace
