// Named resources and their list (head, middle and tail removals, totals, refused double
// registration and removal), names with prefixes, the initialisers, and render-texture handles with
// the render-target switch and clear seen by the recording Direct3D 8 fake.
#include "tests/game/d3d8_fake.h"
#include "tests/game/scene/scene_fixture.h"

GX_DECL(000541F0);
GX_DECL(00054200);
GX_DECL(00054230);
GX_DECL(00054260);
GX_DECL(000542C0);
GX_DECL(00054320);
GX_DECL(00054380);
GX_DECL(000543C0);
GX_DECL(000543F0);
GX_DECL(00054470);
GX_DECL(00052DD0);
GX_DECL(00052E70);
GX_DECL(00052ED0);
GX_DECL(00052F00);
GX_DECL(00052F40);
GX_DECL(00052F80);
GX_DECL(00052F90);
GX_DECL(00052FA0);
GX_DECL(00052FE0);
GX_DECL(00052FF0);

namespace {
using namespace scene_test;

constexpr va kTotal = 0x362460, kHead = 0x362464, kTail = 0x362468, kCount = 0x36246C;

class ResourceTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    fake(0x00ABD000, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 20); };
    // Slot 10 (memory size) answers the word at +20 of the resource.
    std::vector<u32> slots(11, 0x00ABDFF0);
    slots[10] = 0x00ABD000;
    vtbl = alloc(44);
    for (u32 i = 0; i < 11; i++) st<u32>(vtbl + 4 * i, slots[i]);
  }
  va resource(u32 size, u32 flags = 0) {
    va r = alloc(44);
    call_this(sub_00054230, r);
    st<u32>(r, vtbl);
    st<u32>(r + 16, flags);
    st<u32>(r + 20, size);
    return r;
  }
  std::vector<va> list() {
    std::vector<va> v;
    for (va p = ld<u32>(kHead); p && v.size() < 16; p = ld<u32>(p + 32)) v.push_back(p);
    return v;
  }
  va vtbl = 0;
};

TEST_F(ResourceTest, ConstructionAndNamesWithoutTheirPrefix) {
  va r = alloc(44);
  fill(r, 0xEE, 44);
  EXPECT_EQ(call_this(sub_00054230, r), r);
  EXPECT_EQ(ld<u32>(r), 0x2CD3B0u);
  EXPECT_EQ(ld<u32>(r + 4), 1u);
  for (u32 off = 8; off < 44; off += 4) EXPECT_EQ(ld<u32>(r + off), 0u) << off;
  const std::pair<const char*, const char*> names[] = {{"@pak/wall", "wall"}, {"@pak", ""}, {"wall/pak", "wall/pak"},
                                                        {"", ""}, {"@a/b/c", "b/c"}};
  for (auto [name, tail] : names) {
    call_this(sub_000542C0, r, str(name));
    va block = ld<u32>(r + 28);
    ASSERT_TRUE(blocks.count(block));
    EXPECT_EQ(blocks[block].tag, 25);
    EXPECT_EQ(blocks[block].size, std::string(name).size() + 1);
    EXPECT_EQ(ldstr(call_this(sub_00054200, r)), tail) << name;
  }
  EXPECT_EQ(frees.size(), 4u) << "every rename frees the previous name";
  // A refused copy leaves the resource unnamed; nothing is written through 0.
  va old = ld<u32>(r + 28);
  refuse = 1;
  call_this(sub_000542C0, r, str("next"));
  EXPECT_EQ(ld<u32>(r + 28), 0u);
  EXPECT_EQ(frees.back(), old);
}

