// The glow filter: the singleton, presets (registration, search, the 36-byte names, a missing
// table), transitions and their interpolation, enabling with the render targets, and the drawing
// pass over level counts 0, 1, 4 and 5, zero weights, the blur vertex stride and the second entry.
#include <cstring>

#include "tests/game/render_targets/render_targets_fixture.h"

GX_DECL(0020D500);
GX_DECL(0020CEC0);
GX_DECL(0020D3B0);
GX_DECL(0020D420);
GX_DECL(0020D270);
GX_DECL(0020D2F0);
GX_DECL(0020CFA0);
GX_DECL(0020CF50);
GX_DECL(0020CF80);
GX_DECL(0020F080);
GX_DECL(0020E290);
GX_DECL(0020D250);
GX_DECL(0020D0E0);
GX_DECL(0020CFF0);
GX_DECL(0020E2D0);
GX_DECL(0020E800);

namespace render_targets_test {
namespace {
using namespace rt;

struct Draw {
  u32 count, stride;
  std::vector<u8> bytes;
  u32 word(u32 vertex, u32 off) const {
    u32 w;
    std::memcpy(&w, bytes.data() + vertex * stride + off, 4);
    return w;
  }
  float fl(u32 vertex, u32 off) const { return bitsf(word(vertex, off)); }
};

class GlowFilterTest : public RenderTargetsTest {
 protected:
  va view = 0, screen = 0, g = 0, clock = 0;
  u32 now = 0;
  u32 create_fail_at = ~0u;
  std::vector<Draw> draws;
  std::vector<va> released;
  Fake *create = nullptr, *target = nullptr, *shader = nullptr;

  void SetUp() override {
    RenderTargetsTest::SetUp();
    view = alloc(12400);
    st<u32>(kViewPtr, view);
    st<u32>(view + 11724, 0xD0D0);
    screen = alloc(64);
    st<u32>(view + 11796, screen);
    st<i32>(screen + 32, 640);
    st<i32>(screen + 36, 480);
    stf(0x2EA014, 255.0f);  // KB
    stf(0x2CA1D8, 255.0f);  // KA
    stf(0x2CD104, 256.0f);  // S0
    stf(0x2CBD70, -1.0f);   // NEG
    stf(0x2CBF48, 1.0f);
    stf(0x2E9F4C, 1.0f);
    stf(0x2CA7F4, 1.0f);
    g = alloc(204);
    clock = alloc(16);
    fake(0x1A7540).body = [this](Fake&, FakeCall&) { regs().eax = clock; };
    fake(0x1A8C30).body = [this](Fake&, FakeCall&) { regs().eax = now; };
    // Direct3D and the view object's services.
    target = &logged(0x267720, 8, "target");
    logged(0x2694D0, 16, "draw", [this](FakeCall& c) {
      Draw d{c.arg(1), c.arg(3), {}};
      d.bytes.resize(c.arg(1) * c.arg(3));
      std::memcpy(d.bytes.data(), hp(c.arg(2)), d.bytes.size());
      draws.push_back(d);
    });
    logged(0x268400, 8, "texture");
    logged(0x265720, 8, "texcoord index");
    shader = &logged(0x267090, 4, "shader");
    logged(0x2685B0, 8, "palette");
    logged(0x264EB0, 0, "simple");
    logged(0x266100, 4, "zenable");
    logged(0x265280, 4, "cull");
    logged(0x266190, 4, "stencil");
    logged(0x2F240, 0, "push");
    logged(0x33E80, 0, "pop");
    logged(0x2DA40, 0, "screen");
    logged(0x2D200, 8, "rs");
    logged(0x2D0B0, 8, "bind");
    // Textures.
    fake(0x00600300, 0).body = [this](Fake&, FakeCall& c) { released.push_back(c.ecx); };
    va tex_vt = vtable({0x00600300});
    create = &fake(0x4F0E0, 0);
    create->body = [tex_vt](Fake&, FakeCall& c) {
      st<u32>(c.ecx, tex_vt);
      regs().eax = c.ecx;
    };
    fake(0x4F530, 20).body = [this](Fake& fk, FakeCall& c) {
      st<u32>(c.ecx + 48, 0x5000 + c.arg(0));
      regs().eax = fk.count() == create_fail_at ? 0 : 1;
    };
  }

