// Look rotation, rotated z axis and interpolation of quaternions.
#include <cmath>

#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(00027090);
GX_DECL(00027180);
GX_DECL(00027230);

namespace {
class QuaternionTest : public SceneModelTest {
 protected:
  void SetUp() override {
    SceneModelTest::SetUp();
    stf(0x2C87F8, 0.5f);    // K5
    stf(0x2CA774, 0.25f);   // K6
    stf(0x2C8738, 0.0f);    // K7
    stf(0x2CA778, 2.0f);    // K8
    stf(0x2CA77C, 0.001f);  // K9
    stf(0x2CA5D8, 3.14159265f);
  }
  std::vector<float> q(va a) { return {ldf(a), ldf(a + 4), ldf(a + 8), ldf(a + 12)}; }
};

TEST_F(QuaternionTest, LookRotationOfTheZAxisIsTheIdentityScaledByK5) {
  va out = alloc(16);
  call_cdecl(sub_00027090, out, floats({0, 0, 1}), floats({0, 1, 0}));
  EXPECT_EQ(q(out), (std::vector<float>{1.0f, 0, 0, 0}));  // 0.5 * sqrt(3 + 1)
}

TEST_F(QuaternionTest, RotatedZAxisOfALookRotationIsTheDirection) {
  va out = alloc(16), z = alloc(12);
  call_cdecl(sub_00027090, out, floats({0.6f, 0, 0.8f}), floats({0, 1, 0}));
  EXPECT_EQ(ldf(out + 4), 0.0f);
  EXPECT_EQ(ldf(out + 12), 0.0f);
  EXPECT_EQ(call_this(sub_00027180, out, z), z);
  EXPECT_NEAR(ldf(z), 0.6f, 1e-6);
  EXPECT_NEAR(ldf(z + 4), 0.0f, 1e-6);
  EXPECT_NEAR(ldf(z + 8), 0.8f, 1e-6);
  // (w, 0, 0, 0) gives (0, 0, 1) exactly.
  call_this(sub_00027180, floats({3, 0, 0, 0}), z);
  EXPECT_EQ(ldf(z), 0.0f);
  EXPECT_EQ(ldf(z + 4), 0.0f);
  EXPECT_EQ(ldf(z + 8), 1.0f);
}

TEST_F(QuaternionTest, InterpolationHalfwayTurnsHalfTheAngle) {
  const float h = std::sqrt(0.5f);
  va out = alloc(16);
  call_cdecl(sub_00027230, out, floats({1, 0, 0, 0}), floats({h, 0, h, 0}), 0.5f, 0);
  EXPECT_NEAR(ldf(out), std::cos(M_PI / 8), 1e-6);
  EXPECT_NEAR(ldf(out + 8), std::sin(M_PI / 8), 1e-6);
  EXPECT_EQ(ldf(out + 4), 0.0f);
  // A spin of half a turn more (K10 = pi) over t = 0.5 goes a quarter turn further.
  call_cdecl(sub_00027230, out, floats({1, 0, 0, 0}), floats({h, 0, h, 0}), 0.5f, 1);
  const double th = M_PI / 4, tau = (th + M_PI) / 2;
  EXPECT_NEAR(ldf(out), (std::sin(th - tau) + std::sin(tau) * std::cos(th)) / std::sin(th), 1e-5);
  EXPECT_NEAR(ldf(out + 8), std::sin(tau) * std::sin(th) / std::sin(th), 1e-5);
}

TEST_F(QuaternionTest, NearlyParallelRotationsBlendLinearlyAndOppositesNeverVanish) {
  va out = alloc(16);
  va a = floats({0.5f, 0.5f, 0.5f, 0.5f});
  call_cdecl(sub_00027230, out, a, a, 0.25f, 0);
  EXPECT_EQ(q(out), q(a));
  call_cdecl(sub_00027230, out, a, floats({-0.5f, -0.5f, -0.5f, -0.5f}), 0.5f, 0);
  EXPECT_EQ(q(out), q(a));
  // The output may be the first operand.
  call_cdecl(sub_00027230, a, a, a, 0.5f, 0);
  EXPECT_EQ(q(a), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

}  // namespace