TEST_F(ResourceTest, TheInitialisersSetFlagsPairAndName) {
  place_str(0x2CD3DC, "unnamed");
  va r = resource(0);
  va pair = words({0x11, 0x22});
  EXPECT_EQ(call_this(sub_00054380, r, pair, str("tex"), 0x105u, 1u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(r + 8), 0x11u);
  EXPECT_EQ(ld<u32>(r + 12), 0x22u);
  EXPECT_EQ(ld<u32>(r + 16), 0x505u);
  EXPECT_EQ(ldstr(ld<u32>(r + 28)), "tex");
  EXPECT_EQ(call_this(sub_000543C0, r, 1u, 2u, 3u, 256u, 37u, 6u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(r + 16), 261u);
  EXPECT_EQ(ldstr(ld<u32>(r + 28)), "unnamed");
}

TEST_F(ResourceTest, RegisteringSetsKindFlagsAndUnregisteringHeadMiddleAndTailKeepsTheLinks) {
  struct Kind {
    u32 kind, expect;
  };
  for (Kind k : {Kind{21, 0x40}, Kind{4, 0x40}, Kind{23, 0x2000}, Kind{5, 0}}) {
    va r = resource(0, k.kind);
    call_this(sub_000543F0, r);
    EXPECT_EQ(ld<u32>(r + 16), k.kind | k.expect) << k.kind;
    call_this(sub_00054260, r);
  }
  EXPECT_EQ(ld<u32>(kHead), 0u);
  EXPECT_EQ(ld<u32>(kTail), 0u);
  EXPECT_EQ(ld<u32>(kCount), 0u);
  va a = resource(100), b = resource(28), c = resource(7), d = resource(1);
  for (va r : {a, b, c, d}) call_this(sub_000543F0, r);
  EXPECT_EQ(list(), (std::vector<va>{a, b, c, d}));
  EXPECT_EQ(ld<u32>(kTotal), 136u);
  EXPECT_EQ(ld<u32>(kCount), 4u);
  call_this(sub_00054260, a);  // head
  EXPECT_EQ(list(), (std::vector<va>{b, c, d}));
  EXPECT_EQ(ld<u32>(b + 36), 0u);
  call_this(sub_00054260, c);  // middle
  EXPECT_EQ(list(), (std::vector<va>{b, d}));
  EXPECT_EQ(ld<u32>(d + 36), b);
  call_this(sub_00054260, d);  // tail
  EXPECT_EQ(list(), (std::vector<va>{b}));
  EXPECT_EQ(ld<u32>(kTail), b);
  EXPECT_EQ(ld<u32>(kTotal), 28u);
  EXPECT_EQ(ld<u32>(kCount), 1u);
}

TEST_F(ResourceTest, DoubleRegistrationAndRemovingAnUnregisteredResourceAreRefused) {
  va a = resource(100), b = resource(28);
  call_this(sub_000543F0, a);
  call_this(sub_000543F0, b);
  call_this(sub_000543F0, a);
  call_this(sub_000543F0, b);
  EXPECT_EQ(list(), (std::vector<va>{a, b}));
  EXPECT_EQ(ld<u32>(kTotal), 128u);
  EXPECT_EQ(ld<u32>(kCount), 2u);
  call_this(sub_00054260, a);
  call_this(sub_00054260, a);  // its stale links name b
  va never = resource(5);
  call_this(sub_00054260, never);
  EXPECT_EQ(list(), (std::vector<va>{b}));
  EXPECT_EQ(ld<u32>(kHead), b);
  EXPECT_EQ(ld<u32>(kTail), b);
  EXPECT_EQ(ld<u32>(kTotal), 28u);
  EXPECT_EQ(ld<u32>(kCount), 1u);
}

TEST_F(ResourceTest, DestructionLeavesTheNameTableAndFreesNameAndBlock) {
  Fake& remove = fake(0x3D2F0, 4, 1);
  va manager = alloc(8);
  st<u32>(0x3113E8, manager);
  va r = resource(0, 0x20);
  call_this(sub_000542C0, r, str("x"));
  va name = ld<u32>(r + 28);
  EXPECT_EQ(call_this(sub_00054470, r, 1u), r);
  ASSERT_EQ(remove.count(), 1u);
  EXPECT_EQ(remove.calls[0].ecx, manager);
  EXPECT_EQ(remove.calls[0].arg(0), r);
  EXPECT_EQ(ld<u32>(r), 0x2CA768u);
  EXPECT_EQ(frees, (std::vector<va>{name, r}));
  // Without bit 0 only the name goes; without 0x20 the name table is not touched.
  va s = resource(0);
  call_this(sub_00054320, s);
  EXPECT_EQ(remove.count(), 1u);
}

TEST_F(ResourceTest, TheNameComposerForwarderKeepsTheCallersArguments) {
  Fake& composer = fake(0x3D360, 0, 4);
  composer.result = 0x77;
  EXPECT_EQ(call_cdecl(sub_000541F0, 1u, 2u, 3u, 4u), 0x77u);
  ASSERT_EQ(composer.count(), 1u);
  EXPECT_EQ(composer.calls[0].args, (std::vector<u32>{1, 2, 3, 4}));
  EXPECT_EQ(composer.calls[0].ret, kReturnSentinel);
}

// ---- render-texture handles ------------------------------------------------------------------------

class RenderTextureTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    d3d.install([this](va a, u32 pops) -> Fake& { return fake(a, pops); });
    slot0 = &fake(0x00ACE000, 0, 0);
    tex_vtbl = vtable({0x00ACE000});
    handle_slot0 = &fake(0x00ACF000, 4, 1);
    ctor = &fake(0x4F0E0, 0, 0);
    ctor->body = [this](Fake&, FakeCall& c) {
      st<u32>(c.ecx, tex_vtbl);
      regs().eax = c.ecx;
    };
    create = &fake(0x4F530, 20, 5);
    create->body = [this](Fake&, FakeCall& c) {
      st<u32>(c.ecx + 48, 0x00C01000);
      st<u32>(c.ecx + 52, 0x00C02000);
      regs().eax = create_ok;
    };
  }
  va handle() {
    va h = alloc(12);
    EXPECT_EQ(call_this(sub_00052E70, h), h);
    return h;
  }
  d3d8::D3D8Fake d3d;
  Fake *slot0 = nullptr, *handle_slot0 = nullptr, *ctor = nullptr, *create = nullptr;
  va tex_vtbl = 0;
  u32 create_ok = 1;
};

