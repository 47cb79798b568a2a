// Light colour fades on a game clock driven by the test: the colour along a fade, the end actions
// (off, delete, none), a kept delete request, a refused seventeenth fade, and the clock wrapping.
#include "console/crt.h"
#include "tests/game/objects/objects_fixture.h"

GX_DECL(00211A50);
GX_DECL(00211760);
GX_DECL(002116E0);
GX_DECL(002117B0);
GX_DECL(00211830);
GX_DECL(002118B0);
GX_DECL(00211AA0);
GX_DECL(00211920);
GX_DECL(00211670);
GX_DECL(001A7540);
GX_DECL(001A7610);

using namespace objects_test;

namespace {
constexpr va kTable = 0x3C1CF8;
constexpr va kLightList = 0x00750000;
u64 g_ticks = 0;  // counter ticks; 1000 a millisecond
bool qpc(u64* out) {
  *out = g_ticks;
  return true;
}
bool qpf(u64* out) {
  *out = 1000000;
  return true;
}

class Fades : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    crt::g_qpc_hook = qpc;
    crt::g_qpf_hook = qpf;
    g_ticks = 0;
    call_cdecl(sub_001A7540);
    call_cdecl(sub_001A7610);  // the counter's base
    stf(0x2C8738, 0.25f);      // the scale of the scaled colour, as placed here
    stf(kUnsignedAddend, 4294967296.0f);
    st<u32>(0x311598, kLightList);
    on(0x00056870, 4, [](FakeCall& c) { copy(c.ecx + 120, c.arg(0), 12); });
    on(0x0003D5E0, 4);
    on(0x0003E100, 0, nullptr, 1);
    EXPECT_EQ(call_this(sub_00211A50, kTable), kTable);
  }
  void TearDown() override {
    crt::g_qpc_hook = nullptr;
    crt::g_qpf_hook = nullptr;
    ObjectsTest::TearDown();
  }
  static void at_ms(u64 ms) { g_ticks = ms * 1000; }
  va light(float r, float g, float b) {
    va l = alloc(148);
    st<u32>(l + 112, 0x31);
    place_floats(l + 120, {r, g, b});
    return l;
  }
  std::vector<float> colour(va l) { return {ldf(l + 120), ldf(l + 124), ldf(l + 128)}; }
  static va slot(u32 i) { return kTable + 56 * i; }
  u32 update() { return call_this(sub_00211AA0, kTable); }
};
}  // namespace

TEST_F(Fades, ConstructorClearsSixteenSlots) {
  EXPECT_EQ(calls_of(0x00011000).size(), 16u);
  EXPECT_EQ(calls_of(0x00011000)[3].args, (std::vector<u32>{slot(3) + 24, 12, 2, 0x39A30}));
  for (u32 i = 0; i < 16; i++) {
    EXPECT_EQ(ld<u32>(slot(i)), 0u);
    for (u32 o = 48; o <= 52; o++) EXPECT_EQ(ld<u8>(slot(i) + o), 0u);
  }
}

