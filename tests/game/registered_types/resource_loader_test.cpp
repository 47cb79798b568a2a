// The resource front: the light list installer, the loader's registrations and creator table,
// creation by type, loading and polling, the tear-down; groups and their path operations.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003E2C0);
GX_DECL(0003E1B0);
GX_DECL(0003F9A0);
GX_DECL(0003EF10);
GX_DECL(0003EEA0);
GX_DECL(0003EFB0);
GX_DECL(0003EFD0);
GX_DECL(0003F180);
GX_DECL(0003F190);
GX_DECL(0003F1A0);
GX_DECL(0003F010);
GX_DECL(0003F050);
GX_DECL(0003F0F0);
GX_DECL(0003F110);
GX_DECL(0003F880);
GX_DECL(0003F8E0);

namespace {
constexpr va kFsLoad = 0x00E00700, kFsRegister = 0x00E00710, kFsText = 0x00E00720, kFsPoll = 0x00E00730;
constexpr va kName10 = 0x00E00740;
constexpr va kFileSystem = 0x3832D4, kCreators = 0x3117E8;

class ResourceFrontTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    heap_ = &fake(0x41530, 0, 2);
    heap_->body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) {
      va b = fail_new_ ? 0u : alloc(c.arg(0));
      if (b) fill(b, 0xAB, c.arg(0));
      regs().eax = b;
    };
    delete_ = &fake(0x1A510, 0, 1);
    atexit_ = &fake(0x13D945, 0, 1);
    tag_ = &fake(0x5C750, 0, 1);
    tag_->body = [](Fake&, FakeCall& c) { regs().eax = 0x54470000 + c.arg(0); };
    st<u32>(kFileSystem, object(vtable({kFsLoad, 0, kFsRegister, kFsText, kFsPoll}), 16));
    fs_load_ = &fake(kFsLoad, 4, 1);
    fs_load_->result = 0xABCDEF00;
    fs_register_ = &fake(kFsRegister, 8, 2);
    fs_text_ = &fake(kFsText, 0);
    fs_text_->result = 0x77;
    fs_poll_ = &fake(kFsPoll, 0);
  }
  bool fail_new_ = false;
  Fake *heap_, *new_, *delete_, *atexit_, *tag_, *fs_load_, *fs_register_, *fs_text_, *fs_poll_;
};

TEST_F(ResourceFrontTest, LightListBuiltOnce) {
  va l = 0x3115A0;
  fill(l + 4, 0x11, 512);
  call_cdecl(sub_0003E2C0);
  call_cdecl(sub_0003E2C0);
  EXPECT_EQ(ld<u32>(0x311598), l);
  EXPECT_EQ(atexit_->count(), 1u);
  EXPECT_EQ(atexit_->calls[0].arg(0), 0x2642C0u);
  EXPECT_EQ(ld<u32>(l) & 1, 1u);
  for (u32 i = 0; i < 128; i++) ASSERT_EQ(ld<u32>(l + 4 + 4 * i), 0u);
  va factory = ld<u32>(l + 568);
  ASSERT_NE(factory, 0u);
  EXPECT_EQ(ld<u32>(factory), 0x2CC0FCu);
  EXPECT_EQ(heap_->calls[0].arg(1), 143u);
  EXPECT_EQ(new_->calls[0].arg(0), 4u);
}

TEST_F(ResourceFrontTest, LightListConstructorReplacesItsFactory) {
  va l = alloc(576);
  fill(l, 0x5A, 576);
  st<u32>(l, 0x40);
  st<u32>(l + 556, 7);
  va old = alloc(4);
  st<u32>(l + 568, old);
  fail_new_ = true;
  EXPECT_EQ(call_this(sub_0003E1B0, l), l);
  EXPECT_EQ(delete_->calls.at(0).arg(0), old);
  EXPECT_EQ(ld<u32>(l + 568), 0u);
  EXPECT_EQ(ld<u32>(l), 0x41u);
  for (u32 off : {516u, 520u, 524u, 528u, 532u, 536u, 540u, 564u}) EXPECT_EQ(ld<u32>(l + off), 0u) << off;
  EXPECT_EQ(ld<u8>(l + 572), 0u);
  EXPECT_EQ(ld<u32>(l + 556), 7u);
}

