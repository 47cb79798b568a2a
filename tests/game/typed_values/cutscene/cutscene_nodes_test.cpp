// The game-side cutscene nodes: model and animation, effect and material, camera, command and prop.
#include "tests/game/typed_values/cutscene/cutscene_fixture.h"

GX_DECL(000638A0);
GX_DECL(000638D0);
GX_DECL(00063860);
GX_DECL(00063780);
GX_DECL(000637B0);
GX_DECL(00063830);
GX_DECL(00062E90);
GX_DECL(000630C0);
GX_DECL(00063180);
GX_DECL(00063030);
GX_DECL(000631F0);
GX_DECL(00062F60);
GX_DECL(00062C90);
GX_DECL(00062CB0);
GX_DECL(00062DB0);
GX_DECL(00063380);
GX_DECL(000633A0);
GX_DECL(00063430);
GX_DECL(00063460);
GX_DECL(00063480);
GX_DECL(00063540);
GX_DECL(00063560);
GX_DECL(00063580);
GX_DECL(00063680);
GX_DECL(000635A0);
GX_DECL(000636A0);
GX_DECL(00063610);
GX_DECL(00063710);
GX_DECL(00063640);
GX_DECL(00063740);
GX_DECL(00063670);
GX_DECL(00063770);
GX_DECL(00060FC0);
GX_DECL(00060D60);
GX_DECL(00063DB0);
GX_DECL(00063DE0);

