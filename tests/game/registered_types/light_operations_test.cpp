// Light list operations: factory creators, find by name, destruction, purge, relighting.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003E010);
GX_DECL(0003DFB0);
GX_DECL(0003E080);
GX_DECL(0003DEF0);
GX_DECL(0003DF20);
GX_DECL(0003DF60);
GX_DECL(0003DF70);
GX_DECL(0003E100);
GX_DECL(0003E120);
GX_DECL(0003E260);

namespace {
constexpr va kName = 0x00E01400, kDelete = 0x00E01410;

class LightOpsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    list_ = alloc(576);
    vt_ = alloc(64);
    st<u32>(vt_ + 44, kName);
    st<u32>(vt_ + 56, kDelete);
    name_ = &fake(kName, 0);
    name_->body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 120); };
    // The deleting destructor takes the node out of the list.
    del_ = &fake(kDelete, 4, 1);
    del_->body = [this](Fake&, FakeCall& c) {
      u32 n = ld<u32>(list_ + 516);
      for (u32 i = 0; i < n; i++) {
        if (ld<u32>(list_ + 4 + 4 * i) != c.ecx) continue;
        for (u32 k = i; k + 1 < n; k++) st<u32>(list_ + 4 + 4 * k, ld<u32>(list_ + 8 + 4 * k));
        st<u32>(list_ + 516, n - 1);
        break;
      }
    };
  }
  va add(std::string_view name, bool marked = false) {
    va n = alloc(148);
    st<u32>(n, vt_);
    st<u32>(n + 120, str(name));
    st<u32>(n + 112, marked ? 0x18u : 0x10u);
    u32 c = ld<u32>(list_ + 516);
    st<u32>(list_ + 4 + 4 * c, n);
    st<u32>(list_ + 516, c + 1);
    return n;
  }
  std::vector<va> slots() {
    std::vector<va> v;
    for (u32 i = 0; i < ld<u32>(list_ + 516); i++) v.push_back(ld<u32>(list_ + 4 + 4 * i));
    return v;
  }
  va list_ = 0, vt_ = 0;
  Fake *name_, *del_;
};

TEST_F(LightOpsTest, FindByName) {
  EXPECT_EQ(call_this(sub_0003E120, list_, str("lamp")), 0u);
  EXPECT_EQ(name_->count(), 0u);
  add("torch");
  va a = add("lamp");
  add("lamp");
  EXPECT_EQ(call_this(sub_0003E120, list_, str("lamp")), a);
  EXPECT_EQ(call_this(sub_0003E120, list_, str("LAMP")), 0u);
  EXPECT_EQ(call_this(sub_0003E120, list_, str("lam")), 0u);
}

TEST_F(LightOpsTest, PurgeMarkedNodes) {
  va a = add("a", true), b = add("b"), c = add("c", true), d = add("d"), e = add("e", true);
  call_this(sub_0003DF70, list_);
  EXPECT_EQ(del_->count(), 3u);
  EXPECT_EQ(del_->calls[0].ecx, a);
  EXPECT_EQ(del_->calls[1].ecx, c);
  EXPECT_EQ(del_->calls[2].ecx, e);
  EXPECT_EQ(del_->calls[0].arg(0), 1u);
  EXPECT_EQ(slots(), (std::vector<va>{b, d}));
}

TEST_F(LightOpsTest, PurgeEndsWhenADestructorLeavesItsNodeListed) {
  add("a", true);
  del_->body = nullptr;
  call_this(sub_0003DF70, list_);
  EXPECT_EQ(del_->count(), 1u);
}

TEST_F(LightOpsTest, DestroyNode) {
  va a = add("a");
  call_cdecl(sub_0003E100, 0u);
  EXPECT_EQ(del_->count(), 0u);
  call_cdecl(sub_0003E100, a);
  EXPECT_EQ(del_->calls.at(0).ecx, a);
  EXPECT_TRUE(slots().empty());
}

TEST_F(LightOpsTest, FactoryCreators) {
  Fake& heap = fake(0x1A4F0, 0, 2);
  heap.result = 0x01900000;
  Fake& c0 = fake(0x56950, 0);
  c0.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  Fake& c2 = fake(0x56A60, 0);
  c2.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  Fake& c1 = fake(0x568E0, 20, 5);
  c1.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  Fake& describe = fake(0x567E0, 0);
  va factory = words({0x2CC0FC});
  st<u32>(0x2CC0FC, 0x3E010);
  st<u32>(0x2CC100, 0x3E080);
  st<u32>(0x2CC104, 0x3DFB0);
  st<u32>(list_ + 568, factory);
  va ref = alloc(8);
  EXPECT_EQ(call_this(sub_0003DEF0, list_, ref), 0x01900000u);
  EXPECT_EQ(heap.calls[0].args, (std::vector<u32>{148, ref}));
  EXPECT_EQ(describe.count(), 1u);
  EXPECT_EQ(call_this(sub_0003DF20, list_, ref, 1u, 2u, 3u, 4u, 5u), 0x01900000u);
  EXPECT_EQ(c1.calls.at(0).args, (std::vector<u32>{1, 2, 3, 4, 5}));
  EXPECT_EQ(describe.count(), 2u);
  EXPECT_EQ(call_this(sub_0003DF60, list_, ref), 0x01900000u);
  EXPECT_EQ(heap.calls[2].arg(0), 116u);
  EXPECT_EQ(c2.count(), 1u);
  heap.result = 0;
  EXPECT_EQ(call_this(sub_0003DEF0, list_, ref), 0u);
  EXPECT_EQ(call_this(sub_0003E080, factory, ref, 1u, 2u, 3u, 4u, 5u), 0u);
  EXPECT_EQ(call_this(sub_0003DFB0, factory, ref), 0u);
  EXPECT_EQ(describe.count(), 2u);
  EXPECT_EQ(c0.count(), 1u);
}

TEST_F(LightOpsTest, RelightingStep) {
  Fake& vis = fake(0x3D840, 0);
  va s1 = alloc(512), s2 = alloc(512);
  st<u32>(0x30F6E8, s1);
  st<u32>(s1 + 508, s2);
  add("a");
  add("b");
  st<u32>(list_ + 564, 7);
  call_this(sub_0003E260, list_);
  EXPECT_EQ(ld<u32>(list_ + 564), 7u);
  EXPECT_EQ(ld<u32>(s1 + 184), 0u);
  EXPECT_EQ(vis.calls.at(0).ecx, list_);
  st<u8>(0x310131, 1);
  call_this(sub_0003E260, list_);
  EXPECT_EQ(ld<u32>(list_ + 564), 2u);
  EXPECT_EQ(ld<u32>(s1 + 184), 0u);
  st<u8>(0x310131, 0);
  st<u8>(list_ + 572, 1);
  st<u32>(list_ + 564, 0);
  call_this(sub_0003E260, list_);
  EXPECT_EQ(ld<u32>(s1 + 184), 0x2000000u);
  EXPECT_EQ(ld<u32>(s2 + 184), 0x2000000u);
  EXPECT_EQ(ld<u8>(list_ + 572), 0u);
  EXPECT_EQ(ld<u32>(list_ + 564), 2u);
  EXPECT_EQ(vis.count(), 3u);
}
}  // namespace
