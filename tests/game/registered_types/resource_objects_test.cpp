// Resource object classes: every creator with its class's layout, names, what each destructor
// releases, the deleting destructors' flags, and the small accessors.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003F5D0);
GX_DECL(0003F560);
GX_DECL(0003F730);
GX_DECL(0003F6C0);
GX_DECL(0003F810);
GX_DECL(0003F7A0);
GX_DECL(0003F420);
GX_DECL(0003F350);
GX_DECL(0003F4B0);
GX_DECL(0003F930);
GX_DECL(0003E380);
GX_DECL(0003E350);
GX_DECL(0003E490);
GX_DECL(0003E670);
GX_DECL(0003E770);
GX_DECL(0003EAE0);
GX_DECL(0003EC30);
GX_DECL(0003ED20);
GX_DECL(0003EE10);
GX_DECL(0003F290);
GX_DECL(0003F3A0);
GX_DECL(0003F640);
GX_DECL(0003E430);
GX_DECL(0003E570);
GX_DECL(0003EA60);
GX_DECL(0003E390);
GX_DECL(0003EA50);
GX_DECL(0003EBD0);
GX_DECL(0003E5B0);
GX_DECL(0003E5E0);
GX_DECL(0003E660);
GX_DECL(0003E330);
GX_DECL(0003E5C0);
GX_DECL(0003E750);
GX_DECL(0003EBE0);
GX_DECL(0003EDF0);
GX_DECL(0003F1C0);

namespace {
constexpr va kRelease = 0x00E00400, kMatDelete = 0x00E00410, kSubRelease = 0x00E00420;
constexpr va kEmpty = 0x2C81CC, kRegistry = 0x3113E8, kManager = 0x3112C0, kScene = 0x31004C;

class ResourceObjectsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    heap_ = &fake(0x41530, 0, 2);
    heap_->body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) {
      if (fail_new_) {
        regs().eax = 0;
        return;
      }
      va b = alloc(c.arg(0));
      fill(b, 0xAB, c.arg(0));
      regs().eax = b;
    };
    delete_ = &fake(0x1A510, 0, 1);
    // SmallString: construct clears the word; assign stores a copy (0 for empty text).
    fake(0x5C190, 4).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0);
      regs().eax = c.ecx;
    };
    fake(0x5C1D0, 4).body = [this](Fake&, FakeCall& c) {
      std::string t = ldstr(c.arg(0));
      st<u32>(c.ecx, t.empty() ? 0u : str(t));
      regs().eax = c.ecx;
    };
    name_release_ = &fake(0x129780, 0);
    name_release_->body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
    find_ = &fake(0x3D290, 4, 1);
    material_ = &fake(0x400D0, 0);
    companion_ = &fake(0x476D0, 0);
    withdraw_ = &fake(0x3AE40, 4, 1);
    item_release_ = &fake(0x45600, 0);
    take_out_ = &fake(0x2A820, 4, 1);
    empty_ = &fake(0x1AD2D0, 0);
    release_ = &fake(kRelease, 0);
    mat_delete_ = &fake(kMatDelete, 4, 1);
    sub_release_ = &fake(kSubRelease, 0);
    st<u32>(kRegistry, 0x00E00500);
    st<u32>(kManager, 0x00E00600);
  }
  va make(fn_t creator, std::string_view name = "") { return call_cdecl(creator, 3u, str(name)); }

  bool fail_new_ = false;
  Fake *heap_, *new_, *delete_, *name_release_, *find_, *material_, *companion_, *withdraw_, *item_release_,
      *take_out_, *empty_, *release_, *mat_delete_, *sub_release_;
};

struct ClassRow {
  fn_t creator;
  u32 size;
  va vtable;
  fn_t deleting;
};
const ClassRow kPlainClasses[] = {
    {sub_0003F5D0, 16, 0x2CC200, sub_0003F640}, {sub_0003F560, 16, 0x2CC1D4, sub_0003E770},
    {sub_0003F6C0, 16, 0x2CC234, sub_0003EAE0}, {sub_0003F810, 16, 0x2CC2B8, sub_0003EE10},
    {sub_0003F7A0, 16, 0x2CC28C, sub_0003ED20}, {sub_0003F730, 16, 0x2CC260, sub_0003EC30},
};

TEST_F(ResourceObjectsTest, CreatorsBuildTheirClass) {
  for (const ClassRow& row : kPlainClasses) {
    size_t before = new_->count();
    va o = make(row.creator);
    ASSERT_NE(o, 0u);
    EXPECT_EQ(new_->calls[before].arg(0), row.size);
    EXPECT_EQ(heap_->calls.back().arg(1), 207u);
    EXPECT_EQ(ld<u32>(o), row.vtable);
    EXPECT_EQ(ld<u32>(o + 4), 0u);
    EXPECT_EQ(ld<u32>(o + 8), 0u);
    EXPECT_EQ(ld<u32>(o + 12), 0u);
    EXPECT_EQ(call_this(sub_0003EA60, o), kEmpty);
    call_this(sub_0003E430, o, str("textures/rock"));
    EXPECT_EQ(ldstr(call_this(sub_0003EA60, o)), "textures/rock");
  }
}

