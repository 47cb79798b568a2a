// GameObject: construction and destruction order, the two placing constructors, orientation and
// turned vectors, placement against the collision world, switches, the state snapshot, and the
// component, placement, animation and room helpers.
#include <cmath>

#include "tests/game/objects/objects_fixture.h"

GX_DECL(000E3BE0);
GX_DECL(000E3C70);
GX_DECL(000E2F60);
GX_DECL(000E3EE0);
GX_DECL(000E3020);
GX_DECL(000E3DC0);
GX_DECL(000E3DE0);
GX_DECL(000E2860);
GX_DECL(000E28E0);
GX_DECL(000E2AC0);
GX_DECL(000E2EA0);
GX_DECL(00080A50);
GX_DECL(000812D0);

using namespace objects_test;

namespace {
constexpr va kGwo = 0x00700000, kGwoVtable = 0x00700100, kGwoForget = 0x00700200;

class GameObjects : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The common set-up: links, a component table of 25 from the heap, the transform (id 4), and the
    // initial field values.
    on(0x0006B3B0, 0, [this](FakeCall& c) {
      va o = c.ecx;
      st<u32>(o + 8, o + 28);
      va t = call_cdecl(sub_0001A4F0, 20u, kHeapRef);
      call_this(sub_00211C10, t, o, 25u);
      st<u32>(o + kGoTable, t);
      va tr = transform(4);
      call_this(sub_00211CF0, t, tr);
      for (u32 off = 44; off <= 196; off += 4) st<u32>(o + off, 0);
      for (u32 off : {204u, 212u, 216u, 236u}) st<u32>(o + off, 0);
      st<u16>(o + 224, 0);
      st<u32>(o + 232, o);
      st<u8>(o + 200, 0xC6);
      st<u8>(o + 201, ld<u8>(o + 201) & ~7u);
    });
    on(0x0006B0D0, 4, [](FakeCall& c) { st<u32>(c.ecx + kGoGroupKey, c.arg(0)); });
    on(0x0006B220, 0);
    on(0x00088130, 0);
    st<u32>(0x30E2AC, kGwo);
    st<u32>(kGwo, kGwoVtable);
    st<u32>(kGwoVtable + 24, kGwoForget);
    on(kGwoForget, 4);
  }
  va fresh(u32 size = 256) {
    va o = call_cdecl(sub_0001A4F0, size, kHeapRef);
    fill(o, 0xCC, size);
    return o;
  }
  va transform_of_obj(va o) { return call_this(sub_00211E60, ld<u32>(o + kGoTable), 11u, 0u); }
  std::vector<va> order() const {
    std::vector<va> out;
    for (const Rec& r : seq) out.push_back(r.addr);
    return out;
  }
};
}  // namespace

TEST_F(GameObjects, DefaultObjectIsBuiltAndDestroyedInOrder) {
  st<u32>(kLastHandle, 40);
  va o = fresh();
  EXPECT_EQ(call_this(sub_000E3BE0, o), o);
  u32 h = ld<u16>(o + 4);
  EXPECT_EQ(h, 41u);
  EXPECT_EQ(ld<u32>(kHandleTable + 4 * h), o);
  EXPECT_EQ(ld<u32>(o), 0x2D8818u);
  EXPECT_EQ(ld<u32>(o + 12), 0x2D87F4u);
  EXPECT_EQ(ld<u32>(o + 16), 0u);
  EXPECT_EQ(ld<u32>(o + 20), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(o + 8), o + 28);
  for (u32 k = 0; k < 2; k++) {
    EXPECT_EQ(ld<u32>(o + 28 + 6 * k), 0u);
    EXPECT_EQ(ld<u8>(o + 32 + 6 * k), 0u);
  }
  va t = ld<u32>(o + kGoTable);
  EXPECT_EQ(ld<u32>(t + 4), 25u);
  EXPECT_EQ(ld<u32>(t + 8), 1u);
  EXPECT_EQ(ld<u32>(ld<u32>(t + 12)), 0x000B0004u);
  EXPECT_EQ(ld<u8>(o + 200), 0xC6u);
  EXPECT_EQ(ld<u32>(o + 228), 0x2D0328u);
  EXPECT_EQ(ld<u32>(o + 232), o);
  EXPECT_EQ(calls_of(0x0013F0CE).at(0).args, (std::vector<u32>{o + 28, 6, 2, 0x211AF0, 0x1AD2D0}));
  // Destruction: the handle still resolves while the components are released.
  va tr = transform_of_obj(o);
  u32 entry_at_release = 0;
  fake(kCompReleaseFn).body = [&](Fake&, FakeCall&) {
    seq.push_back({kCompReleaseFn, 0, {}});
    entry_at_release = ld<u32>(kHandleTable + 4 * h);
  };
  seq.clear();
  EXPECT_EQ(call_this(sub_000E3020, o + 12, 0u), o);
  EXPECT_EQ(order(), (std::vector<va>{0x0006B220, 0x00088130, kCompReleaseFn, kGwoForget, 0x0013E998,
                                      0x001AD2D0, 0x001AD2D0}));
  EXPECT_EQ(entry_at_release, o);
  EXPECT_EQ(ld<u32>(tr + kCoRefCount), 0u);
  EXPECT_EQ(calls_of(kGwoForget)[0].args, std::vector<u32>{o});
  EXPECT_EQ(calls_of(0x0013E998)[0].args, (std::vector<u32>{o + 28, 6, 2, 0x1AD2D0}));
  EXPECT_EQ(ld<u32>(kHandleTable + 4 * h), 0u);
  EXPECT_EQ(ld<u32>(o + kGoTable), 0u);
  EXPECT_EQ(ld<u32>(o + 12), 0x2D1220u);
  EXPECT_EQ(ld<u32>(o), 0x2D1B70u);
  // The table went back to the heap.
  EXPECT_EQ(call_cdecl(sub_0001A4F0, 20u, kHeapRef), t);
}