namespace cutscene_test {
namespace {

class CutsceneNodesTest : public CutsceneTest {
 protected:
  void SetUp() override {
    CutsceneTest::SetUp();
    install_reader();
  }
  // A node record: kind, node word, then words; `text` placed at `at` when given.
  va record(i32 kind, u32 bytes, u32 text_at = 0, const std::string& text = "") {
    va r = alloc(bytes);
    st<i32>(r, kind);
    if (text_at) ststr(r + text_at, text);
    return r;
  }
  // A constructed node of a game-side class.
  va node(fn_t ctor, u32 bytes, va rec) {
    va n = alloc(bytes);
    call_this(ctor, n, rec);
    return n;
  }
  // A model node whose render object holds `model`, referred to by a parent record at `ref`.
  va parent_with_model(i32 kind, u32 ref, va model, u32 parent_bytes = 96) {
    va ro = alloc(44);
    st<u32>(ro + 32, model);
    va mnode = alloc(304);
    st<u32>(mnode + 100, ro);
    va mrec = words({258, mnode});
    va prec = record(kind, parent_bytes);
    st<u32>(prec + ref, mrec);
    va p = alloc(20);
    st<u32>(p + 4, prec);
    return p;
  }
};

TEST_F(CutsceneNodesTest, AModelNodeLoadsItsModelAndBindsItsTextureSet) {
  place_str(0x2CF404, "models\\%s");
  place_str(0x2C8FE8, "tex\\set_");
  place_str(0x2CF3E0, ".set");
  place_str(0x2CF3E8, "a marked model of 27 chars!");
  fake(0x00061BB0, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), cs::kHeap);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  fake(0x001B36F0, 4, 1);
  va tables = call_cdecl(sub_00060FC0);
  va list = alloc(64 * 2);
  ststr(list, "models\\hero.mdl");
  place_u32s(tables + 16, {2, 2, list});
  va model = alloc(300);
  st<u32>(model + 184, 0xFFFFFFFF);
  st<u32>(model + 212, str("a marked model of 27 chars!"));
  st<u32>(model + 64, alloc(16));
  Fake& ctor = fake(0x00036570);
  ctor.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  Fake& load = fake(0x00036660, 8, 2);
  load.body = [model](Fake&, FakeCall& c) {
    st<u32>(c.ecx + 32, model);
    regs().eax = 1;
  };
  Fake& colour = fake(0x000230A0, 16, 4);
  Fake& packed = fake(0x0002A4F0, 4, 1);
  Fake& set = fake(0x0003CB40, 4, 1);
  set.body = [](Fake&, FakeCall&) { regs().eax = 0x5E7; };
  Fake& named = fake(0x00027AD0, 4, 1);
  Fake& slot2 = fake(0x001290C0);
  Fake& setup = fake(0x001B6510, 4, 1);
  Fake& table = fake(0x001B6880, 8, 2);
  Fake& entries = fake(0x001B60E0, 4, 1);
  fake(0x001263F0, 20, 5).body = [](Fake&, FakeCall& c) { st<u32>(c.arg(0), 0xA0 + c.arg(4)); };
  Fake& entry = fake(0x001B6910, 8, 2);
  st<u32>(0x301268, 7);
  va rec = record(258, 64, 12, "hero.mdl");
  st<u32>(rec + 52, 2);
  va n = node(sub_000638A0, 304, rec);
  EXPECT_EQ(ld<u32>(n), 0x2CF3A8u);
  EXPECT_EQ(ld<u32>(n + 20), 0x2CF3A4u);
  call_this(sub_000638D0, n, 0u);
  EXPECT_EQ(ldstr(load.calls.at(0).arg(0)), "models\\hero.mdl");
  EXPECT_EQ(load.calls[0].arg(1), 4u) << "listed in the name list";
  va ro = load.calls[0].ecx;
  EXPECT_EQ(ld<u32>(ro), 0x2CBCA0u);
  EXPECT_EQ(blocks[ro].tag, cs::kTagRenderObject);
  EXPECT_EQ(ld<u32>(model + 184), (0xFFFFFFFFu & ~0x3C00u) | 0x1400u);
  EXPECT_EQ(colour.count(), 1u);
  EXPECT_EQ(bitsf(colour.calls[0].arg(1)), 0.77f);
  EXPECT_EQ(packed.calls.at(0).ecx, model);
  EXPECT_EQ(ldstr(set.calls.at(0).arg(0)), "tex\\set_hero.set");
  EXPECT_EQ(ld<u32>(n + 300), 0x5E7u);
  EXPECT_EQ(named.calls.at(0).arg(0), 0x5E7u);
  EXPECT_EQ(slot2.calls.at(0).ecx, model);
  EXPECT_EQ(setup.calls.at(0).arg(0), ro);
  // Two animation entries: tables of 6 x 24 and 2 x 12 bytes of {0, 0, -1}.
  va t = table.calls.at(0).arg(0);
  EXPECT_EQ(table.calls[0].arg(1), 2u);
  EXPECT_EQ(blocks[t].size, 6u * 24);
  EXPECT_EQ(blocks[t].tag, cs::kTagAnimTable);
  EXPECT_EQ(ld<i32>(t + 5 * 24 + 8), -1);
  va e = entries.calls.at(0).arg(0);
  EXPECT_EQ(blocks[e].tag, cs::kTagAnimEntries);
  EXPECT_EQ(ld<i32>(e + 12 + 8), -1);
  ASSERT_EQ(entry.count(), 2u);
  EXPECT_EQ(entry.calls[1].args, (std::vector<u32>{0xA7, 1}));
  // Release: the texture set, then the base.
  Fake& release = fake(0x0003CB60, 0, 1);
  Fake& base = fake(0x001B6440);
  call_this(sub_00063860, n);
  EXPECT_EQ(release.calls.at(0).arg(0), 0x5E7u);
  EXPECT_EQ(base.count(), 1u);
  // Not listed, no texture set, no dot, not found.
  ststr(list, "other");
  set.body = [](Fake&, FakeCall&) { regs().eax = 0; };
  st<u32>(model + 184, 0);
  va rec2 = record(258, 64, 12, "plain");
  va n2 = node(sub_000638A0, 304, rec2);
  call_this(sub_000638D0, n2, 0u);
  EXPECT_EQ(load.calls.back().arg(1), 0u);
  EXPECT_EQ(ldstr(set.calls.back().arg(0)), "tex\\set_plain.set");
  EXPECT_EQ(ld<u32>(model + 184) & 0x400000u, 0x400000u);
  load.body = [](Fake&, FakeCall&) { regs().eax = 0; };
  Fake& drop = fake(0x00036480);
  call_this(sub_000638D0, node(sub_000638A0, 304, rec2), 0u);
  EXPECT_EQ(drop.count(), 1u);
}

TEST_F(CutsceneNodesTest, AnimationNodesStartOnTheirModelParent) {
  place_str(0x2CF37C, "anims\\%s");
  Fake& start = fake(0x001B60C0, 8, 2);
  start.body = [](Fake&, FakeCall&) { regs().eax = 0xAB; };
  Fake& stop = fake(0x001B60D0, 4, 1);
  va prec = record(258, 64, 12, "hero.v2.mdl");
  va parent = alloc(304);
  st<u32>(parent + 4, prec);
  va a1 = node(sub_00063780, 28, record(262, 32, 12, "walk"));
  EXPECT_EQ(ld<u32>(a1), 0x2CF34Cu);
  call_this(sub_000637B0, a1, parent);
  EXPECT_EQ(ldstr(prec + 12), "hero.v2") << "the parent's name is cut in place";
  EXPECT_EQ(ldstr(start.calls.at(0).arg(0)), "anims\\walk");
  EXPECT_EQ(start.calls[0].arg(1), 1u);
  EXPECT_EQ(ld<u32>(a1 + 24), 0xABu);
  va a2 = node(sub_00063780, 28, record(262, 32, 12, "run"));
  call_this(sub_000637B0, a2, parent);
  EXPECT_EQ(ldstr(prec + 12), "hero") << "a second animation sees the shortened name";
  call_this(sub_00063830, a1);
  EXPECT_EQ(stop.calls.at(0).arg(0), 0xABu);
  EXPECT_EQ(ld<u32>(a1 + 24), 0xABu) << "the handle is kept";
  // Under another kind, or no parent: nothing.
  va other = alloc(20);
  st<u32>(other + 4, record(260, 16));
  va a3 = node(sub_00063780, 28, record(262, 32, 12, "x"));
  call_this(sub_000637B0, a3, other);
  EXPECT_EQ(ld<u32>(a3 + 20), other);
  EXPECT_EQ(start.count(), 2u);
  call_this(sub_00063830, a3);
  EXPECT_EQ(stop.count(), 1u);
}

TEST_F(CutsceneNodesTest, EffectNodesCreatePlaceAndReleaseTheirEffect) {
  Fake& create = fake(0x00107D80, 0, 5);
  create.body = [](Fake&, FakeCall& c) { st<u32>(c.arg(1), 0xEFF); };
  Fake& part = fake(0x00028670, 12, 3);
  part.body = [](Fake&, FakeCall& c) { st<u32>(c.arg(1), 0x9A27); };
  fake(0x001B60B0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 100); };
  Fake& base = fake(0x00112030, 4, 1);
  Fake& rel1 = fake(0x00107C60);
  Fake& rel2 = fake(0x00107C70);
  va rec = record(270, 340, 268, "sparks");
  va n = node(sub_00062E90, 192, rec);
  EXPECT_EQ(ld<u32>(n), 0x2CF198u);
  EXPECT_EQ(ldf(n + 56), 1.0f);
  EXPECT_EQ(ldf(n + 56 + 20), 1.0f);
  EXPECT_EQ(ldf(n + 56 + 4), 0.0f);
  EXPECT_EQ(ldf(n + 120 + 12), 1.0f) << "second matrix rows (0, 0, 0, 1)";
  EXPECT_EQ(ldf(n + 120 + 0), 0.0f);
  // Below kind 281: the part and the effect.
  va model = alloc(200);
  va p281 = parent_with_model(281, 56, model);
  ststr(ld<u32>(p281 + 4) + 24, "hand");
  st<u32>(ld<u32>(p281 + 4) + 8, 640);
  call_this(sub_000630C0, n, p281);
  EXPECT_EQ(ld<u32>(n + 188), 1u);
  EXPECT_EQ(part.calls.at(0).ecx, model);
  EXPECT_EQ(ldstr(part.calls[0].arg(0)), "hand");
  EXPECT_EQ(ld<u32>(n + 184), 0x9A27u);
  ASSERT_EQ(create.count(), 1u);
  EXPECT_EQ(ldstr(create.calls[0].arg(0)), "sparks");
  EXPECT_EQ(create.calls[0].arg(2), 640u);
  EXPECT_EQ(ld<u32>(n + 52), 0xEFFu);
  call_this(sub_000630C0, n, p281);
  EXPECT_EQ(create.count(), 1u) << "no second effect";
  EXPECT_EQ(base.count(), 2u);
  // Update: translation from the position, rotation, the part's transform, start and scale.
  stf(n + 20, 1.5f);
  stf(n + 24, 2.5f);
  stf(n + 28, 3.5f);
  stf(n + 44, 0.25f);
  Fake& rot = fake(0x00037840, 12, 3);
  Fake& follow = fake(0x001B6F90, 4, 1);
  Fake& at = fake(0x00107E80, 4, 1);
  Fake& scale = fake(0x00107C30, 4, 1);
  call_this(sub_00063030, n);
  EXPECT_EQ(ldf(n + 56 + 48), 1.5f);
  EXPECT_EQ(ldf(n + 56 + 56), 3.5f);
  EXPECT_EQ(rot.calls.at(0).ecx, n + 56);
  EXPECT_EQ(follow.calls.at(0).arg(0), n + 56);
  EXPECT_EQ(at.calls.at(0).arg(0), n + 56);
  EXPECT_EQ(bitsf(scale.calls.at(0).arg(0)), 0.25f);
  // Detach: the release chosen by the record's word +332.
  call_this(sub_00063180, n, p281);
  EXPECT_EQ(rel1.count(), 1u);
  EXPECT_EQ(ld<u32>(n + 52), 0u);
  // Below kind 271: no part, +188 = 0; released the second way.
  va p271 = parent_with_model(271, 56, model);
  st<u32>(rec + 332, 1);
  call_this(sub_000630C0, n, p271);
  EXPECT_EQ(ld<u32>(n + 188), 0u);
  EXPECT_EQ(part.count(), 2u);
  call_this(sub_00063180, n, p271);
  EXPECT_EQ(rel2.count(), 1u);
  // Below another kind: no effect, and update does nothing.
  va p275 = parent_with_model(275, 56, model);
  size_t made = create.count();
  call_this(sub_000630C0, n, p275);
  EXPECT_EQ(create.count(), made);
  call_this(sub_00063030, n);
  EXPECT_EQ(at.count(), 1u);
  // The part's world matrix; the placement reset.
  va world = alloc(64);
  stf(world + 60, 9.0f);
  fake(0x00042A00, 4, 1).body = [world](Fake&, FakeCall&) { regs().eax = world; };
  va out = alloc(64);
  call_this(sub_000631F0, n, out);
  EXPECT_EQ(ldf(out + 60), 9.0f);
  stf(n + 56 + 48, 7.0f);
  call_this(sub_00062F60, n, 0u);
  EXPECT_EQ(ldf(n + 56 + 48), 0.0f);
}