  va params(float bright, u32 levels, float gain, std::initializer_list<u8> blur, float pair, float weight,
             u32 colour) {
    va p = alloc(80);
    stf(p + pBright, bright);
    st<u32>(p + pLevels, levels);
    stf(p + pGain, gain);
    u32 i = 0;
    for (u8 b : blur) st<u8>(p + pBlur + i++, b);
    for (u32 k = 0; k < 4; k++) {
      stf(p + pPairs + 8 * k, pair);
      stf(p + pPairs + 8 * k + 4, 2 * pair);
      stf(p + pWeights + 4 * k, weight);
      st<u32>(p + pColours + 4 * k, colour);
    }
    return p;
  }
  // A filter holding four level textures (surface 0x7000 + k).
  void hold_targets() {
    st<i32>(g + gUses, 1);
    for (u32 k = 0; k < 4; k++) {
      va t = alloc(72);
      st<u32>(t + 48, 0x7000 + k);
      st<u32>(t + 44, 0x8000 + k);
      st<u32>(g + gSlots + 4 * k, t);
    }
  }
  std::vector<u32> targets() {
    std::vector<u32> v;
    for (const auto& l : log)
      if (l.name == "target") v.push_back(l.call.arg(0));
    return v;
  }
};

// ---- singleton, presets, transitions ---------------------------------------------------------------

TEST_F(GlowFilterTest, SingletonIsBuiltOnceWithTheDefaults) {
  std::vector<u8> defaults(80);
  for (u32 i = 0; i < 80; i++) defaults[i] = static_cast<u8>(i + 1);
  place(0x30CEE8, defaults.data(), 80);
  Fake& exit_reg = fake(0x13D945, 0, 1);
  EXPECT_EQ(call_cdecl(sub_0020D500), kGlow);
  EXPECT_EQ(call_cdecl(sub_0020D500), kGlow);
  ASSERT_EQ(exit_reg.count(), 1u);
  EXPECT_EQ(exit_reg.calls[0].arg(0), 0x264B40u);
  EXPECT_EQ(std::memcmp(hp(kGlow + gTarget), defaults.data(), 80), 0);
  EXPECT_EQ(std::memcmp(hp(kGlow + gStart), defaults.data(), 80), 0);
  for (u32 off : {0u, 4u, 20u, 184u, 188u, 192u, 196u}) EXPECT_EQ(ld<u32>(kGlow + off), 0u) << off;
}

TEST_F(GlowFilterTest, ModuleInitialiserRegistersTheGlowModule) {
  fake(0x1B8C70).result = 0x4444;
  Fake& lookup = fake(0x1B8940, 12);
  call_cdecl(sub_0020D250);
  ASSERT_EQ(lookup.count(), 1u);
  EXPECT_EQ(lookup.calls[0].ecx, 0x4444u);
  EXPECT_EQ(lookup.calls[0].args, (std::vector<u32>{0x2E9F5C, 0x2C8650, 10240}));
}

TEST_F(GlowFilterTest, PresetRegisteredTwiceIsFoundFirst) {
  call_this(sub_0020CEC0, g);
  call_this(sub_0020D420, g, 3u);
  EXPECT_EQ(heap_alloc->calls[0].arg(0), 360u);
  EXPECT_EQ(heap_alloc->calls[0].args.back(), 26u);
  va p1 = params(1, 1, 1, {}, 0, 1, 0), p2 = params(2, 2, 2, {}, 0, 1, 0);
  EXPECT_EQ(call_this(sub_0020D270, g, str("dusk"), 10u, p1) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0020D270, g, str("dusk"), 20u, p2) & 0xFF, 1u);
  va table = ld<u32>(g + gPresets);
  EXPECT_EQ(ldstr(table + 120), "dusk");
  EXPECT_EQ(ld<u32>(table + 120 + 36), 20u);
  va before = alloc(80);
  copy(before, g + gTarget, 80);
  now = 5000;
  EXPECT_EQ(call_this(sub_0020D2F0, g, str("dusk")) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(g + gDuration), 10u);
  EXPECT_EQ(ld<u32>(g + gStartTime), 5000u);
  EXPECT_EQ(std::memcmp(hp(g + gTarget), hp(p1), 80), 0);
  EXPECT_EQ(std::memcmp(hp(g + gStart), hp(before), 80), 0);
  EXPECT_EQ(call_this(sub_0020D2F0, g, str("Dusk")) & 0xFF, 0u);  // case counts
  // The third entry, then a full table.
  EXPECT_EQ(call_this(sub_0020D270, g, str("dawn"), 1u, p1) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0020D270, g, str("noon"), 1u, p1) & 0xFF, 0u);
}