TEST_F(ResourceObjectsTest, FailedAllocationCreatesNothing) {
  fail_new_ = true;
  for (fn_t c : {sub_0003F5D0, sub_0003F420, sub_0003F350, sub_0003F4B0, sub_0003F930})
    EXPECT_EQ(make(c, "x"), 0u);
  EXPECT_EQ(material_->count(), 0u);
  EXPECT_EQ(companion_->count(), 0u);
  EXPECT_EQ(find_->count(), 0u);
}

TEST_F(ResourceObjectsTest, DeletingDestructorFlags) {
  for (const ClassRow& row : kPlainClasses) {
    va o = make(row.creator);
    delete_->calls.clear();
    EXPECT_EQ(call_this(row.deleting, o, 0u), o);
    EXPECT_EQ(ld<u32>(o), 0x2CC124u);
    for (const FakeCall& c : delete_->calls) EXPECT_NE(c.arg(0), o);
    va p = make(row.creator);
    EXPECT_EQ(call_this(row.deleting, p, 1u), p);
    ASSERT_FALSE(delete_->calls.empty());
    EXPECT_EQ(delete_->calls.back().arg(0), p);
  }
  va base = alloc(16);
  EXPECT_EQ(call_this(sub_0003E350, base, 1u), base);
  EXPECT_EQ(ld<u32>(base), 0x2CC124u);
  EXPECT_EQ(delete_->calls.back().arg(0), base);
}

TEST_F(ResourceObjectsTest, MaterialClassOwnsItsMaterial) {
  va mat = object(vtable({kMatDelete}), 140);
  material_->result = mat;
  va o = make(sub_0003F420);
  EXPECT_EQ(ld<u32>(o), 0x2CC17Cu);
  EXPECT_EQ(ld<u32>(o + 4), mat);
  call_this(sub_0003E490, o, 1u);
  ASSERT_EQ(mat_delete_->count(), 1u);
  EXPECT_EQ(mat_delete_->calls[0].arg(0), 1u);
  EXPECT_EQ(name_release_->calls.at(0).ecx, o + 12);
  // Without a Material nothing is destroyed.
  material_->result = 0;
  call_this(sub_0003E490, make(sub_0003F420), 0u);
  EXPECT_EQ(mat_delete_->count(), 1u);
}

TEST_F(ResourceObjectsTest, CompanionClassHasNoName) {
  va comp = object(vtable({kRelease}), 64);
  companion_->result = comp;
  va o = make(sub_0003F350);
  EXPECT_EQ(new_->calls[0].arg(0), 12u);
  EXPECT_EQ(ld<u32>(o), 0x2CC150u);
  EXPECT_EQ(ld<u32>(o + 4), comp);
  EXPECT_EQ(ld<u32>(o + 8), 0u);
  EXPECT_EQ(call_this(sub_0003E390, o), kEmpty);
  st<u32>(comp + 48, str("fog"));
  EXPECT_EQ(ldstr(call_this(sub_0003E390, o)), "fog");
  call_this(sub_0003F3A0, o, 1u);
  EXPECT_EQ(release_->count(), 1u);
  EXPECT_EQ(name_release_->count(), 0u);
  EXPECT_EQ(ld<u32>(o), 0x2CC124u);
  va plain = alloc(12);
  EXPECT_EQ(call_this(sub_0003E380, plain), plain);
  EXPECT_EQ(ld<u32>(plain), 0x2CC150u);
}

TEST_F(ResourceObjectsTest, RegisteredClassTakesTheKeysReference) {
  va res = object(vtable({kRelease}), 72);
  find_->result = res;
  va o = make(sub_0003F4B0, "textures\\Rock.tga");
  EXPECT_EQ(new_->calls[0].arg(0), 20u);
  EXPECT_EQ(ld<u32>(o), 0x2CC1A8u);
  EXPECT_EQ(find_->calls[0].ecx, 0x00E00500u);
  EXPECT_EQ(ldstr(find_->calls[0].arg(0)), "Rock");
  EXPECT_EQ(ld<u32>(o + 4), res);
  EXPECT_EQ(ld<u8>(o + 16), 0u);
  EXPECT_EQ(ld<u8>(o + 17), 0u);
  call_this(sub_0003E570, o, str("textures\\Rock.tga"));
  EXPECT_EQ(ldstr(ld<u32>(o + 12)), "Rock");
  // Loaded and dropped flags.
  EXPECT_EQ(call_this(sub_0003E5B0, o), 1u);
  r().eax = 0xFFFFFFFF;
  st<u8>(o + 17, 1);
  EXPECT_EQ(call_this(sub_0003E5E0, o) & 0xFF, 1u);
  call_this(sub_0003E660, o, 0x1234u);
  EXPECT_EQ(ld<u8>(o + 16), 1u);
  EXPECT_EQ(call_this(sub_0003E5B0, o), 0u);
  call_this(sub_0003E670, o, 0u);
  EXPECT_EQ(release_->count(), 1u);
  EXPECT_EQ(release_->calls[0].ecx, res);
}

