// The name registry: keys, buckets, resolve with its request bits and failures, removal, release by
// text, the base-name search, the type table and the path composer with its alias map.
#include <string>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003D240);
GX_DECL(0003CF40);
GX_DECL(0003CF80);
GX_DECL(0003D290);
GX_DECL(0003D2C0);
GX_DECL(0003D2F0);
GX_DECL(0003D450);
GX_DECL(0003D1E0);
GX_DECL(0003CEE0);
GX_DECL(0003CFC0);
GX_DECL(0003D360);
GX_DECL(0003CD50);
GX_DECL(0003D050);
GX_DECL(0003D430);

namespace {
constexpr va kRegistry = 0x3113E8, kChain = 0x362464;
// Slots of the test resource class.
constexpr va kRelease = 0x00E00000, kInit = 0x00E00010, kLoad = 0x00E00020;

class NameRegistryTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    fake(0x1A530, 0).body = [this](Fake&, FakeCall& c) { regs().eax = alloc(ld<u32>(regs().esp + 4)); (void)c; };
    fake(0x41530, 0).body = [](Fake&, FakeCall&) {
      va ref = ld<u32>(regs().esp + 4);
      st<u32>(ref, 0x311A58);
      st<u32>(ref + 4, ld<u32>(regs().esp + 8));
      regs().eax = ref;
    };
    vtbl_ = vtable({kRelease, 0, 0, kInit, kLoad});
    fake(0x2DA60, 0).body = [this](Fake&, FakeCall&) {
      if (fail_create_) {
        regs().eax = 0;
        return;
      }
      va o = object(vtbl_, 72);
      st<u32>(o + 4, 1);
      regs().eax = o;
    };
    // Release: lowers the count; at 0 the object leaves the registry as its destructor would.
    fake(kRelease, 0).body = [this](Fake&, FakeCall& c) {
      va o = c.ecx;
      u32 n = ld<u32>(o + 4) - 1;
      st<u32>(o + 4, n);
      if (n == 0) {
        destroyed_.push_back(o);
        if (ld<u32>(o + 16) & 0x20) {
          u32 esp = regs().esp;
          push(o);
          push(0);
          regs().ecx = ld<u32>(kRegistry);
          sub_0003D2F0();
          regs().esp = esp;
        }
      }
      regs().eax = n;
    };
    fake(kInit, 16).body = [this](Fake&, FakeCall& c) {
      va o = c.ecx;
      copy(o + 8, c.arg(0), 8);
      st<u32>(o + 16, c.arg(2) | (c.arg(3) ? 0x400u : 0u));
      st<u32>(o + 28, str(ldstr(c.arg(1))));
      regs().eax = init_ok_ ? 1 : 0x100;
    };
    load_ = &fake(kLoad, 8);
    load_->result = 1;
    init_ = &fake(kInit, 16);
    create_ = &fake(0x2DA60, 0);
    heap_ = &fake(0x41530, 0);
    fake(0x54200, 0).body = [](Fake&, FakeCall& c) {
      va n = ld<u32>(c.ecx + 28);
      if (ld<u8>(n) == '@') {
        while (ld<u8>(n) && ld<u8>(n) != '/') n++;
        if (ld<u8>(n)) n++;
      }
      regs().eax = n;
    };
    call_cdecl(sub_0003D240);
    reg_ = ld<u32>(kRegistry);
  }

  u32 hash(std::string_view s) { return call_std(sub_0003CF40, str(s)); }
  std::string key(std::string_view s) {
    va buf = alloc(256);
    call_cdecl(sub_0003CFC0, str(s), 0u, buf, 256u);
    return ldstr(buf);
  }
  va resolve(std::string_view name, u32 request) { return call_this(sub_0003D450, reg_, str(name), request); }
  u32 count() { return ld<u32>(reg_ + 128); }

  va reg_ = 0, vtbl_ = 0;
  Fake *load_ = nullptr, *init_ = nullptr, *create_ = nullptr, *heap_ = nullptr;
  bool fail_create_ = false, init_ok_ = true;
  std::vector<va> destroyed_;
};

TEST_F(NameRegistryTest, InstallerBuildsOnceAndEmpty) {
  va first = reg_;
  ASSERT_NE(first, 0u);
  for (u32 i = 0; i < 33; i++) EXPECT_EQ(ld<u32>(first + 4 * i), 0u);
  call_cdecl(sub_0003D240);
  EXPECT_EQ(ld<u32>(kRegistry), first);
}

