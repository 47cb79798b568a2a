// MeshNode loading: the mesh header, the geometry header and the batches of a private geometry
// (descriptor, streams, per-batch arrays, appended draw objects), failures freeing what they made,
// reads bounded by the scene data's end; and the destructors.
#include <string>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00044B10);
GX_DECL(00044A90);
GX_DECL(00044960);
GX_DECL(000445A0);
GX_DECL(00044650);
GX_DECL(00044680);

namespace light_test {
namespace {

constexpr va kDesc = 0x312A20, kStreams = 0x3129E8, kCollector = 0x311BC8, kView = 0x00650000;

struct Data {
  std::string b;
  Data& w(u32 v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
};

class MeshLoadTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    st<u32>(0x30F948, kView);
    place_str(0x2CCEF8, "%u %u %s %u");
    // Geometry objects: slot 0 releases one reference (recorded), slot 2 of vertex buffers counts.
    release = &fake(0x00783000, 0);
    release->body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, ld<u32>(c.ecx + 4) - 1); };
    geo_vt = words({0x00783000});
    fake(0x00783010, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 0x40); };
    vb_vt = words({0, 0, 0x00783010});
    tmpl = geometry();
    vb = alloc(96);
    place_u32s(vb, {vb_vt, 0, 0, 0, 0x204, 0, 0x24, 0, 0x32, 0, 0, 0, 0, 0x52});
    st<u32>(vb + 0x40, 5);  // vertex count
    for (u32 i = 0; i < 2; i++) {
      const va b = alloc(48);
      place_u32s(b, {0, 0x100 + i, 0x200 + i, 0x300 + i, 0, 0x11111111, 0x2222, 0x33333333, 0x4444, 0xAA});
      st<u32>(b + 36, vb);
      batches.push_back(b);
    }
    st<u32>(tmpl + 8, words({batches[0], batches[1]}));
    st<u16>(tmpl + 12, 2);
    fake(0x476D0, 0).body = [this](Fake&, FakeCall&) {
      const va g = geometry();
      made.push_back(g);
      regs().eax = g;
    };
    copy_from = &fake(0x47EE0, 8, 2);
    fake(0x46B10, 4, 1);
    material = &fake(0x470E0, 8, 2);
    material->result = 0x00777000;
    fake(0x40480, 0).result = 9;
    fake(0x5C790, 0).body = [this](Fake&, FakeCall&) { regs().eax = str("FMT"); };
    scratch_destroy = &fake(0x00783020, 4, 1);
    fake(0x2DAD0, 0).body = [this](Fake&, FakeCall&) {
      const va s = alloc(172);
      st<u32>(s, words({0x00783020}));
      regs().eax = s;
    };
    streams = &fake(0x43F90, 0, 4);
    free_streams = &fake(0x441F0, 0, 4);
    collect = &fake(0x587A0, 4, 1);
    collect->body = [this](Fake&, FakeCall&) {
      descs.push_back(std::string(reinterpret_cast<const char*>(hp(kDesc)), 120));
      if (fail_collect) {
        regs().eax = 0;
        return;
      }
      const va obj = alloc(64);
      st<u32>(obj + 36, vb);
      st<u32>(kCollector, obj);
      regs().eax = 1;
    };
    fake(0x511C0, 0).result = 32;
    grow = &fake(0x475D0, 4, 1);
    grow->body = [this](Fake&, FakeCall& c) { grown.push_back(ld<u32>(c.arg(0) + 4)); };
    append = &fake(0x46CA0, 4, 1);
    append->body = [](Fake&, FakeCall& c) { st<u16>(c.ecx + 12, ld<u16>(c.ecx + 12) + 1); };
    owner = alloc(256);
    context = words({owner});
    st<u32>(owner + 196, words({0x00888000, 0x00888001}));
    node = alloc(132);
    st<u32>(node, 0x2CCEA8);
  }
  va geometry() {
    const va g = alloc(64);
    st<u32>(g, geo_vt);
    st<u32>(g + 4, 1);
    return g;
  }
  va cursor_over(const std::string& b) {
    const va d = alloc(static_cast<u32>(b.size()) + 4);
    place(d, b.data(), b.size());
    return words({d, d + static_cast<u32>(b.size())});
  }
  u32 consumed(va cursor) { return ld<u32>(cursor) - (ld<u32>(cursor + 4) - size); }
  va load(const Data& d) {
    size = static_cast<u32>(d.b.size());
    const va c = cursor_over(d.b);
    result = call_this(sub_00044B10, node, c, context) & 0xFF;
    return c;
  }

  Fake *release = nullptr, *copy_from = nullptr, *material = nullptr, *scratch_destroy = nullptr;
  Fake *streams = nullptr, *free_streams = nullptr, *collect = nullptr, *grow = nullptr, *append = nullptr;
  std::vector<va> batches, made;
  std::vector<std::string> descs;
  std::vector<u32> grown;
  va geo_vt = 0, vb_vt = 0, tmpl = 0, vb = 0, owner = 0, context = 0, node = 0;
  u32 size = 0, result = 0;
  bool fail_collect = false;
};

