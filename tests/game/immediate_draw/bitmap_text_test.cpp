// Bitmap-font text layout: kerning against the previous character, a newline resetting the pen,
// the fallback glyph, no fallback ending the string, wide records, and the static colour record;
// and the six-slot record class.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(00052AC0);
GX_DECL(00052B40);
GX_DECL(00052920);
GX_DECL(00052950);
GX_DECL(00052960);
GX_DECL(00052970);
GX_DECL(000529A0);
GX_DECL(00052A20);
GX_DECL(00052A50);
GX_DECL(00052A80);

namespace {
using namespace scene_test;

struct Drawn {
  va glyph;
  float x, y;
};

class BitmapTextTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    target = alloc(32);
    fake(0x37CB0, 4, 1).body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.ecx, target);
      order.push_back("setup");
    };
    fake(0x37CE0, 4, 1).body = [this](Fake&, FakeCall&) { order.push_back("teardown"); };
    fake(0x37BF0, 16, 4).body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.ecx, target);
      drawn.push_back({c.arg(1), bitsf(c.arg(2)), bitsf(c.arg(3))});
    };
    // The binary search over the sorted codes, as the sound engine's routine answers.
    search = &fake(0x14C1F0, 0, 4);
    search->body = [](Fake&, FakeCall& c) {
      i32 key = static_cast<i32>(c.arg(0));
      va table = c.arg(1);
      regs().eax = 0;
      for (u32 i = 0; key >= 0 && i < c.arg(2); i++)
        if (ld<u16>(table + c.arg(3) * i) == static_cast<u32>(key)) regs().eax = table + c.arg(3) * i;
    };
    // Kerning: -2 for B after A, else 0.
    fake(0x14C230, 0, 3).body = [](Fake&, FakeCall& c) {
      regs().eax = (ld<u16>(c.arg(1)) == 'B' && c.arg(2) == 'A') ? static_cast<u32>(-2) : 0u;
    };
  }
  // A font of the given codes (sorted) with advances 10 + i, narrow or wide records.
  va font(std::vector<u16> codes, bool wide = false) {
    u32 size = wide ? 16 : 12;
    va f = alloc(0x80 + size * static_cast<u32>(codes.size()));
    st<u16>(f + 0x0A, codes.size());
    st<u32>(f + 0x0C, wide ? 0x40000u : 0u);
    st<u8>(f + 0x12, 6);
    st<u8>(f + 0x13, 10);
    st<u32>(f + 0x14, 0x80);
    stf(f + 0x38, 1.5f);
    stf(f + 0x3C, 2.0f);
    for (u32 i = 0; i < codes.size(); i++) {
      va g = f + 0x80 + size * i;
      st<u16>(g, codes[i]);
      if (wide) st<i16>(g + 14, static_cast<i16>(10 + i));
      else st<i8>(g + 8, static_cast<i8>(10 + i));
    }
    return f;
  }
  va glyph(va f, u32 i, bool wide = false) { return f + 0x80 + (wide ? 16 : 12) * i; }
  void draw(va f, const char* text, float x = 100.0f, float y = 50.0f) {
    call_cdecl(sub_00052B40, target, f, x, y, str(text));
  }
  va target = 0;
  Fake* search = nullptr;
  std::vector<std::string> order;
  std::vector<Drawn> drawn;
};

TEST_F(BitmapTextTest, KerningAgainstThePreviousCharacterAndNewlinesResetThePen) {
  va f = font({'A', 'B'});
  st<u32>(0x362458, 0x99);
  draw(f, "AB\nB");
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].glyph, glyph(f, 0));
  EXPECT_EQ(drawn[0].x, 100.0f);
  // B after A: 100 + 10 * 1.5 - 2 * 1.5.
  EXPECT_EQ(drawn[1].glyph, glyph(f, 1));
  EXPECT_EQ(drawn[1].x, 112.0f);
  EXPECT_EQ(drawn[1].y, 50.0f);
  // After the newline: the line start, (6 + 10) * 2 lower, no kerning against A.
  EXPECT_EQ(drawn[2].x, 100.0f);
  EXPECT_EQ(drawn[2].y, 82.0f);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "teardown"}));
  EXPECT_EQ(ld<u32>(0x362458), 0u);
}

TEST_F(BitmapTextTest, TheFallbackGlyphDrawsAndNoFallbackEndsTheString) {
  // '*' by the direct entry 10 of a font holding codes 32..42.
  std::vector<u16> codes;
  for (u16 c = 32; c <= 42; c++) codes.push_back(c);
  va f = font(codes);
  draw(f, "!Z\x90!");
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].glyph, glyph(f, 1));  // '!' directly
  EXPECT_EQ(drawn[1].glyph, glyph(f, 10)); // 'Z': the fallback
  EXPECT_EQ(drawn[2].glyph, glyph(f, 10)); // a byte above 0x7F is negative: the fallback
  EXPECT_EQ(drawn[1].x, 100.0f + 11 * 1.5f);
  // '*' found by the search in a font where entry 10 is something else.
  va g = font({'A', '*'});
  drawn.clear();
  draw(g, "Q");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].glyph, glyph(g, 1));
  // No '*' at all: drawing stops at the first unknown character.
  va h = font({'A'});
  drawn.clear();
  draw(h, "AQA");
  EXPECT_EQ(drawn.size(), 1u);
  // A font holding the newline code draws it.
  va n = font({10, 'A'});
  drawn.clear();
  draw(n, "\nA");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].y, 50.0f);
}

