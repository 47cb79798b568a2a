// A Material's resources by name: the fallback lookup, the shared resources, the slot rules of a
// definition with frames and the default, the intensity rule, the clone's own frame array.
#include <map>
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(000406C0);
GX_DECL(00040DC0);
GX_DECL(00040790);
GX_DECL(00040E40);
GX_DECL(00040A64);
GX_DECL(00040A6C);
GX_DECL(00040A74);
GX_DECL(00040A80);
GX_DECL(00040A8C);
GX_DECL(00040AA4);
GX_DECL(00040AB8);
GX_DECL(00040AC0);
GX_DECL(00040AC8);
GX_DECL(00040C37);

namespace {
constexpr va kRegistry = 0x3113E8, kFallback = 0x311898, kDefault = 0x31189C, kSlotTable = 0x311868;

class MaterialResourcesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    st<u32>(kRegistry, 0x00E00B00);
    resolve_ = &fake(0x3D450, 8, 2);
    resolve_->body = [this](Fake&, FakeCall& c) {
      std::string n = ldstr(c.arg(0));
      regs().eax = 0;
      auto it = known_.find(n);
      if (it != known_.end()) {
        st<u32>(it->second + 4, ld<u32>(it->second + 4) + 1);
        regs().eax = it->second;
      }
    };
    path_ = &fake(0x3D360, 0, 4);
    exists_ = &fake(0x13A300, 0, 1);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) { regs().eax = fail_new_ ? 0u : alloc(c.arg(0)); };
    stf(0x2C8738, 0.0f);
  }
  va res(const std::string& name) {
    va r = alloc(48);
    known_[name] = r;
    return r;
  }
  u32 refs(va r) { return ld<u32>(r + 4); }
  // A definition: layers (slot, mode, name).
  struct Layer {
    i32 slot, mode;
    std::string name;
  };
  void fill_material(va m, std::vector<Layer> ls, std::initializer_list<float> colour = {0, 0, 0, 0},
                     float intensity = 0) {
    va header = alloc(72);
    u32 i = 0;
    for (float c : colour) stf(header + 32 + 4 * i++, c);
    stf(header + 64, intensity);
    st<u8>(header + 68, static_cast<u8>(ls.size()));
    va layers = alloc(16), names = alloc(16);
    for (u32 k = 0; k < ls.size(); k++) {
      va l = alloc(12);
      st<i32>(l, ls[k].slot);
      st<i32>(l + 8, ls[k].mode);
      st<u32>(layers + 4 * k, l);
      st<u32>(names + 4 * k, str(ls[k].name));
    }
    call_this(sub_00040790, m, header, layers, names, 0u);
  }
  va material() { return alloc(140); }
  u32 flags(va m) { return ld<u32>(m + 32); }

  std::map<std::string, va> known_;
  bool fail_new_ = false, fail_clone_ = false;
  Fake *resolve_, *path_, *exists_, *new_;
};

TEST_F(MaterialResourcesTest, LookupFallsBack) {
  va rock = res("rock"), fb = alloc(48);
  st<u8>(0x2FA769, 0);
  EXPECT_EQ(call_cdecl(sub_000406C0, str("rock"), 0u, 1u), rock);
  EXPECT_EQ(resolve_->calls[0].arg(1), 0x60000000u);
  EXPECT_EQ(call_cdecl(sub_000406C0, str("gone"), 0u, 0u), 0u);
  EXPECT_EQ(resolve_->calls[1].arg(1), 0xE0000000u);
  EXPECT_EQ(exists_->count(), 1u);
  EXPECT_EQ(exists_->calls[0].arg(0), path_->calls[0].arg(2));
  EXPECT_EQ(path_->calls[0].arg(3), 256u);
  st<u32>(kFallback, fb);
  st<u8>(0x2FA769, 1);
  EXPECT_EQ(call_cdecl(sub_000406C0, str("gone"), 0u, 1u), fb);
  EXPECT_EQ(resolve_->calls[2].arg(1), 0x20000000u);
  EXPECT_EQ(refs(fb), 1u);
}

TEST_F(MaterialResourcesTest, KindTableWithoutLabelsTakesTheIndirectJumpReport) {
  // The image's table names no case this program knows: the lookup stops there.
  st<u32>(0x40774, 0x00E00C00);
  call_cdecl(sub_000406C0, str("rock"), 1u, 1u);
  EXPECT_EQ(resolve_->count(), 0u);
}

