// Projected-texture passes on a recording Direct3D front end: the stage set-up of one layer (states,
// texture matrix, blend, fade factor, frames, transform cache), the stage programmes and the
// multi-pass loop with its closing reset, the second pass, the projector search, the stage bound
// and the entries inside the functions.
#include <array>
#include <map>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005A270);
GX_DECL(00058D00);
GX_DECL(00059B00);
GX_DECL(00059F00);
GX_DECL(00058FB0);
GX_DECL(0005A4B0);
GX_DECL(0005A402);
GX_DECL(0005A404);
GX_DECL(0005A40A);
GX_DECL(0005A40F);
GX_DECL(0005A415);
GX_DECL(0005A41A);
GX_DECL(0005A42F);
GX_DECL(0005A498);
GX_DECL(00059406);
GX_DECL(000596C9);
GX_DECL(0005A4D0);
GX_DECL(0005A501);

namespace light_test {
namespace {

constexpr va kView = 0x00640000, kStages = 0x275B50, kRender = 0x275D50, kDirty = 0x275B48;
using M4 = std::array<float, 16>;

M4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

class ProjectedPassTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    st<u32>(0x30F948, kView);
    stf(0x2C8738, 0.0f);
    st<u32>(0x31188C, words({0, 0}));  // the stage object: byte +6 clear
    pass_obj = alloc(16);
    st<u32>(pass_obj + 4, 25);        // tick count
    st<u32>(0x3112BC, pass_obj);
    rs = &fake(0x264EB0, 0);
    rs->body = [this](Fake&, FakeCall& c) { methods.push_back({c.ecx, c.edx}); };
    factor = &fake(0x265370, 4, 1);
    coord = &fake(0x265720, 8, 2);
    set_texture = &fake(0x268400, 8, 2);
    bind = &fake(0x2D0B0, 8, 2);
    draw = &fake(0x2F280, 4, 1);
    fake(0x33220, 4, 1);
    tex_matrix = &fake(0x2F600, 8, 2);
    tex_matrix->body = [this](Fake&, FakeCall& c) { matrices.push_back(read(c.arg(0))); };
    fake(0x2F820, 4, 1).body = [](Fake&, FakeCall& c) { copy(c.arg(0), kView + 976, 64); };
    fake(0x2F860, 4, 1).body = [](Fake&, FakeCall& c) { copy(c.arg(0), kView + 592, 64); };
    address = &fake(0x2FA90, 8, 2);
    overrides = &fake(0x4BD80, 8, 2);
    material = &fake(0x4BEC0, 0, 2);
    fake(0x537F0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 100) == 0 ? 1 : 0; };
    transform = &fake(0x39B10, 12, 3);
    transform->body = [](Fake&, FakeCall& c) {
      const M4 m = translation(0, 0, static_cast<float>(c.arg(2)));
      for (u32 i = 0; i < 16; i++) stf(c.arg(1) + 4 * i, m[i]);
    };
    fade = &fake(0x39C90, 16, 4);
    fade->result = 0x80;
    // Rigid inverse of a pure translation (enough for the matrices placed here).
    fake(0x36F20, 0).body = [](Fake&, FakeCall& c) {
      for (u32 i = 12; i < 15; i++) stf(c.ecx + 4 * i, -ldf(c.ecx + 4 * i));
    };
    write(kView + 592, translation(1, 2, 3));
    write(kView + 976, translation(0, 0, 0));
    set = alloc(1736);
    binding = alloc(96);
    surface = alloc(64);
    st<u32>(binding + 72, set);
    st<u32>(surface + 8, 0x5EC0);
    st<u32>(surface + 12, 0xBA5E);
  }
  static M4 read(va a) {
    M4 m;
    for (u32 i = 0; i < 16; i++) m[i] = ldf(a + 4 * i);
    return m;
  }
  static void write(va a, const M4& m) {
    for (u32 i = 0; i < 16; i++) stf(a + 4 * i, m[i]);
  }
  va layer(u32 k) { return set + 432 * k; }
  u32 stage_state(u32 s, u32 slot) { return ld<u32>(kStages + 128 * s + 4 * slot); }
  u32 mirror(u32 s, u32 slot) { return ld<u32>(kView + 1256 + 128 * s + 4 * slot); }
  u32 render_state(u32 n) { return ld<u32>(kRender + 4 * n); }
  u32 setup(u32 k, u32 s, va m) {
    return call_this(sub_00058FB0, pass_obj, k, s, surface, set, binding, m) & 0xFF;
  }

  Fake *rs = nullptr, *factor = nullptr, *coord = nullptr, *set_texture = nullptr, *bind = nullptr, *draw = nullptr;
  Fake *tex_matrix = nullptr, *address = nullptr, *overrides = nullptr, *material = nullptr, *transform = nullptr;
  Fake *fade = nullptr;
  std::vector<std::pair<u32, u32>> methods;
  std::vector<M4> matrices;
  va pass_obj = 0, set = 0, binding = 0, surface = 0;
};