TEST_F(BitmapTextTest, WideRecordsAdvanceBySixteenBitsAndAnEmptyStringOnlySetsUp) {
  va f = font({'A', 'B'}, true);
  draw(f, "BA");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].glyph, glyph(f, 1, true));
  EXPECT_EQ(drawn[1].x, 100.0f + 11 * 1.5f);
  drawn.clear();
  order.clear();
  draw(f, "");
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "teardown"}));
}

TEST_F(BitmapTextTest, TheColourRecordIsBuiltOnce) {
  EXPECT_EQ(call_cdecl(sub_00052AC0), 0x362448u);
  EXPECT_EQ(ld<u32>(0x362448), 0xFF7F0000u);
  EXPECT_EQ(ld<u32>(0x36244C), 0xFF007F00u);
  EXPECT_EQ(ld<u32>(0x362450), 0xFF00007Fu);
  EXPECT_EQ(ld<u32>(0x36245C) & 1, 1u);
  st<u32>(0x362448, 5);
  EXPECT_EQ(call_cdecl(sub_00052AC0), 0x362448u);
  EXPECT_EQ(ld<u32>(0x362448), 5u);
}

// ---- six-slot records ----------------------------------------------------------------------------

class SixSlotTest : public SceneTest {};

TEST_F(SixSlotTest, ConstructionFillsMarkingAndStreamLoads) {
  va r = alloc(36);
  fill(r, 0xAB, 36);
  EXPECT_EQ(call_this(sub_00052920, r), r);
  EXPECT_EQ(ld<u32>(r), 0x2CD340u);
  for (u32 i = 0; i < 6; i++) {
    EXPECT_EQ(ld<u8>(r + 20 + i), 0xFFu);
    EXPECT_EQ(ld<u8>(r + 28 + i), 0u);
  }
  EXPECT_EQ(ld<u32>(r + 16), 0xABABABABu);
  // Marking with (p, 0, p, 0, 0, p), twice.
  va m = words({0, 0, 1, 0, 1, 0, 0, 1});
  call_this(sub_00052A20, r, m);
  call_this(sub_00052A20, r, m);
  const u8 marked[6] = {0, 0xFF, 0, 0xFF, 0xFF, 0};
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(ld<u8>(r + 20 + i), marked[i]) << i;
  // Two stream loads: consecutive sources, the cursor 80 bytes on, the owner's flags.
  va src = alloc(80);
  place_u32s(src, {1, 2, 3, 0x44, 4});
  st<u16>(src + 24, 5);
  for (u32 i = 0; i < 6; i++) st<u8>(src + 28 + i, static_cast<u8>(7 + i));
  place_u32s(src + 40, {5, 6, 7, 0x88, 0});
  st<u16>(src + 64, 1);
  va cursor = words({src}), owner = alloc(188);
  st<u32>(owner + 184, 0x100);
  EXPECT_EQ(call_this(sub_00052A80, r, cursor, owner) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(r + 4), 1u);
  EXPECT_EQ(ld<u32>(r + 16), 0x44u);
  EXPECT_EQ(ld<u16>(r + 26), 3u);
  EXPECT_EQ(ld<u8>(r + 21), 8u);
  EXPECT_EQ(ld<u32>(owner + 184), 0x110u);
  call_this(sub_00052A80, r, cursor, owner);
  EXPECT_EQ(ld<u32>(cursor), src + 80);
  EXPECT_EQ(ld<u32>(r + 12), 7u);
  EXPECT_EQ(ld<u16>(r + 26), 0xFFFFu);
  EXPECT_EQ(ld<u32>(owner + 184), 0x130u);
  // A filled slot keeps its value whatever the marking says.
  st<u8>(r + 21, 7);
  call_this(sub_00052A20, r, words({0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(ld<u8>(r + 21), 7u);
  EXPECT_EQ(call_this(sub_000529A0, r, src), src + 12);
  // The three-word fill.
  call_this(sub_00052970, r, 0u, words({9, 8, 7}), 0x12345u);
  EXPECT_EQ(ld<u8>(r + 20), 0u);
  EXPECT_EQ(ld<u32>(r + 4), 9u);
  EXPECT_EQ(ld<u32>(r + 12), 7u);
  EXPECT_EQ(ld<u16>(r + 26), 0x2345u);
}

TEST_F(SixSlotTest, DestructorsAndTheFactory) {
  va r = alloc(36);
  st<u32>(r, 0x2CD900);
  call_this(sub_00052950, r);
  EXPECT_EQ(ld<u32>(r), 0x2CD340u);
  st<u32>(r, 0x2CD900);
  EXPECT_EQ(call_this(sub_00052A50, r, 0u), r);
  EXPECT_TRUE(frees.empty());
  EXPECT_EQ(call_this(sub_00052A50, r, 1u), r);
  EXPECT_EQ(frees, (std::vector<va>{r}));
  Fake& derived = fake(0x5C070, 0, 0);
  derived.result = 0x4321;
  EXPECT_EQ(call_cdecl(sub_00052960), 0x4321u);
  EXPECT_EQ(derived.calls[0].ret, kReturnSentinel);
}

}  // namespace
