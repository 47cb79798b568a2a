// The box projection holder: install, tear-down, and the two box routines' records.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003CBB0);
GX_DECL(0003CD20);
GX_DECL(0003CC30);
GX_DECL(0003CCA0);

namespace {
class BoxProjectionTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) {
      va b = alloc(c.arg(0));
      fill(b, 0xEE, c.arg(0));
      regs().eax = b;
    };
    del_ = &fake(0x1A510, 0, 1);
    release_ = &fake(0x55900, 0);
    stf(0x2C87F8, 0.5f);
  }
  Fake *new_, *del_, *release_;
};

TEST_F(BoxProjectionTest, InstallAndTearDown) {
  call_cdecl(sub_0003CBB0);
  va h = ld<u32>(0x3113E4);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ld<u32>(h), 0u);
  EXPECT_EQ(new_->calls[0].arg(0), 8u);
  call_cdecl(sub_0003CD20);
  EXPECT_EQ(release_->calls.at(0).ecx, h);
  EXPECT_EQ(del_->calls.at(0).arg(0), h);
  EXPECT_EQ(ld<u32>(0x3113E4), 0u);
  call_cdecl(sub_0003CD20);
  EXPECT_EQ(del_->count(), 1u);
  new_->body = [](Fake&, FakeCall&) { regs().eax = 0; };
  call_cdecl(sub_0003CBB0);
  EXPECT_EQ(ld<u32>(0x3113E4), 0u);
}

TEST_F(BoxProjectionTest, BoxRoutines) {
  va holder = alloc(8);
  st<u32>(0x3113E4, holder);
  std::vector<float> centre;
  Fake& project = fake(0x566E0, 8, 2);
  project.body = [&](Fake&, FakeCall& c) {
    for (u32 a = 0; a < 12; a += 4) centre.push_back(ldf(c.arg(0) + a));
    regs().eax = 0x77;
  };
  Fake& counted = fake(0x56750, 12, 3);
  counted.result = 0x88;
  fake(0x566C0, 4, 1).body = [](Fake&, FakeCall& c) {
    stf(c.arg(0), 100.0f);
    stf(c.arg(0) + 4, 200.0f);
  };
  fake(0x566A0, 4, 1).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), 0xA0);
    st<u32>(c.arg(0) + 4, 0xA4);
  };
  std::vector<u32> b_rec, a_rec;
  Fake& build = fake(0x36DC0, 0, 5);
  build.body = [&](Fake&, FakeCall& c) {
    b_rec = {ld<u32>(c.arg(3)), ld<u32>(c.arg(3) + 4), ld<u32>(c.arg(3) + 8)};
    a_rec = {ld<u32>(c.arg(2)), ld<u32>(c.arg(2) + 4), ld<u32>(c.arg(2) + 8)};
    regs().eax = 0x99;
  };
  va p = floats({1, 2, 3}), s = floats({4, 6, 8});
  EXPECT_EQ(call_cdecl(sub_0003CC30, p, s, 0x555u), 0x99u);
  EXPECT_EQ(centre, (std::vector<float>{1, 5, 3}));
  EXPECT_EQ(project.calls[0].ecx, holder);
  EXPECT_EQ(project.calls[0].arg(1), s);
  EXPECT_EQ(build.calls[0].args, (std::vector<u32>{0x77, 0x555, build.calls[0].arg(2), build.calls[0].arg(3), 0x2CBF4C}));
  EXPECT_EQ(b_rec, (std::vector<u32>{fbits(100), fbits(200), fbits(3)}));
  EXPECT_EQ(a_rec, (std::vector<u32>{0xA0, 0xA4, 0}));
  EXPECT_EQ(call_cdecl(sub_0003CCA0, p, s, 0x555u, 9u), 0x99u);
  EXPECT_EQ(counted.calls.at(0).arg(2), 9u);
  EXPECT_EQ(build.calls[1].arg(0), 0x88u);
  EXPECT_EQ(build.calls[1].arg(4), 0x2CBF60u);
}
}  // namespace
