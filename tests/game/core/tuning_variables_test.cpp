// Tuning variables: construction, set from text, checks, sets found and applied by name.
#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(001A62D0);
GX_DECL(001A63C0);
GX_DECL(001A64B0);
GX_DECL(001A6550);
GX_DECL(001A6610);
GX_DECL(001A6630);
GX_DECL(001A6680);
GX_DECL(001A66B0);
GX_DECL(001A66E0);
GX_DECL(001A6450);
GX_DECL(001A6500);
GX_DECL(001A65C0);
GX_DECL(001A6860);
GX_DECL(001A6310);
GX_DECL(001A6420);
GX_DECL(001A65A0);
GX_DECL(0001A530);

namespace {

class TuningTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    r().fp_control_word = 0x007F;
    // The kinds' vtables: slot 0 set-from-text, then to-text and check-text.
    place_u32s(0x2E2E00, {0x001A6810, 0x001A6310, 0x001A6860});
    place_u32s(0x2E2E14, {0x001A6880, 0x001A6420, 0x001A6450});
    place_u32s(0x2E2E20, {0x001A68D0, 0x001A65A0, 0x001A6500});
    place_u32s(0x2E2E2C, {0x001A68D0, 0x001A65A0, 0x001A65C0});
    place_str(0x2E2E10, "yes");
    place_str(0x2C8730, "true");
    place_str(0x2E2E0C, "no");
    place_str(0x2C8718, "false");
    place_str(0x2CBD84, "%g");
    place_str(0x2C8C04, "%d");
  }
  va sw(const char* name, u8 def, va cb = 0) {
    va v = alloc(64), s = alloc(4);
    call_this(sub_001A62D0, v, str(name), 1u, s, static_cast<u32>(def), cb);
    return v;
  }
  va flt(const char* name, float def, float scale, float lo, float hi, va cb = 0) {
    va v = alloc(76), s = alloc(4);
    call_this(sub_001A63C0, v, str(name), 1u, s, def, scale, lo, hi, cb);
    return v;
  }
  va integer(const char* name, i32 def, bool is_unsigned = false) {
    va v = alloc(72), s = alloc(4);
    call_this(is_unsigned ? sub_001A6550 : sub_001A64B0, v, str(name), 2u, s, static_cast<u32>(def),
              is_unsigned ? 0u : 0x80000001u, is_unsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu, 0u);
    return v;
  }
  va storage(va v) { return ld<u32>(v + 60); }
  va set_of(std::initializer_list<va> vars) {
    va arr = alloc(4 * static_cast<u32>(vars.size()));
    u32 i = 0;
    for (va v : vars) st<u32>(arr + 4 * i++, v);
    va set = alloc(16);
    call_this(sub_001A6610, set, arr, static_cast<u32>(vars.size()), 0u, 0u);
    return set;
  }
};

TEST_F(TuningTest, ConstructorsWriteDefaultsIntoTheStorage) {
  va s = sw("UseAlternativeForwardDodge", 1);
  EXPECT_EQ(ld<u32>(s), 0x2E2E00u);
  EXPECT_EQ(ldstr(s + 4), "UseAlternativeForwardDodge");
  EXPECT_EQ(ld<u8>(storage(s)), 1u);
  va f = flt("HeadTrackingViewXAngle", 160.0f, bitsf(0x3C8EFA35), 0, 360);
  EXPECT_EQ(ldf(storage(f)), 160.0f * bitsf(0x3C8EFA35));
  EXPECT_EQ(ld<u32>(f + 72), 0x3C8EFA35u);
  va i = integer("InvulnerableLengthWhenNotKnocked", 1500);
  EXPECT_EQ(ld<u32>(storage(i)), 1500u);
  EXPECT_EQ(ld<u32>(i + 64), 0x80000001u);
}

TEST_F(TuningTest, FloatFromTextIsScaledAtSinglePrecision) {
  va f = flt("Angle", 0, bitsf(0x3C8EFA35), 0, 360);
  va set = set_of({f});
  EXPECT_EQ(call_this(sub_001A6680, set, str("angle"), str("90")) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(storage(f)), 0x3FC90FDBu);
  // empty text changes nothing
  call_this(sub_001A6680, set, str("Angle"), str(""));
  EXPECT_EQ(ld<u32>(storage(f)), 0x3FC90FDBu);
  EXPECT_EQ(call_this(sub_001A6680, set, str("Missing"), str("1")), 0u);
}