TEST_F(ProjectedPassTest, AProjectedLayersStagesAndTextureMatrix) {
  const va l = layer(1);
  st<u32>(l + 412, 1);     // projects
  st<u32>(l + 64, 1);      // one frame
  st<u32>(l + 128, 0xF00D);
  st<u32>(l + 400, 3);
  write(l, translation(10, 0, 0));
  const va object = alloc(64);
  write(object, translation(0, 0, 5));
  EXPECT_EQ(setup(1, 2, object), 0u);
  ASSERT_EQ(coord->count(), 1u);
  EXPECT_EQ(coord->calls[0].arg(0), 2u);
  EXPECT_EQ(coord->calls[0].arg(1), 0x20000u);
  EXPECT_EQ(mirror(2, 28), 0x20000u);
  EXPECT_EQ(stage_state(2, 21), 0x103u);
  EXPECT_EQ(mirror(2, 21), 0x103u);
  // Camera space back through the view (-1, -2, -3), world, object (+5 z) and the layer (+10 x).
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_EQ(matrices[0], translation(9, -2, 2));
  EXPECT_EQ(tex_matrix->calls[0].arg(1), 2u);
  EXPECT_EQ(stage_state(2, 12), 7u);
  EXPECT_EQ(stage_state(2, 16), 8u);
  EXPECT_EQ(ld<u32>(kDirty), 0x400u | 0x800u);
  ASSERT_EQ(bind->count(), 1u);
  EXPECT_EQ(bind->calls[0].arg(0), 2u);
  EXPECT_EQ(bind->calls[0].arg(1), 0xF00Du);
  EXPECT_EQ(address->calls.at(0).arg(0), 3u);
  EXPECT_EQ(address->calls.at(0).arg(1), 2u);
  EXPECT_EQ(factor->count(), 0u);
  // Again with nothing changed: no stage state is written twice.
  st<u32>(kDirty, 0);
  setup(1, 2, object);
  EXPECT_EQ(ld<u32>(kDirty), 0u);
  EXPECT_EQ(coord->count(), 1u);
}

TEST_F(ProjectedPassTest, LayerZeroWithAFadeOnStageZero) {
  const va l = layer(0);
  st<u32>(l + 80, 3);  // a blend mode layer 0 never reads
  stf(l + 424, 2.0f);
  st<u32>(binding + 36, 7);  // fading
  st<u32>(l + 64, 3);
  st<u32>(l + 68, 10);
  for (u32 f = 0; f < 3; f++) st<u32>(l + 128 + 24 * f, 0xA0 + f);
  EXPECT_EQ(setup(0, 0, alloc(64)), 1u);
  EXPECT_EQ(stage_state(0, 21), 0u) << "no steps, no offset object";
  EXPECT_EQ(matrices.at(0), translation(0, 0, 0));
  EXPECT_EQ(factor->calls.at(0).arg(0), 0x808080u);
  EXPECT_EQ(fade->calls.at(0).arg(2), 25u);
  EXPECT_EQ(stage_state(0, 14), 2u);
  EXPECT_EQ(stage_state(0, 15), 3u);
  EXPECT_EQ(stage_state(0, 12), 4u) << "colour op 5 replaced by the fade's 4 on stage 0";
  EXPECT_EQ(stage_state(0, 13), 0u);
  EXPECT_EQ(methods, (std::vector<std::pair<u32, u32>>{{0x40344, 1}, {0x40348, 1}}));
  EXPECT_EQ(render_state(62), 1u);
  EXPECT_EQ(ld<u32>(l + 76), 2u) << "tick 25 / 10 = 2, mod 3";
  EXPECT_EQ(bind->calls.at(0).arg(1), 0xA2u);
  // The same fade on stage 1 uses colour op 23 with argument 0 = current.
  setup(0, 1, alloc(64));
  EXPECT_EQ(stage_state(1, 12), 23u);
  EXPECT_EQ(stage_state(1, 13), 1u);
}