TEST_F(CutsceneNodesTest, MaterialNodesBindWhileAttached) {
  fake(0x001B60B0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 100); };
  fake(0x00112030, 4, 1);
  fake(0x0003A1D0).body = [](Fake&, FakeCall&) { regs().eax = 0x3A1D; };
  Fake& by_name = fake(0x0003B220, 16, 4);
  Fake& by_model = fake(0x0003B360, 16, 4);
  Fake& un_name = fake(0x0003ACE0, 12, 3);
  Fake& un_model = fake(0x0003ADB0, 12, 3);
  va model = alloc(220);
  va parent = parent_with_model(282, 88, model);
  va rec = record(274, 80, 12, "mat");
  ststr(rec + 24, "skin");
  st<u32>(rec + 72, 5);
  va n = node(sub_00062C90, 24, rec);
  EXPECT_EQ(ld<u32>(n), 0x2CF148u);
  call_this(sub_00062DB0, n, parent);
  EXPECT_EQ(un_model.count() + un_name.count(), 0u) << "unbind without bind";
  call_this(sub_00062CB0, n, parent);
  ASSERT_EQ(by_model.count(), 1u);
  EXPECT_EQ(by_model.calls[0].ecx, 0x3A1Du);
  EXPECT_EQ(by_model.calls[0].arg(0), model);
  EXPECT_EQ(ldstr(by_model.calls[0].arg(1)), "skin");
  EXPECT_EQ(by_model.calls[0].arg(2), 5u);
  EXPECT_EQ(ld<u8>(n + 20), 1u);
  call_this(sub_00062DB0, n, parent);
  EXPECT_EQ(un_model.count(), 1u);
  EXPECT_EQ(ld<u8>(n + 20), 0u);
  // A model named by its bit 0: the calls by name.
  st<u32>(model + 188, 1);
  st<u32>(model + 212, str("Mdl"));
  call_this(sub_00062CB0, n, parent);
  EXPECT_EQ(ldstr(by_name.calls.at(0).arg(0)), "Mdl");
  call_this(sub_00062DB0, n, parent);
  EXPECT_EQ(ldstr(un_name.calls.at(0).arg(0)), "Mdl");
  // An empty name binds nothing.
  va n2 = node(sub_00062C90, 24, record(274, 80));
  call_this(sub_00062CB0, n2, parent);
  EXPECT_EQ(ld<u8>(n2 + 20), 0u);
  EXPECT_EQ(by_name.count() + by_model.count(), 2u);
}