TEST_F(ResourceObjectsTest, DataBlockClassesFreeTheirBlock) {
  for (auto [creator, deleting] : {std::pair<fn_t, fn_t>{sub_0003F560, sub_0003E770}, std::pair<fn_t, fn_t>{sub_0003F810, sub_0003EE10}}) {
    va o = make(creator);
    va block = alloc(32);
    st<u32>(o + 4, block);
    delete_->calls.clear();
    call_this(deleting, o, 0u);
    ASSERT_EQ(delete_->count(), 1u);
    EXPECT_EQ(delete_->calls[0].arg(0), block);
    delete_->calls.clear();
    call_this(deleting, make(creator), 0u);
    EXPECT_EQ(delete_->count(), 0u);
  }
}

TEST_F(ResourceObjectsTest, RecordClassHandsItsRecordBack) {
  va o = make(sub_0003F730);
  va rec = alloc(1824);
  st<u32>(o + 4, rec);
  call_this(sub_0003EC30, o, 0u);
  ASSERT_EQ(withdraw_->count(), 1u);
  EXPECT_EQ(withdraw_->calls[0].ecx, 0x00E00600u);
  EXPECT_EQ(withdraw_->calls[0].arg(0), rec);
  EXPECT_EQ(delete_->calls.back().arg(0), rec);
  EXPECT_EQ(call_this(sub_0003EBD0, o), 13u);
  EXPECT_EQ(call_this(sub_0003EA50, o), 14u);
}

TEST_F(ResourceObjectsTest, SceneClassReleasesTheSceneUnderConstruction) {
  va o = make(sub_0003F6C0);
  st<u32>(kScene, 0);
  call_this(sub_0003EAE0, o, 0u);
  EXPECT_EQ(sub_release_->count(), 0u);
  va scene = alloc(300), sub = object(vtable({kSubRelease}), 8);
  st<u32>(scene + 176, sub);
  st<u32>(kScene, scene);
  call_this(sub_0003EAE0, make(sub_0003F6C0), 0u);
  ASSERT_EQ(sub_release_->count(), 1u);
  EXPECT_EQ(sub_release_->calls[0].ecx, sub);
  EXPECT_EQ(ld<u32>(kScene), 0u);
}

TEST_F(ResourceObjectsTest, ItemClassUndoesItsAttachment) {
  va o = make(sub_0003F930);
  EXPECT_EQ(new_->calls[0].arg(0), 24u);
  EXPECT_EQ(ld<u32>(o), 0x2CC304u);
  EXPECT_EQ(ld<u8>(o + 20), 0u);
  EXPECT_EQ(ld<u32>(o + 16), 0u);
  va scene = alloc(300), item = alloc(32);
  st<u32>(o + 4, scene);
  st<u32>(o + 16, item);
  call_this(sub_0003F290, o, 0u);
  EXPECT_EQ(item_release_->calls.at(0).ecx, item);
  ASSERT_EQ(take_out_->count(), 1u);
  EXPECT_EQ(take_out_->calls[0].ecx, scene);
  EXPECT_EQ(take_out_->calls[0].arg(0), item);
  EXPECT_EQ(empty_->calls.at(0).ecx, item);
  EXPECT_EQ(delete_->calls.back().arg(0), item);
  EXPECT_EQ(ld<u32>(o + 16), 0u);
  // Detached already: no take-out.
  va p = make(sub_0003F930);
  st<u32>(p + 16, alloc(32));
  st<u8>(p + 20, 1);
  call_this(sub_0003F290, p, 0u);
  EXPECT_EQ(take_out_->count(), 1u);
  EXPECT_EQ(item_release_->count(), 2u);
  // Never given data: nothing to undo.
  call_this(sub_0003F290, make(sub_0003F930), 0u);
  EXPECT_EQ(item_release_->count(), 2u);
}

TEST_F(ResourceObjectsTest, AllocationTargetsAndOwningRelease) {
  const std::pair<fn_t, u32> rows[] = {
      {sub_0003E330, 193}, {sub_0003E5C0, 194}, {sub_0003E750, 195}, {sub_0003EBE0, 196}, {sub_0003EDF0, 198}};
  for (auto [fn, tag] : rows) {
    va ref = alloc(8);
    EXPECT_EQ(call_this(fn, alloc(16), ref), ref);
    EXPECT_EQ(heap_->calls.back().arg(1), tag);
    EXPECT_EQ(heap_->calls.back().arg(0), ref);
  }
  va word = words({0x01234560});
  call_this(sub_0003F1C0, word);
  EXPECT_EQ(ld<u32>(word), 0u);
  EXPECT_EQ(delete_->calls.back().arg(0), 0x01234560u);
  size_t n = delete_->count();
  call_this(sub_0003F1C0, word);
  EXPECT_EQ(delete_->count(), n);
}
}  // namespace
