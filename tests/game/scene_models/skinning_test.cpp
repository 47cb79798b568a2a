// Software skinning against a plain reference blend: one to four bones through the image's jump
// tables, into the skin record's arrays and into vertex buffers with shared elements.
#include <array>
#include <cmath>

#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(000297F0);
GX_DECL(00029C30);
GX_DECL(0002A150);
GX_DECL(00028EC0);
GX_DECL(0002B8E0);
GX_DECL(00029CA5);
GX_DECL(00028F5B);
GX_DECL(00029060);

namespace {
constexpr float kT = 0.01f;

struct Elem {
  float p[3];
  float w[4];
  u8 b[4];
};

class SkinningTest : public SceneModelTest {
 protected:
  void SetUp() override {
    SceneModelTest::SetUp();
    stf(0x2CA77C, kT);
    // The jump tables with their bodies in count order.
    place_u32s(0x297CC, {0x28FC5, 0x2901A, 0x290CE, 0x291CA});
    place_u32s(0x297DC, {0x29393, 0x293E1, 0x29487, 0x2956E});
    place_u32s(0x29C10 + 4, {0x298FB, 0x29950, 0x29A04, 0x29B00});
    place_u32s(0x2A138 + 4, {0x29D32, 0x29D80, 0x29E26, 0x29F0D});
    model = new_model();
    va pose = alloc(20);
    pal = alloc(4 * 64, 64);
    st<u32>(pose + 12, pal);
    st<u32>(model + mdl::kPose, pose);
    // Four bones: scale, rotation about z with a translation, and so on.
    const float mats[4][16] = {
        {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1},
        {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1},
        {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 3, 0, 0, -4, 1, 1},
        {0.3f, 0.1f, 0, 0, 0.2f, 0.7f, 0, 0, 0, 0.4f, 1.1f, 0, -1, 1, 2, 1},
    };
    for (u32 i = 0; i < 4; i++) place(pal + 64 * i, mats[i], 64);
  }
  // A source stream of these elements (positions and normals alike).
  va source(const std::vector<Elem>& es, bool second = false) {
    u32 n = static_cast<u32>(es.size());
    va s = alloc(80), pos = alloc(12 * n), w = alloc(16 * n), b = alloc(4 * n);
    for (u32 i = 0; i < n; i++) {
      place(pos + 12 * i, es[i].p, 12);
      place(w + 16 * i, es[i].w, 16);
      place(b + 4 * i, es[i].b, 4);
    }
    st<u32>(s + 8, n);
    st<u32>(s + 12, n);
    st<u32>(s + 40, pos);
    st<u32>(s + 44, pos);
    st<u32>(s + 68, w);
    st<u32>(s + 72, b);
    if (second) st<u32>(s + 76, pos);
    return s;
  }
  va dest(u32 n) {
    va d = alloc(80);
    st<u32>(d + 40, alloc(12 * n));
    st<u32>(d + 44, alloc(12 * n));
    st<u32>(d + 76, alloc(12 * n));
    return d;
  }
  // The plain reference: the count rule and the blends in double precision.
  std::array<double, 3> reference(const Elem& e, bool point) {
    int k = 1;
    if (e.w[1] > kT) k = 2;
    if (e.w[2] > kT) k = 3;
    if (e.w[3] > kT) k = 4;
    double w[4] = {e.w[0], e.w[1], e.w[2], e.w[3]};
    if (k == 1) w[0] = 1;
    if (k == 2) w[1] = 1.0 - e.w[0];
    if (k == 3) w[2] = 1.0 - (e.w[0] + e.w[1]);
    std::array<double, 3> r{0, 0, 0};
    for (int j = 0; j < k; j++) {
      va m = pal + 64 * e.b[j];
      for (u32 c = 0; c < 3; c++) {
        double v = e.p[0] * ldf(m + 4 * c) + e.p[1] * ldf(m + 16 + 4 * c) + e.p[2] * ldf(m + 32 + 4 * c);
        if (point) v += ldf(m + 48 + 4 * c);
        r[c] += w[j] * v;
      }
    }
    return r;
  }
  std::vector<Elem> elems() {
    return {
        {{1, 2, 3}, {0.7f, 0.0f, 0.5f * kT, 0.0f}, {2, 1, 0, 3}},     // one bone, w0 not 1
        {{-1, 0.5f, 2}, {0.6f, 0.4f, 0, 0}, {0, 1, 0, 0}},           // two
        {{0.25f, -3, 1}, {0.5f, 0.0f, 0.3f, 0}, {1, 3, 2, 0}},       // three: w1 not above T
        {{2, 2, -1}, {0.1f, 0.2f, 0.3f, 0.4f}, {3, 2, 1, 0}},        // four
    };
  }
  va model = 0, pal = 0;
};

TEST_F(SkinningTest, PositionsAndNormalsIntoArraysMatchThePlainBlend) {
  std::vector<Elem> es = elems();
  va src = source(es), dst = dest(4);
  call_this(sub_000297F0, model, src, dst);
  call_this(sub_00029C30, model, src, dst);
  for (u32 i = 0; i < 4; i++) {
    auto rp = reference(es[i], true), rn = reference(es[i], false);
    for (u32 c = 0; c < 3; c++) {
      float gp = ldf(ld<u32>(dst + 40) + 12 * i + 4 * c), gn = ldf(ld<u32>(dst + 44) + 12 * i + 4 * c);
      if (i == 0) {
        EXPECT_EQ(gp, static_cast<float>(rp[c])) << "one bone is exact, c " << c;
        EXPECT_EQ(gn, static_cast<float>(rn[c]));
      } else {
        EXPECT_NEAR(gp, rp[c], 2e-5 * (1 + std::fabs(rp[c]))) << "element " << i << " c " << c;
        EXPECT_NEAR(gn, rn[c], 2e-5 * (1 + std::fabs(rn[c]))) << "element " << i << " c " << c;
      }
    }
  }
}

TEST_F(SkinningTest, AnUnknownBodyInTheTableTakesTheIndirectJump) {
  auto& elsewhere = fake(0x00123450, 8);
  st<u32>(0x29C10 + 4, 0x00123450);
  std::vector<Elem> es = elems();
  call_this(sub_000297F0, model, source({es[0]}), dest(1));
  EXPECT_EQ(elsewhere.count(), 1u);
}

TEST_F(SkinningTest, SequentialRuleStopsAtTheFirstSmallWeight) {
  std::vector<Elem> es = {{{1, 1, 1}, {0.5f * kT, 0.5f, 0.5f, 0}, {0, 1, 2, 3}},
                          {{1, 0, 0}, {0.5f, 0.5f, 0.0f, 0.9f}, {0, 1, 2, 3}}};
  va src = source(es, true), dst = dest(2);
  call_this(sub_0002A150, model, src, dst);
  va n = ld<u32>(dst + 44), t = ld<u32>(dst + 76);
  for (u32 c = 0; c < 3; c++) {
    EXPECT_EQ(ldf(n + 4 * c), 0.0f);
    EXPECT_EQ(ldf(t + 4 * c), 0.0f);
  }
  // 0.5 * (2, 0, 0) + 0.5 * (0, 1, 0); w3 is ignored after the failing w2.
  EXPECT_EQ(ldf(n + 12), 1.0f);
  EXPECT_EQ(ldf(n + 16), 0.5f);
  EXPECT_EQ(ldf(t + 12), 1.0f);
  // Without a second-direction array on one side it is the ordinary normal blend.
  va d2 = dest(2);
  st<u32>(d2 + 76, 0);
  call_this(sub_0002A150, model, src, d2);
  EXPECT_EQ(ldf(ld<u32>(d2 + 44) + 12), static_cast<float>(reference(es[1], false)[0]));
}

TEST_F(SkinningTest, VertexBuffersGetEachSharedElementBlendedOnce) {
  std::vector<Elem> es = elems();
  va src = source({es[3], es[0]});
  // Two buffers with their own strides; element 0 goes to three vertices in both buffers.
  va buf0 = alloc(128), buf1 = alloc(128);
  va data0 = alloc(32 * 4), data1 = alloc(40 * 65536);
  st<u32>(buf0 + 120, data0);
  st<u32>(buf0 + 124, 32);
  st<u32>(buf1 + 120, data1);
  st<u32>(buf1 + 124, 40);
  fill(data0, 0xEE, 32 * 4);
  va set = alloc(48);
  st<u32>(set + 20, words({buf0, buf1}));
  va poslist = words({0x00000000u, 0x00020001u, 0xFFFF8001u, 0x00018000u});
  va dirlist = words({0x00038000u, 0x00008001u});
  st<u32>(set + 28, poslist);
  st<u32>(set + 44, dirlist);
  auto& prep = fake(0x00046310, 4, 1);
  auto& done = fake(0x000463C0, 0, 0);
  va mesh = alloc(64);
  st<u32>(mesh + 44, set);
  call_this(sub_00028EC0, model, src, src, mesh);
  EXPECT_EQ(prep.count(), 1u);
  EXPECT_EQ(prep.calls[0].arg(0), 10u);
  EXPECT_EQ(done.count(), 1u);
  auto r4 = reference(es[3], true), r1 = reference(es[0], true), n4 = reference(es[3], false);
  for (va v : {data0 + 0, data1 + 2 * 40, data1 + 65535u * 40}) {
    for (u32 c = 0; c < 3; c++) EXPECT_NEAR(ldf(v + 4 * c), r4[c], 1e-4) << std::hex << v;
  }
  for (u32 c = 0; c < 3; c++) EXPECT_EQ(ldf(data0 + 32 + 4 * c), static_cast<float>(r1[c]));
  for (u32 c = 0; c < 3; c++) EXPECT_NEAR(ldf(data0 + 3 * 32 + 12 + 4 * c), n4[c], 1e-4);
  EXPECT_EQ(ld<u32>(data0 + 24), 0xEEEEEEEEu) << "bytes past the normal keep their value";
  EXPECT_EQ(ld<u32>(data0 + 3 * 32), 0xEEEEEEEEu) << "the direction pass leaves positions alone";
}

TEST_F(SkinningTest, EntryChoosesBuffersOrArraysByTheMesh) {
  std::vector<Elem> es = elems();
  va src = source({es[1]}), dst = dest(1);
  va rec = alloc(16);
  st<u32>(rec + 4, src);
  st<u32>(rec + 8, src);
  st<u32>(rec + 12, dst);
  fill(ld<u32>(dst + 44), 0, 12);
  call_this(sub_0002B8E0, model, rec, 0x100u, 0u);  // the flag's low byte is 0
  EXPECT_NEAR(ldf(ld<u32>(dst + 40)), reference(es[1], true)[0], 1e-5);
  EXPECT_EQ(ldf(ld<u32>(dst + 44)), 0.0f);
  call_this(sub_0002B8E0, model, rec, 1u, 0u);
  EXPECT_NEAR(ldf(ld<u32>(dst + 44)), reference(es[1], false)[0], 1e-5);
}

TEST_F(SkinningTest, LoopEntryResumesTheNormalLoopFromTheFrame) {
  std::vector<Elem> es = elems();
  va src = source(es), dst = dest(4);
  ResumedFrame fr = resumed_frame({src, dst}, 32);
  st<u32>(fr.base - 4, 2);             // element index
  st<u32>(fr.base - 32, model);         // the model kept in the frame
  fill(ld<u32>(dst + 44), 0, 48);
  sub_00029CA5();
  expect_left(fr);
  EXPECT_EQ(ldf(ld<u32>(dst + 44)), 0.0f) << "element 0 is not redone";
  EXPECT_NEAR(ldf(ld<u32>(dst + 44) + 24), reference(es[2], false)[0], 1e-5);
  EXPECT_NEAR(ldf(ld<u32>(dst + 44) + 36), reference(es[3], false)[0], 1e-5);
}

}  // namespace