TEST_F(ResourceFrontTest, InstallerRegistersTwentyFourTagsAndFourteenCreators) {
  fill(kCreators, 0x77, 92);
  call_cdecl(sub_0003F9A0);
  va main = ld<u32>(0x311848), t1 = ld<u32>(0x31184C), t7 = ld<u32>(0x311850), loader = ld<u32>(0x311844);
  EXPECT_EQ(ld<u32>(main), 0x2CC2F4u);
  EXPECT_EQ(ld<u32>(main + 4), 0u);
  EXPECT_EQ(ld<u32>(main + 8), 0u);
  EXPECT_EQ(ld<u32>(t1), 0x2CC2E4u);
  EXPECT_EQ(ld<u32>(t7), 0x2CD4E0u);
  EXPECT_EQ(ld<u32>(t7 + 4), 0u);
  EXPECT_EQ(ld<u32>(loader), 0u);
  EXPECT_EQ((std::vector<u32>{new_->calls[0].arg(0), new_->calls[1].arg(0), new_->calls[2].arg(0),
                              new_->calls[3].arg(0)}),
            (std::vector<u32>{12, 4, 8, 4}));
  for (const FakeCall& c : heap_->calls) EXPECT_EQ(c.arg(1), 206u);
  std::vector<std::pair<u32, va>> expect;
  for (u32 i = 0; i < 23; i++)
    if (i != 1 && i != 7) expect.push_back({0x54470000 + i, main});
  expect.push_back({0x54470001, t1});
  expect.push_back({0x54470007, t7});
  expect.push_back({0x4C444E45, main});
  ASSERT_EQ(fs_register_->count(), 24u);
  for (size_t k = 0; k < 24; k++) {
    EXPECT_EQ(fs_register_->calls[k].arg(0), expect[k].first) << k;
    EXPECT_EQ(fs_register_->calls[k].arg(1), expect[k].second) << k;
    EXPECT_EQ(fs_register_->calls[k].ecx, ld<u32>(kFileSystem));
  }
  const va creators[23] = {0x3F5D0, 0, 0, 0x3F420, 0x3F350, 0x3F560, 0x3F930, 0, 0x3F4B0, 0x3F4B0, 0x3F4B0, 0x3F4B0,
                           0x3F4B0, 0x3F730, 0x3F6C0, 0,       0,       0,       0x3F810, 0, 0, 0x3F7A0, 0};
  u32 nonzero = 0;
  for (u32 i = 0; i < 23; i++) {
    EXPECT_EQ(ld<u32>(kCreators + 4 * i), creators[i]) << i;
    nonzero += creators[i] != 0;
  }
  EXPECT_EQ(nonzero, 14u);
}

TEST_F(ResourceFrontTest, FailedAllocationsRegisterZeroHandlers) {
  fail_new_ = true;
  call_cdecl(sub_0003F9A0);
  EXPECT_EQ(ld<u32>(0x311844), 0u);
  EXPECT_EQ(fs_register_->count(), 0u);
  va l = alloc(4);
  call_this(sub_0003EF10, l);
  ASSERT_EQ(fs_register_->count(), 24u);
  EXPECT_EQ(fs_register_->calls[0].arg(1), 0u);
}

TEST_F(ResourceFrontTest, CreateByTypeNamesTheObject) {
  va name = str("lvl/rock");
  Fake& creator = fake(0x00E00800, 0, 2);
  va obj = object(vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kName10}), 16);
  creator.result = obj;
  Fake& slot10 = fake(kName10, 4, 1);
  call_cdecl(sub_0003F1A0, 9u, 0x00E00800u);
  EXPECT_EQ(call_this(sub_0003EFD0, 0u, 9u, name), obj);
  ASSERT_EQ(creator.count(), 1u);
  EXPECT_EQ(creator.calls[0].args, (std::vector<u32>{9, name}));
  ASSERT_EQ(slot10.count(), 1u);
  EXPECT_EQ(slot10.calls[0].ecx, obj);
  EXPECT_EQ(slot10.calls[0].arg(0), name);
  // Empty entry, failed creator, index outside the table: nothing named.
  st<u32>(kCreators + 4, 0);
  EXPECT_EQ(call_this(sub_0003EFD0, 0u, 1u, name), 0u);
  creator.result = 0;
  EXPECT_EQ(call_this(sub_0003EFD0, 0u, 9u, name), 0u);
  EXPECT_EQ(call_this(sub_0003EFD0, 0u, 23u, name), 0u);
  EXPECT_EQ(slot10.count(), 1u);
  EXPECT_EQ(creator.count(), 2u);
}

