// Resource tear-down: objects destroyed from type 23 down, each unlinked first, then the groups
// and their tables freed.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003FB80);

namespace {
constexpr va kType = 0x00E01A00, kDelete = 0x00E01A10;

class ResourceTeardownTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    vt_ = alloc(64);
    st<u32>(vt_, kDelete);
    st<u32>(vt_ + 32, kType);
    fake(kType, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    del_ = &fake(kDelete, 4, 1);
    del_->body = [this](Fake&, FakeCall& c) {
      // Unlinked from its bucket before it is destroyed.
      for (va t : tables_)
        for (u32 b = 0; b < 256; b++)
          for (va o = ld<u32>(t + 4 * b); o; o = ld<u32>(o + 8)) EXPECT_NE(o, c.ecx);
      order_.push_back(c.ecx);
    };
    unlink_ = &fake(0x56C50, 8, 2);
    unlink_->body = [](Fake&, FakeCall& c) {
      va t = c.ecx, obj = c.arg(0), head = t + 4 * c.arg(1), prev = 0;
      for (va o = ld<u32>(head); o; prev = o, o = ld<u32>(o + 8)) {
        if (o != obj) continue;
        st<u32>(prev ? prev + 8 : head, ld<u32>(o + 8));
        st<u32>(t + 1024, ld<u32>(t + 1024) - 1);
        return;
      }
    };
    free_ = &fake(0x1A510, 0, 1);
    empty_ = &fake(0x1AD2D0, 0);
    name_ = &fake(0x129780, 0);
    loader_ = words({0});
  }
  va group() {
    va g = alloc(12), t = alloc(1028);
    st<u32>(g, 0x00E01B00);
    st<u32>(g + 4, t);
    st<u32>(g + 8, ld<u32>(loader_));
    st<u32>(loader_, g);
    tables_.push_back(t);
    return g;
  }
  va file(va g, u32 bucket, u32 type) {
    va o = object(vt_, 16), t = ld<u32>(g + 4);
    st<u32>(o + 4, type);
    st<u32>(o + 8, ld<u32>(t + 4 * bucket));
    st<u32>(t + 4 * bucket, o);
    st<u32>(t + 1024, ld<u32>(t + 1024) + 1);
    return o;
  }
  va vt_ = 0, loader_ = 0;
  std::vector<va> tables_, order_;
  Fake *del_, *unlink_, *free_, *empty_, *name_;
};

TEST_F(ResourceTeardownTest, EmptyLoader) {
  call_this(sub_0003FB80, loader_);
  EXPECT_EQ(ld<u32>(loader_), 0u);
  EXPECT_EQ(free_->count(), 0u);
}

TEST_F(ResourceTeardownTest, DestroysFromHighTypesDown) {
  va g2 = group();
  va g1 = group();  // first in the list
  va a3 = file(g1, 7, 3), a5 = file(g1, 7, 5);
  va b5 = file(g2, 200, 5), b0 = file(g2, 1, 0), c23 = file(g2, 9, 23), d5 = file(g1, 250, 5);
  va odd = file(g2, 3, 40);
  call_this(sub_0003FB80, loader_);
  EXPECT_EQ(order_, (std::vector<va>{c23, d5, a5, b5, a3, b0}));
  for (const FakeCall& c : del_->calls) EXPECT_EQ(c.arg(0), 1u);
  EXPECT_EQ(unlink_->count(), 6u);
  EXPECT_EQ(ld<u32>(tables_[0] + 1024), 1u);  // the type-40 object stays filed
  EXPECT_EQ(ld<u32>(tables_[1] + 1024), 0u);
  EXPECT_EQ(ld<u32>(loader_), 0u);
  // Tables, names and groups freed in list order.
  std::vector<u32> freed;
  for (const FakeCall& c : free_->calls) freed.push_back(c.arg(0));
  EXPECT_EQ(freed, (std::vector<u32>{tables_[1], g1, tables_[0], g2}));
  EXPECT_EQ(empty_->count(), 2u);
  EXPECT_EQ(name_->calls.at(0).ecx, g1);
  (void)odd;
}

TEST_F(ResourceTeardownTest, GroupWithoutTableIsSkipped) {
  va g = group();
  st<u32>(g + 4, 0);
  tables_.clear();
  call_this(sub_0003FB80, loader_);
  EXPECT_EQ(free_->count(), 1u);
  EXPECT_EQ(free_->calls[0].arg(0), g);
}
}  // namespace