namespace {
TEST_F(SkinningTest, BufferEntriesResumeTheirLoopsFromTheFrame) {
  std::vector<Elem> es = elems();
  va src = source({es[0], es[1], es[3]});
  va buf = alloc(128), data = alloc(32 * 3);
  st<u32>(buf + 120, data);
  st<u32>(buf + 124, 32);
  va set = alloc(48);
  st<u32>(set + 20, words({buf}));
  va poslist = words({0x00008000u, 0x00018000u, 0x00028000u});
  st<u32>(set + 28, poslist);
  st<u32>(set + 44, words({0x00008000u, 0x00018000u, 0x00028000u}));
  fake(0x000463C0, 0, 0);
  va mesh = alloc(64);
  st<u32>(mesh + 44, set);
  // Top of the position loop at element 2.
  ResumedFrame fr = resumed_frame({src, src, mesh}, 40);
  st<u32>(fr.base - 4, 2);
  st<u32>(fr.base - 8, poslist + 8);
  st<u32>(fr.base - 12, 0);
  st<u32>(fr.base - 16, model);
  sub_00028F5B();
  expect_left(fr);
  auto r4 = reference(es[3], true);
  EXPECT_NEAR(ldf(data + 64), r4[0], 1e-4);
  EXPECT_EQ(ldf(data), 0.0f) << "elements before the resumed one are not redone";
  EXPECT_NEAR(ldf(data + 12), reference(es[0], false)[0], 1e-5) << "the direction pass follows";
  // Inside the two-matrix blend of element 1, the derived weight already in the frame.
  fill(data, 0, 96);
  fr = resumed_frame({src, src, mesh}, 40);
  st<u32>(fr.base - 4, 1);
  st<u32>(fr.base - 8, poslist + 4);
  st<u32>(fr.base - 12, 0);
  st<u32>(fr.base - 16, model);
  stf(fr.base - 36, 1.0f - 0.6f);
  sub_00029060();
  expect_left(fr);
  EXPECT_NEAR(ldf(data + 32), reference(es[1], true)[0], 1e-5);
  EXPECT_NEAR(ldf(data + 64), r4[0], 1e-4);
}
}  // namespace

GX_DECL(0002A048);

namespace {
TEST_F(SkinningTest, FourMatrixEntryFinishesTheElementAndTheLoop) {
  std::vector<Elem> es = elems();
  va src = source({es[3], es[1]}), dst = dest(2);
  ResumedFrame fr = resumed_frame({src, dst}, 32);
  st<u32>(fr.base - 4, 0);
  st<u32>(fr.base - 32, model);
  sub_0002A048();
  expect_left(fr);
  EXPECT_NEAR(ldf(ld<u32>(dst + 44)), reference(es[3], false)[0], 1e-4);
  EXPECT_NEAR(ldf(ld<u32>(dst + 44) + 12), reference(es[1], false)[0], 1e-5);
}
}  // namespace
