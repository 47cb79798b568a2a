// The Material object: factory (also from its allocation entry and after a failed allocation),
// construction, the destructor's releases, clearing, copying, frame selection and flag names.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(000400D0);
GX_DECL(00040102);
GX_DECL(00040140);
GX_DECL(000401C0);
GX_DECL(00040690);
GX_DECL(00040420);
GX_DECL(000405E0);
GX_DECL(00040670);
GX_DECL(00040480);

namespace {
constexpr va kRelease = 0x00E00100, kDerivedVtable = 0x2CD0F0, kManager = 0x3112C0;

class MaterialObjectTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    res_vtbl_ = vtable({kRelease});
    release_ = &fake(kRelease, 0);
    release_->body = [this](Fake&, FakeCall& c) {
      released_.push_back(c.ecx);
      st<u32>(c.ecx + 4, ld<u32>(c.ecx + 4) - 1);
      regs().eax = ld<u32>(c.ecx + 4);
    };
    heap_ = &fake(0x41530, 0, 2);
    heap_->body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) { regs().eax = fail_new_ ? 0 : alloc(c.arg(0)); };
    delete_ = &fake(0x1A510, 0, 1);
    derived_ = &fake(0x4B260, 0);
    derived_->body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, kDerivedVtable);
      regs().eax = c.ecx;
    };
    leave_set_ = &fake(0x3A2C0, 4, 1);
    st<u32>(kManager, 0x00E00200);
  }
  va res() {
    va r = object(res_vtbl_, 48);
    st<u32>(r + 4, 5);
    return r;
  }
  va material() {
    va m = alloc(140);
    fill(m, 0xCD, 140);
    call_this(sub_00040140, m);
    return m;
  }

  va res_vtbl_ = 0;
  bool fail_new_ = false;
  Fake *release_ = nullptr, *heap_ = nullptr, *new_ = nullptr, *delete_ = nullptr, *derived_ = nullptr,
       *leave_set_ = nullptr;
  std::vector<va> released_;
};

TEST_F(MaterialObjectTest, ConstructorLayout) {
  va m = material();
  EXPECT_EQ(ld<u32>(m), 0x2CC3D0u);
  for (u32 off = 4; off <= 32; off += 4) EXPECT_EQ(ld<u32>(m + off), 0u) << off;
  for (u32 v = 56; v < 120; v += 4) EXPECT_EQ(ldf(m + v), (v - 56) % 16 == 12 ? 1.0f : 0.0f) << v;
  EXPECT_EQ(ld<u32>(m + 120), 0u);
  EXPECT_EQ(ld<u8>(m + 124), 0u);
  EXPECT_EQ(ld<u32>(m + 128), 0u);
  // Colour, intensity and the derived words are not written.
  EXPECT_EQ(ld<u32>(m + 36), 0xCDCDCDCDu);
  EXPECT_EQ(ld<u32>(m + 52), 0xCDCDCDCDu);
  EXPECT_EQ(ld<u8>(m + 125), 0xCDu);
  EXPECT_EQ(ld<u32>(m + 132), 0xCDCDCDCDu);
}

TEST_F(MaterialObjectTest, FactoryBuildsTheDerivedMaterial) {
  va m = call_cdecl(sub_000400D0);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(ld<u32>(m), kDerivedVtable);
  ASSERT_EQ(new_->count(), 1u);
  EXPECT_EQ(new_->calls[0].arg(0), 140u);
  EXPECT_EQ(heap_->calls[0].arg(1), 179u);
  EXPECT_EQ(derived_->calls[0].ecx, m);
  fail_new_ = true;
  EXPECT_EQ(call_cdecl(sub_000400D0), 0u);
  EXPECT_EQ(derived_->count(), 1u);
}

TEST_F(MaterialObjectTest, FactoryEntryAtTheAllocation) {
  // The factory's frame as it stands at its operator-new call.
  va ref = alloc(8);
  st<u32>(ref + 4, 179);
  const u32 base = r().esp;
  for (u32 w : {0x0BADC0DEu, 179u, 0u, 179u, ref, ref, 140u}) push(w);
  const u32 entry = r().esp;
  sub_00040102();
  EXPECT_EQ(r().esp, entry + 28);
  EXPECT_EQ(r().esp, base);
  va m = r().eax;
  ASSERT_NE(m, 0u);
  EXPECT_EQ(ld<u32>(m), kDerivedVtable);
  EXPECT_EQ(new_->calls[0].arg(0), 140u);
  EXPECT_EQ(new_->calls[0].arg(1), ref);
}

TEST_F(MaterialObjectTest, FreshMaterialDestroysQuietly) {
  va m = material();
  call_this(sub_000401C0, m);
  EXPECT_TRUE(released_.empty());
  EXPECT_EQ(leave_set_->count(), 0u);
}

