// Light list membership: front and back order, the 129th node, removal in order, the visibility
// walk four nodes a call, and the factory.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003D680);
GX_DECL(0003D5E0);
GX_DECL(0003D840);
GX_DECL(0003D550);

namespace {
class LightListTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    list_ = alloc(576);
  }
  va node(bool front, u32 type = 1) {
    va n = alloc(148);
    st<u32>(n + 108, type);
    st<u32>(n + 112, front ? 0x43u : 0x03u);
    return n;
  }
  i32 add(va n) { return static_cast<i32>(call_this(sub_0003D680, list_, n)); }
  std::vector<va> slots() {
    std::vector<va> v;
    for (u32 i = 0; i < ld<u32>(list_ + 516); i++) v.push_back(ld<u32>(list_ + 4 + 4 * i));
    return v;
  }
  va list_ = 0;
};

TEST_F(LightListTest, FrontNodesGoBeforeBackNodes) {
  va f1 = node(true), f2 = node(true), b1 = node(false), b2 = node(false), b3 = node(false);
  EXPECT_EQ(add(b1), 0);
  EXPECT_EQ(add(f1), 0);
  EXPECT_EQ(add(b2), 2);
  EXPECT_EQ(add(f2), 1);
  EXPECT_EQ(add(b3), 4);
  EXPECT_EQ(slots(), (std::vector<va>{f1, f2, b1, b2, b3}));
  va f3 = node(true);
  st<u8>(list_ + 572, 0);
  EXPECT_EQ(add(f3), 2);
  EXPECT_EQ(slots(), (std::vector<va>{f1, f2, f3, b1, b2, b3}));
  EXPECT_EQ(ld<u32>(list_ + 556), 3u);
  EXPECT_EQ(ld<u32>(list_ + 560), 3u);
  EXPECT_EQ(ld<u8>(list_ + 572), 1u);
  EXPECT_EQ(ld<u32>(f3 + 112), 0x53u);
}

TEST_F(LightListTest, HundredTwentyNinthNodeRefused) {
  for (i32 i = 0; i < 128; i++) ASSERT_EQ(add(node(false)), i);
  va last = node(true);
  EXPECT_EQ(add(last), -1);
  EXPECT_EQ(ld<u32>(last + 112), 0x43u);
  EXPECT_EQ(ld<u32>(list_ + 516), 128u);
}

TEST_F(LightListTest, RemoveKeepsOrder) {
  va f1 = node(true), b1 = node(false), b2 = node(false);
  add(f1);
  add(b1);
  add(b2);
  st<u8>(list_ + 572, 0);
  call_this(sub_0003D5E0, list_, f1);
  EXPECT_EQ(slots(), (std::vector<va>{b1, b2}));
  EXPECT_EQ(ld<u8>(list_ + 572), 1u);
  EXPECT_EQ(ld<u32>(list_ + 556), 0u);
  EXPECT_EQ(ld<u32>(f1 + 112) & 0x10, 0u);
  // Not listed, or flagged but absent: nothing changes.
  call_this(sub_0003D5E0, list_, f1);
  va stray = node(false);
  st<u32>(stray + 112, 0x13);
  call_this(sub_0003D5E0, list_, stray);
  EXPECT_EQ(slots(), (std::vector<va>{b1, b2}));
  EXPECT_EQ(ld<u32>(stray + 112), 0x13u);
  call_this(sub_0003D5E0, list_, b1);
  EXPECT_EQ(slots(), (std::vector<va>{b2}));
  EXPECT_EQ(ld<u32>(list_ + 560), 1u);
}

TEST_F(LightListTest, VisibilityWalksFourNodesACall) {
  std::vector<va> nodes;
  for (int i = 0; i < 6; i++) {
    va n = node(false, i == 3 ? 0u : 1u);
    stf(n + 64, static_cast<float>(i));
    add(n);
    nodes.push_back(n);
  }
  st<u8>(nodes[3] + 88, 0x80);
  va parent = alloc(64);
  st<u32>(nodes[1] + 4, parent);
  Fake& matrix = fake(0x42A00, 4, 1);
  matrix.body = [](Fake&, FakeCall& c) { stf(c.arg(0) + 48, 10.0f); };
  std::vector<float> tested;
  Fake& test = fake(0x350E0, 4, 1);
  test.body = [&](Fake&, FakeCall& c) {
    float x = ldf(c.arg(0));
    tested.push_back(x);
    regs().eax = x == 4.0f || x == 10.0f ? 0u : 1u;
  };
  st<u32>(list_ + 564, 6);
  st<u8>(0x310138, 1);
  call_this(sub_0003D840, list_);
  EXPECT_EQ(tested, (std::vector<float>{5, 4, 2}));  // slot 3 is of type 0
  EXPECT_EQ(ld<u32>(list_ + 564), 2u);
  call_this(sub_0003D840, list_);
  EXPECT_EQ(tested, (std::vector<float>{5, 4, 2, 10, 0}));
  EXPECT_EQ(matrix.calls.at(0).ecx, nodes[1]);
  EXPECT_EQ(ld<u32>(list_ + 564), 0u);
  EXPECT_EQ(ld<u8>(nodes[4] + 88), 0x80u);
  EXPECT_EQ(ld<u8>(nodes[1] + 88), 0x80u);
  EXPECT_EQ(ld<u8>(nodes[3] + 88), 0u);
  EXPECT_EQ(ld<u8>(nodes[5] + 88), 0u);
  EXPECT_EQ(test.calls.at(0).ecx, 0x30FB30u);
  // Nothing to test against: the pass ends.
  st<u32>(list_ + 564, 3);
  st<u8>(0x310138, 0);
  call_this(sub_0003D840, list_);
  EXPECT_EQ(ld<u32>(list_ + 564), 0u);
  EXPECT_EQ(tested.size(), 5u);
}

TEST_F(LightListTest, CreateLight) {
  fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
  Fake& heap = fake(0x1A4F0, 0, 2);
  heap.result = 0x01800000;
  Fake& ctor = fake(0x568E0, 20, 5);
  ctor.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  EXPECT_EQ(call_cdecl(sub_0003D550, 1u, 2u, 3u, 4u, 5u), 0x01800000u);
  EXPECT_EQ(heap.calls.at(0).arg(0), 148u);
  EXPECT_EQ(ctor.calls.at(0).args, (std::vector<u32>{1, 2, 3, 4, 5}));
  heap.result = 0;
  EXPECT_EQ(call_cdecl(sub_0003D550, 1u, 2u, 3u, 4u, 5u), 0u);
  EXPECT_EQ(ctor.count(), 1u);
}
}  // namespace