TEST_F(MeshLoadTest, AHeaderWithoutGeometryStaysOnTheTemplate) {
  const va c = load(Data().w(tmpl).w(0));
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(consumed(c), 8u);
  EXPECT_EQ(ld<u32>(node + 108), tmpl);
  EXPECT_EQ(ld<u32>(tmpl + 4), 2u) << "the node holds a reference";
  EXPECT_EQ(ld<u32>(node + 100), owner);
  EXPECT_EQ(ld<u32>(owner + 184), 0x20u) << "a template without flag bit 2";
  EXPECT_EQ(made.size(), 0u);
}

TEST_F(MeshLoadTest, GeometryOfKindOneBuildsABatchEachAndAppendsThem) {
  // Kind 1, material 1 of the owner's table; batch 0 brings three coordinate pairs, batch 1 none.
  Data d;
  d.w(tmpl).w(1).w(1).w(1).w(0xFEED);
  d.w(3).w(1).w(2).w(3).w(4).w(5).w(6);
  d.w(0);
  const va c = load(d);
  ASSERT_EQ(result, 1u);
  EXPECT_EQ(consumed(c), 8u + 12 + 28 + 4);
  ASSERT_EQ(made.size(), 1u);
  const va g = made[0];
  EXPECT_EQ(ld<u32>(node + 108), g);
  EXPECT_EQ(ld<u32>(g + 4), 1u) << "the creation reference dropped, the node's kept";
  EXPECT_EQ(ld<u32>(tmpl + 4), 1u) << "the node let the template go";
  EXPECT_EQ(copy_from->calls.at(0).arg(0), tmpl);
  EXPECT_EQ(ld<u32>(node + 116), 0x00888001u);
  EXPECT_EQ(ld<u16>(node + 112) & 0x30, 0x10);
  EXPECT_EQ(ld<u32>(owner + 184) & 0x10, 0x10u);
  // Streams: batch 0 replaces the last texture set (F = 1), batch 1 nothing.
  ASSERT_EQ(streams->count(), 2u);
  EXPECT_EQ(streams->calls[0].arg(0), kStreams);
  EXPECT_EQ(streams->calls[0].arg(2), 1u);
  EXPECT_EQ(streams->calls[1].arg(2), 0xFFFFFFFFu);
  EXPECT_EQ(streams->calls[1].arg(3), 0u);
  ASSERT_EQ(descs.size(), 2u);
  auto word = [&](size_t i, u32 off) {
    u32 v;
    std::memcpy(&v, descs[i].data() + off, 4);
    return v;
  };
  const va coords = ld<u32>(c + 4) - size + 20 + 4;
  EXPECT_EQ(word(0, 40 + 16), coords) << "StreamBlock word 4 = set 1";
  EXPECT_EQ(word(0, 112), 6u) << "bit 1 for the coordinates, bit 2 always";
  EXPECT_EQ(word(1, 112), 4u);
  EXPECT_EQ(word(0, 0), 0x100u);
  EXPECT_EQ(word(1, 8), 0x301u);
  EXPECT_EQ(word(0, 16), 0x204u);
  EXPECT_EQ(word(0, 20), 5u);
  EXPECT_EQ(word(0, 24), 0x32u);
  EXPECT_EQ(word(0, 28), 0x11111111u);
  EXPECT_EQ(word(0, 34), 0x33333333u);
  EXPECT_EQ(word(0, 100), 0x24u);
  EXPECT_EQ(word(0, 104), 0x52u);
  EXPECT_NE(word(0, 108), 0u) << "the scratch geometry";
  EXPECT_EQ(word(0, 116), 0x00777000u);
  EXPECT_EQ(material->calls.at(0).arg(1), owner);
  // Per-batch arrays at increasing n, appended objects with their sizes, streams freed.
  EXPECT_EQ(ld<u32>(0x312554), 5u);
  EXPECT_EQ(ld<u32>(0x312558), 5u);
  EXPECT_EQ(ld<u32>(0x312754 + 4), 0x32u);
  EXPECT_EQ(append->count(), 2u);
  EXPECT_EQ(grown, (std::vector<u32>{160, 160}));
  EXPECT_EQ(ld<u16>(g + 12), 2u);
  EXPECT_EQ(free_streams->count(), 2u);
  EXPECT_EQ(free_streams->calls[0].arg(0), vb);
  EXPECT_EQ(ld<u32>(node + 88) & 4, 4u) << "the buffer's flag bit 2";
  EXPECT_EQ(scratch_destroy->count(), 1u);
  EXPECT_EQ(ld<u32>(0x3129D4), 0u);
}