TEST_F(ResourceFrontTest, SetCreatorReturnsOneInTheLowByte) {
  EXPECT_EQ(call_cdecl(sub_0003F1A0, 22u, 0x0007A280u), 0x0007A201u);
  EXPECT_EQ(ld<u32>(kCreators + 88), 0x0007A280u);
}

TEST_F(ResourceFrontTest, LoadAndPollGoToTheFileSystem) {
  va name = str("levels/one.rsc");
  EXPECT_EQ(call_this(sub_0003EFB0, 0u, name), 0xABCDEF01u);
  EXPECT_EQ(fs_load_->calls.at(0).arg(0), name);
  EXPECT_EQ(fs_load_->calls[0].ecx, ld<u32>(kFileSystem));
  EXPECT_EQ(call_cdecl(sub_0003F180), 0x77u);
  fs_poll_->result = 0;
  EXPECT_EQ(call_cdecl(sub_0003F190), 0u);
  fs_poll_->result = 1;
  EXPECT_EQ(call_cdecl(sub_0003F190), 1u);
  EXPECT_EQ(fs_poll_->calls.at(0).ret, kReturnSentinel);
  EXPECT_EQ(fs_poll_->calls[0].ecx, ld<u32>(kFileSystem));
}

TEST_F(ResourceFrontTest, TearDownFreesInOrder) {
  call_cdecl(sub_0003EEA0);
  EXPECT_EQ(delete_->count(), 0u);
  st<u32>(0x311844, 0x1000);
  st<u32>(0x311848, 0x2000);
  st<u32>(0x31184C, 0x3000);
  st<u32>(0x311850, 0x4000);
  call_cdecl(sub_0003EEA0);
  ASSERT_EQ(delete_->count(), 4u);
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(delete_->calls[k].arg(0), 0x1000u * (k + 1));
  for (va g : {0x311844u, 0x311848u, 0x31184Cu, 0x311850u}) EXPECT_EQ(ld<u32>(g), 0u);
}

// Groups: the fakes keep one object per name in a group's table (name at +12 of the object).
class ResourceGroupsTest : public ResourceFrontTest {
 protected:
  void SetUp() override {
    ResourceFrontTest::SetUp();
    fake(0x56DC0, 4, 1).body = [this](Fake&, FakeCall& c) {
      std::string n = ldstr(c.arg(0));
      st<u32>(c.ecx, n.empty() ? 0u : str(n));
      st<u32>(c.ecx + 4, alloc(1028));
      regs().eax = c.ecx;
    };
    file_ = &fake(0x56D20, 4, 1);
    file_->body = [](Fake&, FakeCall& c) {
      va t = c.ecx, o = c.arg(0);
      st<u32>(o + 8, ld<u32>(t));
      st<u32>(t, o);
      st<u32>(t + 1024, ld<u32>(t + 1024) + 1);
    };
    find_ = &fake(0x56CF0, 4, 1);
    find_->body = [](Fake&, FakeCall& c) {
      std::string n = ldstr(c.arg(0));
      regs().eax = 0;
      for (va o = ld<u32>(c.ecx); o; o = ld<u32>(o + 8))
        if (ldstr(ld<u32>(o + 12)) == n) regs().eax = o;
    };
    take_ = &fake(0x56D80, 4, 1);
    loader_ = words({0});
  }
  va res(std::string_view name) {
    va o = alloc(16);
    st<u32>(o + 12, str(name));
    return o;
  }
  std::pair<std::string, std::string> split(std::string_view path, u32* al = nullptr) {
    va dir = alloc(256), word = alloc(4), p = str(path);
    u32 r = call_this(sub_0003F110, 0xDEADu, dir, word, p) & 0xFF;
    if (al) *al = r;
    return {ldstr(dir), ldstr(ld<u32>(word))};
  }
  va loader_ = 0;
  Fake *file_, *find_, *take_;
};