TEST_F(RenderTextureTest, ATextureIsMadeLazilyOnceAndTheTargetSwitchClearsOnRequest) {
  va h = handle();
  EXPECT_EQ(ld<u32>(h), 0x2CD364u);
  EXPECT_EQ(ld<u32>(h + 8), 1u);
  va holder = ld<u32>(h + 4);
  EXPECT_EQ(blocks[holder].tag, 134);
  EXPECT_EQ(ld<u32>(holder), 0u);
  // No texture yet: no calls.
  call_this(sub_00052FA0, h, 1u);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(call_this(sub_00052F00, h, 256u, 256u, 16u) & 0xFF, 1u);
  va t = ld<u32>(holder);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(blocks[t].size, 72u);
  EXPECT_EQ(blocks[t].tag, 136);
  ASSERT_EQ(create->count(), 1u);
  EXPECT_EQ(create->calls[0].args, (std::vector<u32>{256, 256, 0, 3, 1}));
  EXPECT_EQ(ld<u32>(t + 16) & 0x200, 0x200u);
  // A second request of another size keeps the texture.
  EXPECT_EQ(call_this(sub_00052F00, h, 64u, 64u, 16u) & 0xFF, 1u);
  EXPECT_EQ(create->count(), 1u);
  EXPECT_EQ(ld<u32>(holder), t);
  EXPECT_EQ(call_this(sub_00052FF0, h), t);
  call_this(sub_00052FA0, h, 0u);
  call_this(sub_00052FA0, h, 1u);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetRenderTarget", "SetRenderTarget", "Clear"}));
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{0x00C01000, 0x00C02000}));
  EXPECT_EQ(d3d.log[2].args, (std::vector<u32>{0, 0, 0xF3, 0, 0x3F800000, 0}));
  // The screen's surfaces back through the view object.
  va view = alloc(0x3100), screen = alloc(16);
  st<u32>(0x30F948, view);
  st<u32>(view + 0x2E14, screen);
  st<u32>(screen + 4, 0x00BB0000);
  st<u32>(screen + 8, 0x00DD0000);
  call_this(sub_00052FE0, 0x1234u);
  EXPECT_EQ(d3d.log.back().name, "SetRenderTarget");
  EXPECT_EQ(d3d.log.back().args, (std::vector<u32>{0x00BB0000, 0x00DD0000}));
  // The flag byte.
  EXPECT_EQ(call_this(sub_00052F80, h), holder);
  EXPECT_EQ(ld<u8>(holder + 4), 1u);
  EXPECT_EQ(call_this(sub_00052F90, h), holder);
  EXPECT_EQ(ld<u8>(holder + 4), 0u);
}

TEST_F(RenderTextureTest, AFailedCreationLeavesTheHolderEmptyAndTheTargetAlone) {
  create_ok = 0;
  va h = handle();
  EXPECT_EQ(call_this(sub_00052F00, h, 256u, 256u, 16u) & 0xFF, 0u);
  EXPECT_EQ(slot0->count(), 1u) << "the failed object is given up";
  EXPECT_EQ(ld<u32>(ld<u32>(h + 4)), 0u);
  call_this(sub_00052FA0, h, 1u);
  EXPECT_TRUE(d3d.log.empty());
  // A refused texture allocation: no constructor.
  refuse = 1;
  EXPECT_EQ(call_this(sub_00052DD0, ld<u32>(h + 4), 8u, 8u, 0u), 0u);
  EXPECT_EQ(ctor->count(), 1u);
}

TEST_F(RenderTextureTest, ReleaseGivesUpTextureHolderAndHandleOnTheLastReference) {
  va h = handle();
  st<u32>(h, vtable({0x00ACF000}));
  va holder = ld<u32>(h + 4);
  call_this(sub_00052F00, h, 256u, 256u, 16u);
  va t = ld<u32>(holder);
  st<u32>(h + 8, 2);
  EXPECT_EQ(call_this(sub_00052F40, h), 1u);
  EXPECT_TRUE(frees.empty());
  EXPECT_EQ(call_this(sub_00052F40, h), 0u);
  ASSERT_EQ(slot0->count(), 1u);
  EXPECT_EQ(slot0->calls[0].ecx, t);
  EXPECT_EQ(frees, (std::vector<va>{holder}));
  ASSERT_EQ(handle_slot0->count(), 1u);
  EXPECT_EQ(handle_slot0->calls[0].arg(0), 1u);
  // The deleting destructor frees the handle alone.
  va g = handle();
  EXPECT_EQ(call_this(sub_00052ED0, g, 1u), g);
  EXPECT_EQ(frees.back(), g);
}

TEST_F(RenderTextureTest, AHandleWithoutAHolderActsAsOneWithoutATexture) {
  refuse = 1;
  va h = handle();
  EXPECT_EQ(ld<u32>(h + 4), 0u);
  EXPECT_EQ(call_this(sub_00052F00, h, 256u, 256u, 16u) & 0xFF, 0u);
  EXPECT_EQ(ctor->count(), 0u);
  call_this(sub_00052FA0, h, 1u);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(call_this(sub_00052FF0, h), 0u);
  EXPECT_EQ(call_this(sub_00052F80, h), 0u);
}

}  // namespace