TEST_F(NameRegistryTest, InstallerFailedAllocationLeavesZero) {
  st<u32>(kRegistry, 0);
  fake(0x1A530, 0).body = [](Fake&, FakeCall&) { regs().eax = 0; };
  call_cdecl(sub_0003D240);
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
}

TEST_F(NameRegistryTest, HashIsCaseFoldedByteSumModulo32) {
  EXPECT_EQ(hash(""), 0u);
  EXPECT_EQ(hash("a"), 97u % 32);
  EXPECT_EQ(hash("Box"), (98u + 111 + 120) % 32);
  EXPECT_EQ(hash("BOX"), hash("box"));
  EXPECT_EQ(hash("\xff"), 255u % 32);
}

TEST_F(NameRegistryTest, KeyComposerCases) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"box", "box"},
      {"BOX.TGA", "BOX"},
      {"textures\\box.tga", "box"},
      {"a/b/Box.tga", "Box"},
      {"@dir\\sub\\name.abc", "@dir/sub/name"},
      {"name.ab", "name.ab"},
      {"name.abcd", "name.abcd"},
      {"a.b.cde", "a.b"},
      {"dir/", ""},
      {"dir\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(key(c.name), c.key) << c.name;
}

TEST_F(NameRegistryTest, KeyComposerCutsLongNames) {
  std::string longname(300, 'x');
  EXPECT_EQ(key(longname), std::string(255, 'x'));
  va buf = alloc(16);
  st<u8>(buf + 5, 0xEE);
  call_cdecl(sub_0003CFC0, str("abcdefgh"), 0u, buf, 5u);
  EXPECT_EQ(ldstr(buf), "abcd");
  EXPECT_EQ(ld<u8>(buf + 5), 0xEE);
}

TEST_F(NameRegistryTest, NameVariantsResolveToOneObject) {
  va a = resolve("box", 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ld<u32>(a + 4), 1u);
  EXPECT_EQ(ldstr(ld<u32>(a + 28)), "box");
  EXPECT_EQ(ld<u32>(a + 16), 0x400u | 0x200u | 0x20u);
  EXPECT_EQ(count(), 1u);
  u32 refs = 1;
  for (const char* n : {"BOX.TGA", "textures\\box.tga", "a/b/Box.tga"}) {
    EXPECT_EQ(resolve(n, 0), a) << n;
    EXPECT_EQ(ld<u32>(a + 4), ++refs);
  }
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(create_->count(), 1u);
  EXPECT_EQ(ld<u32>(reg_ + 4 * hash("box")), a);
}

TEST_F(NameRegistryTest, ResolveRequestBits) {
  // Bit 29: no load, no loaded bit; bit 31: initialise flag 0. The request word is kept whole.
  va a = resolve("one", 0x20000000);
  EXPECT_EQ(load_->count(), 0u);
  EXPECT_EQ(ld<u32>(a + 16), 0x400u | 0x20u);
  EXPECT_EQ(ld<u32>(a + 24), 0x20000000u);
  va b = resolve("two", 0x80000000u | 9);
  EXPECT_EQ(init_->calls.back().arg(3), 0u);
  EXPECT_EQ(ld<u32>(b + 16), 0x200u | 0x20u);
  // The heap of type 9 (tag 66) went to the initialiser.
  EXPECT_EQ(ld<u32>(b + 8), 0x311A58u);
  EXPECT_EQ(ld<u32>(b + 12), 66u);
  EXPECT_EQ(load_->count(), 1u);
  EXPECT_EQ(load_->calls[0].args, (std::vector<u32>{0, 0}));
}