TEST_F(ProjectedPassTest, BlendModesOfLaterLayers) {
  struct Case {
    u32 mode, colour_op, alpha_op, arg1, arg2;
  };
  const Case cases[] = {{0, 14, 3, 0, 0}, {1, 7, 3, 0, 0}, {2, 14, 3, 0, 1}, {3, 10, 3, 1, 2}, {5, 0, 0, 0, 0}};
  u32 s = 0;
  for (const Case& k : cases) {
    st<u32>(layer(1) + 80, k.mode);
    fill(kStages + 128 * s, 0, 128);
    fill(kView + 1256 + 128 * s, 0, 128);
    setup(1, s, alloc(64));
    EXPECT_EQ(stage_state(s, 12), k.colour_op) << k.mode;
    EXPECT_EQ(stage_state(s, 16), k.alpha_op) << k.mode;
    EXPECT_EQ(stage_state(s, 14), k.arg1) << k.mode;
    EXPECT_EQ(stage_state(s, 15), k.arg2) << k.mode;
    s = (s + 1) % 4;
  }
}

TEST_F(ProjectedPassTest, TheAnimatedTransformIsCachedForALayerAndATick) {
  st<u32>(layer(0) + 72, 1);
  st<u32>(layer(1) + 72, 1);
  st<u32>(binding + 52 + 4, 9);
  setup(1, 1, alloc(64));
  setup(1, 1, alloc(64));
  EXPECT_EQ(transform->count(), 1u);
  EXPECT_EQ(transform->calls[0].arg(2), 9u);
  EXPECT_EQ(stage_state(1, 21), 2u);
  EXPECT_EQ(matrices.back(), translation(0, 0, 9));
  setup(0, 1, alloc(64));
  EXPECT_EQ(transform->count(), 2u);
  st<u32>(pass_obj + 4, 26);
  setup(0, 1, alloc(64));
  EXPECT_EQ(transform->count(), 3u);
}

TEST_F(ProjectedPassTest, OffsetObjectMovesTheTexture) {
  const va node = alloc(128), obj = alloc(256);
  st<u32>(obj + 216, node);
  place_floats(node + 16 + 48, {4, 6, 8});
  const va l = layer(1);
  st<u32>(l + 84, obj);
  place_floats(l + 88, {1, 1, 1});
  st<u32>(l + 408, 1);  // x only; z takes the constant 0
  setup(1, 0, alloc(64));
  EXPECT_EQ(stage_state(0, 21), 2u);
  EXPECT_EQ(matrices.at(0), translation(-3, 0, 0));
}

TEST_F(ProjectedPassTest, BaseProgrammeWithTwoPassesAndTheReset) {
  // Base texture from the surface; two plain layers, layer 0 fading (ends its pass).
  st<u32>(surface + 32, 2);
  st<u32>(set + 1728, 2);
  st<u32>(binding + 32, 3);
  stf(layer(0) + 420, 1.0f);
  st<u32>(kView + 1240 + 12, 0x7777);  // stage 3 still has a texture
  const va item = alloc(64), geo = alloc(32);
  st<u32>(item + 36, geo);
  st<u32>(geo + 16, 0x200);
  call_this(sub_0005A270, pass_obj, set, binding, surface, item, alloc(64));
  EXPECT_EQ(draw->count(), 2u);
  ASSERT_EQ(overrides->count(), 2u);
  EXPECT_EQ(overrides->calls[1].arg(0), 2u) << "the second pass starts at layer 1 (index 2)";
  // Stage 0: the base texture with coordinate set 1.
  EXPECT_EQ(bind->calls.at(0).arg(1), 0xBA5Eu);
  EXPECT_EQ(coord->calls.at(0).arg(1), 1u);
  EXPECT_EQ(render_state(59), 1u) << "later passes blend";
  EXPECT_EQ(set_texture->calls.at(0).arg(0), 3u);
  EXPECT_EQ(ld<u32>(kView + 1240 + 12), 0u);
  // The reset: stage 0's colour arguments, transform flags off and stages above 0 disabled.
  EXPECT_EQ(stage_state(0, 14), 2u);
  EXPECT_EQ(stage_state(0, 15), 0u);
  for (u32 s = 0; s < 3; s++) EXPECT_EQ(stage_state(s, 21), 0u);
  EXPECT_EQ(stage_state(1, 12), 1u);
  EXPECT_EQ(stage_state(2, 12), 1u);
  EXPECT_EQ(address->calls.back().arg(1), 2u);
}