TEST_F(GlowFilterTest, EmptyNameFindsTheFirstFreeEntry) {
  call_this(sub_0020D420, g, 2u);
  va p1 = params(3, 1, 1, {}, 0, 1, 0);
  call_this(sub_0020D270, g, str("a"), 7u, p1);
  EXPECT_EQ(call_this(sub_0020D2F0, g, str("")) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(g + gDuration), 0u);  // the free entry's duration
}

TEST_F(GlowFilterTest, NameOfThirtySixCharactersIsComparedWithinItsField) {
  call_this(sub_0020D420, g, 1u);
  const std::string name(36, 'A');
  va p1 = params(1, 1, 1, {}, 0, 1, 0);
  call_this(sub_0020D270, g, str(name), 0x41u, p1);  // a duration whose first byte reads 'A'
  va e = ld<u32>(g + gPresets);
  EXPECT_EQ(ld<u8>(e + 35), 'A');
  EXPECT_EQ(ld<u32>(e + 36), 0x41u);
  EXPECT_EQ(call_this(sub_0020D2F0, g, str(name)) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(g + gDuration), 0x41u);
  EXPECT_EQ(call_this(sub_0020D2F0, g, str(std::string(35, 'A'))) & 0xFF, 0u);
}

TEST_F(GlowFilterTest, MissingTableHoldsNoEntries) {
  alloc_fail_at = 0;
  call_this(sub_0020D420, g, 5u);
  EXPECT_EQ(ld<u32>(g + gPresets), 0u);
  EXPECT_EQ(ld<u32>(g + gPresetCount), 5u);
  EXPECT_EQ(call_this(sub_0020D270, g, str("x"), 1u, params(0, 0, 0, {}, 0, 0, 0)) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_0020D2F0, g, str("")) & 0xFF, 0u);
  // Replacing and destroying free an existing table.
  alloc_fail_at = ~0u;
  call_this(sub_0020D420, g, 1u);
  va table = ld<u32>(g + gPresets);
  call_this(sub_0020D420, g, 1u);
  ASSERT_EQ(count("free"), 1u);
  EXPECT_EQ(log[0].call.arg(0), table);
  fake(0x1AD2D0, 0);
  call_this(sub_0020D3B0, g);
  EXPECT_EQ(count("free"), 2u);
  EXPECT_EQ(ld<u32>(g + gPresets) | ld<u32>(g + gPresetCount), 0u);
}

TEST_F(GlowFilterTest, TransitionStartsFromThePreviousTarget) {
  va p1 = params(1, 1, 1, {}, 0, 1, 0), p2 = params(2, 2, 2, {}, 0, 1, 0);
  now = 100;
  EXPECT_EQ(call_this(sub_0020CFA0, g, 300u, p1), 300u);
  now = 150;
  call_this(sub_0020CFA0, g, 400u, p2);
  EXPECT_EQ(std::memcmp(hp(g + gStart), hp(p1), 80), 0);
  EXPECT_EQ(std::memcmp(hp(g + gTarget), hp(p2), 80), 0);
  EXPECT_EQ(ld<u32>(g + gStartTime), 150u);
  EXPECT_EQ(ld<u32>(g + gDuration), 400u);
}