TEST_F(NameRegistryTest, FailedResolvesRegisterNothingAndRetry) {
  fail_create_ = true;
  EXPECT_EQ(resolve("x", 0), 0u);
  fail_create_ = false;
  init_ok_ = false;  // AL 0, the upper bytes set
  EXPECT_EQ(resolve("x", 0), 0u);
  EXPECT_EQ(destroyed_.size(), 1u);
  init_ok_ = true;
  load_->result = 0xFFFFFF00;
  EXPECT_EQ(resolve("x", 0), 0u);
  EXPECT_EQ(destroyed_.size(), 2u);
  EXPECT_EQ(count(), 0u);
  for (u32 b = 0; b < 32; b++) EXPECT_EQ(ld<u32>(reg_ + 4 * b), 0u);
  load_->result = 1;
  va a = resolve("x", 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(create_->count(), 4u);
}

TEST_F(NameRegistryTest, FindInsertRemove) {
  va a = object(vtbl_, 72), b = object(vtbl_, 72);
  st<u32>(a + 28, str("Same"));
  st<u32>(b + 28, str("same"));
  EXPECT_EQ(call_this(sub_0003D2C0, reg_, ld<u32>(a + 28), a) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0003D2C0, reg_, ld<u32>(b + 28), b) & 0xFF, 1u);
  EXPECT_EQ(count(), 2u);
  u32 bk = hash("same");
  EXPECT_EQ(call_this(sub_0003CF80, reg_, str("SAME"), bk), b);  // new objects go to the head
  EXPECT_EQ(ld<u32>(b + 40), a);
  EXPECT_EQ(call_this(sub_0003CF80, reg_, str("SAME"), (bk + 1) % 32), 0u);
  EXPECT_EQ(call_this(sub_0003D290, reg_, str("same")), b);
  EXPECT_EQ(ld<u32>(b + 4), 1u);
  EXPECT_EQ(call_this(sub_0003D290, reg_, str("other")), 0u);
  // Removing the second of the chain, then the first.
  EXPECT_EQ(call_this(sub_0003D2F0, reg_, a) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(b + 40), 0u);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(call_this(sub_0003D2F0, reg_, b) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(reg_ + 4 * bk), 0u);
  EXPECT_EQ(count(), 0u);
  EXPECT_NE(ld<u32>(a + 16) & 0x20, 0u);  // the registered bit stays
}

TEST_F(NameRegistryTest, RemovingAnObjectNotFiledKeepsTheCount) {
  resolve("kept", 0);
  va stray = object(vtbl_, 72);
  st<u32>(stray + 28, str("kept"));
  EXPECT_EQ(call_this(sub_0003D2F0, reg_, stray) & 0xFF, 0u);
  EXPECT_EQ(count(), 1u);
}

TEST_F(NameRegistryTest, ReleaseMatchingDestroysEveryHolder) {
  va a = resolve("fx_fire", 0), b = resolve("fx_smoke", 0), c = resolve("FX_other", 0);
  resolve("fx_fire", 0);  // two references
  call_this(sub_0003D1E0, reg_, str("fx_"));
  ASSERT_EQ(destroyed_.size(), 2u);
  EXPECT_TRUE((destroyed_[0] == a && destroyed_[1] == b) || (destroyed_[0] == b && destroyed_[1] == a));
  EXPECT_EQ(ld<u32>(a + 4), 0u);
  EXPECT_EQ(ld<u32>(c + 4), 1u);
  EXPECT_EQ(count(), 1u);
}

TEST_F(NameRegistryTest, FindByBaseNameWalksTheResourceChain) {
  va a = object(vtbl_, 72), unnamed = object(vtbl_, 72), b = object(vtbl_, 72);
  st<u32>(a + 28, str("@maps/Rock"));
  st<u32>(b + 28, str("rock"));
  st<u32>(kChain, unnamed);
  st<u32>(unnamed + 32, a);
  st<u32>(a + 32, b);
  EXPECT_EQ(call_std(sub_0003CEE0, str("ROCK")), a);
  EXPECT_EQ(ld<u32>(a + 4), 1u);
  EXPECT_EQ(ld<u32>(b + 4), 0u);
  EXPECT_EQ(call_std(sub_0003CEE0, str("stone")), 0u);
  st<u32>(kChain, 0);
  EXPECT_EQ(call_std(sub_0003CEE0, str("rock")), 0u);
}