TEST_F(CutsceneNodesTest, CameraNodesMakeACameraFromTheCurrentOne) {
  va session = object(alloc(256), 16);
  st<u32>(ld<u32>(session) + 24, 0x00530060);
  st<u32>(ld<u32>(session) + 132, 0x00530070);
  va cur = alloc(132);
  stf(cur + 112, 10.0f);
  stf(cur + 116, 5000.0f);
  fake(0x00530060).body = [cur](Fake&, FakeCall&) { regs().eax = cur; };
  Fake& take = fake(0x00530070, 4, 1);
  fake(0x001B91A0).body = [session](Fake&, FakeCall&) { regs().eax = session; };
  fake(0x000372D0).body = [](Fake&, FakeCall& c) {
    stf(c.ecx + 112, 10.0f);
    stf(c.ecx + 116, 10000.0f);
    regs().eax = c.ecx;
  };
  fake(0x001B7410, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 20, c.arg(0)); };
  stf(0x2CF24C, 0.5f);
  va n = node(sub_00063380, 56, record(266, 16));
  EXPECT_EQ(ld<u32>(n), 0x2CF21Cu);
  call_this(sub_000633A0, n, 0u);
  va cam = ld<u32>(n + 20);
  ASSERT_NE(cam, 0u);
  EXPECT_EQ(blocks[cam].size, 132u);
  EXPECT_EQ(ldf(cam + 112), 5.0f);
  EXPECT_EQ(ldf(cam + 116), 5000.0f);
  call_this(sub_00063430, n);
  EXPECT_EQ(take.calls.at(0).arg(0), cam);
  EXPECT_EQ(ld<u32>(n + 20), 0u);
  call_this(sub_00063430, n);
  EXPECT_EQ(take.count(), 1u);
  // Without memory there is no camera.
  fail_alloc = true;
  call_this(sub_000633A0, n, 0u);
  EXPECT_EQ(ld<u32>(n + 20), 0u);
}

