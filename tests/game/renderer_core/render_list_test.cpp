// Render objects in the render list and the owned chain, scene render objects bound to world objects
// (by name, attach and detach, per-frame updates, forwarders, attachments), the scene object built
// around generated geometry and the animation-set holders' destructors.
#include <cmath>

#include "tests/game/renderer_core/streaming_fixture.h"

using namespace renderer_test;

GX_DECL(00036380);
GX_DECL(00036430);
GX_DECL(00036440);
GX_DECL(00036450);
GX_DECL(00036480);
GX_DECL(000363B0);
GX_DECL(000363E0);
GX_DECL(000364B0);
GX_DECL(00036570);
GX_DECL(000369A0);
GX_DECL(00036B10);
GX_DECL(00036D50);
GX_DECL(00036AC0);
GX_DECL(00036660);
GX_DECL(000365F0);
GX_DECL(00036A30);
GX_DECL(00036A60);
GX_DECL(00036AB0);
GX_DECL(00036960);
GX_DECL(00036590);
GX_DECL(000365A0);
GX_DECL(000365B0);
GX_DECL(000365D0);
GX_DECL(000365E0);
GX_DECL(000367D0);
GX_DECL(00036800);
GX_DECL(00036880);
GX_DECL(00036820);
GX_DECL(000368B0);
GX_DECL(00036720);
GX_DECL(00036540);
GX_DECL(000366A0);
GX_DECL(000368D0);
GX_DECL(00036C10);
GX_DECL(00036C80);
GX_DECL(00036CF0);
GX_DECL(00036B70);
GX_DECL(00036D20);
GX_DECL(00036DC0);
GX_DECL(000361F0);
GX_DECL(00036240);
GX_DECL(000362A0);
GX_DECL(000362D0);
GX_DECL(000362E0);