TEST_F(MaterialResourcesTest, SharedResources) {
  place_str(0x2CC43C, "fallback");
  place_str(0x2CA638, "default");
  place_str(0x2CC428, "third");
  va a = res("fallback"), b = res("default");
  va view = alloc(256);
  st<u32>(0x30F948, view);
  st<i32>(view + 140, 2);
  st<u32>(0x311884, 7);
  call_cdecl(sub_00040DC0);
  EXPECT_EQ(ld<u32>(kFallback), a);
  EXPECT_EQ(ld<u32>(kDefault), b);
  EXPECT_EQ(ld<u32>(0x311880), 0u);
  EXPECT_EQ(ld<u32>(0x311884), 0u);
  EXPECT_EQ(ld<u8>(0x311888), 1u);
  EXPECT_EQ(ld<u8>(0x2FA768), 1u);
  for (const FakeCall& c : resolve_->calls) EXPECT_EQ(c.arg(1), 0u);
  st<i32>(view + 140, 1);
  call_cdecl(sub_00040DC0);
  EXPECT_EQ(ld<u8>(0x311888), 0u);
}

TEST_F(MaterialResourcesTest, EmptyDefinitionGetsTheDefault) {
  va d = alloc(48);
  st<u32>(kDefault, d);
  va m = material();
  fill(m + 8, 0xEE, 24);
  fill_material(m, {});
  EXPECT_EQ(ld<u32>(m + 8), d);
  for (u32 s = 1; s < 6; s++) EXPECT_EQ(ld<u32>(m + 8 + 4 * s), 0u);
  EXPECT_EQ(flags(m), 1u);
  EXPECT_EQ(refs(d), 1u);
  va n = material();
  fill_material(n, {}, {0, 0, 0.5f, 0}, 2.0f);
  EXPECT_EQ(flags(n), 0x10001u);
  EXPECT_EQ(ldf(n + 52), 2.0f);
  EXPECT_EQ(ldf(n + 44), 0.5f);
  va z = material();
  fill_material(z, {}, {0, 0, 0, 1}, 2.0f);
  EXPECT_EQ(flags(z), 1u);
  EXPECT_EQ(ldf(z + 52), 0.0f);
}

TEST_F(MaterialResourcesTest, SlotRules) {
  st<u8>(0x2FA769, 1);
  va base = res("base"), detail = res("detail"), env = res("env"), bump = res("bump"), lm = res("lm"), specular = res("specular");
  va m = material();
  fill_material(m, {{1, 0, ""}, {1, 0, "detail"}, {0, 1, "base"}, {1, 0, "other"}, {2, 0, "env"}});
  EXPECT_EQ(ld<u32>(m + 8), base);
  EXPECT_EQ(ld<u32>(m + 12), detail);
  EXPECT_EQ(ld<u32>(m + 16), env);
  EXPECT_EQ(flags(m), 0x1u | 0x400u | 0x2u | 0x10u);
  EXPECT_EQ(ld<i32>(kSlotTable + 4), 1);
  EXPECT_EQ(ld<u32>(m + 120), 0u);
  // Slot 4 needs slot 3; slot 5 with mode 3 marks 0x100; request words carry the type codes.
  va n = material();
  fill_material(n, {{4, 0, "lm"}, {5, 3, "specular"}});
  EXPECT_EQ(ld<u32>(n + 24), 0u);
  EXPECT_EQ(ld<u32>(n + 28), specular);
  EXPECT_EQ(flags(n), 0x8u | 0x100u);
  EXPECT_EQ(resolve_->calls.back().arg(1), 0x20000005u);
  va o = material();
  fill_material(o, {{3, 0, "bump"}, {4, 0, "lm"}});
  EXPECT_EQ(ld<u32>(o + 20), bump);
  EXPECT_EQ(ld<u32>(o + 24), lm);
  EXPECT_EQ(flags(o), 0x4u);
  EXPECT_EQ(resolve_->calls[resolve_->count() - 2].arg(1), 0x20000000u);
  EXPECT_EQ(resolve_->calls.back().arg(1), 0x20000004u);
}

TEST_F(MaterialResourcesTest, WideViewDropsALaterSlotOne) {
  res("base");
  va detail = res("detail");
  st<u8>(0x311888, 1);
  va m = material();
  fill_material(m, {{0, 3, "base"}, {2, 0, "x"}, {1, 0, "detail"}});
  EXPECT_EQ(ld<u32>(m + 12), 0u);
  EXPECT_EQ(flags(m) & 0x2, 0u);
  EXPECT_EQ(flags(m) & 0x300, 0x300u);
  EXPECT_EQ(ld<i32>(kSlotTable + 4), -1);
  va n = material();
  fill_material(n, {{1, 0, "detail"}, {0, 2, "base"}});
  EXPECT_EQ(ld<u32>(n + 12), detail);
  EXPECT_EQ(flags(n), 0x100u | 0x1u | 0x2u);
}