TEST_F(GameObjects, DestructionWithoutTableAndDeletingDestructor) {
  va o = fresh();
  call_this(sub_000E3BE0, o);
  st<u32>(o + kGoTable, 0);  // as when the table could not be allocated
  seq.clear();
  EXPECT_EQ(call_this(sub_000E3EE0, o, 1u), o);
  EXPECT_TRUE(calls_of(kCompReleaseFn).empty());
  EXPECT_EQ(calls_of(kGwoForget).size(), 1u);
  EXPECT_EQ(call_cdecl(sub_0001A4F0, 256u, kHeapRef), o);  // freed by bit 0
}

TEST_F(GameObjects, PlacingConstructorTakesAnglesUnscaled) {
  stf(kAngleScale, 0.5f);
  va o = fresh();
  va pos = vec(1.5f, -2.0f, 3.25f), angles = vec(0, 0, 0);
  EXPECT_EQ(call_this(sub_000E3C70, o, pos, angles, 0x77u), o);
  va tr = transform_of_obj(o);
  ASSERT_NE(tr, 0u);
  EXPECT_EQ(calls_of(kTrSetPositionFn), (std::vector<Rec>{{kTrSetPositionFn, tr, {pos}}}));
  EXPECT_EQ(ldf(tr + kTrPosition), 1.5f);
  EXPECT_EQ(ldf(tr + kTrPosition + 8), 3.25f);
  EXPECT_EQ(ld<u32>(o + kGoGroupKey), 0x77u);
  // The rotation is what the transform builds for zero angles: the identity.
  for (u32 r = 0; r < 3; r++)
    for (u32 c = 0; c < 3; c++) EXPECT_EQ(ldf(tr + kTrMatrix + 16 * r + 4 * c), r == c ? 1.0f : 0.0f);
  // Angles reach the transform as given: the same matrix as the transform's own setter makes.
  va o2 = fresh();
  va a2 = vec(0.25f, -1.0f, 0.5f);
  call_this(sub_000E3C70, o2, pos, a2, 0u);
  va ref = transform(0);
  call_this(sub_00080A50, ref, a2);
  for (u32 i = 0; i < 12; i++) EXPECT_EQ(ld<u32>(transform_of_obj(o2) + kTrMatrix + 4 * i), ld<u32>(ref + kTrMatrix + 4 * i)) << i;
}

