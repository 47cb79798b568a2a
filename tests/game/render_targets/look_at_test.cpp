// Look-at chains: joint creation and configuration by index, the acceptance cone as a table, the
// active update's walk over pairs and solved joints with its checks and pull, and the release blend
// and snap.
#include <cmath>
#include <map>

#include "tests/game/render_targets/render_targets_fixture.h"

GX_DECL(0020C1F0);
GX_DECL(0020C120);
GX_DECL(0020C0D0);
GX_DECL(0020C050);
GX_DECL(0020C090);
GX_DECL(0020C7B0);
GX_DECL(0020D580);
GX_DECL(0020C580);
GX_DECL(0020C7E0);
GX_DECL(0020C2E0);
GX_DECL(0020C700);

namespace render_targets_test {
namespace {
using namespace rt;
using V = std::vector<float>;

class LookAtTest : public RenderTargetsTest {
 protected:
  va chain = 0, clock = 0;
  u32 step = 0;
  V reference{0, 0, 0}, fallback{0, 0, 1};
  std::map<va, va> bone_matrix;  // bone -> matrix the scene code answers for it
  va world = 0;
  struct Turn {
    va joint, target;
    V dir;
  };
  std::vector<Turn> turns;
  std::vector<va> glances;
  Fake *reference_slot = nullptr, *default_slot = nullptr, *reset = nullptr, *rebuild = nullptr;

  void SetUp() override {
    RenderTargetsTest::SetUp();
    clock = alloc(16);
    fake(0x1A7540).body = [this](Fake&, FakeCall&) { regs().eax = clock; };
    fake(0x15F940).body = [this](Fake&, FakeCall&) { regs().eax = step; };
    reference_slot = &fake(0x00600401, 8);
    reference_slot->body = [this](Fake&, FakeCall& c) { place_floats(c.arg(1), {reference[0], reference[1], reference[2]}); };
    default_slot = &fake(0x00600402, 8);
    default_slot->body = [this](Fake&, FakeCall& c) { place_floats(c.arg(1), {fallback[0], fallback[1], fallback[2]}); };
    chain = object(vtable({0, 0x00600401, 0x00600402}), 112);
    world = identity();
    fake(0x42A00, 4).body = [this](Fake&, FakeCall& c) {
      copy(c.arg(0), world, 64);
      regs().eax = c.arg(0);
    };
    fake(0x42B40, 4).body = [this](Fake&, FakeCall& c) {
      copy(c.arg(0), bone_matrix.count(c.ecx) ? bone_matrix[c.ecx] : identity(), 64);
      regs().eax = c.arg(0);
    };
    fake(0x20BE80, 12).body = [this](Fake&, FakeCall& c) {
      turns.push_back({c.arg(0), c.arg(1), at(c.arg(2), 3)});
      stf(c.arg(0) + jWeight, ldf(c.arg(0) + jStartWeight));
    };
    // The glance turns D half way round the vertical axis: (x, y, z) -> (-x, y, -z).
    fake(0x20BAE0, 8).body = [this](Fake&, FakeCall& c) {
      glances.push_back(c.arg(0));
      va d = c.arg(1);
      stf(d, -ldf(d));
      stf(d + 8, -ldf(d + 8));
    };
    reset = &fake(0xC4C70, 12);
    reset->body = [this](Fake&, FakeCall& c) { place_floats(c.ecx, {1, 0, 0, 0}); };
    rebuild = &fake(0x20BC60, 4);
    stf(0x2D6FC4, 10.0f);  // vertical limit: never in the way unless a test says so
    stf(0x2E9F48, -10.0f); // angle limit
  }