TEST_F(MaterialResourcesTest, FramesAndFallback) {
  va a = res("f0"), b = res("f1"), fb = alloc(48);
  st<u32>(kFallback, fb);
  va m = material();
  fill_material(m, {{0, 0, "f0"}, {0, 0, "f1"}, {0, 0, "missing"}});
  va arr = ld<u32>(m + 120);
  ASSERT_NE(arr, 0u);
  EXPECT_EQ(new_->calls[0].arg(0), 12u);
  EXPECT_EQ(ld<u8>(m + 124), 3u);
  EXPECT_EQ(ld<u32>(arr), a);
  EXPECT_EQ(ld<u32>(arr + 4), b);
  EXPECT_EQ(ld<u32>(arr + 8), fb);
  EXPECT_EQ(ld<u32>(m + 8), a);
  EXPECT_EQ(refs(a), 1u);  // the array's reference only
  // Without room for the array, slot 0 is looked up by name.
  fail_new_ = true;
  va n = material();
  fill_material(n, {{0, 0, "f1"}, {0, 0, "f0"}});
  EXPECT_EQ(ld<u8>(n + 124), 0u);
  EXPECT_EQ(ld<u32>(n + 8), b);
}

TEST_F(MaterialResourcesTest, CloneTakesItsOwnReferencesAndFrames) {
  Fake& factory = fake(0x400D0, 0);
  factory.body = [this](Fake&, FakeCall&) { regs().eax = fail_clone_ ? 0u : alloc(140); };
  fake(0x405E0, 4, 1).body = [](Fake&, FakeCall& c) {
    copy(c.ecx + 4, c.arg(0) + 4, 126);
    st<u32>(c.ecx + 128, ld<u32>(c.arg(0) + 128));
    regs().eax = c.ecx;
  };
  va src = material(), owner = alloc(48), f0 = alloc(48), f1 = alloc(48), s2 = alloc(48);
  va arr = words({f0, f1});
  st<u32>(src + 4, owner);
  st<u32>(src + 8, f0);
  st<u32>(src + 16, s2);
  st<u32>(src + 120, arr);
  st<u8>(src + 124, 2);
  st<u32>(src + 132, 0x1111);
  st<u32>(src + 136, 0x2222);
  va c = call_this(sub_00040E40, src);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(ld<u32>(c + 132), 0x1111u);
  EXPECT_EQ(ld<u32>(c + 136), 0x2222u);
  EXPECT_EQ(refs(owner), 1u);
  EXPECT_EQ(refs(s2), 1u);
  va own = ld<u32>(c + 120);
  EXPECT_NE(own, arr);
  EXPECT_EQ(ld<u8>(c + 124), 2u);
  EXPECT_EQ(ld<u32>(own), f0);
  EXPECT_EQ(ld<u32>(own + 4), f1);
  EXPECT_EQ(refs(f0), 1u);
  EXPECT_EQ(refs(f1), 1u);
  EXPECT_EQ(ld<u32>(c + 8), f0);
  fail_clone_ = true;
  EXPECT_EQ(call_this(sub_00040E40, src), 0u);
}


