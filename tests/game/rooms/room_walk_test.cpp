// The room walk on placed rooms: order of drawing, marks, the doorway tests and their call sites,
// a marked doorway ending a room's list, the room search, and the doorway file request.
#include <string>

#include "tests/game/rooms/rooms_fixture.h"

namespace rooms_test {
namespace {

class RoomWalkTest : public RoomsTest {
 protected:
  va drawer = 0, camera = 0;
  Fake *group_mark = nullptr, *draw = nullptr, *facing = nullptr, *world = nullptr, *boxtest = nullptr,
       *screen = nullptr, *overlap = nullptr;
  std::vector<va> away;       // doorways that do not face the camera
  std::map<va, u32> verdict;  // box test verdicts by box
  std::vector<va> no_screen;  // doorways whose polygon clips away

  void SetUp() override {
    RoomsTest::SetUp();
    drawer = alloc(24);
    camera = alloc(128);
    va view = alloc(256);
    st<u32>(0x30F948, view);
    st<u32>(view + 204, camera);
    place_floats(camera + 64, {1, 2, 3});
    put(0x2FAA78, identity());
    group_mark = &fake(0x45CF0, 0, 0);
    draw = &fake(0x52640, 8, 2);
    facing = &fake(0x58170, 4, 1);
    facing->body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(at(c.arg(0), 3), (std::vector<float>{1, 2, 3}));
      bool a = std::find(away.begin(), away.end(), c.ecx) != away.end();
      regs().eax = 0xABCDEF00u | (a ? 0 : 1);
    };
    world = &fake(0x42A00, 4, 1);
    world->body = [this](Fake&, FakeCall& c) { put(c.arg(0), identity()); };
    boxtest = &fake(0x4E710, 0, 2);
    boxtest->body = [this](Fake&, FakeCall& c) {
      auto it = verdict.find(c.arg(1));
      regs().eax = it == verdict.end() ? 0 : it->second;
    };
    screen = &fake(0x51A60, 0, 3);
    screen->body = [this](Fake&, FakeCall& c) {
      bool none = std::find(no_screen.begin(), no_screen.end(), c.arg(0)) != no_screen.end();
      EXPECT_EQ(at(c.arg(2), 8), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1}));
      regs().eax = 0x12345600u | (none ? 0 : 1);
    };
    overlap = &fake(0x51810, 0, 3);
    overlap->body = [](Fake&, FakeCall& c) {
      copy(c.arg(2), c.arg(1), 32);
      regs().eax = 0x1;
    };
  }
  va group() { return alloc(16); }
  va room(va g, u32 flags = 0) {
    va r = alloc(96);
    st<u32>(r + 64, g);
    st<u32>(r + 12, flags);
    place_u32s(r + 72, {1, 10, 100});
    // Rooms of a group in the order made.
    va* link = nullptr;
    (void)link;
    if (!ld<u32>(g + 8)) {
      st<u32>(g + 8, r);
    } else {
      va x = ld<u32>(g + 8);
      while (ld<u32>(x + 4)) x = ld<u32>(x + 4);
      st<u32>(x + 4, r);
    }
    return r;
  }
  // A doorway from `from` into `to`, appended to from's list.
  va door(va from, va to) {
    va d = alloc(160);
    st<u32>(d + 116, to);
    if (!ld<u32>(from + 8)) {
      st<u32>(from + 8, d);
    } else {
      va x = ld<u32>(from + 8);
      while (ld<u32>(x + 120)) x = ld<u32>(x + 120);
      st<u32>(x + 120, d);
    }
    return d;
  }
  void twins(va a, va b) {
    st<u32>(a + 112, b);
    st<u32>(b + 112, a);
  }
  std::vector<va> drawn() {
    std::vector<va> v;
    for (auto& c : draw->calls) v.push_back(c.ecx);
    return v;
  }
  void walk(va first, u32 context = 0) {
    va full = box(-1, -1, -1, 1, 1, 1);
    stf(full + 12, -1.0f);
    call_this(sub_00051DC0, drawer, first, 0u, full, context);
  }
};