TEST_F(CutsceneNodesTest, CommandNodesRunTheirTextsByKindWithoutCase) {
  place_str(0x2CF298, "Registry");
  place_str(0x2CF28C, "Party");
  fake(0x001B8C70).body = [](Fake&, FakeCall&) { regs().eax = 0x3BA73C; };
  Fake& by_key = fake(0x001B8940, 12, 3);
  Fake& resolve = fake(0x001B88D0, 8, 2);
  va entries = alloc(160);
  va member = alloc(16);
  st<u32>(entries + 80 + 28, member);
  va wide = alloc(200);
  st<u32>(wide + 168, entries);
  st<u32>(wide + 196, 1);
  fake(0x0001A770).body = [wide](Fake&, FakeCall&) { regs().eax = wide; };
  bool ok = true;
  Fake& bind = fake(0x0006A300, 8, 2);
  bind.body = [&ok](Fake&, FakeCall& c) {
    st<u32>(c.arg(1), 0xBEE);
    regs().eax = ok ? 1 : 0;
  };
  va rec = record(265, 72, 24, "REGISTRY");
  ststr(rec + 40, "open door");
  ststr(rec + 56, "");
  va n = node(sub_00063460, 16, rec);
  EXPECT_EQ(ld<u32>(n), 0x2CF25Cu);
  call_this(sub_00063540, n);
  ASSERT_EQ(by_key.count(), 1u);
  EXPECT_EQ(by_key.calls[0].arg(0), 0x2CEEE0u);
  EXPECT_EQ(ldstr(by_key.calls[0].arg(1)), "open door");
  call_this(sub_00063560, n);
  EXPECT_EQ(by_key.count(), 1u) << "an empty text does nothing";
  ststr(rec + 24, "party");
  call_this(sub_00063480, n, str("wave"));
  EXPECT_EQ(bind.calls.at(0).ecx, member);
  EXPECT_EQ(resolve.calls.at(0).arg(0), 0xBEEu);
  ok = false;
  call_this(sub_00063480, n, str("wave"));
  EXPECT_EQ(resolve.count(), 1u);
  ststr(rec + 24, "other");
  call_this(sub_00063480, n, str("x"));
  EXPECT_EQ(bind.count() + by_key.count(), 3u);
}