TEST_F(ResourceGroupsTest, SplitCases) {
  u32 al = 9;
  EXPECT_EQ(split("a/b/c", &al), (std::pair<std::string, std::string>{"a/b", "c"}));
  EXPECT_EQ(al, 1u);
  EXPECT_EQ(split("/rest", &al), (std::pair<std::string, std::string>{"", "rest"}));
  EXPECT_EQ(al, 1u);
  EXPECT_EQ(split("plain", &al), (std::pair<std::string, std::string>{"", "plain"}));
  EXPECT_EQ(al, 0u);
}

TEST_F(ResourceGroupsTest, FileFindAndTakeOutByPath) {
  va rock = res("rock"), tree = res("tree");
  call_this(sub_0003F0F0, loader_, str("MAPS"), rock);
  call_this(sub_0003F0F0, loader_, str("trees"), tree);
  EXPECT_EQ(call_this(sub_0003F880, loader_, str("maps/rock")), rock);
  EXPECT_EQ(call_this(sub_0003F880, loader_, str("trees/tree")), tree);
  EXPECT_EQ(call_this(sub_0003F880, loader_, str("maps/tree")), 0u);
  EXPECT_EQ(call_this(sub_0003F880, loader_, str("caves/rock")), 0u);
  size_t searched = find_->count();
  EXPECT_EQ(call_this(sub_0003F880, loader_, str("rock")), 0u);  // no '/': no search
  EXPECT_EQ(find_->count(), searched);
  // The later group is searched first; one group per name whatever its case.
  va first = ld<u32>(loader_);
  EXPECT_EQ(ldstr(ld<u32>(first)), "trees");
  EXPECT_EQ(call_this(sub_0003F050, loader_, str("Maps")), ld<u32>(first + 8));
  EXPECT_EQ(heap_->calls.back().arg(1), 209u);
  EXPECT_EQ(call_this(sub_0003F010, loader_, str("none")), 0u);
  EXPECT_EQ(call_this(sub_0003F8E0, loader_, str("maps/rock"), rock) & 0xFF, 1u);
  ASSERT_EQ(take_->count(), 1u);
  EXPECT_EQ(take_->calls[0].ecx, ld<u32>(ld<u32>(first + 8) + 4));
  EXPECT_EQ(take_->calls[0].arg(0), rock);
  EXPECT_EQ(call_this(sub_0003F8E0, loader_, str("caves/rock"), rock) & 0xFF, 1u);
  EXPECT_EQ(take_->count(), 1u);
}

TEST_F(ResourceGroupsTest, PathWithoutSlashTakesOutOfTheUnnamedGroup) {
  va rock = res("rock");
  call_this(sub_0003F0F0, loader_, str(""), rock);
  va g = ld<u32>(loader_);
  EXPECT_EQ(ld<u32>(g), 0u);  // an empty name compares as the empty text
  EXPECT_EQ(call_this(sub_0003F8E0, loader_, str("rock"), rock) & 0xFF, 1u);
  ASSERT_EQ(take_->count(), 1u);
  EXPECT_EQ(take_->calls[0].ecx, ld<u32>(g + 4));
}

TEST_F(ResourceGroupsTest, FailedGroupAllocationFilesNothing) {
  fail_new_ = true;
  EXPECT_EQ(call_this(sub_0003F050, loader_, str("maps")), 0u);
  call_this(sub_0003F0F0, loader_, str("maps"), res("rock"));
  EXPECT_EQ(ld<u32>(loader_), 0u);
  EXPECT_EQ(file_->count(), 0u);
}

TEST_F(ResourceGroupsTest, OverlongDirectoryNamesNoGroup) {
  std::string dir(300, 'd');
  call_this(sub_0003F0F0, loader_, str(dir), res("rock"));
  std::string path = dir + "/rock";
  EXPECT_EQ(call_this(sub_0003F880, loader_, str(path)), 0u);
  EXPECT_EQ(call_this(sub_0003F8E0, loader_, str(path), 0u) & 0xFF, 1u);
  EXPECT_EQ(find_->count(), 0u);
  EXPECT_EQ(take_->count(), 0u);
  std::string fits(255, 'd');
  va rock = res("rock");
  call_this(sub_0003F0F0, loader_, str(fits), rock);
  EXPECT_EQ(call_this(sub_0003F880, loader_, str(fits + "/rock")), rock);
}
}  // namespace