TEST_F(RoomWalkTest, DepthFirstThroughDoorwaysWithMarks) {
  va g = group();
  va r0 = room(g), r1 = room(g), r2 = room(g), r3 = room(g);
  va d01 = door(r0, r1), d02 = door(r0, r2), d10 = door(r1, r0), d13 = door(r1, r3), d20 = door(r2, r0),
     d31 = door(r3, r1);
  twins(d01, d10);
  twins(d02, d20);
  twins(d13, d31);
  st<u32>(r0 + 12, 0x08);  // the camera's room: not entered again
  walk(r0, 8);
  EXPECT_EQ(drawn(), (std::vector<va>{r0, r1, r3, r2}));
  EXPECT_EQ(draw->calls[0].arg(1), 8u) << "only the first room has the caller's context";
  EXPECT_EQ(draw->calls[1].arg(1), 0u);
  for (auto& c : draw->calls) EXPECT_EQ(c.ret, 0x51DF5u);
  EXPECT_EQ(group_mark->count(), 4u);
  EXPECT_EQ(group_mark->calls[0].ecx, g);
  EXPECT_EQ(group_mark->calls[0].ret, 0x51DE6u);
  EXPECT_EQ(ld<u32>(drawer + 4), 4u);
  EXPECT_EQ(ld<u32>(drawer + 8), 4u);
  EXPECT_EQ(ld<u32>(drawer + 12), 40u);
  EXPECT_EQ(ld<u32>(drawer + 16), 400u);
  for (va d : {d01, d02, d13}) EXPECT_EQ(ld<u32>(d + 88), 2u);
  for (va d : {d10, d20, d31}) EXPECT_EQ(ld<u32>(d + 88), 0u);
  // The three doorway tests are made from the sites the host wrappers know.
  ASSERT_EQ(boxtest->count(), 3u);
  for (auto& c : boxtest->calls) {
    EXPECT_EQ(c.ret, 0x51F3Eu);
    EXPECT_EQ(c.arg(0), 0x3603A8u);
    EXPECT_EQ(c.arg(1), 0u) << "no box flag: no box";
  }
  for (auto& c : screen->calls) {
    EXPECT_EQ(c.ret, 0x51F91u);
    EXPECT_EQ(c.arg(1), 0x3603A8u);
  }
  for (auto& c : overlap->calls) EXPECT_EQ(c.ret, 0x51FE1u);
  EXPECT_EQ(facing->calls[0].ret, 0x51E7Eu);
  EXPECT_EQ(world->calls[0].ret, 0x51EB4u);
  EXPECT_EQ(ld<u8>(0x360428) & 3, 3) << "both statics constructed";
  // The clip box handed on is the one the overlap produced.
  EXPECT_EQ(draw->calls[1].arg(0), overlap->calls[0].arg(2));
}

TEST_F(RoomWalkTest, DoorwaysSkippedByEachTest) {
  va g = group();
  va r0 = room(g), hidden = room(g, 0x10), noentry = room(g, 0x08), far = room(g);
  va x = room(g);
  auto pair = [&](va from, va to) {
    va a = door(from, to), b = door(to, from);
    twins(a, b);
    return a;
  };
  va to_hidden = pair(r0, hidden);
  door(r0, far);  // no twin: never passed
  pair(r0, noentry);
  va turned = pair(r0, far);
  away.push_back(turned);
  va outside = pair(r0, far);
  va b = box(0, 0, 0, 1, 1, 1);
  st<u32>(outside + 88, 0x08);
  st<u32>(outside + 96, b);
  verdict[b] = 2;
  va clipped = pair(r0, far);
  no_screen.push_back(clipped);
  va last = pair(r0, x);
  walk(r0);
  EXPECT_EQ(drawn(), (std::vector<va>{r0, x})) << "a hidden room is neither drawn nor walked";
  EXPECT_EQ(ld<u32>(to_hidden + 88), 2u) << "passed, though nothing beyond is drawn";
  EXPECT_EQ(ld<u32>(drawer + 4), 2u);
  EXPECT_EQ(ld<u32>(outside + 88), 0x08u);
  EXPECT_EQ(ld<u32>(clipped + 88), 0u);
  EXPECT_EQ(ld<u32>(last + 88), 2u);
  EXPECT_EQ(boxtest->calls[0].arg(1), 0u);
  bool saw_box = false;
  for (auto& c : boxtest->calls) saw_box |= c.arg(1) == b;
  EXPECT_TRUE(saw_box);
}

