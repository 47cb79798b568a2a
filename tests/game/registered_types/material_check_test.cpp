// The material resource check: load once, failures replaced by the fallback, frames, shared release.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00040340);
GX_DECL(000403C0);
GX_DECL(00040440);
GX_DECL(000403B4);
GX_DECL(000403B8);
GX_DECL(000403BC);
GX_DECL(0004043C);

namespace {
constexpr va kRelease = 0x00E01C00, kLoad = 0x00E01C10;

class MaterialCheckTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    vt_ = vtable({kRelease, 0, 0, 0, kLoad});
    release_ = &fake(kRelease, 0);
    release_->body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, ld<u32>(c.ecx + 4) - 1); };
    load_ = &fake(kLoad, 8, 2);
    load_->body = [](Fake&, FakeCall& c) { regs().eax = ld<u8>(c.ecx + 20) ? 1u : 0xFFFFFF00u; };
    fb_ = res(true);
    st<u32>(0x311898, fb_);
  }
  va res(bool loads, u32 state = 0) {
    va r = object(vt_, 48);
    st<u32>(r + 4, 1);
    st<u32>(r + 16, state);
    st<u8>(r + 20, loads ? 1 : 0);
    return r;
  }
  va vt_ = 0, fb_ = 0;
  Fake *release_, *load_;
};

TEST_F(MaterialCheckTest, EmptyMaterial) {
  va m = alloc(140);
  r().eax = 0xFFFFFF00;
  EXPECT_EQ(call_this(sub_000403C0, m) & 0xFF, 1u);
  EXPECT_EQ(load_->count(), 0u);
  EXPECT_EQ(release_->count(), 0u);
}

TEST_F(MaterialCheckTest, SlotCases) {
  va loaded = res(false, 0x200), good = res(true), bad = res(false), failed = res(true, 0x800);
  va slots = words({loaded, good, bad, bad, failed});
  st<u32>(bad + 4, 2);
  for (u32 i = 0; i < 5; i++) call_this(sub_00040340, 0u, slots + 4 * i);
  EXPECT_EQ(ld<u32>(slots), loaded);
  EXPECT_EQ(ld<u32>(slots + 4), good);
  EXPECT_EQ(ld<u32>(good + 16), 0x200u);
  EXPECT_EQ(ld<u32>(slots + 8), fb_);
  EXPECT_EQ(ld<u32>(slots + 12), fb_);
  EXPECT_EQ(ld<u32>(slots + 16), fb_);
  EXPECT_EQ(ld<u32>(bad + 16), 0x800u);
  EXPECT_EQ(ld<u32>(bad + 4), 0u);
  EXPECT_EQ(ld<u32>(fb_ + 4), 4u);
  EXPECT_EQ(load_->count(), 2u);  // good once, bad once
  EXPECT_EQ(load_->calls[1].args, (std::vector<u32>{0, 0}));
  st<u32>(0x311898, 0);
  va slot = words({res(false)});
  call_this(sub_00040340, 0u, slot);
  EXPECT_EQ(ld<u32>(slot), 0u);
}

TEST_F(MaterialCheckTest, FramesThenSlots) {
  va m = alloc(140);
  va f0 = res(false), f1 = res(true);
  st<u32>(m + 120, words({f0, f1}));
  st<u8>(m + 124, 2);
  st<u32>(m + 8, f0);
  for (u32 s = 1; s < 6; s++) st<u32>(m + 8 + 4 * s, res(true));
  call_this(sub_000403C0, m);
  EXPECT_EQ(load_->count(), 7u);
  EXPECT_EQ(ld<u32>(ld<u32>(m + 120)), fb_);
  EXPECT_EQ(ld<u32>(m + 8), fb_);  // follows its replaced frame
}

TEST_F(MaterialCheckTest, SharedReleaseOnce) {
  va d = res(true);
  st<u32>(0x31189C, d);
  call_cdecl(sub_00040440);
  call_cdecl(sub_00040440);
  EXPECT_EQ(release_->count(), 2u);
  EXPECT_EQ(ld<u32>(0x311898), 0u);
  EXPECT_EQ(ld<u32>(0x31189C), 0u);
}

TEST_F(MaterialCheckTest, GapsReturnAtOnce) {
  for (fn_t fn : {sub_000403B4, sub_000403B8, sub_000403BC, sub_0004043C}) {
    r().eax = 0x1234;
    call_cdecl(fn);
    EXPECT_EQ(r().eax, 0x1234u);
  }
}
}  // namespace