TEST_F(ProjectedPassTest, NoStageIsProgrammedBeyondTheFourth) {
  // Base, secondary and four layers: six stages asked for, four exist.
  st<u32>(surface + 32, 2);
  st<u32>(set + 1728, 4);
  st<u32>(set + 1732, 4);
  st<u32>(binding + 32, 0xF);
  const va item = alloc(64), geo = alloc(32);
  st<u32>(item + 36, geo);
  st<u32>(geo + 16, 0x100);
  call_this(sub_0005A270, pass_obj, set, binding, surface, item, alloc(64));
  EXPECT_EQ(draw->count(), 1u);
  for (u32 slot = 0; slot < 32; slot++) EXPECT_EQ(ld<u32>(kRender + 4 * slot), 0u) << slot;
  for (const FakeCall& c : bind->calls) EXPECT_LE(c.arg(0), 3u);
}

TEST_F(ProjectedPassTest, SecondProgrammeUsesTheProjectorForItsFirstStage) {
  const va pset = alloc(1736), pbind = alloc(96);
  st<u32>(pset + 64, 1);
  st<u32>(pset + 128, 0x9999);
  st<u32>(pbind + 32, 1);
  st<u32>(pbind + 72, pset);
  st<u32>(binding + 88, pbind);
  st<u32>(set + 1728, 1);
  st<u32>(binding + 32, 1);
  st<u32>(layer(0) + 64, 1);
  st<u32>(layer(0) + 128, 0x1111);
  const u32 next = call_this(sub_00059F00, pass_obj, 1u, 0u, surface, pset, pbind, alloc(64), 0u);
  EXPECT_EQ(next, 0u);
  EXPECT_EQ(bind->calls.at(0).arg(1), 0x9999u) << "the projector's set at i = 0";
  // Without a plain candidate the projector does not count: the arguments stay.
  st<u32>(binding + 72, 0);
  call_this(sub_00059F00, pass_obj, 1u, 0u, surface, set, binding, alloc(64), 0u);
  EXPECT_EQ(bind->calls.back().arg(1), 0x1111u);
  // Nothing set up at all: the count comes back and nothing would be drawn.
  st<u32>(binding + 32, 0);
  EXPECT_EQ(call_this(sub_00059F00, pass_obj, 1u, 0u, surface, set, binding, alloc(64), 0u), 1u);
}

TEST_F(ProjectedPassTest, SecondPassAppliesTheOpacityAroundBlendedPasses) {
  const va obj = alloc(512), item = alloc(64);
  st<u32>(item + 36, alloc(32));
  st<u32>(obj + 184, 0x4000);
  stf(obj + 276, 0.25f);
  st<u32>(set + 1728, 1);
  st<u32>(binding + 32, 1);
  call_this(sub_0005A4B0, pass_obj, set, binding, surface, item, obj, 0u, 0u, alloc(64));
  ASSERT_EQ(material->count(), 2u);
  EXPECT_EQ(material->calls[0].arg(0), fb(0.25f));
  EXPECT_EQ(material->calls[1].arg(0), 0x3F800000u);
  EXPECT_EQ(draw->count(), 1u);
  EXPECT_EQ(render_state(59), 1u);
  EXPECT_EQ(render_state(62), 770u);
  EXPECT_EQ(render_state(63), 771u);
  // Count 0: one set of pass states, no draw, no reset.
  st<u32>(set + 1728, 0);
  st<u32>(set + 1732, 5);
  const size_t before = address->count();
  call_this(sub_0005A4B0, pass_obj, set, binding, surface, item, alloc(512), 0u, 0u, alloc(64));
  EXPECT_EQ(draw->count(), 1u);
  EXPECT_EQ(address->count(), before);
}