TEST_F(GlowFilterTest, UpdateInterpolatesAlongTheTransition) {
  std::vector<u8> drawn;
  Fake& pass = fake(0x20E2D0, 4);
  pass.body = [&](Fake&, FakeCall& c) {
    drawn.assign(hp(c.arg(0)), hp(c.arg(0)) + 80);
    regs().eax = 1;
  };
  va b = params(0.0f, 1, 0.0f, {0, 0, 0, 0}, 0.0f, 0.0f, 0);
  va a = params(1.0f, 3, 2.0f, {1, 0, 1, 0}, 2.0f, 1.0f, 0x80402010);
  copy(g + gStart, b, 80);
  copy(g + gTarget, a, 80);
  st<u32>(g + gStartTime, 1000);
  st<u8>(g + gEnabled, 1);
  stf(0x2CA1D8, 1.0f);  // the alpha's second scale
  struct Case {
    u32 duration, now;
    bool exact;
  } cases[] = {{4, 1003, false}, {4, 1004, true}, {4, 1010, true}, {0, 1000, true}, {4, 999, true}};
  for (const Case& c : cases) {
    st<u32>(g + gDuration, c.duration);
    now = c.now;
    drawn.clear();
    EXPECT_EQ(call_this(sub_0020D0E0, g), 1u);
    ASSERT_EQ(drawn.size(), 80u);
    if (c.exact) {
      EXPECT_EQ(std::memcmp(drawn.data(), hp(a), 80), 0) << c.duration << " " << c.now;
      continue;
    }
    // t = 3/4, u = 1/4.
    auto fl = [&](u32 off) { return bitsf(drawn[off] | drawn[off + 1] << 8 | drawn[off + 2] << 16 | u32(drawn[off + 3]) << 24); };
    EXPECT_EQ(fl(pBright), 0.75f);
    EXPECT_EQ(drawn[pLevels], 3u);
    EXPECT_EQ(fl(pGain), 1.5f);
    EXPECT_EQ(std::vector<u8>(drawn.begin() + 12, drawn.begin() + 16), (std::vector<u8>{1, 0, 1, 0}));
    EXPECT_EQ(fl(pPairs + 8), 1.5f);
    EXPECT_EQ(fl(pPairs + 12), 3.0f);
    EXPECT_EQ(fl(pWeights + 12), 0.75f);
    // Colour channels: 0x80, 0x40, 0x20, 0x10 times 3/4, truncated.
    u32 colour = drawn[64] | drawn[65] << 8 | drawn[66] << 16 | u32(drawn[67]) << 24;
    EXPECT_EQ(colour, 0x6030180Cu);
  }
  st<u8>(g + gEnabled, 0);
  u32 before = static_cast<u32>(pass.count());
  EXPECT_EQ(call_this(sub_0020D0E0, g), 1u);
  EXPECT_EQ(pass.count(), before);
}

TEST_F(GlowFilterTest, ColourInterpolationBytes) {
  struct Case {
    u32 from, to;
    float wto, wfrom, k2;
    u32 expect;
  } cases[] = {
      {0x00000000, 0xFF804021, 0.5f, 0.5f, 1.0f, 0x7F402010},  // 127.5 and 16.5 truncated
      {0x10203040, 0x10203040, 0.25f, 0.75f, 1.0f, 0x10203040},
      {0x00000000, 0x00FFFFFF, 1.0f, 0.0f, 2.0f, 0x00FEFEFE},  // 510: no clamping, the low byte
  };
  stf(0x2CA1D8, 1.0f);  // the alpha's second scale
  for (const Case& c : cases) {
    stf(0x2E9F4C, c.k2);
    va out = alloc(4);
    const u32 esp = r().esp;
    push(fbits(c.wfrom));
    push(fbits(c.wto));
    push(c.to);
    push(c.from);
    push(kReturnSentinel);
    r().esi = out;
    sub_0020CFF0();
    EXPECT_EQ(r().esp, esp - 16);  // the caller pops
    r().esp = esp;
    EXPECT_EQ(r().eax, out);
    EXPECT_EQ(ld<u32>(out), c.expect) << std::hex << c.from << " " << c.to;
  }
}

// ---- enabling and the render targets ---------------------------------------------------------------

TEST_F(GlowFilterTest, EnableTwiceGivesOneThenZero) {
  EXPECT_EQ(call_this(sub_0020CF50, g), 1u);
  EXPECT_EQ(call_this(sub_0020CF50, g), 0u);
  EXPECT_EQ(ld<u8>(g + gEnabled), 1u);
  EXPECT_EQ(ld<i32>(g + gUses), 1);
  EXPECT_EQ(ld<u32>(g + gView), 0xD0D0u);
  auto& made = fake(0x4F530, 20).calls;
  ASSERT_EQ(made.size(), 4u);
  for (u32 k = 0; k < 4; k++) {
    EXPECT_EQ(made[k].args, (std::vector<u32>{256u >> k, 256u >> k, 0, 9, 0})) << k;
    EXPECT_EQ(heap_alloc->calls[k].arg(0), 72u);
    EXPECT_EQ(heap_alloc->calls[k].args.back(), 24u);
  }
  call_this(sub_0020CF80, g);
  EXPECT_EQ(released.size(), 4u);
  EXPECT_EQ(ld<u8>(g + gEnabled), 0u);
  EXPECT_EQ(ld<u32>(g + gView), 0u);
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(ld<u32>(g + gSlots + 4 * k), 0u);
  call_this(sub_0020CF80, g);
  EXPECT_EQ(released.size(), 4u);
}