TEST_F(Fades, ColourAlongAFadeToTheScaledColour) {
  va l = light(0.8f, 0.4f, 1.0f);
  at_ms(5000);
  EXPECT_EQ(call_this(sub_002117B0, kTable, l, 1000u, 0u, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(slot(0) + 8), 5000u);
  EXPECT_EQ(ld<u8>(slot(0) + 51), 1u);
  struct Step {
    u64 ms;
    std::vector<float> rgb;
    u8 active;
  } steps[] = {
      {5000, {0.8f, 0.4f, 1.0f}, 1},
      {5500, {0.5f, 0.25f, 0.625f}, 1},
      {6000, {0.2f, 0.1f, 0.25f}, 1},  // the end time itself still runs, at t = 1
      {6001, {0.2f, 0.1f, 0.25f}, 0},
  };
  for (const Step& s : steps) {
    at_ms(s.ms);
    update();
    EXPECT_EQ(colour(l), s.rgb) << s.ms;
    EXPECT_EQ(ld<u8>(slot(0) + 48), s.active) << s.ms;
  }
  // Left alone at the end: lit, kept in the slot; later updates pass it.
  EXPECT_EQ(ld<u32>(l + 112), 0x31u);
  EXPECT_EQ(ld<u32>(slot(0)), l);
  size_t sets = calls_of(0x00056870).size();
  update();
  EXPECT_EQ(calls_of(0x00056870).size(), sets);
}

TEST_F(Fades, FromTheScaledColourAndToAGivenColour) {
  va l = light(0.8f, 0.4f, 1.0f);
  at_ms(100);
  EXPECT_EQ(call_this(sub_00211830, kTable, l, 100u, 0u, 0u) & 0xFF, 1u);
  update();
  EXPECT_EQ(colour(l), (std::vector<float>{0.2f, 0.1f, 0.25f}));
  at_ms(200);
  update();
  EXPECT_EQ(colour(l), (std::vector<float>{0.8f, 0.4f, 1.0f}));
  va m = light(0, 0, 0);
  EXPECT_EQ(call_this(sub_002118B0, kTable, m, floats({1.0f, 0.5f, 0.25f}), 1000u, 0u, 0u) & 0xFF, 1u);
  at_ms(700);
  update();
  EXPECT_EQ(colour(m), (std::vector<float>{0.5f, 0.25f, 0.125f}));
}

TEST_F(Fades, EndActions) {
  struct Case {
    const char* what;
    u32 del, off;
    u32 flags_after;
    bool deleted;
  } cases[] = {
      {"delete", 1, 0, 0x31, true},
      {"switch off", 0, 1, 0x10, false},
      {"both: switched off, kept", 1, 1, 0x10, false},
  };
  u64 now = 1000;
  for (const Case& c : cases) {
    seq.clear();
    va l = light(1, 1, 1);
    at_ms(now);
    call_this(sub_002117B0, kTable, l, 10u, c.del, c.off);
    at_ms(now + 11);
    update();
    EXPECT_EQ(ld<u32>(l + 112), c.flags_after) << c.what;
    if (c.deleted) {
      EXPECT_EQ(calls_of(0x0003D5E0), (std::vector<Rec>{{0x0003D5E0, kLightList, {l}}})) << c.what;
      EXPECT_EQ(calls_of(0x0003E100).at(0).args, std::vector<u32>{l}) << c.what;
    } else {
      EXPECT_TRUE(calls_of(0x0003E100).empty()) << c.what;
    }
    bool slot_holds = false;
    for (u32 i = 0; i < 16; i++) slot_holds |= ld<u32>(slot(i)) == l;
    EXPECT_EQ(slot_holds, !c.deleted) << c.what;
    now += 100;
  }
}

TEST_F(Fades, DeleteRequestSurvivesARestart) {
  va l = light(1, 1, 1);
  at_ms(10);
  call_this(sub_002117B0, kTable, l, 100u, 1u, 0u);
  at_ms(50);
  update();
  EXPECT_EQ(call_this(sub_002117B0, kTable, l, 100u, 0u, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u8>(slot(0) + 49), 1u);
  EXPECT_EQ(ld<u32>(slot(0) + 8), 50u);
  at_ms(151);
  update();
  EXPECT_EQ(calls_of(0x0003E100).size(), 1u);
  EXPECT_EQ(ld<u32>(slot(0)), 0u);
}

TEST_F(Fades, SeventeenthFadeIsRefused) {
  at_ms(1);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(call_this(sub_002117B0, kTable, light(1, 1, 1), 500u, 0u, 0u) & 0xFF, 1u);
  std::string before(16 * 56, '\0');
  for (u32 i = 0; i < before.size(); i++) before[i] = static_cast<char>(ld<u8>(kTable + i));
  va extra = light(1, 1, 1);
  for (fn_t fn : {sub_002117B0, sub_00211830}) {
    r().eax = 0xFFFFFFFFu;
    EXPECT_EQ(call_this(fn, kTable, extra, 500u, 0u, 0u), 0xFFFFFF00u);  // AL = 0
  }
  EXPECT_EQ(call_this(sub_002118B0, kTable, extra, floats({0, 0, 0}), 500u, 0u, 0u) & 0xFF, 0u);
  for (u32 i = 0; i < before.size(); i++) ASSERT_EQ(ld<u8>(kTable + i), static_cast<u8>(before[i])) << i;
  EXPECT_EQ(static_cast<i32>(call_this(sub_00211760, kTable, extra, alloc(4))), -1);
}

TEST_F(Fades, UpdatePassesIdleSlotsAndTheClockWraps) {
  va l = light(0.8f, 0.4f, 1.0f);
  at_ms(0xFFFFFF9Cu);  // 2^32 - 100 ms
  call_this(sub_002117B0, kTable, l, 1000u, 0u, 0u);
  at_ms(0x100000000ull + 400);  // the clock's 32-bit time wrapped to 400
  update();
  EXPECT_EQ(colour(l), (std::vector<float>{0.5f, 0.25f, 0.625f}));
  EXPECT_EQ(ld<u8>(slot(0) + 48), 1u);
  // An active slot without a light, and one whose running byte is clear, are passed over.
  st<u8>(slot(1) + 48, 1);
  va m = light(1, 1, 1);
  call_this(sub_002117B0, kTable, m, 10u, 0u, 0u);
  ASSERT_EQ(ld<u32>(slot(2)), m);  // slot 1 counts as active
  st<u8>(slot(2) + 51, 0);
  seq.clear();
  at_ms(0x100000000ull + 500);
  update();
  EXPECT_EQ(calls_of(0x00056870).size(), 1u);
  EXPECT_EQ(calls_of(0x00056870)[0].ecx, l);
}

TEST_F(Fades, ZeroDurationEndsAtTheFirstLaterUpdate) {
  va l = light(1, 1, 1);
  at_ms(300);
  call_this(sub_002118B0, kTable, l, floats({0.5f, 0.5f, 0.5f}), 0u, 0u, 1u);
  at_ms(301);
  update();
  EXPECT_EQ(colour(l), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(ld<u8>(slot(0) + 48), 0u);
  EXPECT_EQ(ld<u32>(l + 112), 0x10u);
}