TEST_F(ProjectedPassTest, EntriesInsideTheFunctionsResumeInTheirFrames) {
  const va frame = alloc(1024) + 600;
  auto enter = [&](void (*fn)(), u32 arg_bytes) {
    st<u32>(frame, 0x5151);
    const u32 esp = r().esp, ebp = r().ebp;
    r().ebp = frame;
    r().esp = frame - 400;
    push(0xDEAD);
    fn();
    EXPECT_EQ(r().esp, frame + 8 + arg_bytes);
    EXPECT_EQ(r().ebp, 0x5151u);
    r().esp = esp;
    r().ebp = ebp;
  };
  // Closing reset of the first pass: the count at [ebp-4], the stage at [ebp-8].
  struct ResetCase {
    void (*fn)();
    u32 stage;
    bool arg1, arg2;
    u32 first_reset;
  };
  const ResetCase resets[] = {
      {sub_0005A402, 9, true, true, 0}, {sub_0005A404, 9, true, true, 0}, {sub_0005A40A, 9, true, true, 0},
      {sub_0005A40F, 9, false, true, 0}, {sub_0005A415, 9, false, true, 0}, {sub_0005A41A, 9, false, false, 0},
      {sub_0005A42F, 1, false, false, 1}, {sub_0005A498, 1, false, false, 2},
  };
  for (const ResetCase& k : resets) {
    st<u32>(frame - 4, 3);
    st<u32>(frame - 8, k.stage);
    for (u32 s = 0; s < 4; s++) {
      st<u32>(kView + 1256 + 128 * s + 4 * 21, 0x55);
      st<u32>(kView + 1256 + 128 * s + 4 * 14, 0x55);
      st<u32>(kView + 1256 + 128 * s + 4 * 15, 0x55);
    }
    enter(k.fn, 20);
    EXPECT_EQ(mirror(0, 14) == 2, k.arg1);
    EXPECT_EQ(mirror(0, 15) == 0, k.arg2);
    for (u32 s = 0; s < 3; s++) EXPECT_EQ(mirror(s, 21) == 0, s >= k.first_reset) << s;
  }
  // The set-up after the view matrix's inverse, and the shared colour operation of modes 2 and 3.
  for (u32 i = 0; i < 6; i++) st<u32>(frame + 8 + 4 * i, 0);
  st<u32>(frame + 8 + 4, 1);                   // stage 1
  st<u32>(frame + 8 + 12, set);
  st<u32>(frame + 8 + 16, binding);
  const va object = alloc(64);
  write(object, translation(0, 0, 0));
  st<u32>(frame + 8 + 20, object);
  st<u32>(frame - 332, pass_obj);
  write(frame - 72, translation(-1, 0, 0));    // P1 as the function holds it
  write(frame - 200, translation(0, 0, 0));    // M
  write(frame - 264, translation(0, 0, 0));    // N
  write(layer(0), translation(0, 3, 0));
  st<u32>(layer(0) + 412, 1);
  matrices.clear();
  enter(sub_00059406, 24);
  EXPECT_EQ(matrices.at(0), translation(-1, 3, 0));
  st<u32>(frame - 8, 10);
  enter(sub_000596C9, 24);
  EXPECT_EQ(stage_state(1, 12), 10u);
  EXPECT_EQ(stage_state(1, 16), 3u);
  // The second pass's chain walk: head and end test.
  st<u32>(set + 1728, 1);
  const va obj = alloc(512), item = alloc(64);
  st<u32>(item + 36, alloc(32));
  const u32 args[8] = {set, binding, surface, item, obj, 0, 0, alloc(64)};
  for (u32 i = 0; i < 8; i++) st<u32>(frame + 8 + 4 * i, args[i]);
  for (u32 o = 4; o <= 24; o += 4) st<u32>(frame - o, 0);
  st<u32>(frame - 28, pass_obj);
  st<u32>(frame - 4, binding);
  st<u32>(binding + 32, 1);
  const size_t draws = draw->count();
  enter(sub_0005A4D0, 32);
  EXPECT_EQ(draw->count(), draws + 1);
  st<u32>(frame - 4, 0);
  enter(sub_0005A501, 32);
  EXPECT_EQ(draw->count(), draws + 2);
}

}  // namespace
}  // namespace light_test