TEST_F(GameObjects, FactoryConstructorScalesAnglesAndAsksForTheKey) {
  stf(kAngleScale, 0.25f);
  va src = alloc(8);
  va src_vt = alloc(32);
  st<u32>(src, src_vt);
  st<u32>(src_vt + 20, 0x00700300);
  on(0x00700300, 0).result = 0x5150;
  va rec = place_u32s(alloc(24), {src, 0, 0xA1, 0xA2, 0xA3,
                                  list({tv_vec(4.0f, 5.0f, 6.0f), tv_vec(1.0f, 0.3f, -2.0f)})});
  va o = fresh();
  EXPECT_EQ(call_this(sub_000E2F60, o, rec), o);
  EXPECT_EQ(ld<u32>(o + 16), 0xA1u);
  EXPECT_EQ(ld<u32>(o + 24), 0xA3u);
  EXPECT_EQ(ld<u32>(o + kGoGroupKey), 0x5150u);
  va tr = transform_of_obj(o);
  EXPECT_EQ(ldf(tr + kTrPosition + 4), 5.0f);
  auto set = calls_of(kTrSetPositionFn);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_NE(set[0].args[0], 0u);
  va ref = transform(0);
  call_this(sub_00080A50, ref, vec(0.25f, static_cast<float>(0.3f * 0.25), -0.5f));
  for (u32 i = 0; i < 12; i++) EXPECT_EQ(ld<u32>(tr + kTrMatrix + 4 * i), ld<u32>(ref + kTrMatrix + 4 * i)) << i;
}

TEST_F(GameObjects, StateWordGoesIntoAndOutOfARecord) {
  va o = game_object();
  va rec = words({0x12345678, 0xEE});
  call_this(sub_000E3DC0, o, rec, 0u);
  EXPECT_EQ(ld<u32>(o + kGoState), 0x12345678u);
  st<u32>(o + kGoState, 0xCAFE);
  call_this(sub_000E3DE0, o, rec, 0u);
  EXPECT_EQ(ld<u32>(rec), 0xCAFEu);
  EXPECT_EQ(ld<u32>(rec + 4), 0xEEu);
}

// ---- orientation ----------------------------------------------------------------------------------

namespace {
class Orientation : public GameObjects {
 protected:
  void SetUp() override {
    GameObjects::SetUp();
    o = game_object();
    tr = transform(0);
    add(ld<u32>(o + kGoTable), tr);
  }
  va o = 0, tr = 0;
};
}  // namespace

TEST_F(Orientation, AnglesAreTheTransformsTimesTwoUnits) {
  stf(0x2CCCEC, 3.0f);
  stf(0x2CD370, 0.5f);
  set_matrix(tr, {0, 0.6f, -0.8f, 0, -1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 7, 8, 9, 1});
  va a = alloc(12);
  call_this(sub_000812D0, tr, a);
  va out = alloc(12);
  EXPECT_EQ(call_this(sub_000E2860, o, out), out);
  for (u32 i = 0; i < 3; i++) {
    float expect = static_cast<float>(static_cast<double>(ldf(a + 4 * i)) * 3.0 * 0.5);
    EXPECT_EQ(fbits(ldf(out + 4 * i)), fbits(expect)) << i;
  }
}

TEST_F(Orientation, HeadingTakesTheFormulaOfTheSmallerComponent) {
  stf(0x2D87E4, 4.0f);   // the full turn, as placed here
  stf(0x2CBA40, 2.0f);   // the heading unit
  const double kHalfPi = 1.57079632679489661923;
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::initializer_list<float> m;
    double expect;
  } cases[] = {
      {"identity: second formula, atan2(0, 1)", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.0},
      {"|M01| < |M21|: atan2(-M02, M00)", {0, 0.25f, -1, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0, 0, 0, 1}, kHalfPi * 2},
      {"equal magnitudes: second formula", {0, 0.5f, 1, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0, 0, 0, 1}, kHalfPi * 2},
      {"negative heading gets the full turn", {1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1},
       (4.0 - kHalfPi) * 2},
      {"NaN takes the second formula", {0, nan, 1, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0, 0, 0, 1}, kHalfPi * 2},
  };
  for (const Case& c : cases) {
    set_matrix(tr, c.m);
    EXPECT_EQ(call_this_f(sub_000E28E0, o), c.expect) << c.what;
  }
  // Without a transform: the zero value.
  stf(kFloatZero, -7.5f);
  EXPECT_EQ(call_this_f(sub_000E28E0, game_object()), -7.5);
}

