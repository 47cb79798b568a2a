// Scene nodes by type: synthetic scene data read into nodes of every class, the room flag, failing
// class loads, records beyond the data's end; the clone by type; the deleting destructors.
#include <cstring>
#include <string>

#include "tests/game/scene/scene_fixture.h"

GX_DECL(00043370);
GX_DECL(00043790);
GX_DECL(00043840);
GX_DECL(00043670);
GX_DECL(00043700);
GX_DECL(00056950);
GX_DECL(00056A60);

namespace scene_test {
namespace {

constexpr va kPlainLoad = 0x00500400, kPlainDelete = 0x00500404, kMeshLoad = 0x00500408;

// Which body each node type takes, as the image's two jump tables map them.
const u32 kFactoryLabels[9] = {0x433A2, 0x4342C, 0x433E5, 0x43440, 0x4346E, 0x434F9, 0x4356C, 0x434B2, 0x43527};
const u32 kCloneLabels[9] = {0x43875, 0x438FF, 0x438B7, 0x43944, 0x4398C, 0x43A19, 0x43AA0, 0x439D1, 0x43A5A};

// Scene data built record by record.
struct SceneData {
  std::vector<u8> bytes;
  void u32w(u32 v) { bytes.insert(bytes.end(), reinterpret_cast<u8*>(&v), reinterpret_cast<u8*>(&v) + 4); }
  void f32(float v) { u32w(fbits(v)); }
  void text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    do bytes.push_back(0);
    while (bytes.size() % 4);
  }
  // A node record: local matrix with translation (t, 0, 0), the flags byte and the type.
  void node(u8 type, const std::string& name, u8 flags = 0, float t = 0) {
    std::vector<u8> rec(104, 0);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t, 0, 0, 1};
    std::memcpy(rec.data(), m, 64);
    rec[0x48] = flags;
    rec[0x64] = type;
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    text(name);
    text("skipped");
  }
};

class NodeReaderTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    for (u32 i = 0; i < 9; i++) {
      st<u32>(0x4357C + 4 * i, kFactoryLabels[i]);
      st<u32>(0x43AB0 + 4 * i, kCloneLabels[i]);
    }
    // Virtual tables: slot 14 deleting destructor, slot 18 load.
    table(0x2CCCF8, kPlainDelete, kPlainLoad);
    table(0x2CCEA8, kPlainDelete, kMeshLoad);
    table(0x2CCDA0, 0x43670, 0x569C0);
    table(0x2CCE40, kPlainDelete, 0x56AA0);
    table(0x2CCDF0, 0x43700, 0x58530);
    table(0x2CD520, 0x58320, 0x58350);
    plain_load = &fake(kPlainLoad, 8, 2);
    plain_load->result = 1;
    plain_delete = &fake(kPlainDelete, 4, 1);
    plain_delete->body = [this](Fake&, FakeCall& c) { deleted.push_back(c.ecx); };
    mesh_load = &fake(kMeshLoad, 8, 2);
    fake(0x42700, 4, 1).body = [](Fake&, FakeCall& c) { copy(c.ecx + kLocal, c.arg(0), 64); };
    // The light manager's creators: a described light, a bare node.
    st<u32>(0x311598, 0x00700000);
    fake(0x3DEF0, 4, 1).body = [this](Fake&, FakeCall& c) {
      heaps.push_back(c.arg(0));
      va l = alloc(148);
      call_this(sub_00056950, l);
      regs().eax = l;
    };
    fake(0x3DF60, 4, 1).body = [this](Fake&, FakeCall&) {
      va b = alloc(116);
      call_this(sub_00056A60, b);
      regs().eax = b;
    };
    fake(0x3D5E0, 4, 1);
    fake(0x13DEA6, 0);
    fake(0x46170, 8, 2).body = [](Fake&, FakeCall& c) {
      copy(c.arg(0), ld<u32>(c.ecx), c.arg(1));
      st<u32>(c.ecx, ld<u32>(c.ecx) + c.arg(1));
      regs().eax = 1;
    };
    place_floats(0x2CD498, {0.25f, 0.5f, 0.25f});
    stf(0x2C87D4, 1.0f);
    world = alloc(0x200);
    context = words({world});
  }
  void table(va vt, va del, va load) {
    st<u32>(vt + 14 * 4, del);
    st<u32>(vt + 18 * 4, load);
  }
  // Places the data and a cursor over it.
  va place_data(const SceneData& d) {
    data = alloc(static_cast<u32>(d.bytes.size()) + 16);
    place(data, d.bytes.data(), d.bytes.size());
    cursor = words({data, data + static_cast<u32>(d.bytes.size())});
    return data;
  }
  va read() { return call_cdecl(sub_00043790, cursor, context); }
  std::string name(va n) {
    va t = ld<u32>(n + kName);
    return t ? reinterpret_cast<const char*>(hp(t)) : "";
  }

  Fake *plain_load, *plain_delete, *mesh_load;
  std::vector<va> deleted, heaps;
  va world = 0, context = 0, data = 0, cursor = 0;
};