TEST_F(NameRegistryTest, TypeTableBuiltOnceWithFallbackEntry) {
  const u32 tags[13] = {61, 60, 64, 61, 62, 63, 68, 67, 70, 66, 71, 67, 67};
  const va prefixes[13] = {0x2CC0C8, 0x2CC0BC, 0x2CC0B0, 0x2CC0C8, 0x2CC0A4, 0x2CC094, 0x2CC0C8,
                           0x2CC0C8, 0x2CC074, 0x2CC060, 0x2CC060, 0x2CC0C8, 0x2CC050};
  for (u32 code = 0; code < 16; code++) {
    va e = call_cdecl(sub_0003D050, 0x40000000u | code);
    u32 i = code <= 12 ? code : 0;
    EXPECT_EQ(e, 0x3114F8u + 12 * i);
    EXPECT_EQ(ld<u32>(e), prefixes[i]);
    EXPECT_EQ(ld<u32>(e + 8), tags[i]);
    EXPECT_EQ(call_cdecl(sub_0003D430, code), e + 4);
  }
  EXPECT_EQ(heap_->count(), 13u);
}

class PathComposerTest : public NameRegistryTest {
 protected:
  void SetUp() override {
    NameRegistryTest::SetUp();
    place_str(0x2CC0DC, "AT/");
    place_str(0x2CC0D4, "special");
    st<u32>(0x2FA748, str(".sfx"));
    const std::pair<va, const char*> strs[] = {
        {0x2CC0C8, "P0/"}, {0x2CC0BC, "P1/"}, {0x2CC0B0, "P2/"}, {0x2CC0A4, "P4/"}, {0x2CC094, "P5/"},
        {0x2CC074, "P8/"}, {0x2CC060, "P9/"}, {0x2CC050, "P12/"}, {0x2CC04C, "sw"},
        {0x2CC038, "alias_one"}, {0x2CC028, "alias_two"}, {0x2CC004, "alias_three_012345"}, {0x2CBFE0, "alias_four_01"},
        {0x2CBF8C, "R1"}, {0x2CBFB4, "S1"}, {0x2CC018, "R2"}, {0x2CBFA0, "S2"}, {0x2CBFF0, "R3"}, {0x2CBFCC, "R4"}};
    for (auto& [at, s] : strs) place_str(at, s);
    setting_ = &fake(0x1A71D0, 0, 3);
    setting_->result = 0;
  }
  Fake* setting_ = nullptr;
  std::string path(std::string_view name, u32 request, u32 size = 256) {
    va buf = alloc(size + 4);
    va end = call_cdecl(sub_0003D360, str(name), request, buf, size);
    EXPECT_EQ(end, buf + strlen_g(buf));
    return ldstr(buf);
  }
};

TEST_F(PathComposerTest, Cases) {
  EXPECT_EQ(path("@maps/x", 9), "AT/maps/x.sfx");
  EXPECT_EQ(path("@maps/x", 0x40000000), "AT/maps/x.sfx");
  EXPECT_EQ(path("rock", 0x40000005), "rock.sfx");
  EXPECT_EQ(path("rock", 5), "P5/rock.sfx");
  EXPECT_EQ(path("rock", 14), "P0/rock.sfx");
  EXPECT_EQ(path("specialthing", 9), "P12/specialthing.sfx");  // bit 3: type 12
  EXPECT_EQ(path("specialthing", 1), "P1/specialthing.sfx");
  EXPECT_EQ(path("alias_two", 8), "P8/R2.sfx");
  EXPECT_EQ(path("rock", 5, 6), "P5/ro");
}

TEST_F(PathComposerTest, AliasSwitchReadOnceAndSelectsTheColumn) {
  // Switch 0: the short counts let longer names match rows 3 and 4; whole names match rows 1 and 2.
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_one"))), "R1");
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_three_012345X"))), "R3");
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_four_01X"))), "R4");
  va n = str("plain");
  EXPECT_EQ(call_cdecl(sub_0003CD50, n), n);
  EXPECT_EQ(setting_->count(), 1u);
  EXPECT_EQ(setting_->calls[0].arg(0), 0x2CC04Cu);
  EXPECT_EQ(setting_->calls[0].arg(1), 0u);
  EXPECT_EQ(setting_->calls[0].arg(2), 0xFFFFFFFFu);
}

TEST_F(PathComposerTest, AliasSwitchOn) {
  setting_->result = 0x101;
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_one"))), "S1");
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_two"))), "S2");
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_three_012345"))), "R1");
  va longer = str("alias_three_012345X");  // the whole-name compare now
  EXPECT_EQ(call_cdecl(sub_0003CD50, longer), longer);
  EXPECT_EQ(ldstr(call_cdecl(sub_0003CD50, str("alias_four_01"))), "R2");
}
}  // namespace