TEST_F(MaterialObjectTest, DestructorReleasesSlotsInOrder) {
  va m = material();
  va s[6], ref = res();
  for (u32 i = 0; i < 6; i++) st<u32>(m + 8 + 4 * i, s[i] = res());
  st<u32>(m + 4, ref);
  st<u32>(m + 128, 0x00E00300);
  call_this(sub_000401C0, m);
  EXPECT_EQ(released_, (std::vector<va>{s[5], s[4], s[3], s[2], s[1], s[0], ref}));
  ASSERT_EQ(leave_set_->count(), 1u);
  EXPECT_EQ(leave_set_->calls[0].ecx, 0x00E00200u);
  EXPECT_EQ(leave_set_->calls[0].arg(0), m);
  EXPECT_EQ(delete_->calls.at(0).arg(0), 0u);
}

TEST_F(MaterialObjectTest, FrameArrayHoldsTheSlotZeroReferences) {
  va m = material();
  va fr[3] = {res(), 0, res()};
  va arr = words({fr[0], fr[1], fr[2]});
  st<u32>(m + 120, arr);
  st<u8>(m + 124, 3);
  EXPECT_EQ(call_this(sub_00040670, m, 2u), fr[2]);
  EXPECT_EQ(ld<u32>(m + 8), fr[2]);
  EXPECT_EQ(ld<u32>(fr[2] + 4), 5u);
  st<u32>(m + 8, fr[0]);
  call_this(sub_00040690, m, 1u);
  EXPECT_EQ(released_, (std::vector<va>{fr[0], fr[2]}));
  ASSERT_EQ(delete_->count(), 2u);
  EXPECT_EQ(delete_->calls[0].arg(0), arr);
  EXPECT_EQ(delete_->calls[1].arg(0), m);
}

TEST_F(MaterialObjectTest, DeletingDestructorWithoutFreeFlag) {
  va m = material();
  EXPECT_EQ(call_this(sub_00040690, m, 2u), m);
  EXPECT_EQ(delete_->count(), 1u);  // only the (absent) frame array
}

TEST_F(MaterialObjectTest, ClearKeepsReferences) {
  va m = material();
  va s[6];
  for (u32 i = 0; i < 6; i++) st<u32>(m + 8 + 4 * i, s[i] = res());
  st<u32>(m + 4, res());
  st<u32>(m + 32, 0x210116);
  st<u32>(m + 36, 0x3F800000);
  call_this(sub_00040420, m);
  for (u32 off = 4; off <= 32; off += 4) EXPECT_EQ(ld<u32>(m + off), 0u) << off;
  for (va x : s) EXPECT_EQ(ld<u32>(x + 4), 5u);
  EXPECT_EQ(ld<u32>(m + 36), 0x3F800000u);
  EXPECT_TRUE(released_.empty());
}

TEST_F(MaterialObjectTest, CopyLeavesVtableAndDerivedWords) {
  va src = alloc(140), dst = alloc(140);
  for (u32 i = 0; i < 140; i++) st<u8>(src + i, static_cast<u8>(i + 1));
  fill(dst, 0xEE, 140);
  EXPECT_EQ(call_this(sub_000405E0, dst, src), dst);
  EXPECT_EQ(ld<u32>(dst), 0xEEEEEEEEu);
  for (u32 i = 4; i < 126; i++) EXPECT_EQ(ld<u8>(dst + i), static_cast<u8>(i + 1)) << i;
  EXPECT_EQ(ld<u16>(dst + 126), 0xEEEEu);
  EXPECT_EQ(ld<u32>(dst + 128), ld<u32>(src + 128));
  EXPECT_EQ(ld<u32>(dst + 132), 0xEEEEEEEEu);
  EXPECT_EQ(ld<u32>(dst + 136), 0xEEEEEEEEu);
}

TEST_F(MaterialObjectTest, FlagNames) {
  const std::pair<va, const char*> names[] = {{0x2CC420, "double"}, {0x2CC418, "alpha"}, {0x2CC410, "additiv"},
                                              {0x2CC40C, "mip"},    {0x2CC404, "clamp0"}, {0x2CC3F8, "envirmap"},
                                              {0x2CC3F0, "decal"},  {0x2CC3E4, "twosided!"}};
  for (auto& [at, s] : names) place_str(at, s);
  va m = material(), other = material();
  struct Case {
    u32 flags;
    const char* text;
  } cases[] = {
      {0, ""},
      {0x1 | 0x200, ""},
      {0x4 | 0x100, "doubletwosided!"},
      {0x2 | 0x10, "additivmip"},
      {0x200000 | 0x8 | 0x400 | 0x10000, "alphaclamp0envirmapdecal"},
      {0x21051E | 0x100, "doublealphaadditivmipclamp0envirmapdecaltwosided!"},
  };
  for (const Case& c : cases) {
    st<u32>(m + 32, c.flags);
    va t = call_this(sub_00040480, m);
    EXPECT_EQ(t, 0x3118A8u);
    EXPECT_EQ(ldstr(t), c.text) << std::hex << c.flags;
  }
  EXPECT_EQ(strlen_g(0x3118A8), 49u);
  st<u32>(other + 32, 0x2);
  va kept = call_this(sub_00040480, m);
  call_this(sub_00040480, other);
  EXPECT_EQ(ldstr(kept), "mip");
}
}  // namespace