TEST_F(GlowFilterTest, TwoAcquisitionsNeedTwoReleases) {
  EXPECT_EQ(call_this(sub_0020F080, g), 1u);
  EXPECT_EQ(call_this(sub_0020F080, g), 1u);
  EXPECT_EQ(create->count(), 4u);
  EXPECT_EQ(call_this(sub_0020E290, g), 1u);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(call_this(sub_0020E290, g), 0u);
  EXPECT_EQ(released.size(), 4u);
  EXPECT_EQ(call_this(sub_0020E290, g), 0u);
  EXPECT_EQ(ld<i32>(g + gUses), 0);
}

TEST_F(GlowFilterTest, FailedTargetsReleaseThePartialSet) {
  create_fail_at = 2;
  EXPECT_EQ(call_this(sub_0020CF50, g), 0u);
  EXPECT_EQ(ld<u8>(g + gEnabled), 0u);
  EXPECT_EQ(released.size(), 3u);  // levels 0, 1 and the one that failed
  EXPECT_EQ(ld<i32>(g + gUses), 0);
  st<u32>(view + 11724, 0);
  EXPECT_EQ(call_this(sub_0020F080, g), 0u);
  EXPECT_EQ(ld<i32>(g + gUses), 0);
}

// ---- the drawing pass ----------------------------------------------------------------------------------

TEST_F(GlowFilterTest, PassOverLevelCounts) {
  struct Case {
    u32 levels;
    size_t draws;
    std::vector<u32> targets;
  } cases[] = {
      {0, 1, {0x7000}},
      {1, 3, {0x7000, 0x7000}},
      {4, 9, {0x7000, 0x7001, 0x7002, 0x7003, 0x7000, 0x7001, 0x7002, 0x7003}},
      {5, 9, {0x7000, 0x7001, 0x7002, 0x7003, 0x7000, 0x7001, 0x7002, 0x7003}},  // stops at four
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    log.clear();
    draws.clear();
    fill(view + 1232, 0, 2800 - 1232);
    hold_targets();
    va p = params(0.25f, c.levels, 1.0f, {0, 0, 0, 0}, 0.0f, 1.0f, 0x80808080);
    EXPECT_EQ(call_this(sub_0020E2D0, g, p), 1u);
    EXPECT_EQ(draws.size(), c.draws);
    EXPECT_EQ(targets(), c.targets);
    EXPECT_EQ(count("push"), 1u);
    EXPECT_EQ(count("pop"), 1u);
    // Bright pass: the screen less a grey of 0.25 x 255 into level 0, positions pulled back by half.
    const Draw& bright = draws[0];
    EXPECT_EQ(bright.stride, 28u);
    EXPECT_EQ(bright.word(0, 16), 0xFF3F3F3Fu);
    EXPECT_EQ(bright.fl(1, 0), 255.5f);
    EXPECT_EQ(bright.fl(0, 4), 255.5f);
    EXPECT_EQ(bright.fl(3, 4), -0.5f);
    EXPECT_EQ(bright.fl(1, 20), 640.5f);
    EXPECT_EQ(bright.fl(0, 24), 480.5f);
    if (c.levels == 0) continue;
    // Tint of level 0: colour with alpha 1.0 x 0.5 x 255 = 127.
    const Draw& tint = draws[c.levels == 1 ? 1 : 4];
    EXPECT_EQ(tint.word(0, 16), 0x7F808080u);
    const Draw& sum = draws.back();
    EXPECT_EQ(sum.stride, 48u);
    EXPECT_EQ(sum.fl(1, 0), 639.5f);
    EXPECT_EQ(sum.fl(0, 4), 479.5f);
    const u32 n = c.levels < 4 ? c.levels : 4;
    EXPECT_EQ(shader->calls.back().arg(0), (n << 8) | 4);
    EXPECT_EQ(count("bind"), n);
  }
}

TEST_F(GlowFilterTest, ZeroWeightsLeaveTheScreenAlone) {
  hold_targets();
  va p = params(0.25f, 4, 1.0f, {0, 0, 0, 0}, 0.0f, 0.0f, 0x80808080);
  stf(p + pWeights + 8, -0.0f);
  EXPECT_EQ(call_this(sub_0020E2D0, g, p), 1u);
  EXPECT_EQ(draws.size(), 4u);  // bright pass and three chain levels
  for (const Draw& d : draws) EXPECT_EQ(d.stride, 28u);
  EXPECT_EQ(count("screen"), 1u);
  EXPECT_EQ(count("pop"), 1u);
  EXPECT_EQ(count("bind"), 0u);
  // A negative weight is used.
  log.clear();
  draws.clear();
  stf(p + pWeights + 4, -1.0f);
  call_this(sub_0020E2D0, g, p);
  EXPECT_EQ(draws.size(), 6u);
  EXPECT_EQ(count("bind"), 1u);
}

