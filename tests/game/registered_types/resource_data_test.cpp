// Resource data methods: a chunk stream filed by path (the test plays the chunk handler), the
// scene object's open and close with their candidates, registered resource data, records, and the
// refusals of data that runs past its block.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003E850);
GX_DECL(0003E440);
GX_DECL(0003E3B0);
GX_DECL(0003F240);
GX_DECL(0003F220);
GX_DECL(0003E5F0);
GX_DECL(0003EC00);
GX_DECL(0003EA70);
GX_DECL(0003F9A0);
GX_DECL(0003EFD0);
GX_DECL(0003F0F0);
GX_DECL(0003F880);

namespace {
constexpr va kOpen = 0x31004C, kSecond = 0x310044, kPending = 0x310050, kManager = 0x3112C0;
constexpr va kLoad = 0x00E00D00;

class ResourceDataTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    place_str(0x2C8FE8, "objects\\");
    place_str(0x2CC22C, ".obj");
    place_str(0x2CBA88, ".rsc");
    place_str(0x2C81CC, "");
    st<u32>(kManager, 0x00E00E00);
    find_ = &fake(0x41300, 4, 1);
    find_->body = [this](Fake&, FakeCall& c) {
      std::string n = ldstr(c.arg(0));
      queries_.push_back(n);
      regs().eax = 0;
      for (auto& [name, ro] : models_)
        if (name == n) regs().eax = ro;
    };
    create_ = &fake(0x2BFF0, 0);
    create_->body = [this](Fake&, FakeCall&) { regs().eax = alloc(240); };
    read_ = &fake(0x288A0, 4, 1);
    register_ = &fake(0x36D50, 0, 1);
    handover_ = &fake(0x28010, 4, 1);
    fake(0x5C260, 8, 2).body = [](Fake&, FakeCall& c) {
      va cur = ld<u32>(c.ecx);
      std::string t = ldstr(cur);
      ststr(c.arg(0), t);
      st<u32>(c.ecx, cur + ((static_cast<u32>(t.size()) + 4) & ~3u));
      regs().eax = 1;
    };
  }
  va named(std::string_view name) {
    va o = alloc(24);
    st<u32>(o + 12, str(name));
    return o;
  }
  va model(const std::string& name, va scene) {
    va ro = alloc(36);
    st<u32>(ro + 32, scene);
    models_.push_back({name, ro});
    return ro;
  }
  va cursor(std::initializer_list<u32> data) {
    va b = words(data);
    return words({b, b + 4 * static_cast<u32>(data.size())});
  }
  va cursor_of(va b, u32 n) { return words({b, b + n}); }

  std::vector<std::pair<std::string, va>> models_;
  std::vector<std::string> queries_;
  Fake *find_, *create_, *read_, *register_, *handover_;
};

TEST_F(ResourceDataTest, OpenFindsTheFirstCandidate) {
  va scene = alloc(240);
  st<u32>(scene + 184, 0x5);
  model("objects\\tower.obj", scene);
  va c = cursor({1, 2});
  EXPECT_EQ(call_this(sub_0003E850, named("tower.rsc"), c) & 0xFF, 1u);
  EXPECT_EQ(queries_, (std::vector<std::string>{"objects\\tower.obj"}));
  EXPECT_EQ(ld<u32>(kOpen), scene);
  EXPECT_EQ(ld<u32>(scene + 184), 0x5u);
  EXPECT_EQ(ld<u32>(scene + 188), 4u);
  EXPECT_EQ(read_->calls.at(0).ecx, scene);
  EXPECT_EQ(read_->calls[0].arg(0), c);
  EXPECT_EQ(create_->count(), 0u);
  EXPECT_EQ(register_->count(), 0u);
}