  // A joint placed at the head of the list.
  va joint(u32 flags, V dir = {0, 0, 1}, float weight = 1.0f) {
    va j = alloc(160);
    st<u32>(j + jFlags, flags);
    place_floats(j + jDir, {dir[0], dir[1], dir[2]});
    stf(j + jWeight, weight);
    stf(j + jStartWeight, weight);
    stf(j + jFactor, 0.5f);
    va bone = alloc(80);
    place_floats(bone + 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    st<u32>(j + jBone, bone);
    st<u32>(j + jNext, ld<u32>(chain + kHead));
    st<u32>(chain + kHead, j);
    st<u32>(chain + kCount, ld<u32>(chain + kCount) + 1);
    return j;
  }
  void pair(va first, va second) {
    st<u32>(first + jFlags, ld<u32>(first + jFlags) | kPaired);
    st<u32>(second + jFlags, ld<u32>(second + jFlags) | kPaired);
    st<u32>(first + jPartner, second);
  }
  void update(va target = 0, va owner = 0) { call_this(sub_0020C7E0, chain, target, owner ? owner : identity()); }
  std::vector<va> turned() {
    std::vector<va> v;
    for (const auto& t : turns) v.push_back(t.joint);
    return v;
  }
};

// ---- joints ---------------------------------------------------------------------------------------------

class LookAtJointTest : public LookAtTest {
 protected:
  std::map<std::string, va> bones;
  va scale_matrix = 0;
  void SetUp() override {
    LookAtTest::SetUp();
    fake(0x20BF90, 0).body = [](Fake&, FakeCall& c) {
      fill(c.ecx, 0, 160);
      st<u32>(c.ecx + jFlags, kEnabled | kPaired);  // the pair bit must be cleared by the add
      regs().eax = c.ecx;
    };
    fake(0x28670, 12).body = [this](Fake&, FakeCall& c) {
      auto it = bones.find(ldstr(c.arg(0)));
      va bone = it == bones.end() ? 0 : it->second;
      st<u32>(c.arg(1), bone);
      regs().eax = bone ? 1 : 0;
    };
    scale_matrix = alloc(64);
    fake(0x00600413, 0).body = [this](Fake&, FakeCall&) { regs().eax = scale_matrix; };
    fake(0x37530, 4).body = [this](Fake&, FakeCall& c) { place_floats(c.arg(0), {1, 2, 3}); };
    va bone_vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00600413});
    bones["head"] = object(bone_vt, 80);
    bones["neck"] = object(bone_vt, 80);
    st<u32>(chain + kModel, 0x4321);
  }
  u32 add(const char* name, float angle = 0.0f) {
    va rest = floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1});
    return call_this(sub_0020C1F0, chain, str(name), 0x3E000000u, angle, 0.25f, 0.85f, rest);
  }
};

TEST_F(LookAtJointTest, AddedJointTakesItsValuesAndTheHead) {
  EXPECT_EQ(add("head", 3.14159265f) & 0xFF, 1u);
  va j = ld<u32>(chain + kHead);
  EXPECT_EQ(ld<u32>(chain + kCount), 1u);
  EXPECT_EQ(ld<u32>(j + jBone), bones["head"]);
  EXPECT_EQ(ld<u32>(j + jDelay), 0x3E000000u);
  EXPECT_EQ(ldf(j + jCone), -1.0f);
  EXPECT_EQ(ldf(j + jLimit), 3.14159265f);
  EXPECT_EQ(ldf(j + jStartWeight), 0.25f);
  EXPECT_EQ(ldf(j + jFactor), 0.85f);
  EXPECT_EQ(at(j + 48, 4), (V{5, 6, 7, 1}));
  EXPECT_EQ(at(j + jScale, 3), (V{1, 2, 3}));
  EXPECT_EQ(ld<u32>(j + jFlags), kEnabled);
  EXPECT_EQ(fake(0x28670, 12).calls[0].ecx, 0x4321u);
  EXPECT_EQ(fake(0x37530, 4).calls[0].ecx, scale_matrix);
  EXPECT_EQ(add("neck") & 0xFF, 1u);
  va k = ld<u32>(chain + kHead);
  EXPECT_EQ(ld<u32>(k + jNext), j);
  EXPECT_EQ(ldf(k + jCone), 1.0f);
  EXPECT_EQ(ld<u32>(chain + kCount), 2u);
}