TEST_F(NodeReaderTest, SyntheticSceneDataReadsIntoNodesOfEveryClass) {
  SceneData d;
  d.node(0, "ABC", 0, 1.0f);  // root: "ABC" and "skipped" take 4 + 8 bytes
  d.node(3, "lamp");          // light: a 56-byte record
  const size_t light_rec = d.bytes.size();
  for (float v : {4.0f, 0.0f, 0.0f, 250.0f}) d.f32(v);
  d.u32w(0);
  d.bytes.resize(light_rec + 56, 0);
  d.bytes[light_rec + 20] = 1;
  std::memcpy(&d.bytes[light_rec + 21], "lamp", 5);
  d.node(8, "door", 2);  // doorway of four points, with the room flag
  d.u32w(0x51);
  d.u32w(4);
  for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f}) d.f32(v);
  d.node(7, "");  // point array: one dword, one point
  for (u32 w : {0x99u, 1u, 1u, 0xA5u}) d.u32w(w);
  for (float v : {1.0f, 2.0f, 3.0f}) d.f32(v);
  d.node(5, "bare");
  d.u32w(0xFFFFFFFF);
  va base = place_data(d);

  va root = read();
  ASSERT_NE(root, 0u);
  EXPECT_EQ(ld<u32>(cursor), base + 104 + 4 + 8);
  EXPECT_EQ(ld<u32>(root), 0x2CCCF8u);
  EXPECT_EQ(name(root), "ABC");
  EXPECT_EQ(ldf(root + kLocal + 48), 1.0f);
  EXPECT_EQ(plain_load->count(), 1u);

  va light = read();
  ASSERT_NE(light, 0u);
  EXPECT_EQ(ld<u32>(light), 0x2CCDA0u);
  EXPECT_EQ(ld<u8>(light + kType), 3);
  EXPECT_EQ(ldf(light + 120), 4.0f);
  EXPECT_EQ(ldf(light + 140), 250.0f);
  EXPECT_EQ(ld<u32>(light + 112) & 2, 2u);
  EXPECT_EQ(heaps, (std::vector<va>{0x311A58}));
  const va after_light = ld<u32>(cursor);

  va door = read();
  ASSERT_NE(door, 0u);
  EXPECT_EQ(ld<u32>(cursor), after_light + 104 + 8 + 8 + 56);
  EXPECT_EQ(ld<u32>(door), 0x2CD520u);
  EXPECT_EQ(ld<u32>(door + 0x84), 0x51u);
  EXPECT_EQ(ld<u32>(door + 0x88), 4u);
  EXPECT_TRUE(ld<u32>(door + kFlags) & 0x400);
  EXPECT_TRUE(ld<u32>(world + kOwnerFlags) & 0x80000);
  EXPECT_FALSE(ld<u32>(root + kFlags) & 0x400);

  va pa = read();
  ASSERT_NE(pa, 0u);
  EXPECT_EQ(ld<u32>(pa), 0x2CCDF0u);
  EXPECT_EQ(name(pa), "");
  EXPECT_EQ(ld<u32>(pa + 108), 0x99u);
  EXPECT_EQ(ld<u32>(ld<u32>(pa + 120)), 0xA5u);
  EXPECT_EQ(floats_at(ld<u32>(pa + 124), 3), (std::vector<float>{1, 2, 3}));

  va bare = read();
  ASSERT_NE(bare, 0u);
  EXPECT_EQ(ld<u32>(bare), 0x2CCE40u);
  EXPECT_EQ(name(bare), "bare");
  EXPECT_EQ(ld<u32>(cursor), base + static_cast<u32>(d.bytes.size()));
  // At the end of the data: nothing more.
  EXPECT_EQ(read(), 0u);
}