TEST_F(Orientation, TurnedVectorsHaveExactBits) {
  set_matrix(tr, {0.6f, 0, -0.8f, 0, 0, 1, 0, 0, 0.8f, 0, 0.6f, 0, 100, 200, 300, 1});
  struct Case {
    float x, y, z;
  } cases[] = {{0, 0, 1}, {1, 0, 0}, {0.1f, 2.5f, -3.7f}};
  for (const Case& c : cases) {
    va v = vec(c.x, c.y, c.z), out = alloc(12);
    EXPECT_EQ(call_this(sub_000E2AC0, o, out, v), out);
    for (u32 j = 0; j < 3; j++) {
      double l0 = ldf(tr + kTrMatrix + 4 * j), l1 = ldf(tr + kTrMatrix + 16 + 4 * j),
             l2 = ldf(tr + kTrMatrix + 32 + 4 * j);
      float expect = static_cast<float>((c.z * l2 + c.y * l1) + c.x * l0);
      EXPECT_EQ(fbits(ldf(out + 4 * j)), fbits(expect)) << c.x << " " << j;
    }
  }
  // (0, 0, 1) is the third row; in place gives the same as separate vectors.
  va v = vec(0.1f, 2.5f, -3.7f), sep = alloc(12);
  call_this(sub_000E2AC0, o, sep, v);
  call_this(sub_000E2AC0, o, v, v);
  for (u32 j = 0; j < 3; j++) EXPECT_EQ(ld<u32>(v + 4 * j), ld<u32>(sep + 4 * j));
  va z = alloc(12);
  call_this(sub_000E2AC0, o, z, vec(0, 0, 1));
  EXPECT_EQ(ldf(z), 0.8f);
  EXPECT_EQ(ldf(z + 8), 0.6f);
}

TEST_F(Orientation, MissingTransformAnswersTheZeroValue) {
  stf(kFloatZero, 0.0f);
  va bare = game_object(false);  // no component table at all
  va out = place_floats(alloc(12), {9, 9, 9});
  EXPECT_EQ(call_this(sub_000E2860, bare, out), out);
  EXPECT_EQ(ldf(out) + ldf(out + 4) + ldf(out + 8), 0.0f);
  st<u32>(out, fbits(9));
  EXPECT_EQ(call_this(sub_000E2AC0, bare, out, vec(1, 2, 3)), out);
  EXPECT_EQ(ldf(out), 0.0f);
  seq.clear();
  call_this(sub_000E2EA0, bare, 1u, 0u, 0u);
  EXPECT_TRUE(seq.empty());
}

TEST_F(Orientation, PlacementProbeOrFullPlacementThenSlotSix) {
  set_matrix(tr, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  // The probe lowers y by one and finds a place; the full placement moves x by ten.
  u8 hit = 1;
  on(0x000CE260, 12, [&](FakeCall& c) {
    stf(c.arg(0) + 4, ldf(c.arg(0) + 4) - 1);
    regs().eax = 0xABCDEF00u | hit;
  });
  on(0x000CE4D0, 12, [&](FakeCall& c) {
    stf(c.arg(0) + 48, ldf(c.arg(0) + 48) + 10);
    regs().eax = 0xABCDEF00u | hit;
  });
  call_this(sub_000E2EA0, o, 0x101u, fbits(7.0f), fbits(8.0f));
  auto probe = calls_of(0x000CE260);
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_EQ(probe[0].ecx, kGwo);
  EXPECT_EQ(probe[0].args[1], fbits(1000.0f));
  EXPECT_EQ(probe[0].args[2], 0u);
  EXPECT_EQ(ldf(tr + kTrPosition + 4), 1.0f);
  EXPECT_EQ(calls_of(obj_slot(6)).size(), 1u);
  EXPECT_TRUE(calls_of(0x000CE4D0).empty());
  call_this(sub_000E2EA0, o, 0x100u, fbits(7.0f), fbits(8.0f));
  auto full = calls_of(0x000CE4D0);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].args[1], fbits(7.0f));
  EXPECT_EQ(full[0].args[2], fbits(8.0f));
  EXPECT_EQ(ldf(tr + kTrPosition), 11.0f);
  EXPECT_EQ(calls_of(kTrSetMatrixFn).size(), 1u);
  // Nothing hit: the transform keeps its place, slot 6 still runs.
  hit = 0;
  call_this(sub_000E2EA0, o, 1u, 0u, 0u);
  EXPECT_EQ(ldf(tr + kTrPosition + 4), 1.0f);
  EXPECT_EQ(calls_of(obj_slot(6)).size(), 3u);
}