namespace {
class RenderListTest : public StreamTest {
 protected:
  static constexpr va kChainHead = 0x311164, kChainTail = 0x311168;
  std::vector<va> chain() {
    std::vector<va> out;
    for (va o = ld<u32>(kChainHead); o; o = ld<u32>(o + rc::roChainNext)) out.push_back(o);
    return out;
  }
  // A SceneObject with a node; its reference interface at +176 records releases.
  static constexpr va kRelease = 0x00512000;
  std::vector<va> released;
  va scene_object(va node = 0) {
    va s = alloc(512);
    st<u32>(s + 176, vtable({kRelease}));
    st<u32>(s + 216, node);
    fake(kRelease, 0).body = [this](Fake&, FakeCall& c) { released.push_back(c.ecx); };
    return s;
  }
};

TEST_F(RenderListTest, NewObjectHeadsBucketZero) {
  va a = render_object(), b = render_object(7);
  EXPECT_EQ(bucket(0), (std::vector<va>{b, a}));
  EXPECT_EQ(flags_of(b), 1u);
  EXPECT_EQ(ld<u32>(b + rc::roKind), 7u);
  EXPECT_EQ(ld<u32>(b), kBaseTable);
  EXPECT_EQ(slot_count("enter", b), 1u);
}

TEST_F(RenderListTest, ReorderingTable) {
  struct Case {
    u8 order;
    bool linked;
    i32 bucket;
  } cases[] = {{5, true, 5}, {0xF0, true, -16}, {15, false, 15}, {0, true, 0}};
  for (const Case& c : cases) {
    va other = render_object();
    call_this(sub_00036450, other, static_cast<u32>(c.order));
    va o = render_object();
    if (!c.linked) call_this(sub_00036430, o);
    slots.clear();
    call_this(sub_00036450, o, static_cast<u32>(c.order));
    EXPECT_EQ(bucket(c.bucket).front(), o) << int(c.order);
    EXPECT_EQ(bucket(c.bucket).size(), 2u) << int(c.order);
    EXPECT_EQ(flags_of(o) & 1, 1u) << int(c.order);
    EXPECT_TRUE(slots.empty()) << "neither slot 0 nor slot 1: " << int(c.order);
    if (c.bucket != 0) {
      for (va x : bucket(0)) EXPECT_NE(x, o) << int(c.order);
    }
    if (c.bucket == -16) {
      EXPECT_EQ(ld<u32>(rc::kRenderList), o);
    }
    call_this(sub_00036430, o);
    call_this(sub_00036430, other);
  }
}

TEST_F(RenderListTest, RemovalAndInsertion) {
  va o = render_object();
  call_this(sub_00036430, o);
  EXPECT_TRUE(bucket(0).empty());
  EXPECT_EQ(slot_count("leave", o), 1u);
  call_this(sub_00036440, o);
  call_this(sub_00036440, o);
  EXPECT_EQ(bucket(0), (std::vector<va>{o}));
  EXPECT_EQ(slot_count("enter", o), 2u) << "construction and one insertion";
}

TEST_F(RenderListTest, ReleaseLeavesListAndChainBeforeTheDestructor) {
  va a = render_object(), b = render_object();
  call_this(sub_000363B0, a);
  call_this(sub_000363B0, b);
  call_this(sub_00036480, a);
  EXPECT_EQ(slot_count("leave", a), 1u);
  EXPECT_EQ(slot_count("delete", a), 1u);
  EXPECT_EQ(bucket(0), (std::vector<va>{b}));
  EXPECT_EQ(chain(), (std::vector<va>{b}));
  // Not linked: no slot 0, still out of the chain and destroyed.
  call_this(sub_00036430, b);
  slots.clear();
  call_this(sub_00036480, b);
  EXPECT_EQ(slots, (std::vector<std::pair<std::string, va>>{{"delete", b}}));
  EXPECT_EQ(ld<u32>(kChainHead) | ld<u32>(kChainTail), 0u);
}

TEST_F(RenderListTest, ChainUnlinkKeepsHeadAndTail) {
  va a = render_object(), b = render_object(), c = render_object();
  for (va o : {a, b, c}) call_this(sub_000363B0, o);
  EXPECT_EQ(chain(), (std::vector<va>{a, b, c}));
  call_this(sub_000363E0, c);
  EXPECT_EQ(ld<u32>(kChainTail), b);
  EXPECT_EQ(ld<u32>(b + rc::roChainNext), 0u);
  call_this(sub_000363E0, c);  // not in the chain: nothing
  call_this(sub_000363E0, a);
  EXPECT_EQ(chain(), (std::vector<va>{b}));
  call_this(sub_000363E0, b);
  EXPECT_EQ(ld<u32>(kChainHead) | ld<u32>(kChainTail), 0u);
}

TEST_F(RenderListTest, DestroyingTheChain) {
  call_cdecl(sub_000364B0);
  EXPECT_TRUE(slots.empty());
  va a = render_object(), b = render_object();
  call_this(sub_000363B0, a);
  call_this(sub_000363B0, b);
  call_this(sub_00036430, b);
  slots.clear();
  call_cdecl(sub_000364B0);
  EXPECT_EQ(slots, (std::vector<std::pair<std::string, va>>{{"leave", a}, {"delete", a}, {"delete", b}}));
  EXPECT_EQ(ld<u32>(kChainHead) | ld<u32>(kChainTail), 0u);
  EXPECT_TRUE(bucket(0).empty());
}

TEST_F(RenderListTest, BaseDeletingDestructorFreesOnlyWithBitZero) {
  va o = render_object();
  st<u32>(o, 0x1234);
  EXPECT_EQ(call_this(sub_00036380, o, 0u), o);
  EXPECT_EQ(ld<u32>(o), kBaseTable);
  EXPECT_TRUE(frees.empty());
  call_this(sub_00036380, o, 1u);
  EXPECT_EQ(frees, (std::vector<va>{o}));
  EXPECT_EQ(bucket(0), (std::vector<va>{o})) << "the destructor does not unlink";
}

TEST_F(RenderListTest, BindingByName) {
  va lamp = scene_object();
  fake(0x2CC60, 0, 3).body = [lamp](Fake&, FakeCall& c) { regs().eax = ldstr(c.arg(0)) == "lamp" ? lamp : 0; };
  va o = call_cdecl(sub_000369A0);
  EXPECT_EQ(alloc_tags.back(), 19u);
  EXPECT_EQ(ld<u32>(o), kSceneTable);
  EXPECT_EQ(ld<u32>(o + rc::roKind), 1u);
  EXPECT_EQ(call_this(sub_00036660, o, str("lamp"), 5u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(o + rc::roScene), lamp);
  EXPECT_EQ(slot_count("enter", o), 2u);
  EXPECT_EQ(call_this(sub_00036660, o, str("none"), 5u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(o + rc::roScene), 0u);

  // Created by name: the flags from the two bytes; an unknown name releases the new object.
  struct Case {
    u32 a, b, flags;
  } cases[] = {{1, 0, 4}, {0, 7, 1}, {0x100, 0, 0}, {1, 1, 5}};
  for (const Case& c : cases) {
    va r = call_cdecl(sub_00036AC0, str("lamp"), c.a, c.b);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(fake(0x2CC60, 0, 3).calls.back().arg(1), c.flags) << c.a << "," << c.b;
    EXPECT_EQ(ld<u32>(r + rc::roScene), lamp);
  }
  slots.clear();
  EXPECT_EQ(call_cdecl(sub_00036AC0, str("none"), 0u, 0u), 0u);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[1].first, "leave");
  EXPECT_EQ(slots[2].first, "delete");
  // With the scene heap exhausted nothing is asked of the world core.
  heap_left = 0;
  size_t asked = fake(0x2CC60, 0, 3).count();
  EXPECT_EQ(call_cdecl(sub_00036AC0, str("lamp"), 0u, 0u), 0u);
  EXPECT_EQ(fake(0x2CC60, 0, 3).count(), asked);
  EXPECT_EQ(call_cdecl(sub_00036D50, lamp), 0u);
}

TEST_F(RenderListTest, AttachStepMarksAndRegisters) {
  va s = scene_object();
  st<u8>(s + 228, 4);
  st<u32>(s + 296, 0x4444);
  va o = call_cdecl(sub_00036D50, s);
  EXPECT_EQ(bucket(12), (std::vector<va>{o}));
  EXPECT_EQ(flags_of(o), 0x17u);
  EXPECT_EQ(marked(), (std::vector<va>{o}));
  EXPECT_EQ(fake(0x514A0, 4).calls.at(0).arg(0), 0x4444u);
  EXPECT_EQ(fake(0x514A0, 4).calls.at(0).ecx, rc::kRoomRegistry);
  call_this(sub_00036AB0, o);
  EXPECT_EQ(marked(), (std::vector<va>{o})) << "not twice on the marked list";
  call_this(sub_00036A60, o);
  EXPECT_EQ(fake(0x514A0, 4).count(), 3u);
  call_this(sub_00036960, o);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(flags_of(o), 0x15u) << "bit 4 stays";
  EXPECT_EQ(fake(0x514D0, 4).calls.at(0).arg(0), 0x4444u);

  va plain = call_cdecl(sub_00036D50, scene_object());
  EXPECT_EQ(flags_of(plain), 1u);
  EXPECT_EQ(fake(0x514A0, 4).count(), 3u);
  va unbound = alloc(36);
  call_this(sub_00036B10, unbound, 0u);
  EXPECT_EQ(ld<u32>(unbound + rc::roScene), 0u);
  EXPECT_EQ(ld<u32>(unbound + 28), 0u);
}

TEST_F(RenderListTest, DestructorReleasesAllButTheDefaultSceneObject) {
  va s = scene_object(), d = scene_object();
  st<u32>(0x31004C, d);
  va o = alloc(36), p = alloc(36);
  call_this(sub_00036B10, o, s);
  call_this(sub_00036B10, p, d);
  EXPECT_EQ(call_this(sub_000365F0, o), o);
  EXPECT_EQ(released, (std::vector<va>{s + 176}));
  EXPECT_EQ(ld<u32>(o + rc::roScene), 0u);
  EXPECT_EQ(ld<u32>(o), kBaseTable);
  call_this(sub_00036A30, p, 1u);
  EXPECT_EQ(released.size(), 1u);
  EXPECT_EQ(ld<u32>(p + rc::roScene), d);
  EXPECT_EQ(frees, (std::vector<va>{p}));
}

TEST_F(RenderListTest, PerFrameUpdatesStepAboveTheThreshold) {
  stf(0x2C8738, 0.5f);
  va s = scene_object();
  st<u32>(s + 192, 1);
  st<u32>(s + 44, 0x44);
  st<u32>(s + 148, 0x148);
  st<u32>(s + 40, 0x40);
  va o = alloc(36);
  call_this(sub_00036B10, o, s);
  Fake& anim = fake(0x1271E0, 28);
  Fake& matrix = fake(0x2B040, 0);
  Fake& events = fake(0x125A00, 8);
  matrix.body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 184, ld<u32>(c.ecx + 184) | 0x00200000); };
  struct Case {
    float step;
    u8 gate;
    bool animates;
  } cases[] = {{0.5f, 1, false}, {0.75f, 1, true}, {0.75f, 0, false}, {std::nanf(""), 1, false}};
  for (const Case& c : cases) {
    stf(0x362440, c.step);
    gate = c.gate;
    size_t before = anim.count();
    call_this(sub_000366A0, o);
    EXPECT_EQ(anim.count() - before, c.animates ? 1u : 0u) << c.step << " gate " << int(c.gate);
  }
  const FakeCall& a = anim.calls.at(0);
  EXPECT_EQ(a.ecx, s + 64);
  EXPECT_EQ(a.args, (std::vector<u32>{s, s + 48, 0x44, fbits(0.75f), 0x148, s + 152, 0x40}));
  EXPECT_EQ(matrix.count(), 4u);
  EXPECT_EQ(events.count(), 4u);
  EXPECT_EQ(events.calls[0].ecx, s + 8);
  EXPECT_EQ(events.calls[0].args, (std::vector<u32>{s, 1}));
  EXPECT_EQ(slot_count("events", o), 0u);

