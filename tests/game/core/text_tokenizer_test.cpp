// The text tokenizer on texts placed in guest memory (line ends already turned into 0 bytes).
#include "game/core/text_tokenizer.h"

#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;
namespace tok = game::tok;

namespace {
struct Token {
  std::string text;
  u32 cls;
  u32 line;
};

class TokenizerTest : public GuestTest {
 protected:
  // A tokenizer over `text` (its bytes exactly, no terminator added).
  va open(const std::string& text, va name = 0) {
    va buf = alloc(static_cast<u32>(text.size()) + 16);
    place(buf, text.data(), text.size());
    t = alloc(tok::kSizeof);
    fill(t, 0xCC, tok::kSizeof);
    EXPECT_EQ(call_this(sub_0001A130, t), t);
    call_this(sub_0001A160, t, buf, static_cast<u32>(text.size()), name);
    return buf;
  }
  bool next() { return (call_this(sub_0001A3D0, t) & 0xFF) != 0; }
  std::string token() { return ldstr(t + tok::kToken); }
  u32 cls() { return ld<u32>(t + tok::kClass); }
  u32 line() { return ld<u32>(t + tok::kLine); }
  u32 pos() { return ld<u32>(t + tok::kPos); }
  u32 end() { return ld<u32>(t + tok::kEnd); }
  // Every token until the position reaches the end.
  std::vector<Token> all() {
    std::vector<Token> out;
    while (pos() < end()) {
      // A marker in the token buffer tells whether the call read a token (blanks or a comment that
      // reach the end read none).
      st<u8>(t + tok::kToken, 0x01);
      st<u8>(t + tok::kToken + 1, 0x02);
      next();
      if (ld<u8>(t + tok::kToken) == 0x01 && ld<u8>(t + tok::kToken + 1) == 0x02) break;
      out.push_back({token(), cls(), line()});
    }
    return out;
  }
  va t = 0;
};
}  // namespace