TEST_F(TuningTest, SwitchTogglesOnEmptyTextAndParsesWords) {
  Fake& cb = fake(0x00500200);
  va s = sw("Flag", 0, 0x00500200);
  va set = set_of({s});
  struct Row {
    const char* text;
    u8 after;
  } rows[] = {{"", 1}, {"", 0}, {"TRUE", 1}, {"no", 0}, {"Yes", 1}, {"maybe", 1}, {"false", 0}};
  size_t n = 0;
  for (const Row& row : rows) {
    call_this(sub_001A6680, set, str("FLAG"), str(row.text));
    EXPECT_EQ(ld<u8>(storage(s)), row.after) << row.text;
    EXPECT_EQ(cb.count(), ++n) << "the callback runs every time";
  }
  EXPECT_EQ(call_this(sub_001A6860, s, str("no")) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_001A6860, s, str("nah")) & 0xFF, 0u);
  va buf = alloc(16);
  call_this(sub_001A6310, s, buf);
  EXPECT_EQ(ldstr(buf), "false");
}

TEST_F(TuningTest, ChecksTestTheRangeWithoutSetting) {
  va i = integer("I", 5);
  va u = integer("U", 5, true);
  va f = flt("F", 1, 1.0f, 0.0f, 90.0f);
  struct Row {
    fn_t check;
    va var;
    const char* text;
    u8 ok;
  } rows[] = {{sub_001A6500, i, "-2147483648", 0}, {sub_001A6500, i, "2147483647", 1}, {sub_001A6500, i, "", 0},
              {sub_001A65C0, u, "4294967295", 1},  {sub_001A6450, f, "90", 1},         {sub_001A6450, f, "90.5", 0},
              {sub_001A6450, f, "-1", 0}};
  for (const Row& row : rows) EXPECT_EQ(call_this(row.check, row.var, str(row.text)) & 0xFF, row.ok) << row.text;
  EXPECT_EQ(ld<u32>(storage(i)), 5u);
  va buf = alloc(32);
  EXPECT_EQ(call_this(sub_001A65A0, i, buf), 1u);
  EXPECT_EQ(ldstr(buf), "5");
  va g = flt("G", 2.5f, 1000.0f, 0, 10);
  EXPECT_EQ(call_this(sub_001A6420, g, buf), 3u);
  EXPECT_EQ(ldstr(buf), "2.5");
}

TEST_F(TuningTest, CallbacksRunInArrayOrder) {
  std::vector<u32> order;
  for (va a : {0x00500300u, 0x00500310u}) fake(a).body = [&order, a](Fake&, FakeCall&) { order.push_back(a); };
  va set = set_of({sw("A", 0, 0x00500310), integer("B", 1), sw("C", 0, 0x00500300)});
  call_this(sub_001A66B0, set);
  EXPECT_EQ(order, (std::vector<u32>{0x00500310, 0x00500300}));
  EXPECT_EQ(call_this(sub_001A6630, set, str("c")), ld<u32>(ld<u32>(set) + 8));
  EXPECT_EQ(call_this(sub_001A6630, set, str("D")), 0u);
}

TEST_F(TuningTest, SettingsFileAppliesNameValuePairs) {
  main_arena(0x4000);
  place_str(0x2E2E38, "d:\\%s.txt");
  place_str(0x2E2E60, "Tuning");
  place_u32s(0x2E2E48, {0x2E2E60, 0, 0x2E2E60, 0, 0x2E2E60, 0});
  va a = integer("A", 0);
  va b = sw("B", 0);
  va set = set_of({a, b});
  const char* text = "A 1\nB\n";
  va buf = call_cdecl(sub_0001A530, 16u);
  place_str(buf, text);
  Fake& read = fake(0x0013AA40, 0, 4);
  read.body = [buf](Fake&, FakeCall& c) {
    st<u32>(c.arg(2), buf);
    regs().eax = 6;
  };
  EXPECT_EQ(call_this(sub_001A66E0, set, str("tweaks")) & 0xFF, 1u);
  EXPECT_EQ(ldstr(read.calls[0].arg(0)), "d:\\tweaks.txt");
  EXPECT_EQ(ld<u32>(read.calls[0].arg(1)), 0x38B8D0u);  // the tuning-settings heap
  EXPECT_EQ(ld<u32>(storage(a)), 1u);
  EXPECT_EQ(ld<u8>(storage(b)), 1u);  // empty value toggles
  EXPECT_EQ(ld<u32>(kMainArena + 24), 1u) << "the text is freed";
  read.body = [](Fake&, FakeCall&) { regs().eax = 0xFFFFFFFFu; };
  EXPECT_EQ(call_this(sub_001A66E0, set, str("none")) & 0xFF, 0u);
}

}  // namespace