  // Without the gate; the events (not suppressed) are followed by slot 18.
  slots.clear();
  stf(0x362440, 1.0f);
  call_this(sub_000368D0, o);
  EXPECT_EQ(anim.count(), 2u);
  EXPECT_EQ(slot_count("gate", o), 0u);
  EXPECT_EQ(slot_count("events", o), 1u);
  st<u32>(s + 184, 0x01000000);
  call_this(sub_000368D0, o);
  EXPECT_EQ(slot_count("events", o), 1u) << "bit 24 suppresses the events";
  // +192 = 0 stops only the gated update.
  st<u32>(s + 192, 0);
  size_t m = matrix.count();
  call_this(sub_000366A0, o);
  EXPECT_EQ(matrix.count(), m);
}

TEST_F(RenderListTest, NodeForwarders) {
  va node = alloc(128);
  va s = scene_object(node);
  va o = alloc(36);
  call_this(sub_00036B10, o, s);
  fake(0x2A510, 4);
  fake(0x2A540, 0).result = node + 64;
  fake(0x2A550, 0).result = node + 16;
  fake(0x2A560, 8);
  fake(0x28B80, 0);
  fake(0x426B0, 8).result = 1;
  fake(0x27D00, 8).result = 1;
  fake(0x2A870, 8);
  fake(0x2C950, 4);
  va v = floats({1, 2, 3});
  call_this(sub_00036590, o, v);
  EXPECT_EQ(fake(0x2A510, 4).calls.at(0).ecx, s);
  EXPECT_EQ(call_this(sub_000365A0, o), node + 64);
  EXPECT_EQ(call_this(sub_000365D0, o), node + 16);
  call_this(sub_000365B0, o, v, 9u);
  EXPECT_EQ(fake(0x2A560, 8).calls.at(0).args, (std::vector<u32>{v, 9}));
  call_this(sub_000365E0, o);
  EXPECT_EQ(call_this(sub_000367D0, o, 1u, 2u), 1u);
  EXPECT_EQ(fake(0x426B0, 8).calls.at(0).ecx, node);
  EXPECT_EQ(call_this(sub_00036800, o, 1u, 2u) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_000368B0, o) & 0xFF, 1u);
  st<u8>(node + 88, 1);
  EXPECT_EQ(call_this(sub_000368B0, o) & 0xFF, 0u);
  // Slot 7 of the node when there is one, the SceneObject's text otherwise.
  constexpr va kSlot7 = 0x00512100;
  va ntab = alloc(32);
  st<u32>(ntab + 28, kSlot7);
  st<u32>(node, ntab);
  fake(kSlot7, 4);
  call_this(sub_00036880, o, 0x1FFu);
  EXPECT_EQ(fake(kSlot7, 4).calls.at(0).ecx, node);
  EXPECT_EQ(fake(kSlot7, 4).calls.at(0).arg(0), 0x1FFu);
  st<u32>(s + 216, 0);
  call_this(sub_00036880, o, 0x1FFu);
  EXPECT_EQ(fake(0x2A870, 8).calls.at(0).args, (std::vector<u32>{0x2CBC90, 0x1FF}));
  EXPECT_EQ(call_this(sub_000367D0, o, 1u, 2u), 0u);
  EXPECT_EQ(call_this(sub_00036800, o, 1u, 2u) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_000368B0, o), 0u);
  // The per-frame pass only without a room item, with the byte made 0 or 1.
  call_this(sub_00036720, o, 0x200u);
  call_this(sub_00036720, o, 0x201u);
  EXPECT_EQ(fake(0x2C950, 4).calls.at(0).arg(0), 0u);
  EXPECT_EQ(fake(0x2C950, 4).calls.at(1).arg(0), 1u);
  st<u32>(s + 296, 1);
  call_this(sub_00036720, o, 1u);
  EXPECT_EQ(fake(0x2C950, 4).count(), 2u);
  // Unbound: the matrix forwarder returns at once.
  va u = alloc(36);
  call_this(sub_00036570, u);
  call_this(sub_000365B0, u, v, 9u);
  EXPECT_EQ(fake(0x2A560, 8).count(), 1u);
}