TEST_F(MeshLoadTest, KindTwoWithTheMaterialLookupReadsSixteenHeaderBytes) {
  st<u32>(owner + 184, 0x20000000);
  Data d;
  d.w(tmpl).w(1).w(2).w(0).w(0);
  d.w(2).w(0xFF0000FF).w(0xFF00FF00).w(0);
  const va c = load(d);
  ASSERT_EQ(result, 1u);
  EXPECT_EQ(consumed(c), 8u + 12 + 12 + 4) << "kind 2 takes no material word";
  EXPECT_EQ(ld<u16>(node + 112) & 0x30, 0x20);
  EXPECT_EQ(streams->calls[0].arg(3), 1u) << "colours replaced";
  EXPECT_EQ(ld<u32>(node + 116), 0u);
  st<u32>(owner + 184, 0x20000000);
  Data k1;
  k1.w(tmpl).w(1).w(1).w(0).w(0).w(7).w(0).w(0);
  node = alloc(132);
  const size_t first = material->count();
  const va c1 = load(k1);
  ASSERT_EQ(result, 1u);
  EXPECT_EQ(consumed(c1), 8u + 16 + 8);
  EXPECT_EQ(material->calls.at(first).ecx, tmpl) << "the header's lookup in the template";
  EXPECT_EQ(material->calls.at(first).arg(0), 7u);
  EXPECT_EQ(ld<u32>(node + 116), 0x00777000u);
}

TEST_F(MeshLoadTest, AFailedBatchFreesItsStreamsAndFailsTheLoad) {
  fail_collect = true;
  Data d;
  d.w(tmpl).w(1).w(1).w(0).w(0).w(0).w(0);
  load(d);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(free_streams->count(), 1u) << "the stream copies are freed";
  EXPECT_EQ(append->count(), 0u);
  EXPECT_EQ(scratch_destroy->count(), 1u);
  EXPECT_EQ(ld<u32>(0x3129D4), 0u);
  EXPECT_EQ(ld<u32>(node + 108), made.at(0)) << "the node keeps its new geometry";
}

TEST_F(MeshLoadTest, DataEndingEarlyFailsTheLoad) {
  const Data cases[] = {
      Data().w(tmpl),                                            // mesh header cut
      Data().w(tmpl).w(1).w(1).w(0),                              // geometry header cut
      Data().w(tmpl).w(1).w(1).w(0).w(0).w(1000).w(1).w(2),        // batch entries past the end
      Data().w(tmpl).w(1).w(1).w(0).w(0).w(0),                    // the second batch's count missing
  };
  for (const Data& d : cases) {
    node = alloc(132);
    const va c = load(d);
    EXPECT_EQ(result, 0u);
    EXPECT_LE(ld<u32>(c), ld<u32>(c + 4));
  }
}

TEST_F(MeshLoadTest, RenderObjectOnlyInViewModeTwo) {
  Fake& make_ro = fake(0x54850, 0);
  make_ro.body = [this](Fake&, FakeCall&) { regs().eax = alloc(124); };
  Fake& setup = fake(0x54890, 4, 1);
  load(Data().w(tmpl).w(2));
  EXPECT_EQ(make_ro.count(), 0u);
  EXPECT_EQ(ld<u32>(owner + 184) & 4, 4u);
  EXPECT_EQ(ld<u16>(node + 112) & 2, 2);
  st<u32>(kView + 180, 2);
  node = alloc(132);
  load(Data().w(tmpl).w(2));
  ASSERT_EQ(make_ro.count(), 1u);
  EXPECT_EQ(setup.calls.at(0).arg(0), tmpl);
  EXPECT_NE(ld<u32>(node + 124), 0u);
}

TEST_F(MeshLoadTest, DestructionReleasesWhatTheNodeOwns) {
  Fake& ro_release = fake(0x55880, 0);
  Fake& mat_release = fake(0x3BFC0, 0);
  Fake& base = fake(0x41840, 0);
  Fake& owned_delete = fake(0x00783030, 4, 1);
  const va owned = alloc(8);
  st<u32>(owned, words({0x00783030}));
  const va ro = alloc(124), mat = alloc(16);
  st<u32>(node + 108, tmpl);
  st<u32>(node + 120, owned);
  st<u32>(node + 124, ro);
  st<u32>(node + 128, mat);
  st<u32>(node, 0);
  EXPECT_EQ(call_this(sub_00044650, node, 1u), node);
  EXPECT_EQ(ld<u32>(node), 0x2CCEA8u);
  EXPECT_EQ(release->count(), 1u);
  EXPECT_EQ(ro_release.calls.at(0).ecx, ro);
  EXPECT_EQ(mat_release.calls.at(0).ecx, mat);
  EXPECT_EQ(owned_delete.calls.at(0).arg(0), 1u);
  EXPECT_EQ(base.count(), 1u);
  for (u32 o : {108u, 120u, 124u, 128u}) EXPECT_EQ(ld<u32>(node + o), 0u) << o;
  EXPECT_EQ(freed(ro), 1u);
  EXPECT_EQ(freed(mat), 1u);
  EXPECT_EQ(freed(node), 1u);
  call_this(sub_000445A0, node);
  EXPECT_EQ(release->count(), 1u);
  EXPECT_EQ(freed(node), 1u);
}

}  // namespace
}  // namespace light_test