TEST_F(RoomWalkTest, MarkedDoorwayEndsTheRoomsList) {
  va g = group();
  va r0 = room(g), r1 = room(g), r2 = room(g);
  va a = door(r0, r1), b = door(r0, r2);
  twins(a, door(r1, r0));
  twins(b, door(r2, r0));
  st<u32>(a + 88, 2);
  walk(r0);
  EXPECT_EQ(drawn(), (std::vector<va>{r0}));
  EXPECT_EQ(ld<u32>(b + 88), 0u);
  EXPECT_EQ(facing->count(), 0u);
}

TEST_F(RoomWalkTest, ARoomSeenTwiceIsDrawnTwice) {
  va g = group();
  va r0 = room(g), r1 = room(g), r2 = room(g), r3 = room(g);
  st<u32>(r0 + 12, 0x08);
  auto pair = [&](va from, va to) {
    va a = door(from, to), b = door(to, from);
    twins(a, b);
    return a;
  };
  pair(r0, r1);
  pair(r0, r2);
  // One-way into r3: its doorways back have no twin.
  auto one_way = [&](va from, va to) { st<u32>(door(from, to) + 112, door(to, from)); };
  one_way(r1, r3);
  one_way(r2, r3);
  walk(r0);
  EXPECT_EQ(drawn(), (std::vector<va>{r0, r1, r3, r2, r3}));
  EXPECT_EQ(ld<u32>(drawer + 4), 5u);
}

TEST_F(RoomWalkTest, RoomHoldingAPoint) {
  va g0 = group(), g1 = group();
  st<u32>(drawer, g0);
  st<u32>(g0, g1);
  va a = room(g0), b = room(g1), c = room(g1);
  va p = floats({5, 6, 7});
  std::vector<va> holders;
  Fake& in = fake(0x52700, 4, 1);
  in.body = [&](Fake&, FakeCall& call) {
    EXPECT_EQ(call.arg(0), p);
    bool h = std::find(holders.begin(), holders.end(), call.ecx) != holders.end();
    regs().eax = 0xFFFFFF00u | (h ? 1 : 0);
  };
  EXPECT_EQ(call_this(sub_00051510, drawer, p), 0u);
  EXPECT_EQ(in.count(), 3u);
  holders = {c, b};
  EXPECT_EQ(call_this(sub_00051510, drawer, p), b);
  holders = {a, c};
  EXPECT_EQ(call_this(sub_00051510, drawer, p), a);
}

TEST_F(RoomWalkTest, DoorwayFileRequest) {
  va name = 0;
  va vt = alloc(64);
  st<u32>(vt + 44, 0x00777000);
  Fake& getname = fake(0x00777000, 0, 0);
  getname.body = [&](Fake&, FakeCall&) { regs().eax = name; };
  va node = object(vt, 32);
  std::string path;
  Fake& request = fake(0x3EFB0, 4, 1);
  request.body = [&](Fake&, FakeCall& c) {
    path = ldstr(c.arg(0));
    regs().eax = 0x00ABCD01;
  };
  st<u32>(0x311844, 0x4444);
  place_str(0x30FB44, "d:\\rooms\\");
  place_u32s(0x2CBA88, {0x6F64642E, 0});  // ".ddo"
  name = str("Hall");
  EXPECT_EQ(call_std(sub_000519C0, node), 0x00ABCD01u);
  EXPECT_EQ(path, "d:\\rooms\\Hall.ddo");
  EXPECT_EQ(request.calls[0].ret, 0x51A4Du);
  EXPECT_EQ(request.calls[0].ecx, 0x4444u);
  EXPECT_EQ(getname.calls[0].ret, 0x519EAu);
  // Empty prefix and name: the suffix alone, as stored.
  place_str(0x30FB44, "");
  name = str("");
  call_std(sub_000519C0, node);
  EXPECT_EQ(path, ".ddo");
  // A path past the 256-byte buffer is not requested.
  place_str(0x30FB44, "d:\\");
  name = str(std::string(248, 'n'));
  EXPECT_EQ(call_std(sub_000519C0, node) & 0xFF, 1u) << "255 characters fit";
  EXPECT_EQ(path.size(), 256u - 1);
  name = str(std::string(249, 'n'));
  EXPECT_EQ(call_std(sub_000519C0, node) & 0xFF, 0u);
  EXPECT_EQ(request.count(), 3u);
}

}  // namespace
}  // namespace rooms_test