TEST_F(GlowFilterTest, PlainLevelAfterABlurKeepsItsStride) {
  hold_targets();
  va p = params(0.25f, 3, 1.0f, {0, 1, 0, 0}, 2.0f, 1.0f, 0x80808080);
  call_this(sub_0020E2D0, g, p);
  ASSERT_GE(draws.size(), 3u);
  EXPECT_EQ(draws[1].stride, 52u);
  EXPECT_EQ(draws[2].stride, 28u);
  std::vector<u32> shaders;
  for (const auto& c : shader->calls) shaders.push_back(c.arg(0));
  EXPECT_EQ(shaders, (std::vector<u32>{0x144, 0x444, 0x304}));
  // Blur taps of level 1 (size 128, r = 1/128, h = 0.5/256): stage 1 mirrors x, stage 2 mirrors y.
  const Draw& blur = draws[1];
  const float h = 0.5f / 256.0f, r = 1.0f / 128.0f;
  EXPECT_EQ(blur.fl(1, 0), 127.5f);
  EXPECT_EQ(blur.word(0, 16), 0xFF7F7F7Fu);  // grey of 1.0 x 0.5 x 255
  EXPECT_EQ(blur.fl(0, 20), h + 2.0f * r);
  EXPECT_EQ(blur.fl(0, 28), h - 2.0f * r);
  EXPECT_EQ(blur.fl(0, 40), 1.0f + (h - 4.0f * r));
  EXPECT_EQ(blur.fl(1, 44), 1.0f + (h - 2.0f * r));
  // Plain level 2 reads level 1 with half a texel of 64: u from h to 1 + h.
  const Draw& plain = draws[2];
  EXPECT_EQ(plain.fl(0, 20), 0.5f / 128.0f);
  EXPECT_EQ(plain.fl(1, 20), 1.0f + 0.5f / 128.0f);
  EXPECT_EQ(plain.fl(1, 0), 63.5f);
}

TEST_F(GlowFilterTest, NoTargetsDrawNothing) {
  EXPECT_EQ(call_this(sub_0020E2D0, g, params(0, 4, 1, {}, 0, 1, 0)), 1u);
  EXPECT_TRUE(log.empty());
}

TEST_F(GlowFilterTest, SecondEntryRunsTheChainOnThePassFrame) {
  hold_targets();
  va p = params(0.25f, 3, 1.0f, {0, 0, 0, 0}, 0.0f, 1.0f, 0x80808080);
  // The pass's frame as the first part leaves it at the chain loop, level 2 next.
  GuestRegisterFile& g_ = r();
  const u32 base = g_.esp;
  push(p);
  push(kReturnSentinel);
  push(0xEBEB0000);  // the caller's EBP
  const va ebp = g_.esp;
  g_.esp -= 380;
  push(0xB0B0B0B0);
  push(0x51515151);
  push(0xD1D1D1D1);
  st<u32>(ebp - 16, g + gSlots);
  stf(ebp - 12, 128.0f);
  st<u32>(ebp - 44, 2);
  stf(ebp - 56, 1.0f);
  st<u32>(ebp - 4, p + 16 + 16 + 4);
  stf(ebp - 48, 640.0f);
  stf(ebp - 52, 480.0f);
  g_.ebp = g_.seh_ebp = ebp;
  g_.ebx = g_.esi = g_.edi = 0;
  sub_0020E800();
  EXPECT_EQ(g_.esp, base);
  EXPECT_EQ(g_.ebp, 0xEBEB0000u);
  EXPECT_EQ(g_.ebx, 0xB0B0B0B0u);
  EXPECT_EQ(g_.esi, 0x51515151u);
  EXPECT_EQ(g_.edi, 0xD1D1D1D1u);
  EXPECT_EQ(g_.eax, 1u);
  EXPECT_EQ(targets(), (std::vector<u32>{0x7002, 0x7000, 0x7001, 0x7002}));
  ASSERT_EQ(draws.size(), 5u);  // level 2, three tints, the sum
  EXPECT_EQ(draws[0].fl(1, 0), 63.5f);
  EXPECT_EQ(count("pop"), 1u);
}

}  // namespace
}  // namespace render_targets_test