TEST_F(TokenizerTest, CharacterTestsAndClasses) {
  struct Row {
    u32 c, letter, digit, paren, blank, cls;
  } rows[] = {
      {'A', 1, 0, 0, 0, 1},  {'z', 1, 0, 0, 0, 1},  {'_', 0, 0, 0, 0, 1},   {'0', 0, 1, 0, 0, 3},
      {'9', 0, 1, 0, 0, 3},  {'(', 0, 0, 1, 0, 4},  {')', 0, 0, 1, 0, 4},   {'"', 0, 0, 0, 0, 5},
      {'+', 0, 0, 0, 0, 2},  {0x00, 0, 0, 0, 1, 2}, {0x09, 0, 0, 0, 1, 2},  {0x0D, 0, 0, 0, 1, 2},
      {0x20, 0, 0, 0, 1, 2}, {0x0A, 0, 0, 0, 0, 2}, {0xC1, 0, 0, 0, 0, 2},  {0x141, 1, 0, 0, 0, 1},
      {'@', 0, 0, 0, 0, 2},  {'[', 0, 0, 0, 0, 2},  {0x2F, 0, 0, 0, 0, 2},  {0x3A, 0, 0, 0, 0, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(call_std(sub_0001A0C0, row.c), row.letter) << row.c;
    EXPECT_EQ(call_std(sub_0001A0F0, row.c), row.digit) << row.c;
    EXPECT_EQ(call_std(sub_0001A110, row.c), row.paren) << row.c;
    EXPECT_EQ(call_std(sub_0001A250, row.c), row.blank) << row.c;
    EXPECT_EQ(call_std(sub_0001A1C0, row.c), row.cls) << row.c;
  }
}

TEST_F(TokenizerTest, TokenEndTestTable) {
  struct Row {
    u32 cls;
    char cur, next;
    u8 ends;
  } rows[] = {
      {1, 'a', 'b', 0}, {1, 'a', '1', 0}, {1, 'a', '.', 0}, {1, 'a', ':', 0}, {1, 'a', '_', 0}, {1, 'a', '+', 1},
      {1, 'a', ' ', 1}, {2, '+', '=', 0}, {2, '+', ' ', 1}, {2, '+', 'a', 1}, {2, '+', '(', 1}, {2, '+', '1', 1},
      {2, '+', '.', 1}, {2, '+', '_', 1}, {2, '+', '"', 0}, {3, '1', '2', 0}, {3, '1', '.', 0}, {3, '1', 'a', 1},
      {4, '(', '(', 1}, {5, 'a', 'b', 0}, {5, '"', 'b', 1}, {5, ';', 'b', 1}, {5, '\'', 'b', 1}, {1, ';', 'a', 1},
      {0, 'a', 'b', 1}, {6, 'a', 'b', 1},
  };
  for (const Row& row : rows) {
    u32 eax = call_this(sub_0001A2C0, 0u, row.cls, static_cast<u32>(static_cast<u8>(row.cur)),
                        static_cast<u32>(static_cast<u8>(row.next)));
    EXPECT_EQ(eax & 0xFF, row.ends) << row.cls << " '" << row.cur << "' '" << row.next << "'";
  }
}

TEST_F(TokenizerTest, SetUpCopiesTheNameAndResetsTheState) {
  va name = str("levels.txt");
  va buf = open("abc", name);
  EXPECT_EQ(ld<u32>(t + tok::kStart), buf);
  EXPECT_EQ(end(), buf + 3);
  EXPECT_EQ(pos(), buf);
  EXPECT_EQ(ld<u32>(t + tok::kSize), 3u);
  EXPECT_EQ(line(), 1u);
  EXPECT_EQ(ld<u32>(t + tok::kClass), 0u);
  EXPECT_EQ(ld<u32>(t + tok::kUnused1568), 0u);
  EXPECT_EQ(ld<u8>(t + tok::kBuffer1584), 0u);
  EXPECT_EQ(ldstr(t + tok::kName), "levels.txt");
  // A long name keeps 511 characters.
  std::string longname(700, 'n');
  open("x", str(longname));
  EXPECT_EQ(ldstr(t + tok::kName, 1000), longname.substr(0, 511));
  open("x", 0);
  EXPECT_EQ(ldstr(t + tok::kName), "");
}

TEST_F(TokenizerTest, SevenTokensOfTheMixedLine) {
  open(std::string("abc 12.5 (x) \"hi there\";") + '\0');
  std::vector<Token> want = {{"abc", 1, 1}, {"12.5", 3, 1}, {"(", 4, 1}, {"x", 1, 1},
                             {")", 4, 1},   {"hi there", 5, 1}, {";", 2, 1}};
  std::vector<Token> got = all();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_EQ(got[i].cls, want[i].cls) << i;
  }
}

TEST_F(TokenizerTest, TokenShapes) {
  struct Row {
    std::string text;
    std::vector<std::string> tokens;
  } rows[] = {
      {"a.b:c_d ", {"a.b:c_d"}},
      {"1.2.3 ", {"1.2.3"}},
      {"x+=1 ", {"x", "+=", "1"}},
      {"\"a;b\" ", {"a", "b", ""}},  // the closing quote opens a new string
      {"\"\" z ", {"", "z"}},
      {"a==b ", {"a", "==", "b"}},
      {"ab\xC3\xA9 ", {"ab", "\xC3\xA9"}},
      {"12\xFF ", {"12", "\xFF"}},
      {"it's ", {"it", "'", "s"}},
  };
  for (const Row& row : rows) {
    open(row.text);
    std::vector<std::string> got;
    for (const Token& tk : all()) got.push_back(tk.text);
    EXPECT_EQ(got, row.tokens) << row.text;
  }
}

TEST_F(TokenizerTest, CommentLinesAreSkippedAndCounted) {
  open(std::string("# first comment\0# second\0\0word\0", 32));
  ASSERT_TRUE(next());
  EXPECT_EQ(token(), "word");
  EXPECT_EQ(line(), 4u);
  // A comment that runs to the end reads no token and answers 0.
  open(std::string("a\0# tail", 8));
  next();
  EXPECT_EQ(token(), "a");
  EXPECT_FALSE(next());
  EXPECT_EQ(token(), "a");  // the buffer keeps the previous token
  EXPECT_EQ(pos(), end());
}