TEST_F(CutsceneNodesTest, PropNodesCreateAndDestroyTheirObjectOnce) {
  Fake& create = fake(0x0003D550, 0, 5);
  va objvt = alloc(64);
  st<u32>(objvt + 56, 0x00540000);
  Fake& destroy = fake(0x00540000, 4, 1);
  create.body = [this, objvt](Fake&, FakeCall&) { regs().eax = object(objvt, 148); };
  st<u32>(0x311598, alloc(16));
  Fake& add = fake(0x0003D680, 4, 1);
  Fake& remove = fake(0x0003D5E0, 4, 1);
  fake(0x001B77F0, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 44, c.arg(0)); };
  fake(0x001B7A80, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 48, c.arg(0)); };
  va rec = record(264, 24);
  st<u32>(rec + 12, 0x88);
  st<u32>(rec + 16, 0x16);
  va p264 = node(sub_00063580, 48, rec);
  EXPECT_EQ(ld<u32>(p264), 0x2CF2B4u);
  call_this(sub_000635A0, p264, 0u);
  va obj = ld<u32>(p264 + 44);
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(create.calls[0].arg(0), 0u);
  EXPECT_EQ(create.calls[0].arg(1), 0x16u);
  EXPECT_EQ(bitsf(create.calls[0].arg(4)), 1.0f);
  EXPECT_EQ(ld<u32>(obj + 88), 0x88u);
  EXPECT_EQ(add.calls.at(0).arg(0), obj);
  call_this(sub_00063610, p264);
  call_this(sub_00063610, p264);
  EXPECT_EQ(remove.count(), 1u);
  EXPECT_EQ(destroy.count(), 1u) << "removed twice, destroyed once";
  EXPECT_EQ(destroy.calls[0].arg(0), 1u);
  // Kind 263: flag 1, its word +48.
  va p263 = node(sub_00063680, 52, record(263, 24));
  EXPECT_EQ(ld<u32>(p263), 0x2CF2FCu);
  call_this(sub_000636A0, p263, 0u);
  EXPECT_EQ(create.calls[1].arg(0), 1u);
  EXPECT_NE(ld<u32>(p263 + 48), 0u);
  call_this(sub_00063710, p263);
  EXPECT_EQ(ld<u32>(p263 + 48), 0u);
  // Destructors.
  Fake& d264 = fake(0x001B77E0);
  Fake& d263 = fake(0x001B7A60);
  EXPECT_EQ(call_this(sub_00063640, p264, 1u), p264);
  EXPECT_TRUE(is_freed(p264));
  call_this(sub_00063740, p263, 0u);
  EXPECT_FALSE(is_freed(p263));
  call_this(sub_00063670, p264);
  call_this(sub_00063770, p263);
  EXPECT_EQ(d264.count(), 2u);
  EXPECT_EQ(d263.count(), 2u);
}

TEST_F(CutsceneNodesTest, AudioRequestsCarryTheirPosition) {
  va q = alloc(28);
  fill(q, 0xEE, 28);
  call_this(sub_00063DB0, q, 7u, 8u);
  EXPECT_EQ(ld<u32>(q), 0x2CF458u);
  EXPECT_EQ(ld<u32>(q + 4), 7u);
  EXPECT_EQ(ld<u32>(q + 8), 8u);
  for (u32 off = 12; off < 28; off += 4) EXPECT_EQ(ld<u32>(q + off), 0u) << off;
  va pos = floats({1.0f, 2.0f, 3.0f});
  call_this(sub_00063DE0, q, 9u, 10u, pos);
  EXPECT_EQ(ldf(q + 16), 2.0f);
  EXPECT_EQ(ld<u32>(q + 24), 0u);
}

}  // namespace
}  // namespace cutscene_test
