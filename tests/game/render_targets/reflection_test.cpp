// Planar reflections: shared texture and draw hook across instances, destruction order, the
// mirrored camera and its second entry, the frame pass (first reflection clears, disabled head,
// groups drawn, hidden and forced objects, rooms) and the configuration with its broadcasts.
#include <cctype>
#include <cstring>
#include <map>

#include "tests/game/render_targets/render_targets_fixture.h"

GX_DECL(0020E190);
GX_DECL(0020DE20);
GX_DECL(0020D910);
GX_DECL(0020DF70);
GX_DECL(0020D5E0);
GX_DECL(0020D5A0);
GX_DECL(0020D5B0);
GX_DECL(0020DB20);
GX_DECL(0020DB30);
GX_DECL(0020DC56);
GX_DECL(0020E260);
GX_DECL(0020D6C0);
GX_DECL(0020D9F0);
GX_DECL(0020D650);
GX_DECL(0020D9E0);
GX_DECL(0020D790);
GX_DECL(0020D700);
GX_DECL(0020D730);
GX_DECL(0020D760);
GX_DECL(0020D5F0);
GX_DECL(0020D7A0);

namespace render_targets_test {
namespace {
using namespace rt;
using V = std::vector<float>;

class PlanarReflectionTest : public RenderTargetsTest {
 protected:
  va view = 0;
  u32 create_result = 1;
  std::vector<V> inverted;  // matrices handed to the rigid inverse, before inverting
  std::map<std::string, std::vector<va>> named;  // scene objects by name, for the render list
  std::vector<u32> drawn_flags;  // flag words of objects as the per-object pass saw them

  void SetUp() override {
    RenderTargetsTest::SetUp();
    view = alloc(12400);
    st<u32>(kViewPtr, view);
    stf(0x2CA1D8, 255.0f);
    // The image's vtable of the class: slots 0-8.
    place_u32s(kReflVtable, {0x20D5E0, 0x20D6C0, 0x20D9F0, 0x20D650, 0x20D9E0, 0x20DF70, 0x20D790, 0x00600507,
                             0x00600508});
    logged(0x00600507, 4, "slot 7");
    logged(0x00600508, 4, "slot 8");
    fake(0x00600500, 0).body = [this](Fake&, FakeCall& c) { log.push_back({"texture release", c}); };
    va tex_vt = vtable({0x00600500});
    fake(0x4F0E0, 0).body = [this, tex_vt](Fake&, FakeCall& c) {
      st<u32>(c.ecx, tex_vt);
      st<u32>(c.ecx + 48, 0xC010);
      st<u32>(c.ecx + 52, 0xD020);
      log.push_back({"texture", c});
      regs().eax = c.ecx;
    };
    logged(0x4F530, 20, "create", [this](FakeCall&) { regs().eax = create_result; });
    logged(0x36340, 4, "hook constructor", [](FakeCall& c) {
      st<u32>(c.ecx, 0x2CBBF8);
      st<u32>(c.ecx + 4, c.arg(0));
    });
    logged(0x36450, 4, "hook order", [](FakeCall& c) { st<u8>(c.ecx + 24, static_cast<u8>(c.arg(0))); });
    logged(0x36480, 0, "hook release");
    // The camera's services.
    logged(0x36F20, 0, "inverse", [this](FakeCall& c) {
      inverted.push_back(at(c.ecx, 16));
      V m = at(c.ecx, 16), o(16, 0.0f);
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) o[4 * i + j] = m[4 * j + i];
      for (int j = 0; j < 3; j++) o[12 + j] = -(m[12] * o[j] + m[13] * o[4 + j] + m[14] * o[8 + j]);
      o[15] = 1.0f;
      for (int i = 0; i < 16; i++) stf(c.ecx + 4 * i, o[i]);
    });
    logged(0x2F420, 4, "view");
    logged(0x2A5C0, 0, "refresh");
    logged(0x267720, 8, "target");
    logged(0x269050, 24, "clear");
    // The frame pass's services.
    logged(0x2A630, 0, "end");
    logged(0x2A5A0, 0, "begin");
    logged(0x26240, 0, "draw list");
    logged(0x2DA40, 0, "screen");
    logged(0x27FF0, 0, "shown", [](FakeCall& c) {
      va a = ld<u32>(c.ecx + kSceneAttached);
      regs().eax = a && !(ld<u8>(a + 88) & 1);
    });
    logged(0x2B040, 0, "draw matrix");
    logged(0x2C950, 4, "object pass", [this](FakeCall& c) { drawn_flags.push_back(ld<u32>(c.ecx + kSceneFlags)); });
    logged(0x52020, 4, "rooms");
    logged(0x30720, 8, "cache");
    logged(0x2FB20, 4, "preset");
    logged(0x32010, 40, "overlay");
    logged(0x413B0, 12, "find", [this](FakeCall& c) {
      // Names compare without regard to case.
      auto lower = [](std::string t) {
        for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return t;
      };
      const std::string want = lower(ldstr(c.arg(0)));
      u32 i = 0;
      for (const auto& [name, objs] : named) {
        if (lower(name) != want) continue;
        for (va obj : objs) {
          if (i == c.arg(2)) return;
          va ro = alloc(36);
          st<u32>(ro + 32, obj);
          st<u32>(c.arg(1) + 4 * i++, ro);
        }
      }
    });
    view_matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, -20, -400, 1});
  }
  void view_matrix(V m) {
    for (u32 i = 0; i < 16; i++) stf(view + 592 + 4 * i, m[i]);
  }
  va make() { return call_cdecl(sub_0020E190, 0x1234u); }
  // A scene object with an attached object (shown unless hidden).
  va scene_object(const char* name, bool hidden = false) {
    va obj = alloc(300);
    va attached = object(vtable({0, 0, 0, 0, 0, 0, 0, 0x00600507}), 96);
    st<u8>(attached + 88, hidden ? 1 : 0);
    st<u32>(obj + kSceneAttached, attached);
    st<u32>(obj + kSceneName, str(name));
    named[name].push_back(obj);
    return obj;
  }
};