TEST_F(RenderListTest, RotationRewritesTheNodeMatrix) {
  va node = alloc(128);
  for (u32 i = 0; i < 16; i++) stf(node + 16 + 4 * i, static_cast<float>(i));
  va s = scene_object(node);
  va o = alloc(36);
  call_this(sub_00036B10, o, s);
  fake(0x1AF10, 12).body = [](Fake&, FakeCall& c) { stf(c.ecx, 99.0f); };
  call_this(sub_00036820, o, floats({1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(fake(0x1AF10, 12).calls.at(0).args, (std::vector<u32>{fbits(2.0f), fbits(1.0f), fbits(3.0f)}));
  EXPECT_EQ(ldf(node + 16), 99.0f);
  EXPECT_EQ(ldf(node + 16 + 60), 15.0f);
}

TEST_F(RenderListTest, Attachments) {
  constexpr va kNotify = 0x00512200;
  va o = alloc(44);
  call_this(sub_00036570, o);
  st<u32>(o, kAttachTable);
  va items[3];
  for (va& it : items) it = object(vtable({kNotify}), 8);
  std::vector<va> notified;
  fake(kNotify, 4).body = [&notified, o](Fake&, FakeCall& c) {
    EXPECT_EQ(c.arg(0), o);
    notified.push_back(c.ecx);
  };
  call_this(sub_00036CF0, o);
  EXPECT_TRUE(notified.empty());
  call_this(sub_00036C10, o, items[0]);
  call_this(sub_00036C10, o, items[1]);
  call_this(sub_00036C10, o, items[0]);
  call_this(sub_00036C10, o, items[2]);
  call_this(sub_00036CF0, o);
  EXPECT_EQ(notified, (std::vector<va>{items[0], items[1], items[0], items[2]}));
  // Only the first node holding the item goes.
  call_this(sub_00036C80, o, items[0]);
  notified.clear();
  call_this(sub_00036CF0, o);
  EXPECT_EQ(notified, (std::vector<va>{items[1], items[0], items[2]}));
  call_this(sub_00036C80, o, items[2]);
  call_this(sub_00036C80, o, 0x999u);
  va last = ld<u32>(o + 40);
  EXPECT_EQ(ld<u32>(last + 8), items[0]);
  EXPECT_EQ(ld<u32>(last), 0u);
  st<u8>(0x310138, 1);
  notified.clear();
  call_this(sub_00036CF0, o);
  EXPECT_TRUE(notified.empty());
  // The destructor frees the remaining nodes, not the items.
  size_t before = frees.size();
  EXPECT_EQ(call_this(sub_00036D20, o, 1u), o);
  EXPECT_EQ(frees.size() - before, 3u);
  EXPECT_EQ(frees.back(), o);
  EXPECT_EQ(ld<u32>(o + 36) | ld<u32>(o + 40), 0u);
  EXPECT_EQ(ld<u32>(o), kBaseTable);
}

TEST_F(RenderListTest, SceneObjectAroundGeneratedGeometry) {
  constexpr va kYSlot4 = 0x00512300, kDrawSetup = 0x00512304, kGeomSlot0 = 0x00512308;
  va s = scene_object();
  va table = alloc(16), y = object(vtable({0, 0, 0, 0, kYSlot4}), 16);
  st<u32>(table, y);
  va g = object(vtable({kGeomSlot0}), 64);
  va d = object(vtable({0, 0, kDrawSetup}), 16);
  va w = alloc(128);
  fake(0x2BFF0, 0).result = s;
  fake(0x476D0, 0).result = g;
  fake(0x5C070, 0).result = d;
  fake(0x44430, 0, 1).result = w;
  std::vector<std::string> order;
  auto rec = [&order](const char* n) { return [&order, n](Fake&, FakeCall&) { order.push_back(n); }; };
  fake(0x28CC0, 4).body = [table](Fake&, FakeCall& c) { st<u32>(c.ecx + 196, table); };
  fake(0x27F50, 4).body = rec("name");
  fake(kYSlot4, 0).body = rec("y4");
  fake(0x3D450, 8).result = 0xABC;
  fake(0x46B10, 4).body = rec("record");
  fake(0x47770, 8);
  fake(0x470C0, 12);
  fake(kDrawSetup, 12);
  fake(0x46CA0, 4);
  fake(0x429F0, 4);
  fake(kGeomSlot0, 0).body = [g, &order](Fake&, FakeCall&) {
    EXPECT_EQ(ldf(g + 24), 2.0f) << "vectors placed before the node is made";
    order.push_back("geometry");
  };
  fake(0x280F0, 4);
  fake(0x2A4B0, 4).body = [](Fake&, FakeCall& c) { EXPECT_EQ(ldf(c.arg(0) + 8), 3.0f); };
  fake(0x2A670, 16);
  va place = floats({1, 2, 3, 4}), vec_a = floats({1, 2, 3}), vec_b = floats({4, 5, 6});
  va r = call_cdecl(sub_00036DC0, str("glow"), place, vec_a, vec_b, str("spark"));
  ASSERT_NE(r, 0u);
  EXPECT_EQ(ld<u32>(r + rc::roScene), s);
  EXPECT_EQ(order, (std::vector<std::string>{"name", "y4", "record", "name", "geometry"}));
  EXPECT_EQ(ld<u32>(y + 8), 0xABCu);
  EXPECT_EQ(ld<u32>(s + 248), 1u);
  EXPECT_EQ(ld<u32>(s + 184) & 0x20, 0x20u);
  EXPECT_EQ(ldf(g + 20), 1.0f);
  EXPECT_EQ(ldf(g + 40), 6.0f);
  EXPECT_EQ(fake(0x3D450, 8).calls.at(0).args, (std::vector<u32>{0x2CBD04, 7}));
  EXPECT_EQ(fake(0x47770, 8).calls.at(0).args, (std::vector<u32>{1, 0}));
  EXPECT_EQ(fake(0x470C0, 12).calls.at(0).args, (std::vector<u32>{0, y, 0}));
  const FakeCall& setup = fake(kDrawSetup, 12).calls.at(0);
  EXPECT_EQ(ldstr(setup.arg(0)), "glow");
  EXPECT_EQ(setup.arg(1), 0x3770FCu);
  EXPECT_EQ(setup.arg(2), 0u);
  EXPECT_EQ(setup.ecx, d);
  EXPECT_EQ(fake(0x46CA0, 4).calls.at(0).arg(0), d);
  EXPECT_EQ(fake(0x429F0, 4).calls.at(0).args, (std::vector<u32>{0x2CBCEC}));
  EXPECT_EQ(fake(0x280F0, 4).calls.at(0).arg(0), w);
  EXPECT_NE(fake(0x2A4B0, 4).calls.at(0).arg(0), place) << "a copy on the stack";
  EXPECT_EQ(fake(0x2A670, 16).calls.at(0).args, (std::vector<u32>{fbits(4.0f), 0, 0, 0}));
  // Without an object name neither naming call is made.
  order.clear();
  call_cdecl(sub_00036DC0, str("glow"), place, vec_a, vec_b, 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"y4", "record", "geometry"}));
}

TEST_F(RenderListTest, AnimationSetHolderDestructors) {
  Fake& cell = fake(0x129780, 0);
  Fake& set = fake(0x12A2A0, 0);
  // An array of three records, the middle one null; the first owns nothing.
  va arr = alloc(12), r0 = alloc(16), r2 = alloc(16);
  st<u32>(arr, r0);
  st<u32>(arr + 8, r2);
  va holder = alloc(72);
  st<u32>(holder + 44 + 4, arr);
  st<u32>(holder + 44 + 8, 3);
  EXPECT_EQ(call_this(sub_000362A0, holder, 1u), holder);
  EXPECT_EQ(ld<u32>(holder), 0x2CBBB4u);
  ASSERT_EQ(cell.count(), 3u);
  EXPECT_EQ(cell.calls[0].ecx, r0 + 12);
  EXPECT_EQ(cell.calls[1].ecx, r2 + 12);
  EXPECT_EQ(cell.calls[2].ecx, holder + 4);
  EXPECT_EQ(set.calls.at(0).ecx, holder + 20);
  EXPECT_EQ(frees, (std::vector<va>{r0, r2, arr, holder}));
  // An empty array frees only its (null) block.
  frees.clear();
  va empty = alloc(12);
  call_this(sub_000361F0, empty);
  EXPECT_TRUE(frees.empty()) << "a null block is not freed";
  EXPECT_EQ(fake(0x1A510, 0, 1).count(), 5u);

  // The array form destroys the elements from the last and returns the count word's address.
  va block = alloc(4 + 3 * 72);
  st<u32>(block, 3);
  va first = block + 4;
  std::vector<va> order;
  set.body = [&order](Fake&, FakeCall& c) { order.push_back(c.ecx - 20); };
  frees.clear();
  EXPECT_EQ(call_this(sub_000362E0, first, 3u), block);
  EXPECT_EQ(order, (std::vector<va>{first + 144, first + 72, first}));
  EXPECT_EQ(ld<u32>(first + 72), 0x2CBBB4u);
  EXPECT_EQ(frees.back(), block);
  va single = alloc(72);
  EXPECT_EQ(call_this(sub_000362E0, single, 0u), single);
  EXPECT_EQ(ld<u32>(single), 0x2CBBB4u);
  call_this(sub_000362D0, single);
  EXPECT_EQ(frees.back(), block);
}

}  // namespace