TEST_F(LookAtJointTest, UnknownBoneLeavesTheChainAsItWas) {
  add("head");
  va head = ld<u32>(chain + kHead);
  std::vector<u8> before(hp(head), hp(head) + 160);
  EXPECT_EQ(add("tail"), 0u);
  EXPECT_EQ(ld<u32>(chain + kHead), head);
  EXPECT_EQ(ld<u32>(chain + kCount), 1u);
  EXPECT_EQ(std::vector<u8>(hp(head), hp(head) + 160), before);
  ASSERT_EQ(count("free"), 1u);
  EXPECT_EQ(log[0].call.arg(0), allocated[1]);  // the new joint goes back
  EXPECT_EQ(heap_alloc->calls[1].arg(0), 160u);
  // A failed allocation looks nothing up.
  alloc_fail_at = heap_alloc->count();
  EXPECT_EQ(add("neck"), 0u);
  EXPECT_EQ(fake(0x28670, 12).count(), 2u);
  EXPECT_EQ(ld<u32>(chain + kCount), 1u);
}

TEST_F(LookAtJointTest, IndicesCountFromTheOldest) {
  add("head");
  va a = ld<u32>(chain + kHead);
  add("neck");
  va b = ld<u32>(chain + kHead);
  call_this(sub_0020C050, chain, 0u);
  EXPECT_EQ(ld<u32>(a + jFlags), 0u);
  EXPECT_EQ(ld<u32>(b + jFlags), kEnabled);
  for (i32 bad : {2, -1}) call_this(sub_0020C050, chain, static_cast<u32>(bad));
  EXPECT_EQ(ld<u32>(b + jFlags), kEnabled);
  call_this(sub_0020C050, chain, 1u);
  EXPECT_EQ(ld<u32>(b + jFlags), 0u);
  call_this(sub_0020C090, chain, 0u);
  EXPECT_EQ(ld<u32>(a + jFlags), kEnabled);
  EXPECT_EQ(ld<u32>(b + jFlags), 0u);
}

TEST_F(LookAtJointTest, GlanceModeReachesThePartner) {
  place_u32s(0x300ED0, {0x11, 0x22, 0x33, 0x44});
  va second = joint(kEnabled);  // index 0
  va first = joint(kEnabled);   // index 1
  va lone = joint(kEnabled);    // index 2
  pair(first, second);
  EXPECT_EQ(call_this(sub_0020C0D0, chain, first), second);
  EXPECT_EQ(call_this(sub_0020C0D0, chain, second), first);
  EXPECT_EQ(call_this(sub_0020C0D0, chain, lone), 0u);
  call_this(sub_0020C120, chain, 1u, 300u, 50u);
  for (va j : {first, second}) {
    EXPECT_EQ(ld<u32>(j + jFlags) & kGlanceMode, kGlanceMode);
    EXPECT_EQ(ld<u32>(j + jInterval), 300u);
    EXPECT_EQ(ld<u32>(j + jSpread), 50u);
    EXPECT_EQ(ld<u32>(j + jGlance + 12), 0x44u);
  }
  EXPECT_EQ(ld<u32>(lone + jFlags), kEnabled);
  // From the second joint, through the list walk.
  call_this(sub_0020C120, chain, 0u, 700u, 9u);
  EXPECT_EQ(ld<u32>(first + jInterval), 700u);
  EXPECT_EQ(ld<u32>(second + jInterval), 700u);
  call_this(sub_0020C120, chain, 2u, 1u, 2u);
  EXPECT_EQ(ld<u32>(first + jInterval), 700u);
  EXPECT_EQ(ld<u32>(lone + jInterval), 1u);
}

TEST_F(LookAtJointTest, DeletingDestructorAndVectorCopy) {
  Fake& body = fake(0x20B9A0, 0);
  st<u32>(chain, 0x2D7B98);
  EXPECT_EQ(call_this(sub_0020C7B0, chain, 0u), chain);
  EXPECT_EQ(ld<u32>(chain), 0x2E9F3Cu);
  EXPECT_EQ(body.count(), 1u);
  EXPECT_EQ(count("free"), 0u);
  EXPECT_EQ(call_this(sub_0020C7B0, chain, 1u), chain);
  ASSERT_EQ(count("free"), 1u);
  EXPECT_EQ(log[0].call.arg(0), chain);
  va src = floats({1, 2, 3}), dst = floats({0, 0, 0, 9});
  EXPECT_EQ(call_this(sub_0020D580, src, dst), dst);
  EXPECT_EQ(at(dst, 4), (V{1, 2, 3, 9}));
}