TEST_F(PlanarReflectionTest, TwoInstancesShareOneTextureAndHook) {
  va first = make();
  va second = make();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(count("texture"), 1u);
  EXPECT_EQ(count("hook constructor"), 1u);
  EXPECT_EQ(ld<u32>(kReflHead), second);
  EXPECT_EQ(ld<u32>(second + fNext), first);
  EXPECT_EQ(ld<i32>(kReflCount), 2);
  va hook = ld<u32>(kReflHook);
  EXPECT_EQ(ld<u32>(hook), kHookVtable);
  EXPECT_EQ(ld<u8>(hook + 24), 13u);
  EXPECT_EQ(ld<u32>(hook + 4), 0u);
  EXPECT_NE(ld<u32>(kReflTexture), 0u);
  for (const auto& l : log) {
    if (l.name == "create") {
      EXPECT_EQ(l.call.args, (std::vector<u32>{256, 256, 0, 3, 1}));
    }
  }
  for (const auto& c : heap_alloc->calls) EXPECT_EQ(c.args.back(), 0x88u);
  EXPECT_EQ(heap_alloc->calls[0].arg(0), 1576u);
  // A fresh object.
  EXPECT_EQ(ld<u32>(first), kReflVtable);
  EXPECT_EQ(ld<u32>(first + fOpacity), 0x3ECCCCCDu);
  EXPECT_EQ(ld<u8>(first + fEnabled), 1u);
  EXPECT_EQ(ld<u32>(first + fGroupCount), 0u);
  EXPECT_EQ(ld<u32>(first + fPoint), 0xC3D28000u);
  EXPECT_EQ(ld<u32>(first + fPoint + 4), 0x43600000u);
  EXPECT_EQ(ld<u32>(first + fPoint + 8), 0x43B59333u);
  EXPECT_EQ(at(first + fNormal, 3), (V{0, 0, 1}));
  EXPECT_EQ(at(first + fSavedView, 16), (V{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(PlanarReflectionTest, DestroyOrder) {
  va a = make(), b = make(), c = make();
  log.clear();
  EXPECT_EQ(call_this(sub_0020DF70, b, 1u), b);  // from the middle
  EXPECT_EQ(ld<u32>(kReflHead), c);
  EXPECT_EQ(ld<u32>(c + fNext), a);
  EXPECT_EQ(names(), (std::vector<std::string>{"free"}));
  EXPECT_EQ(ld<u32>(b), kReflBaseVtable);
  call_this(sub_0020D5E0, c);  // the newest, through its slot 5
  EXPECT_EQ(ld<u32>(kReflHead), a);
  EXPECT_NE(ld<u32>(kReflTexture), 0u);
  log.clear();
  call_this(sub_0020D910, a);
  EXPECT_EQ(names(), (std::vector<std::string>{"hook release", "texture release"}));
  EXPECT_EQ(ld<u32>(kReflHook) | ld<u32>(kReflTexture) | ld<u32>(kReflHead), 0u);
  EXPECT_EQ(ld<i32>(kReflCount), 0);
  log.clear();
  call_this(sub_0020D5E0, 0u);
  EXPECT_TRUE(log.empty());
}

TEST_F(PlanarReflectionTest, FailuresLeaveTheSharedResourcesAbsent) {
  create_result = 0;
  alloc_fail_at = 1;  // the draw hook
  va a = make();
  EXPECT_EQ(ld<u32>(kReflHook), 0u);
  EXPECT_EQ(ld<u32>(kReflTexture), 0u);
  EXPECT_EQ(count("texture release"), 1u);
  make();  // the hook is tried again; the texture is not
  EXPECT_NE(ld<u32>(kReflHook), 0u);
  EXPECT_EQ(count("texture"), 1u);
  alloc_fail_at = heap_alloc->count();
  EXPECT_EQ(make(), 0u);
  EXPECT_EQ(ld<i32>(kReflCount), 2);
  log.clear();
  call_this(sub_0020D910, ld<u32>(kReflHead));
  call_this(sub_0020D910, a);
  EXPECT_EQ(names(), (std::vector<std::string>{"hook release"}));
}

TEST_F(PlanarReflectionTest, ScalarDestructorsOfTheBases) {
  va o = alloc(8);
  EXPECT_EQ(call_this(sub_0020D5B0, o, 0u), o);
  EXPECT_EQ(ld<u32>(o), kReflBaseVtable);
  EXPECT_EQ(count("free"), 0u);
  call_this(sub_0020D5B0, o, 1u);
  EXPECT_EQ(count("free"), 1u);
  st<u32>(o, 0);
  call_this(sub_0020D5A0, o);
  EXPECT_EQ(ld<u32>(o), kReflBaseVtable);
  call_this(sub_0020DB20, o);
  EXPECT_EQ(ld<u32>(o), kRenderObjectVtable);
}

TEST_F(PlanarReflectionTest, CameraAtFourHundredIsMirroredAboutTheDefaultPlane) {
  va o = make();
  st<u8>(kReflClearPending, 1);
  log.clear();
  call_this(sub_0020DB30, o);
  EXPECT_EQ(names(), (std::vector<std::string>{"target", "clear", "inverse", "inverse", "view", "refresh"}));
  EXPECT_EQ(log[0].call.args, (std::vector<u32>{0xC010, 0xD020}));
  EXPECT_EQ(log[1].call.args, (std::vector<u32>{0, 0, 0xF3, 0, 0x3F800000, 0}));
  EXPECT_EQ(ld<u8>(kReflClearPending), 0u);
  EXPECT_EQ(at(o + fSavedView + 48, 3), (V{-10, -20, -400}));
  ASSERT_EQ(inverted.size(), 2u);
  const V& m2 = inverted[1];
  EXPECT_EQ((V{m2[12], m2[13]}), (V{10, 20}));
  EXPECT_NEAR(m2[14], 326.3f, 1e-3);
  EXPECT_EQ(m2[15], 1.0f);
  EXPECT_EQ((V{m2[2], m2[6], m2[10]}), (V{0, 0, -1}));
  EXPECT_EQ((V{m2[0], m2[5], m2[3], m2[7], m2[11]}), (V{1, 1, 0, 0, 0}));
  // The second reflection of the frame does not clear.
  log.clear();
  call_this(sub_0020DB30, o);
  EXPECT_EQ(count("clear"), 0u);
  EXPECT_EQ(count("target"), 1u);
  // Without a texture: no target, no clear, the view still mirrored.
  st<u32>(kReflTexture, 0);
  st<u8>(kReflClearPending, 1);
  log.clear();
  call_this(sub_0020DB30, o);
  EXPECT_EQ(names(), (std::vector<std::string>{"inverse", "inverse", "view", "refresh"}));
  EXPECT_EQ(ld<u8>(kReflClearPending), 0u);
}

TEST_F(PlanarReflectionTest, CameraOnThePlaneKeepsItsPosition) {
  va o = make();
  view_matrix({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1});
  call_this(sub_0020D6C0, o, floats({0, 0, 2}), floats({0, 0, 1}));
  call_this(sub_0020DB30, o);
  const V& m2 = inverted[1];
  EXPECT_EQ((V{m2[12], m2[13], m2[14]}), (V{0, 0, 2}));
}

TEST_F(PlanarReflectionTest, SecondEntryFinishesTheMirror) {
  va o = make();
  va frame_ebp = 0;
  fake(0x36F20, 0).body = [&](Fake& fk, FakeCall& c) {
    if (fk.count() == 0) frame_ebp = regs().ebp;
    inverted.push_back(at(c.ecx, 16));
  };
  call_this(sub_0020DB30, o);
  ASSERT_NE(frame_ebp, 0u);
  const V expected = inverted[1];
  inverted.clear();
  // Re-enter at the y store with the frame as the first run left it.
  GuestRegisterFile& g_ = r();
  const u32 esp = g_.esp;
  st<u32>(frame_ebp, 0xEBEB0000);
  st<u32>(frame_ebp + 4, kReturnSentinel);
  st<u32>(frame_ebp - 204, 0xB0B0B0B0);
  st<u32>(frame_ebp - 208, o);
  st<u32>(frame_ebp - 212, 0xD1D1D1D1);
  g_.esp = frame_ebp - 212;
  g_.ebp = g_.seh_ebp = frame_ebp;
  g_.esi = o;
  const u32 depth = g_.fp_top;
  x87::push(-20.0);  // this run's camera y (the fake leaves M1 uninverted), n.y = 0
  sub_0020DC56();
  EXPECT_EQ(g_.fp_top, depth);
  EXPECT_EQ(g_.esp, frame_ebp + 8);
  EXPECT_EQ(g_.ebp, 0xEBEB0000u);
  EXPECT_EQ(g_.ebx, 0xB0B0B0B0u);
  EXPECT_EQ(g_.esi, o);
  EXPECT_EQ(g_.edi, 0xD1D1D1D1u);
  ASSERT_EQ(inverted.size(), 1u);
  EXPECT_EQ(inverted[0], expected);
  g_.esp = esp;
}

TEST_F(PlanarReflectionTest, OnlyTheFirstReflectionClearsAndOneOverlayIsDrawn) {
  va older = make();
  va head = make();
  call_this(sub_0020D790, head, 0.4f);
  st<u32>(0x2FA868, 0x5555);
  log.clear();
  call_std(sub_0020E260, 0u);
  EXPECT_EQ(count("clear"), 1u);
  EXPECT_EQ(count("view"), 4u);  // mirrored and restored, twice
  EXPECT_EQ(count("overlay"), 1u);
  EXPECT_EQ(ld<u32>(0x2FA868), 0x5555u);
  std::vector<std::string> tail_names;
  for (auto it = log.end() - 4; it != log.end(); ++it) tail_names.push_back(it->name);
  EXPECT_EQ(tail_names, (std::vector<std::string>{"cache", "preset", "overlay", "cache"}));
  const FakeCall& overlay = log[log.size() - 2].call;
  EXPECT_EQ(overlay.args, (std::vector<u32>{0, 0, fbits(640.0f), fbits(480.0f), 0x667F7F7F, ld<u32>(kReflTexture), 0, 0,
                                            fbits(1.0f), fbits(1.0f)}));
  EXPECT_EQ(log[log.size() - 4].call.args, (std::vector<u32>{0, 2}));
  EXPECT_EQ(log[log.size() - 1].call.args, (std::vector<u32>{1, 2}));
  // The saved view goes back after each reflection.
  std::vector<u32> views;
  for (const auto& l : log)
    if (l.name == "view") views.push_back(l.call.arg(0));
  EXPECT_EQ(views[1], head + fSavedView);
  EXPECT_EQ(views[3], older + fSavedView);
}

TEST_F(PlanarReflectionTest, DisabledHeadDrawsNothing) {
  make();
  va head = make();
  call_this(sub_0020D9E0, head, 2u);  // only 1 counts as enabled
  log.clear();
  call_std(sub_0020E260, 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ld<u8>(head + fEnabled), 2u);
}

TEST_F(PlanarReflectionTest, GroupsAreAppendedUpToForty) {
  va o = make();
  va a = scene_object("pillar");
  va b = scene_object("Pillar");
  log.clear();
  call_this(sub_0020D9F0, o, str("pillar"), 0x101u, 0x100u);
  va g = o + fGroups;
  EXPECT_EQ(ld<u32>(g), b);  // in the order the render list gives them
  EXPECT_EQ(ld<u32>(g + 4), a);
  EXPECT_EQ(ld<u32>(g + 8), 0u);
  EXPECT_EQ(ld<u8>(g + grHide), 1u);
  EXPECT_EQ(ld<u8>(g + grActive), 1u);
  EXPECT_EQ(ld<u8>(g + grForce), 0u);
  EXPECT_EQ(ld<u32>(a + kSceneFlags), kKeptOut);
  EXPECT_EQ(ld<u32>(b + kSceneFlags), kKeptOut);
  EXPECT_EQ(log[0].call.arg(2), 8u);
  for (int i = 1; i < 41; i++) call_this(sub_0020D9F0, o, str("none"), 0u, 0u);
  EXPECT_EQ(ld<u32>(o + fGroupCount), 40u);
  EXPECT_EQ(count("find"), 40u);
  // The fill on its own.
  va fresh = alloc(36);
  EXPECT_EQ(call_std(sub_0020D5F0, str("pillar"), fresh), 2u);
  EXPECT_EQ(call_std(sub_0020D5F0, str("nothing"), fresh), 0u);
}

TEST_F(PlanarReflectionTest, SwitchingFindsTheFirstGroupByItsFirstObject) {
  va o = make();
  scene_object("lamp");
  va unnamed = scene_object("anon");
  st<u32>(unnamed + kSceneName, 0);
  place_str(0x2C81CC, "");
  scene_object("door");
  call_this(sub_0020D9F0, o, str("anon"), 0u, 0u);
  call_this(sub_0020D9F0, o, str("lamp"), 0u, 0u);
  call_this(sub_0020D9F0, o, str("door"), 0u, 0u);
  call_this(sub_0020D9F0, o, str("lamp"), 0u, 0u);
  call_this(sub_0020D650, o, str("LAMP"), 0u);
  std::vector<u8> active;
  for (u32 k = 0; k < 4; k++) active.push_back(ld<u8>(o + fGroups + 36 * k + grActive));
  EXPECT_EQ(active, (std::vector<u8>{1, 0, 1, 1}));
  call_this(sub_0020D650, o, str("door"), 2u);
  EXPECT_EQ(ld<u8>(o + fGroups + 72 + grActive), 2u);
  call_this(sub_0020D650, o, str(""), 0u);  // the unnamed object reads the image's empty name
  EXPECT_EQ(ld<u8>(o + fGroups + grActive), 0u);
}

TEST_F(PlanarReflectionTest, PassDrawsOneObjectPerActiveGroup) {
  st<u8>(0x30CF41, 1);
  va o = make();
  va hidden = scene_object("statue", true);
  va shown = scene_object("statue");
  va off = scene_object("vase");
  call_this(sub_0020D9F0, o, str("statue"), 1u, 0u);
  call_this(sub_0020D9F0, o, str("vase"), 0u, 0u);
  call_this(sub_0020D650, o, str("vase"), 2u);
  log.clear();
  call_std(sub_0020E260, 0u);
  std::vector<va> passed;
  for (const auto& l : log)
    if (l.name == "object pass") passed.push_back(l.call.ecx);
  EXPECT_EQ(passed, (std::vector<va>{shown}));
  for (const auto& l : log) {
    if (l.name == "object pass") {
      EXPECT_EQ(l.call.arg(0), 24u);
    }
  }
  EXPECT_EQ(drawn_flags, (std::vector<u32>{0}));  // kept-out bit cleared while drawn
  EXPECT_EQ(ld<u32>(shown + kSceneFlags), kKeptOut | kDrawMatrixDone);
  EXPECT_EQ(ld<u32>(hidden + kSceneFlags), kKeptOut);
  EXPECT_EQ(count("draw matrix"), 1u);
  (void)off;
}

TEST_F(PlanarReflectionTest, ForcedObjectIsShownForThePassOnly) {
  st<u8>(0x30CF41, 1);
  va o = make();
  va obj = scene_object("ghost");
  st<u32>(obj + kSceneFlags, 0x80);  // draw matrix already set up
  call_this(sub_0020D9F0, o, str("ghost"), 0u, 1u);
  log.clear();
  call_std(sub_0020E260, 0u);
  std::vector<u32> shown_args;
  for (const auto& l : log)
    if (l.name == "slot 7") shown_args.push_back(l.call.arg(0));
  EXPECT_EQ(shown_args, (std::vector<u32>{1, 1}));
  EXPECT_EQ(drawn_flags, (std::vector<u32>{0x80 | kBit21}));
  EXPECT_EQ(ld<u32>(obj + kSceneFlags), 0x80u);
  EXPECT_EQ(count("draw matrix"), 0u);
}

TEST_F(PlanarReflectionTest, RoomObjectDrawsThroughTheRoomPass) {
  st<u8>(0x30CF41, 1);
  va o = make();
  va obj = scene_object("level");
  st<u32>(0x310044, obj);
  st<u32>(0x30FB40, 0x7777);
  call_this(sub_0020D9F0, o, str("level"), 0u, 0u);
  log.clear();
  call_std(sub_0020E260, 0u);
  EXPECT_EQ(count("rooms"), 0u);
  EXPECT_EQ(count("object pass"), 0u);
  st<u8>(0x30CF40, 1);
  log.clear();
  call_std(sub_0020E260, 0u);
  ASSERT_EQ(count("rooms"), 1u);
  for (const auto& l : log)
    if (l.name == "rooms") {
      EXPECT_EQ(l.call.ecx, 0x7777u);
      EXPECT_EQ(l.call.arg(0), 8u);
    }
}

TEST_F(PlanarReflectionTest, ConfigurationAndBroadcasts) {
  va a = make(), b = make();
  call_this(sub_0020D6C0, a, floats({1, 2, 3}), floats({0, 2, 0}));
  EXPECT_EQ(at(a + fPoint, 6), (V{1, 2, 3, 0, 2, 0}));
  EXPECT_EQ(call_this(sub_0020D790, a, 0.75f), fbits(0.75f));
  EXPECT_EQ(ldf(a + fOpacity), 0.75f);
  call_cdecl(sub_0020D700, 0.25f);
  EXPECT_EQ(ldf(a + fOpacity), 0.25f);
  EXPECT_EQ(ldf(b + fOpacity), 0.25f);
  log.clear();
  call_cdecl(sub_0020D730, 0.5f);
  call_cdecl(sub_0020D760, 0.5f);
  EXPECT_EQ(names(), (std::vector<std::string>{"slot 7", "slot 7", "slot 8", "slot 8"}));
  EXPECT_EQ(log[0].call.ecx, b);
  EXPECT_EQ(log[0].call.arg(0), fbits(0.5f));
  fill(kReflZero, 0x77, 12);
  EXPECT_EQ(call_cdecl(sub_0020D7A0), kReflZero);
  EXPECT_EQ(at(kReflZero, 3), (V{0, 0, 0}));
  stf(kReflZero, 5.0f);
  EXPECT_EQ(call_cdecl(sub_0020D7A0), kReflZero);
  EXPECT_EQ(ldf(kReflZero), 5.0f);
}

}  // namespace
}  // namespace render_targets_test