TEST_F(ResourceDataTest, OpenFollowsTheLinkedObject) {
  va found = alloc(240), linked = alloc(240);
  st<u32>(found + 232, linked);
  model("objects\\tower.obj", found);
  call_this(sub_0003E850, named("tower.rsc"), cursor({}));
  EXPECT_EQ(ld<u32>(kOpen), linked);
  EXPECT_EQ(ld<u32>(kPending), found);
  // The close hands the object to its pending owner.
  va c = cursor({0x656E6F64, 0});
  EXPECT_EQ(call_this(sub_0003EA70, named("x"), c) & 0xFF, 1u);
  EXPECT_EQ(handover_->calls.at(0).ecx, linked);
  EXPECT_EQ(handover_->calls[0].arg(0), found);
  EXPECT_EQ(ld<u32>(kPending), 0u);
  EXPECT_EQ(ld<u32>(kOpen), 0u);
  EXPECT_EQ(ld<u32>(linked + 188), 4u | 8u);
}

TEST_F(ResourceDataTest, OpenSecondCandidateThenCreates) {
  va scene = alloc(240);
  model("tower.rsc", scene);
  call_this(sub_0003E850, named("tower.xyz"), cursor({}));
  EXPECT_EQ(queries_, (std::vector<std::string>{"objects\\tower.obj", "tower.rsc"}));
  EXPECT_EQ(ld<u32>(kOpen), scene);
  models_.clear();
  call_this(sub_0003E850, named("house.rsc"), cursor({}));
  va made = ld<u32>(kOpen);
  ASSERT_EQ(create_->count(), 1u);
  EXPECT_EQ(ld<u32>(made + 184), 0x20000000u);
  EXPECT_EQ(ld<u32>(made + 188), 4u);
  EXPECT_EQ(register_->calls.at(0).arg(0), made);
}

TEST_F(ResourceDataTest, OpenRefusesNamesOutsideTheFormat) {
  for (std::string n : {std::string("abc"), std::string(248, 'n')}) {
    EXPECT_EQ(call_this(sub_0003E850, named(n), cursor({})) & 0xFF, 0u) << n.size();
  }
  EXPECT_EQ(call_this(sub_0003E850, alloc(24), cursor({})) & 0xFF, 0u);  // no name
  EXPECT_EQ(find_->count(), 0u);
  EXPECT_EQ(ld<u32>(kOpen), 0u);
  EXPECT_EQ(call_this(sub_0003E850, named(std::string(243, 'n') + ".rsc"), cursor({})) & 0xFF, 1u);
  EXPECT_EQ(queries_.at(0).size(), 8u + 243 + 4);
}

TEST_F(ResourceDataTest, CloseWithNothingOpenIsRefused) {
  va c = cursor({0x00616263});
  EXPECT_EQ(call_this(sub_0003EA70, named("x"), c) & 0xFF, 0u);
  // An unterminated text is not read at all.
  va bad = cursor({0x61616161});
  va open = alloc(240);
  st<u32>(kOpen, open);
  EXPECT_EQ(call_this(sub_0003EA70, named("x"), bad) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(kOpen), open);
  EXPECT_EQ(call_this(sub_0003EA70, named("x"), cursor({0x00616263})) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(open + 188), 8u);
  EXPECT_EQ(handover_->count(), 0u);
}