// ---- acceptance ---------------------------------------------------------------------------------------------

TEST_F(LookAtTest, AcceptanceCone) {
  reference = {1, 0, 0};
  struct Case {
    const char* name;
    u32 elapsed, step;
    float delay;
    u32 flags;
    bool shared, dir, point;
    V direction;
    float cone;
    u32 accepted;
    V out;  // empty: untouched
  } cases[] = {
      {"delay equal to elapsed", 0, 100, 100.0f, 0, false, true, false, {1, 0, 0}, 0.5f, 0, {}},
      {"elapsed with the top bit", 0xFFFFFF00u, 0x10, 4.0e9f, 0, false, true, false, {1, 0, 0}, 0.5f, 1, {1, 0, 0}},
      {"direction beats point", 0, 1, 0.0f, 0, false, true, true, {0, 1, 0}, -1.0f, 1, {0, 1, 0}},
      {"shared mode", 0, 1, 0.0f, 0, true, true, true, {1, 0, 0}, -1.0f, 1, {0, 0, 1}},
      {"tracking, not limited", 0, 1, 0.0f, kTracking, false, true, false, {0, 1, 0}, 0.5f, 1, {0, 1, 0}},
      {"tracking and limited", 0, 1, 0.0f, kTracking | kLimited, false, true, false, {0, 1, 0}, 0.5f, 0, {0, 1, 0}},
      {"limited only", 0, 1, 0.0f, kLimited, false, true, false, {0, 1, 0}, 0.5f, 0, {0, 1, 0}},
      {"dot equal to the cone", 0, 1, 0.0f, 0, false, true, false, {1, 0, 0}, 1.0f, 1, {1, 0, 0}},
      {"refused but copied", 0, 1, 0.0f, 0, false, true, false, {0, 1, 0}, 0.25f, 0, {0, 1, 0}},
      {"nothing to look at", 0, 1, 0.0f, 0, false, false, false, {}, -1.0f, 0, {}},
      {"point less the bone", 0, 1, 0.0f, 0, false, false, true, {}, -1.0f, 1, {0, 1, 0}},
  };
  place_floats(chain + kSharedDir, {0, 0, 1});
  world = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    va j = joint(0);
    st<u32>(j + jElapsed, c.elapsed);
    stf(j + jDelay, c.delay);
    stf(j + jCone, c.cone);
    st<u32>(j + jFlags, c.flags);
    st<u8>(chain + kSharedMode, c.shared ? 1 : 0);
    step = c.step;
    va dir = c.dir ? floats({c.direction[0], c.direction[1], c.direction[2]}) : 0;
    va point = c.point ? floats({3, 4, 0}) : 0;
    va out = floats({9, 9, 9});
    EXPECT_EQ(call_this(sub_0020C580, chain, j, point, dir, out) & 0xFF, c.accepted);
    EXPECT_EQ(ld<u32>(j + jElapsed), c.elapsed + c.step);
    EXPECT_EQ(at(out, 3), (c.out.empty() ? V{9, 9, 9} : c.out));
  }
  // A NaN cone whose sign is clear refuses.
  va j = joint(0);
  st<u32>(j + jCone, 0x7FC00000);
  EXPECT_EQ(call_this(sub_0020C580, chain, j, 0u, floats({1, 0, 0}), 0u) & 0xFF, 0u);
}

// ---- active update ------------------------------------------------------------------------------------------

class LookAtUpdateTest : public LookAtTest {
 protected:
  std::vector<u32> answers;  // AL of successive acceptance tests (1 when they run out)
  V candidate{0, 0, 1};
  Fake* accept = nullptr;
  void SetUp() override {
    LookAtTest::SetUp();
    accept = &fake(0x20C580, 16);
    accept->body = [this](Fake& fk, FakeCall& c) {
      place_floats(c.arg(3), {candidate[0], candidate[1], candidate[2]});
      regs().eax = fk.count() < answers.size() ? answers[fk.count()] : 1;
    };
    stf(chain + kPull, -1.0f);
  }
};