TEST_F(NodeReaderTest, AFailingClassLoadDestroysItsNode) {
  SceneData d;
  d.node(1, "mesh", 2);
  place_data(d);
  mesh_load->result = 0;
  fake(0x443A0, 0).body = [this](Fake&, FakeCall&) {
    va n = node(1, 132);
    st<u32>(n, 0x2CCEA8);
    regs().eax = n;
  };
  EXPECT_EQ(read(), 0u);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(plain_delete->calls[0].arg(0), 1u);
  EXPECT_TRUE(ld<u32>(world + kOwnerFlags) & 0x80000);  // marked before the class load ran
  // A doorway of two points: its load fails, the doorway's own deleting destructor frees it.
  SceneData d2;
  d2.node(8, "door");
  d2.u32w(0);
  d2.u32w(2);
  for (int i = 0; i < 6; i++) d2.f32(0);
  place_data(d2);
  const size_t before = frees.size();
  EXPECT_EQ(read(), 0u);
  EXPECT_GT(frees.size(), before);
}

TEST_F(NodeReaderTest, RecordsBeyondTheEndOrWithoutAClassFailTheRead) {
  SceneData d;
  d.node(6, "none");  // the empty body
  va base = place_data(d);
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(ld<u32>(cursor), base + 104);
  // A record cut short by the end.
  st<u32>(cursor, base);
  st<u32>(cursor + 4, base + 103);
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(ld<u32>(cursor), base);
  // Type above 8.
  EXPECT_EQ(call_cdecl(sub_00043370, 9u), 0u);
  EXPECT_EQ(call_cdecl(sub_00043370, 6u), 0u);
}

TEST_F(NodeReaderTest, CreationAndCloneSizesAndTags) {
  va four = call_cdecl(sub_00043370, 0x104u);  // the type is the low byte
  ASSERT_NE(four, 0u);
  EXPECT_EQ(blocks[four].size, 128u);
  EXPECT_EQ(blocks[four].tag, 150);
  EXPECT_EQ(ld<u8>(four + kType), 4);
  va copy4 = call_cdecl(sub_00043840, four);
  ASSERT_NE(copy4, 0u);
  EXPECT_EQ(blocks[copy4].size, 108u);
  EXPECT_EQ(blocks[copy4].tag, 159);
  va plain = call_cdecl(sub_00043370, 0u);
  EXPECT_EQ(blocks[plain].size, 108u);
  EXPECT_EQ(blocks[plain].tag, 10);
  refuse = 1;
  EXPECT_EQ(call_cdecl(sub_00043370, 8u), 0u);
  refuse = 1;
  EXPECT_EQ(call_cdecl(sub_00043840, plain), 0u);
  st<u8>(plain + kType, 6);
  EXPECT_EQ(call_cdecl(sub_00043840, plain), 0u);
  st<u8>(plain + kType, 9);
  EXPECT_EQ(call_cdecl(sub_00043840, plain), 0u);
}

TEST_F(NodeReaderTest, AnUnknownJumpTableEntryMakesNothing) {
  st<u32>(0x4357C + 4 * 4, 0x12345);
  EXPECT_EQ(call_cdecl(sub_00043370, 4u), 0u);
  EXPECT_TRUE(blocks.empty());
}

TEST_F(NodeReaderTest, TheDeletingDestructorsFreeOnlyWithBitZero) {
  Fake& light_dtor = fake(0x56780, 0);
  Fake& pa_dtor = fake(0x584C0, 0);
  va l = alloc(148), p = alloc(128);
  EXPECT_EQ(call_this(sub_00043670, l, 0u), l);
  EXPECT_EQ(call_this(sub_00043700, p, 0u), p);
  EXPECT_TRUE(frees.empty());
  EXPECT_EQ(call_this(sub_00043670, l, 1u), l);
  EXPECT_EQ(call_this(sub_00043700, p, 3u), p);
  EXPECT_EQ(frees, (std::vector<va>{l, p}));
  EXPECT_EQ(light_dtor.count(), 2u);
  EXPECT_EQ(pa_dtor.count(), 2u);
}

}  // namespace
}  // namespace scene_test