TEST_F(ResourceDataTest, MaterialCompanionAndItemUseTheOpenObject) {
  va second = alloc(240), open = alloc(240);
  st<u32>(kSecond, second);
  Fake& reader = fake(0x40250, 4, 1);
  reader.result = 1;
  Fake& file = fake(0x3AE60, 8, 2);
  va mat_obj = named("m"), mat = alloc(140);
  st<u32>(mat_obj + 4, mat);
  va c = cursor({});
  EXPECT_EQ(call_this(sub_0003E440, mat_obj, c) & 0xFF, 1u);
  EXPECT_EQ(file.calls.at(0).arg(1), second);
  EXPECT_EQ(file.calls[0].arg(0), mat);
  EXPECT_EQ(file.calls[0].ecx, 0x00E00E00u);
  reader.result = 0xFFFFFF00;
  EXPECT_EQ(call_this(sub_0003E440, mat_obj, c) & 0xFF, 0u);
  EXPECT_EQ(file.count(), 1u);
  st<u32>(kOpen, open);
  Fake& comp = fake(0x48590, 8, 2);
  comp.result = 0x1234;
  va comp_obj = alloc(12);
  st<u32>(comp_obj + 4, 0x00E00F00);
  EXPECT_EQ(call_this(sub_0003E3B0, comp_obj, c), 0x1234u);
  EXPECT_EQ(comp.calls.at(0).arg(1), open);
  Fake& add = fake(0x2C3F0, 4, 1);
  Fake& added = fake(0x2A8A0, 0);
  Fake& out = fake(0x2A820, 4, 1);
  add.result = 0;
  va item_obj = named("i");
  EXPECT_EQ(call_this(sub_0003F240, item_obj, c), 0u);
  add.result = 0x00E01000;
  EXPECT_EQ(call_this(sub_0003F240, item_obj, c), 1u);
  EXPECT_EQ(ld<u32>(item_obj + 4), open);
  EXPECT_EQ(ld<u32>(item_obj + 16), 0x00E01000u);
  EXPECT_EQ(added.count(), 2u);
  r().eax = 0xFFFFFF00;
  EXPECT_EQ(call_this(sub_0003F220, item_obj) & 0xFF, 1u);
  EXPECT_EQ(out.calls.at(0).ecx, open);
  EXPECT_EQ(out.calls[0].arg(0), 0x00E01000u);
  EXPECT_EQ(ld<u8>(item_obj + 20), 1u);
}

TEST_F(ResourceDataTest, RegisteredResourceData) {
  Fake& load = fake(kLoad, 8, 2);
  va vt = vtable({0, 0, 0, 0, kLoad});
  va res = object(vt, 72);
  va o = named("tex");
  Fake& del = fake(0x1A510, 0, 1);
  // No resource: the data is dropped and freed.
  va block = alloc(32);
  EXPECT_EQ(call_this(sub_0003E5F0, o, cursor_of(block, 32)) & 0xFF, 1u);
  EXPECT_EQ(del.calls.at(0).arg(0), block);
  EXPECT_EQ(ld<u8>(o + 17), 1u);
  st<u32>(o + 4, res);
  load.result = 0x100;
  EXPECT_EQ(call_this(sub_0003E5F0, o, cursor_of(block, 32)) & 0xFF, 0u);
  EXPECT_EQ(load.calls.at(0).args, (std::vector<u32>{block, 32}));
  EXPECT_EQ(ld<u32>(res + 16), 0u);
  load.result = 1;
  EXPECT_EQ(call_this(sub_0003E5F0, o, cursor_of(block, 32)) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(res + 16), 0x200u);
  // Already loaded: not asked again.
  EXPECT_EQ(call_this(sub_0003E5F0, o, cursor_of(block, 32)) & 0xFF, 1u);
  EXPECT_EQ(load.count(), 2u);
  EXPECT_EQ(ld<u8>(o + 16), 1u);
}

TEST_F(ResourceDataTest, MaterialRecordTakesExactly1824Bytes) {
  Fake& take = fake(0x3B480, 4, 1);
  va block = alloc(2000), o = named("r");
  va c = cursor_of(block, 1824);
  EXPECT_EQ(call_this(sub_0003EC00, o, c) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(c), block + 1824);
  EXPECT_EQ(ld<u32>(o + 4), block);
  EXPECT_EQ(take.calls.at(0).arg(0), block);
  va short_ = cursor_of(block, 1823);
  EXPECT_EQ(call_this(sub_0003EC00, named("s"), short_) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(short_), block);
  EXPECT_EQ(take.count(), 1u);
}