TEST_F(LookAtUpdateTest, PairBeforeAnySolvedJointIsOnlyGlanced) {
  va solved = joint(kEnabled);
  va second = joint(kEnabled);
  va first = joint(kEnabled | kGlanceMode);
  pair(first, second);
  update();
  EXPECT_EQ(glances, (std::vector<va>{first}));
  EXPECT_EQ(turned(), (std::vector<va>{solved}));
  EXPECT_EQ(accept->count(), 1u);
  EXPECT_EQ(accept->calls[0].arg(0), solved);
}

TEST_F(LookAtUpdateTest, SolvedPairSolved) {
  va b = joint(kEnabled);
  va second = joint(kEnabled);
  va first = joint(kEnabled | kGlanceMode);
  va a = joint(kEnabled);
  pair(first, second);
  candidate = {0, 0.6f, 0.8f};
  va target = floats({1, 2, 3});
  update(target);
  ASSERT_EQ(turned(), (std::vector<va>{a, first, second}));
  EXPECT_EQ(accept->count(), 1u);  // b is not reached
  EXPECT_EQ(turns[0].target, target);
  V w = turns[0].dir;
  // The pair follows W turned by the glance, normalised.
  EXPECT_NEAR(turns[1].dir[1], w[1], 1e-6);
  EXPECT_NEAR(turns[1].dir[2], -w[2], 1e-6);
  EXPECT_EQ(turns[1].dir, turns[2].dir);
  EXPECT_EQ(glances, (std::vector<va>{first}));
  (void)b;
}

TEST_F(LookAtUpdateTest, SharedModeSolvesPairs) {
  va second = joint(kEnabled);
  va first = joint(kEnabled);
  pair(first, second);
  st<u8>(chain + kSharedMode, 1);
  update();
  EXPECT_EQ(turned(), (std::vector<va>{first, second}));
  EXPECT_TRUE(glances.empty());
}

TEST_F(LookAtUpdateTest, RefusalOnTheFirstJointTurnsNoBone) {
  va later = joint(kEnabled, {1, 0, 0}, 0.0f);
  va first = joint(kEnabled, {1, 0, 0});
  answers = {0, 1};
  fallback = {0, 0, 1};
  candidate = {0, 0, 1};
  update();
  EXPECT_TRUE(turns.empty());
  EXPECT_EQ(default_slot->count(), 1u);
  EXPECT_EQ(default_slot->calls[0].arg(0), first);
  // The later joint was accepted but replaced, not blended by its weight of 0.
  EXPECT_EQ(at(later + jDir, 3), (V{0, 0, 1}));
  EXPECT_EQ(at(first + jDir, 3), (V{0, 0, 1}));
  EXPECT_EQ(ldf(first + jWeight), 0.5f);  // decayed once, not reset by a turn
}

TEST_F(LookAtUpdateTest, ChecksPassAtEquality) {
  answers = {0};
  fallback = {0, 0, 1};
  struct Case {
    float vertical, angle;
    bool passes;
  } cases[] = {
      {1.0f, 0.0f, true},
      {std::nextafter(1.0f, 0.0f), 0.0f, false},
      {1.0f, std::nextafter(0.0f, 1.0f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passes);
    fill(chain + kHead, 0, 12);
    va j = joint(kEnabled);
    bone_matrix[ld<u32>(j + jBone)] = matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1});  // n = (0, 1, 0)
    stf(0x2D6FC4, c.vertical);
    stf(0x2E9F48, c.angle);
    size_t resets = reset->count();
    accept->calls.clear();
    update();
    EXPECT_EQ(reset->count() - resets, c.passes ? 0u : 1u);
    EXPECT_EQ(ldf(j + jWeight), c.passes ? 0.5f : 1.0f);
    if (!c.passes) {
      EXPECT_EQ(reset->calls.back().ecx, j + jGlance);
      EXPECT_EQ(at(j + jGlance, 4), (V{1, 0, 0, 0}));
      EXPECT_EQ(at(j + jDir, 3), (V{0, 0, 1}));
    }
  }
}