TEST_F(TokenizerTest, LongRunsSplitAt1023Characters) {
  std::string letters(1500, 'q');
  open(letters + ' ');
  ASSERT_TRUE(next());
  EXPECT_EQ(token().size(), 1023u);
  next();
  EXPECT_EQ(token().size(), 477u);
  EXPECT_EQ(ld<u8>(t + tok::kToken + 1023), 0u);
}

TEST_F(TokenizerTest, StepBackRestoresLineAndRereadsTheToken) {
  open(std::string("one\0\0two three", 14));
  next();
  EXPECT_EQ(line(), 1u);
  next();
  EXPECT_EQ(token(), "two");
  EXPECT_EQ(line(), 3u);
  EXPECT_EQ(cls(), 1u);
  call_this(sub_0001A220, t);
  EXPECT_EQ(line(), 1u);
  next();
  EXPECT_EQ(token(), "two");
  EXPECT_EQ(line(), 3u);
}

TEST_F(TokenizerTest, LastTokenAtTheEndAnswersZeroAndReadingAtTheEndKeepsTheToken) {
  open("alpha beta");
  EXPECT_TRUE(next());
  EXPECT_FALSE(next());  // read although it ends exactly at the end
  EXPECT_EQ(token(), "beta");
  EXPECT_FALSE(next());
  EXPECT_EQ(token(), "beta");
  // An unterminated string runs to the end and loses its last character.
  open("\"abc");
  next();
  EXPECT_EQ(token(), "ab");
  EXPECT_EQ(cls(), 5u);
  // A lone opening quote at the end gives an empty string.
  open("\"");
  next();
  EXPECT_EQ(token(), "");
}

TEST_F(TokenizerTest, NeverReadsPastTheEnd) {
  // The text is followed by bytes that would continue the token if they were read.
  va buf = alloc(32);
  place(buf, "abcdefgh", 8);
  t = alloc(tok::kSizeof);
  call_this(sub_0001A130, t);
  call_this(sub_0001A160, t, buf, 4u, 0u);
  next();
  EXPECT_EQ(token(), "abcd");
  EXPECT_EQ(pos(), buf + 4);
}

TEST_F(TokenizerTest, SecondEntryReadsTheTokenAtThePositionAndRestoresEsi) {
  // The reader keeps the caller's ESI under its saved EBP and holds the tokenizer in ESI (the
  // checked call fails on a changed ESI).
  open("abc  12.5 x");
  GuestRegisterFile& r = regs();
  EXPECT_TRUE(next());
  EXPECT_EQ(token(), "abc");
  // Entry at the token itself, on a frame the test placed: the position points at "12.5" after the
  // blanks (as the first part leaves it), ESI = the tokenizer, the caller's ESI under the base.
  st<u32>(t + tok::kPos, ld<u32>(t + tok::kStart) + 5);
  const u32 esp_after = r.esp, caller_ebp = 0x00F70000u;
  push(0x00ABCDEFu);
  push(caller_ebp);
  va base = r.esp;
  r.ebp = r.seh_ebp = base;
  push(0x1234ABCDu);  // the caller's ESI
  r.esi = t;
  sub_0001A463();
  EXPECT_EQ(r.esp, esp_after);
  EXPECT_EQ(r.ebp, caller_ebp);
  EXPECT_EQ(r.esi, 0x1234ABCDu);
  EXPECT_EQ(r.eax & 0xFF, 1u) << "text remains after the token";
  EXPECT_EQ(token(), "12.5");
  EXPECT_EQ(cls(), u32{tok::kNumber});
  // The last token through the entry answers 0.
  st<u32>(t + tok::kPos, ld<u32>(t + tok::kStart) + 10);
  push(0x00ABCDEFu);
  push(caller_ebp);
  base = r.esp;
  r.ebp = r.seh_ebp = base;
  push(0x77u);
  r.esi = t;
  sub_0001A463();
  EXPECT_EQ(r.eax & 0xFF, 0u);
  EXPECT_EQ(token(), "x");
  EXPECT_EQ(r.esi, 0x77u);
  EXPECT_EQ(r.esp, esp_after);
}