// The test as chunk handler: each chunk's object is created by type, given its data and filed by
// path; every one is found again by its path.
TEST_F(ResourceDataTest, ChunkStreamBecomesObjectsFiledByPath) {
  fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
  fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall& c) { regs().eax = alloc(c.arg(0)); };
  va fs_vt = vtable({0, 0, 0x00E01100});
  fake(0x00E01100, 8, 2);
  st<u32>(0x3832D4, object(fs_vt, 8));
  fake(0x5C750, 0, 1);
  fake(0x5C190, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
  fake(0x5C1D0, 4, 1).body = [this](Fake&, FakeCall& c) { st<u32>(c.ecx, str(ldstr(c.arg(0)))); };
  Fake& material = fake(0x400D0, 0);
  material.body = [this](Fake&, FakeCall&) { regs().eax = alloc(140); };
  fake(0x40250, 4, 1).result = 1;
  fake(0x3AE60, 8, 2);
  fake(0x2C3F0, 4, 1).result = 0x00E01200;
  fake(0x2A8A0, 0);
  va tex = object(vtable({0, 0, 0, 0, kLoad}), 72);
  fake(kLoad, 8, 2).result = 1;
  fake(0x3D290, 4, 1).result = tex;
  fake(0x3CFC0, 0, 4).body = [](Fake&, FakeCall& c) { ststr(c.arg(2), "stone"); };
  st<u32>(0x3113E8, 0x00E01300);
  // Group name tables keyed by the object's name, as their owner keeps them.
  fake(0x56DC0, 4, 1).body = [this](Fake&, FakeCall& c) {
    st<u32>(c.ecx, str(ldstr(c.arg(0))));
    st<u32>(c.ecx + 4, alloc(1028));
    regs().eax = c.ecx;
  };
  fake(0x56D20, 4, 1).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0) + 8, ld<u32>(c.ecx));
    st<u32>(c.ecx, c.arg(0));
  };
  fake(0x56CF0, 4, 1).body = [](Fake&, FakeCall& c) {
    std::string n = ldstr(c.arg(0));
    regs().eax = 0;
    for (va o = ld<u32>(c.ecx); o; o = ld<u32>(o + 8))
      if (ld<u32>(o + 12) && ldstr(ld<u32>(o + 12)) == n) regs().eax = o;
  };
  call_cdecl(sub_0003F9A0);
  va loader = ld<u32>(0x311844);
  // Slot 10 (set name) of every class.
  for (va vt : {0x2CC200u, 0x2CC17Cu, 0x2CC304u, 0x2CC1A8u, 0x2CC234u}) st<u32>(vt + 40, 0x3E430);
  const struct Chunk {
    u32 type;
    const char* dir;
    const char* name;
    fn_t data;
  } chunks[] = {{0, "world", "tower.rsc", sub_0003E850},  {3, "world", "brick", sub_0003E440},
                {6, "world", "door", sub_0003F240},       {9, "tex", "stone", sub_0003E5F0},
                {14, "world", "tower.end", sub_0003EA70}};
  std::vector<va> made;
  for (const Chunk& ch : chunks) {
    va o = call_this(sub_0003EFD0, loader, ch.type, str(ch.name));
    ASSERT_NE(o, 0u) << ch.name;
    va c = ch.type == 14 ? cursor({0x00646E65}) : cursor({1, 2, 3});
    EXPECT_EQ(call_this(ch.data, o, c) & 0xFF, 1u) << ch.name;
    call_this(sub_0003F0F0, loader, str(ch.dir), o);
    made.push_back(o);
  }
  EXPECT_EQ(ld<u32>(kOpen), 0u);
  EXPECT_EQ(ld<u32>(tex + 16), 0x200u);
  for (size_t k = 0; k < made.size(); k++) {
    std::string path = std::string(chunks[k].dir) + "/" + chunks[k].name;
    EXPECT_EQ(call_this(sub_0003F880, loader, str(path)), made[k]) << path;
  }
  EXPECT_EQ(ld<u32>(made[0]), 0x2CC200u);
  EXPECT_EQ(ld<u32>(made[3]), 0x2CC1A8u);
  EXPECT_EQ(ld<u32>(made[3] + 4), tex);
}
}  // namespace