TEST_F(LookAtUpdateTest, PullSignDecides) {
  for (u32 pull : {0x00000000u, 0x80000000u}) {
    SCOPED_TRACE(pull);
    fill(chain + kHead, 0, 12);
    va j = joint(kEnabled);
    stf(ld<u32>(j + jBone) + 48, INFINITY);
    st<u32>(chain + kPull, pull);
    update();
    V dir = at(j + jDir, 3);
    if (pull) {
      EXPECT_EQ(dir, (V{0, 0, 1}));
    } else {
      EXPECT_TRUE(std::isnan(dir[0]));  // +0.0 pulls: 0 x (inf - 0)
    }
  }
  // A pull of one half moves half way to the bone's axis before normalising.
  fill(chain + kHead, 0, 12);
  va j = joint(kEnabled);
  place_floats(ld<u32>(j + jBone) + 48, {1, 0, 0});
  stf(chain + kPull, 0.5f);
  update();
  const float s = 1.0f / std::sqrt(0.5f);
  EXPECT_NEAR(ldf(j + jDir), 0.5f * s, 1e-6);
  EXPECT_NEAR(ldf(j + jDir + 8), 0.5f * s, 1e-6);
}

TEST_F(LookAtUpdateTest, FrameIsTheTransposedOwnerBlock) {
  va owner = matrix({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 2, 12, 13, 14, 15, 16});
  update(0, owner);
  EXPECT_EQ(at(chain + kFrame, 16), (V{1, 5, 0, 4, 2, 6, 0, 8, 3, 7, 2, 12, 13, 14, 15, 16}));
  EXPECT_EQ(at(chain + kOwnerAxis, 3), (V{0, 0, 1}));
  EXPECT_TRUE(turns.empty());
}

// ---- release and snap ---------------------------------------------------------------------------------------

TEST_F(LookAtTest, ReleaseWithWeightOneOnlyRenormalises) {
  va j = joint(kEnabled, {0, 0, 2});
  bone_matrix[ld<u32>(j + jBone)] = matrix({1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});  // axis (1, 0, 0)
  va owner = matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1});
  call_this(sub_0020C2E0, chain, 1.0f, owner);
  EXPECT_EQ(at(j + jDir, 3), (V{0, 0, 1}));
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].target, 0u);
  EXPECT_EQ(turns[0].dir, (V{0, 0, 1}));
  // Weight 0: all the way to the bone's animated axis, turned into the owner's space.
  call_this(sub_0020C2E0, chain, 0.0f, owner);
  EXPECT_EQ(at(j + jDir, 3), (V{1, 0, 0}));
  EXPECT_EQ(turns[1].dir, (V{0, 1, 0}));
  EXPECT_EQ(at(chain + kFrame, 4), (V{0, -1, 0, 0}));
}

TEST_F(LookAtTest, ReleaseAndSnapSkipPairsUnlessShared) {
  va off = joint(0, {0, 0, 2});
  va second = joint(kEnabled, {0, 0, 2});
  va first = joint(kEnabled, {0, 0, 2});
  pair(first, second);
  va plain = joint(kEnabled, {0, 0, 2});
  call_this(sub_0020C2E0, chain, 1.0f, identity());
  EXPECT_EQ(turned(), (std::vector<va>{plain}));
  place_floats(ld<u32>(first + jBone) + 48, {0, 3, 0});
  call_this(sub_0020C700, chain);
  EXPECT_EQ(rebuild->count(), 1u);
  st<u8>(chain + kSharedMode, 1);
  call_this(sub_0020C700, chain);
  EXPECT_EQ(rebuild->count(), 4u);
  EXPECT_EQ(at(first + jDir, 3), (V{0, 1, 0}));
  EXPECT_EQ(at(off + jDir, 3), (V{0, 0, 2}));
  // A processed joint without a bone ends the blend there.
  st<u32>(plain + jBone, 0);
  turns.clear();
  call_this(sub_0020C2E0, chain, 1.0f, identity());
  EXPECT_TRUE(turns.empty());
}

}  // namespace
}  // namespace render_targets_test