// The entries inside the fill resume its frame (the slot-table copies at -24, the path buffer at
// -280, EBX, ESI and EDI saved at -292, -296, -300) with ESI the Material, EDI a lookup's name and
// EBX its request word, and finish the slot steps from there.
TEST_F(MaterialResourcesTest, EntriesFinishTheSlotSteps) {
  st<u8>(0x2FA769, 0);  // the path bit 0x40000000
  struct Row {
    const char* name;
    fn_t fn;
    u32 pushed;        // words on the stack below the saved registers
    u32 slot0;         // 0: s0 by name, 1: the fallback, 2: what EAX held
    u32 resolves;      // registry calls made
    u32 flags_before;  // flags the body had set by then
  };
  const Row rows[] = {
      {"A64", sub_00040A64, 0, 0, 5, 0x1},  {"A6C", sub_00040A6C, 0, 0, 5, 0x1},
      {"A74", sub_00040A74, 2, 0, 5, 0x1},  {"A80", sub_00040A80, 0, 1, 4, 0x1},
      {"A8C", sub_00040A8C, 2, 1, 4, 0x1},  {"AA4", sub_00040AA4, 0, 1, 4, 0x1},
      {"AB8", sub_00040AB8, 0, 2, 4, 0x1},  {"AC0", sub_00040AC0, 0, 2, 4, 0x1},
      {"AC8", sub_00040AC8, 0, 2, 4, 0x1},  {"C37", sub_00040C37, 0, 2, 2, 0xB},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    known_.clear();
    resolve_->calls.clear();
    path_->calls.clear();
    va s0 = res("s0"), s1 = res("s1"), s3 = res("s3"), s4 = res("s4"), s5 = res("s5");
    va fb = alloc(48), held = alloc(48);
    st<u32>(kFallback, fb);
    // Layers: slot 0 mode 0, slot 1, slot 5 mode 2, slot 3, slot 4.
    const i32 slots[] = {0, 1, 5, 3, 4}, modes[] = {0, 0, 2, 0, 0};
    const char* names_[] = {"s0", "s1", "s5", "s3", "s4"};
    va header = alloc(72), layers = alloc(20), names = alloc(20);
    st<u8>(header + 68, 5);
    for (u32 k = 0; k < 5; k++) {
      va l = alloc(12);
      st<i32>(l, slots[k]);
      st<i32>(l + 8, modes[k]);
      st<u32>(layers + 4 * k, l);
      st<u32>(names + 4 * k, str(names_[k]));
    }
    va m = material();
    st<u32>(m + 32, row.flags_before);
    if (row.slot0 == 2 && row.fn != sub_00040AB8) st<u32>(m + 8, held);
    if (row.fn == sub_00040C37) st<u32>(m + 12, s1);
    va base = alloc(1024) + 600;
    place_u32s(base, {0xE1, 0xDEAD, header, layers, names, 0});
    place_u32s(base - 24, {0, 1, static_cast<u32>(-1), 3, 4, 2});  // t(0..5): layer indexes
    place_u32s(base - 300, {0xE4, 0xE3, 0xE2});                     // EDI, ESI, EBX
    va sp = base - 300 - 4 * row.pushed;
    if (row.fn == sub_00040A74) place_u32s(sp, {ld<u32>(names), 0x60000000});
    if (row.fn == sub_00040A8C) place_u32s(sp, {base - 280, 256});
    r().ebp = r().seh_ebp = base;
    r().esp = sp;
    r().esi = m;
    r().edi = ld<u32>(names);
    r().ebx = row.fn == sub_00040A6C ? 0x40000000u : 0x60000000u;
    r().eax = row.fn == sub_00040AA4 ? fb : row.fn == sub_00040AB8 ? held : row.fn == sub_00040AC8 ? 0x1u : s5;
    if (row.slot0 == 1 && row.fn != sub_00040AA4) known_.erase("s0");  // its lookup had failed
    row.fn();
    EXPECT_EQ(r().esp, base + 24) << "returned with ret 16";
    EXPECT_EQ(r().ebp, 0xE1u);
    EXPECT_EQ(r().ebx, 0xE2u);
    EXPECT_EQ(r().esi, 0xE3u);
    EXPECT_EQ(r().edi, 0xE4u);
    EXPECT_EQ(ld<u32>(m + 8), row.slot0 == 0 ? s0 : row.slot0 == 1 ? fb : held);
    if (row.slot0 == 1) EXPECT_EQ(refs(fb), 1u) << "the fallback got one reference";
    if (row.fn == sub_00040A80 || row.fn == sub_00040A8C) {
      ASSERT_EQ(path_->count(), 1u);
      EXPECT_EQ(path_->calls[0].args, (std::vector<u32>{ld<u32>(names), 0x60000000, base - 280, 256}));
    } else {
      EXPECT_EQ(path_->count(), 0u);
    }
    EXPECT_EQ(ld<u32>(m + 12), s1);
    EXPECT_EQ(ld<u32>(m + 16), 0u);
    EXPECT_EQ(ld<u32>(m + 20), s3);
    EXPECT_EQ(ld<u32>(m + 24), s4);
    EXPECT_EQ(ld<u32>(m + 28), s5);
    EXPECT_EQ(flags(m), 0x10Fu);
    EXPECT_EQ(resolve_->count(), row.resolves);
    if (row.resolves == 5) EXPECT_EQ(resolve_->calls[0].args, (std::vector<u32>{ld<u32>(names), 0x60000000}));
    EXPECT_EQ(resolve_->calls.back().args, (std::vector<u32>{ld<u32>(names + 16), 0x60000004}));
  }
}
}  // namespace
