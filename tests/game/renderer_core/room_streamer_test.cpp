// The room streamer: level set-up, the manifest walk with its resident package table, room tracking
// with doorway view loads, the deferred destruction queue, the scene model and view commands and the
// streaming report.
#include "tests/game/renderer_core/streaming_fixture.h"

#include "console/crt.h"

using namespace renderer_test;

GX_DECL(00034B20);
GX_DECL(00035600);
GX_DECL(00035EB0);
GX_DECL(00034ED0);
GX_DECL(00035130);
GX_DECL(00035400);
GX_DECL(00035350);
GX_DECL(00035DC0);
GX_DECL(000357D0);
GX_DECL(00035FA0);
GX_DECL(00035320);
GX_DECL(00035340);
GX_DECL(00035580);
GX_DECL(00035950);
GX_DECL(00035220);
GX_DECL(000352B0);
GX_DECL(000352D0);
GX_DECL(000355F0);
GX_DECL(00035460);
GX_DECL(000354B0);
GX_DECL(00035540);
GX_DECL(00036010);
GX_DECL(00034FF0);
GX_DECL(00034C30);
GX_DECL(000352F0);
GX_DECL(000350E0);
GX_DECL(00034C90);
GX_DECL(00034CA0);
GX_DECL(00034D90);
GX_DECL(00034E40);
GX_DECL(00034F70);
GX_DECL(00035830);

namespace {
using Names = std::vector<std::string>;

class StreamerTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    room_fakes();
    level_fakes();
    call_this(sub_00034B20, S);
  }
  // A streamed level "levels\castle" with its manifest loaded and the walk reset.
  void streamed_level(const std::string& text) {
    files["d:\\man\\castle.txt"] = text;
    call_this(sub_00034ED0, S, str("levels\\castle"));
    call_this(sub_00035EB0, S);
    call_this(sub_00035130, S, str("castle"));
    call_this(sub_00035220, S);
  }
  u8 update(float x) { return static_cast<u8>(call_this(sub_00036010, S, pos(x))); }
  // Walks until both cursors stand at the end, and once more for the final step.
  void walk_until_done(int max = 50) {
    for (int i = 0; i < max && !(cursor(1320) == end() && cursor(1324) == end()); i++) call_this(sub_00035950, S);
    call_this(sub_00035950, S);
  }
  u32 cursor(u32 o) { return ld<u32>(S + o); }
  u32 end() { return ld<u32>(S + rc::kTextEnd); }
  std::vector<std::string> resident() {
    std::vector<std::string> out;
    for (u32 i = 0; i < 40; i++)
      if (va e = ld<u32>(S + rc::kTable + 4 * i)) out.push_back(ldstr(e));
    return out;
  }
};

TEST_F(StreamerTest, ConstructionLeavesOnlyTheStreamedAndHoldBytesSet) {
  fill(S, 0xAB, 5672);
  call_this(sub_00034B20, S);
  EXPECT_EQ(ld<u8>(S + 1541), 1u);
  EXPECT_EQ(ld<u8>(S + 1544), 1u);
  for (u32 o : {0u, 4u, 8u, 12u, 16u, 1300u, 1316u, 1328u, 1532u, 1548u, 1556u, 1560u, 1568u, 1572u})
    EXPECT_EQ(ld<u32>(S + o), 0u) << "+" << o;
  for (u32 o : {1536u, 1540u, 1542u, 1543u, 1552u, 1553u, 1564u, 1566u, 788u, 1044u}) EXPECT_EQ(ld<u8>(S + o), 0u) << "+" << o;
  for (u32 i = 0; i < 40; i++) EXPECT_EQ(ld<u32>(S + 1332 + 4 * i) | ld<u8>(S + 1492 + i), 0u);
  for (u32 i = 0; i < 1024; i++) ASSERT_EQ(ld<u32>(S + 1576 + 4 * i), 0u);
  EXPECT_EQ(ld<u8>(S + 20), 0xABu) << "the path is not the constructor's";
}

TEST_F(StreamerTest, LevelPathGivesFolderAndLevelName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"levels\\castle", "levels\\castle\\", "castle"},
      {"a/b/keep", "a/b/keep\\", "keep"},
      {"castle", "castle\\", "astle"},
      {"\\x", "\\x\\", "x"},
  };
  for (const Case& c : cases) {
    call_this(sub_00034ED0, S, str(c.path));
    EXPECT_EQ(ldstr(S + rc::kPath), c.folder) << c.path;
    EXPECT_EQ(ldstr(S + rc::kLevelName), c.name) << c.path;
  }
  // A path that cannot take its separator in the 256-byte buffer is refused, not cut.
  call_this(sub_00034ED0, S, str(std::string(255, 'p')));
  EXPECT_EQ(ldstr(S + rc::kPath), "\\x\\");
}

TEST_F(StreamerTest, PlainAndStreamedStarts) {
  va obj = alloc(512);
  st<u32>(obj + 296, 0x1234);
  st<u32>(S + 1316, 0x777);
  call_this(sub_00035600, S, obj);
  EXPECT_EQ(ld<u32>(S + 16), 0u);
  EXPECT_EQ(ld<u8>(S + 1541), 0u);
  EXPECT_EQ(ld<u32>(S + 1300), obj);
  EXPECT_EQ(ld<u32>(S + 1304), 0x1234u);
  EXPECT_EQ(ld<u32>(S + 1316), 0u);
  EXPECT_EQ(ld<u8>(S + 1544), 1u);

  call_this(sub_00035EB0, S);
  EXPECT_EQ(ld<u32>(S + 16), rc::kRoomRegistry);
  EXPECT_EQ(ld<u8>(S + 1541), 1u);
  EXPECT_EQ(ld<u32>(S + 1300), level_object);
  EXPECT_EQ(ld<u32>(S + 1304), room_item);
  EXPECT_EQ(ld<u32>(level_object + 184), 0x20003C00u);
  ASSERT_EQ(fake(0x514A0, 4).count(), 1u);
  EXPECT_EQ(fake(0x514A0, 4).calls[0].arg(0), room_item);
  EXPECT_EQ(fake(0x514A0, 4).calls[0].ecx, rc::kRoomRegistry);
  EXPECT_EQ(ld<u32>(ld<u32>(0x311850) + 4), room_item);
  EXPECT_EQ(ldstr(fake(0x27F50, 4).calls[0].arg(0)), "level");
}

TEST_F(StreamerTest, StartUpSwitchIsReadOnce) {
  Fake& sw = fake(0x1A71D0, 0, 3);
  sw.result = 1;
  EXPECT_EQ(call_cdecl(sub_00035580) & 0xFF, 1u);
  sw.result = 0;
  EXPECT_EQ(call_cdecl(sub_00035580) & 0xFF, 1u);
  EXPECT_EQ(sw.count(), 1u);
  EXPECT_EQ(sw.calls[0].arg(2), 0xFFFFFFFFu);
  call_this(sub_00035600, S, alloc(512));
  EXPECT_EQ(ld<u8>(S + 1542), 1u);
}

TEST_F(StreamerTest, ManifestLoadPutsBothCursorsPastTheEnd) {
  files["d:\\man\\castle.txt"] = manifest({"@", "common_a", "p1"});
  call_this(sub_00035130, S, str("castle"));
  va t = ld<u32>(S + 1316);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(end(), t + 14);
  EXPECT_EQ(cursor(1320), t + 15);
  EXPECT_EQ(cursor(1324), t + 15);
  EXPECT_EQ(alloc_tags.size(), 0u) << "the file system allocates the text itself";
  EXPECT_EQ(ld<u32>(fake(0x13A060, 0, 6).calls[0].arg(1) + 4), 192u);
  call_this(sub_00035950, S);
  EXPECT_TRUE(requests.empty()) << "nothing is walked before a reset";
}

TEST_F(StreamerTest, AfterAFailedLoadTheWalkIsIdle) {
  streamed_level(manifest({"@", "common_a", "p1"}));
  walk_until_done();
  take_requests();
  // The reload finds no manifest: the old text is freed, its cursors stay behind.
  files.clear();
  call_this(sub_00035350, S);
  EXPECT_EQ(ld<u32>(S + 1316), 0u);
  EXPECT_EQ(loads.back(), "d:\\man\\castle.txt");
  st<u32>(S + 1320, ld<u32>(S + 1328) - 4);
  call_this(sub_00035220, S);
  call_this(sub_00035950, S);
  EXPECT_TRUE(requests.empty());
}

TEST_F(StreamerTest, EnteringARoomRequestsItsPackagesAndReleasesTheOldRoomsOnes) {
  va a = room("RoomA", 0, 10), b = room("RoomB", 10, 20);
  doorway(a, b, "AtoB");
  doorway(b, a, "BtoA");
  streamed_level(manifest({"@", "common_all", "c1", "@", "RoomA", "a1", "a2", "shared", "@", "RoomB", "b1", "shared"}));
  st<u8>(S + rc::kPause, 1);  // a loading screen: the hold on the position ends
  update(5);
  st<u8>(S + rc::kPause, 0);
  for (int i = 0; i < 10; i++) update(5);
  EXPECT_EQ(ld<u32>(S + rc::kRoom), a);
  EXPECT_EQ(take_requests(), (Names{"c1", "a1", "a2", "shared", "commit.pak"}));
  EXPECT_EQ(ld<u8>(S + rc::kFinalDone), 1u);

  // Into room B: the doorway's view once, then B's packages and A's unlisted ones released.
  EXPECT_EQ(update(15), 0u);
  EXPECT_EQ(take_requests(), (Names{"view AtoB"}));
  EXPECT_EQ(ld<u32>(kDoorNotice), 50u);
  EXPECT_EQ(ld<u8>(S + rc::kDoorLoading), 1u);
  EXPECT_EQ(ld<u8>(S + rc::kResetPending), 1u);
  EXPECT_EQ(ld<u32>(S + rc::kRoom), b);
  for (int i = 0; i < 10; i++) update(15);
  EXPECT_EQ(take_requests(), (Names{"b1", "a1-", "a2-"}));
  EXPECT_EQ(resident(), (Names{"c1", "shared", "b1"}));
  EXPECT_EQ(ld<u8>(S + rc::kViewSeen), 0u);
  EXPECT_EQ(ld<u8>(S + rc::kResetPending), 0u);
  EXPECT_EQ(views.size(), 1u);
}

TEST_F(StreamerTest, CrossingsFindOneOrTwoDoorways) {
  va a = room("RoomA", 0, 10), b = room("RoomB", 10, 20), c = room("RoomC", 20, 30), d = room("RoomD", 30, 40);
  va ab = doorway(a, b, "AtoB");
  doorway(b, a, "BtoA");
  va bc = doorway(b, c, "BtoC");
  st<u32>(S + 16, rc::kRoomRegistry);
  EXPECT_EQ(call_this(sub_00034FF0, S, a, c) & 0xFF, 1u);
  EXPECT_EQ(views, (std::vector<va>{ab, bc}));
  EXPECT_EQ(call_this(sub_00034FF0, S, 0u, c) & 0xFF, 1u);
  EXPECT_EQ(views.size(), 2u);
  EXPECT_EQ(call_this(sub_00034FF0, S, a, d) & 0xFF, 0u);
  EXPECT_EQ(views.size(), 2u);
  // Without a registry the view load only raises the notice and the seen byte.
  st<u32>(S + 16, 0);
  st<u8>(S + rc::kDoorLoading, 0);
  EXPECT_EQ(call_this(sub_00034FF0, S, a, b) & 0xFF, 1u);
  EXPECT_EQ(views.size(), 2u);
  EXPECT_EQ(ld<u8>(S + rc::kDoorLoading), 0u);
  EXPECT_EQ(ld<u8>(S + rc::kViewSeen), 1u);
}

TEST_F(StreamerTest, TwoDoorwaysAwayTheUpdateRequestsBothViewsInOrder) {
  va a = room("RoomA", 0, 10), b = room("RoomB", 10, 20), c = room("RoomC", 20, 30);
  doorway(a, b, "AtoB");
  doorway(b, a, "BtoA");
  doorway(b, c, "BtoC");
  streamed_level(manifest({"@", "common_all", "c1"}));
  st<u8>(S + rc::kHold, 0);
  update(5);
  take_requests();
  EXPECT_EQ(update(25), 0u);
  EXPECT_EQ(take_requests(), (Names{"view AtoB", "view BtoC"}));
  EXPECT_EQ(ld<u32>(S + rc::kRoom), c);
  EXPECT_EQ(ldf(S), 25.0f);
}

TEST_F(StreamerTest, UnconnectedCrossingFallsBackToTheOldPosition) {
  va a = room("RoomA", 0, 10);
  room("RoomD", 30, 40);
  static_cast<void>(a);
  streamed_level(manifest({"@", "common_all", "c1"}));
  st<u8>(S + rc::kHold, 0);
  update(5);
  va p = pos(35);
  EXPECT_EQ(call_this(sub_00036010, S, p) & 0xFF, 1u);
  EXPECT_EQ(ldf(p), 5.0f);
  EXPECT_EQ(ldf(S), 5.0f);
  EXPECT_EQ(ld<u32>(S + rc::kRoom), rooms[1].addr) << "the current room stays the new one";
}

TEST_F(StreamerTest, WhileAViewLoadsCrossingsAreRefused) {
  va a = room("RoomA", 0, 10);
  va b = room("xxxxxxxx7FL_xxxxCave", 10, 20);  // bytes 8..11 "7FL_", byte 16 'C'
  doorway(a, b, "AtoB");
  streamed_level(manifest({"@", "common_all", "c1"}));
  st<u8>(S + rc::kHold, 0);
  update(5);
  st<u8>(S + rc::kDoorLoading, 1);
  EXPECT_EQ(update(15), 1u);
  EXPECT_EQ(ld<u32>(S + rc::kRoom), a);
  EXPECT_EQ(ld<u8>(S + rc::kBlocked), 0u) << "bytes 8..11 are the excepted ones";
  st<u32>(ld<u32>(b + rc::kRoomName) + 8, 0x41414141);
  EXPECT_EQ(update(15), 1u);
  EXPECT_EQ(ld<u8>(S + rc::kBlocked), 1u);
  EXPECT_TRUE(views.empty());
  // The loader reports completion: both bytes clear, the viewer's flag is set.
  va holder = alloc(1024);
  st<u32>(0x311598, holder);
  call_this(sub_000352F0, S);
  EXPECT_EQ(ld<u8>(holder + 572), 1u);
  EXPECT_EQ(ld<u8>(S + rc::kDoorLoading) | ld<u8>(S + rc::kBlocked), 0u);
}

TEST_F(StreamerTest, PlainLevelStepsQueueAndWalkButNeverCrosses) {
  room("RoomA", 0, 10);
  va obj = alloc(512);
  call_this(sub_00035600, S, obj);
  st<u32>(S + rc::kCountdown, 5);
  update(5);
  EXPECT_EQ(ld<u32>(S + rc::kCountdown), 4u);
  EXPECT_EQ(ld<u32>(S + rc::kRoom), 0u);
  EXPECT_EQ(fake(0x51510, 4).count(), 0u);
  EXPECT_TRUE(views.empty());
}

TEST_F(StreamerTest, OutsideEveryRoomTheRoomWaitIsSet) {
  va a = room("RoomA", 0, 10);
  streamed_level(manifest({"@", "common_all", "c1"}));
  st<u8>(S + rc::kHold, 0);
  update(5);
  update(50);
  EXPECT_EQ(ld<u8>(S + rc::kRoomWait), 1u);
  EXPECT_EQ(ld<u32>(S + rc::kRoom), a);
  // Inside a room with the file-system wait requested, the wait follows the query.
  st<u8>(S + rc::kFsWait, 1);
  fs_ready = 0;
  update(5);
  EXPECT_EQ(ld<u8>(S + rc::kRoomWait), 1u);
  fs_ready = 1;
  update(5);
  EXPECT_EQ(ld<u8>(S + rc::kRoomWait), 0u);
  EXPECT_EQ(ld<u8>(kCombinedPause), 0u);
  st<u8>(S + rc::kSessionB, 1);
  update(5);
  EXPECT_EQ(ld<u8>(kCombinedPause), 1u);
}

TEST_F(StreamerTest, SearchBudgetEndsACallAfterTheFourthStep) {
  va a = room("RoomA", 0, 10);
  streamed_level(manifest({"x1", "x2", "x3", "x4", "x5", "@", "common_all", "p", "@", "other", "q"}));
  st<u32>(S + rc::kRoom, a);
  va t = ld<u32>(S + 1316);
  call_this(sub_00035950, S);
  EXPECT_EQ(cursor(1320), t + 12) << "four plain lines stepped";
  EXPECT_EQ(cursor(1324), t) << "the room phase did not run";
  EXPECT_TRUE(requests.empty());
  call_this(sub_00035950, S);
  EXPECT_EQ(take_requests(), (Names{"p"}));
  EXPECT_EQ(cursor(1324), t + 12);
  // A header whose name differs counts two steps: x5, the header, its name and p.
  call_this(sub_00035950, S);
  EXPECT_EQ(cursor(1320), end());
  EXPECT_EQ(cursor(1324), t + 30);
  EXPECT_TRUE(requests.empty());
  walk_until_done();
  EXPECT_EQ(take_requests(), (Names{"commit.pak"}));
}

TEST_F(StreamerTest, APackageListedTwiceIsRequestedOnceAndCommitsWaitForTheRoom) {
  va a = room("RoomA", 0, 10);
  streamed_level(manifest({"@", "common_all", "p", "!", "@", "RoomA", "p", "!"}));
  walk_until_done();
  EXPECT_EQ(take_requests(), (Names{"p"})) << "no room: no commit, no final step";
  EXPECT_EQ(cursor(1324), ld<u32>(S + 1316));
  st<u32>(S + rc::kRoom, a);
  walk_until_done();
  EXPECT_EQ(take_requests(), (Names{"commit.pak", "commit.pak"}));
  EXPECT_EQ(ld<u8>(S + rc::kListed), 1u);
  call_this(sub_00035950, S);
  EXPECT_TRUE(requests.empty()) << "the final step does not repeat";
  // With the pause flag the commit is withheld.
  call_this(sub_00035220, S);
  st<u8>(S + rc::kFinalDone, 0);
  st<u8>(S + rc::kPause, 1);
  walk_until_done();
  call_this(sub_00035950, S);
  EXPECT_TRUE(requests.empty());
}

TEST_F(StreamerTest, AReloadedManifestReleasesTheNamesThatWereRequested) {
  va a = room("RoomA", 0, 10);
  streamed_level(manifest({"@", "common_all", "pak1", "pak2"}));
  st<u32>(S + rc::kRoom, a);
  walk_until_done();
  EXPECT_EQ(take_requests(), (Names{"pak1", "pak2", "commit.pak"}));
  va old_text = ld<u32>(S + 1316);
  files["d:\\man\\castle.txt"] = manifest({"@", "common_all", "pak3"});
  call_this(sub_00035350, S);
  EXPECT_EQ(frees.back(), old_text) << "the old text is gone (scribbled by the free)";
  walk_until_done();
  EXPECT_EQ(take_requests(), (Names{"pak3", "pak1-", "pak2-"}));
  EXPECT_EQ(resident(), (Names{"pak3"}));
}

TEST_F(StreamerTest, TheWalkNeverReadsPastTheText) {
  va a = room("RoomA", 0, 10);
  // No final zero: the bytes after the text would complete a section if they were read.
  files["d:\\man\\castle.txt"] = std::string("@\0common_all\0pkg\0@\0comm", 23);
  call_this(sub_00034ED0, S, str("levels\\castle"));
  call_this(sub_00035EB0, S);
  call_this(sub_00035130, S, str("castle"));
  place_str(end(), "on_x\0hidden\0");
  place_str(end() + 5, "hidden");
  st<u32>(S + rc::kRoom, a);
  call_this(sub_00035220, S);
  for (int i = 0; i < 20; i++) call_this(sub_00035950, S);
  EXPECT_EQ(take_requests(), (Names{"pkg"})) << "no commit: the cursors never equal the end";
  EXPECT_GT(cursor(1320), end());

  // A line of 300 characters is stepped over in pieces; a name that cannot take the release
  // suffix in 256 bytes is refused at release, not cut.
  std::string long_name(300, 'L');
  files["d:\\man\\castle.txt"] = manifest({"@", "common_all", long_name.c_str()});
  call_this(sub_00035400, S, str("castle"));
  walk_until_done();
  Names got = take_requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], long_name);
  EXPECT_EQ(got[1], std::string(44, 'L')) << "the rest after 256 bytes is a line of its own";
  EXPECT_EQ(got[2], "commit.pak");
  files["d:\\man\\castle.txt"] = manifest({"@", "common_all"});
  call_this(sub_00035400, S, str("castle"));
  EXPECT_TRUE(resident().empty()) << "loading by name forgets the table without requests";
  EXPECT_TRUE(requests.empty());
}

TEST_F(StreamerTest, OverlongReleaseNameIsRefused) {
  va a = room("RoomA", 0, 10);
  std::string name(255, 'n');
  streamed_level(manifest({"@", "common_all", name.c_str()}));
  st<u32>(S + rc::kRoom, a);
  walk_until_done();
  EXPECT_EQ(take_requests(), (Names{name, "commit.pak"}));
  files["d:\\man\\castle.txt"] = manifest({"@", "common_all"});
  call_this(sub_00035350, S);
  walk_until_done();
  EXPECT_TRUE(requests.empty()) << "255 characters and the suffix do not fit 256 bytes";
  EXPECT_TRUE(resident().empty());
}

TEST_F(StreamerTest, NextStringStepAndByteCopy) {
  va s = str("abc");
  EXPECT_EQ(call_cdecl(sub_000352B0, s), s + 4);
  EXPECT_EQ(r().ecx, 252u);
  va l = alloc(300);
  fill(l, 'x', 299);
  EXPECT_EQ(call_cdecl(sub_000352B0, l), l + 256);
  EXPECT_EQ(r().ecx, 0u);
  va d = alloc(8);
  EXPECT_EQ(call_cdecl(sub_000352D0, d, s, 3u), s + 3);
  EXPECT_EQ(ldstr(d), "abc");
  // The owned-pointer release hands the cell at +12 on.
  Fake& rel = fake(0x129780, 0);
  va o = alloc(16);
  call_this(sub_000355F0, o);
  EXPECT_EQ(rel.calls.at(0).ecx, o + 12);
}

// ---- the destruction queue ----------------------------------------------------------------------

class QueueTest : public StreamerTest {
 protected:
  static constexpr va kDestroy = 0x00511000, kType = 0x00511004;
  std::vector<va> destroyed;
  va table = 0;
  void SetUp() override {
    StreamerTest::SetUp();
    table = vtable({kDestroy, 0, kType, 0, 0, 0, 0, 0, kType});
    fake(kDestroy, 4).body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.arg(0), 1u);
      destroyed.push_back(c.ecx);
    };
    fake(kType, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
  }
  va obj(u32 type = 1) {
    va o = alloc(8);
    st<u32>(o, table);
    st<u32>(o + 4, type);
    return o;
  }
  void step() { call_this(sub_000354B0, S); }
};

TEST_F(QueueTest, TwentyObjectsGoSeventeenThenThree) {
  std::vector<va> objs;
  for (int i = 0; i < 20; i++) {
    objs.push_back(obj());
    call_this(sub_00035460, S, objs.back());
  }
  EXPECT_EQ(ld<u32>(S + rc::kQueued), 20u);
  EXPECT_EQ(ld<u32>(S + rc::kQueue + 4 * 1023), objs[0]);
  step();
  step();
  EXPECT_TRUE(destroyed.empty());
  step();
  EXPECT_EQ(destroyed, std::vector<va>(objs.begin(), objs.begin() + 17));
  EXPECT_EQ(ld<u32>(S + rc::kCountdown), 1u);
  step();
  EXPECT_EQ(destroyed.size(), 17u);
  step();
  EXPECT_EQ(destroyed, objs);
  EXPECT_EQ(ld<u32>(S + rc::kQueued), 0u);
}

TEST_F(QueueTest, TypeSixEndsAPass) {
  va o1 = obj(), o2 = obj(6), o3 = obj();
  for (va o : {o1, o2, o3}) call_this(sub_00035460, S, o);
  st<u32>(S + rc::kCountdown, 0);
  step();
  EXPECT_EQ(destroyed, (std::vector<va>{o1, o2}));
  EXPECT_EQ(ld<u32>(S + rc::kQueue + 4 * 1021), o3);
  // The flush takes the rest whatever the countdown.
  st<u32>(S + rc::kCountdown, 7);
  call_this(sub_00035540, S);
  EXPECT_EQ(destroyed.back(), o3);
  EXPECT_EQ(ld<u32>(S + rc::kCountdown), 7u);
  EXPECT_EQ(ld<u32>(S + rc::kQueued), 0u);
}

TEST_F(QueueTest, AFullQueueDestroysTheNewObjectAtOnce) {
  va filler = obj();
  for (u32 i = 0; i < 1024; i++) st<u32>(S + rc::kQueue + 4 * i, filler);
  st<u32>(S + rc::kQueued, 1024);
  va extra = obj();
  call_this(sub_00035460, S, extra);
  EXPECT_EQ(destroyed, (std::vector<va>{extra}));
  EXPECT_EQ(ld<u32>(S + rc::kQueued), 1024u);
}

// ---- leave and restart ---------------------------------------------------------------------------

TEST_F(StreamerTest, LeaveAndRestart) {
  streamed_level(manifest({"@", "common_all", "p"}));
  va text = ld<u32>(S + 1316);
  st<u8>(S + rc::kPause, 1);
  call_this(sub_000357D0, S);
  EXPECT_EQ(ld<u8>(S + rc::kPause), 0u);
  EXPECT_EQ(ld<u32>(S + 16), 0u);
  EXPECT_EQ(ld<u32>(S + 1316), 0u);
  EXPECT_EQ(frees.back(), text);
  EXPECT_EQ(fake(0x514D0, 4).calls.at(0).arg(0), room_item);
  EXPECT_EQ(fake(0x3FB80, 0).count(), 1u);

  // The restart releases the level's render object found by name and starts again.
  streamed_level(manifest({"@", "common_all", "p"}));
  va r = alloc(44);
  call_this(sub_00036340, r, 1u);
  va so = alloc(512);
  st<u32>(so + 212, str("LEVEL"));
  st<u32>(r + rc::roScene, so);
  slots.clear();
  call_this(sub_00035FA0, S);
  EXPECT_EQ(slot_count("delete", r), 1u);
  EXPECT_EQ(ld<u8>(S + rc::kRestarted), 1u);
  EXPECT_EQ(ld<u32>(S + 1316), 0u) << "no manifest until one is loaded again";
  EXPECT_EQ(ld<u32>(S + 16), rc::kRoomRegistry);
}

TEST_F(StreamerTest, FolderSwitchReloadsTheManifestOfTheNewFolder) {
  files["d:\\man\\keep.txt"] = manifest({"@", "common_all", "k"});
  call_this(sub_00035EB0, S);
  call_this(sub_00035DC0, S, str("keep"));
  EXPECT_EQ(ldstr(S + rc::kPath), "d:\\fixed\\levels\\xyz\\keep\\");
  EXPECT_EQ(ldstr(S + rc::kLabel), "label keep");
  EXPECT_EQ(ldstr(fake(0x139FA0, 0, 1).calls.at(0).arg(0)), "trace keep");
  EXPECT_EQ(loads.back(), "d:\\man\\keep.txt");
  EXPECT_EQ(ld<u32>(S + rc::kCommonCursor), ld<u32>(S + 1316)) << "reset after the reload";
  EXPECT_EQ(fake(0x2B420, 0).count(), 1u);
  call_this(sub_00035320, S, str("party"));
  EXPECT_EQ(ldstr(S + 532), "party");
  call_this(sub_00035340, S);
  EXPECT_EQ(fake(0x2B420, 0).count(), 2u);
}

TEST_F(StreamerTest, PositionInsideTheLevelsRooms) {
  va a = room("RoomA", 0, 10), b = room("RoomB", 10, 20);
  EXPECT_EQ(call_this(sub_000350E0, S, pos(50)) & 0xFF, 1u) << "no room item";
  st<u32>(S + rc::kRoomItem, room_item);
  st<u32>(room_item + 8, a);
  st<u32>(a + 4, b);
  EXPECT_EQ(call_this(sub_000350E0, S, pos(50)) & 0xFF, 1u) << "no current room";
  st<u32>(S + rc::kRoom, a);
  EXPECT_EQ(call_this(sub_000350E0, S, pos(15)) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_000350E0, S, pos(50)) & 0xFF, 0u);
}

TEST_F(StreamerTest, NamedEntryViewLoad) {
  va entry = alloc(16);
  door_names[entry] = "entry";
  fake(0x28670, 12).body = [entry](Fake&, FakeCall& c) {
    bool found = ldstr(c.arg(0)) == "gate";
    if (c.arg(1)) st<u32>(c.arg(1), found ? entry : 0);
    regs().eax = found ? 1 : 0;
  };
  call_this(sub_00035EB0, S);
  call_this(sub_00034C30, S, str("nothing"));
  EXPECT_TRUE(views.empty());
  EXPECT_EQ(ld<u8>(S + rc::kViewSeen), 0u);
  call_this(sub_00034C30, S, str("gate"));
  EXPECT_EQ(views, (std::vector<va>{entry}));
  EXPECT_EQ(ld<u32>(kDoorNotice), 50u);
}

// ---- scene model and view commands, report ---------------------------------------------------------

TEST_F(StreamerTest, ViewRequestsGoOutOncePerName) {
  call_this(sub_00035EB0, S);
  call_this(sub_00034ED0, S, str("lv"));
  st<u8>(S + rc::kPause, 1);
  call_this(sub_00034CA0, S, str("hall"));
  EXPECT_EQ(ld<u8>(S + rc::kPause), 0u);
  st<u8>(S + rc::kPause, 1);
  call_this(sub_00034CA0, S, str("hall"));
  EXPECT_EQ(ld<u8>(S + rc::kPause), 1u) << "a repeated name changes nothing";
  call_this(sub_00034CA0, S, str("yard"));
  call_this(sub_00034CA0, S, str("hall"));
  EXPECT_EQ(take_requests(), (Names{"lv\\hall.vw", "lv\\yard.vw", "lv\\hall.vw"}));
  call_this(sub_00034CA0, S, str(std::string(300, 'v')));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(ldstr(S + rc::kLastView), "hall");
  st<u32>(S + 16, 0);
  call_this(sub_00034CA0, S, str("cellar"));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(call_this(sub_00034C90, S, str("file.bin")) & 0xFF, 1u);
  EXPECT_EQ(take_requests(), (Names{"file.bin"}));
}

TEST_F(StreamerTest, SceneModelsLoadAndGo) {
  place_str(0x2CBA90, "%s/%s");
  place_str(0x2CBAAC, "%s-");
  va so = alloc(512);
  fake(0x2BFF0, 0).result = so;
  Fake& naming = fake(0x27F50, 4);
  naming.body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 212, c.arg(0)); };
  call_this(sub_00034D90, S, str("tree.mdl"));
  EXPECT_EQ(take_requests(), (Names{"tree/tree.mdl"}));
  EXPECT_EQ(ld<u32>(so + 184), 0x20003C00u);
  va r = ld<u32>(0x311164);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(ld<u32>(r + rc::roScene), so);
  EXPECT_EQ(alloc_tags.back(), 19u);

  call_this(sub_00034E40, S, str("TREE.MDL"));
  EXPECT_EQ(take_requests(), (Names{"TREE-"}));
  EXPECT_EQ(ld<u32>(S + rc::kRemovedObj), so);
  EXPECT_EQ(ld<u32>(0x311164), 0u) << "released: out of the owned chain";

  // Unknown names and names without an extension do nothing.
  size_t made = fake(0x2BFF0, 0).count();
  call_this(sub_00034E40, S, str("rock.mdl"));
  call_this(sub_00034D90, S, str("abc"));
  call_this(sub_00034E40, S, str("abc"));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(fake(0x2BFF0, 0).count(), made);
  EXPECT_EQ(ld<u32>(S + rc::kRemovedObj), so);
}

TEST_F(StreamerTest, FileSystemIntervalAndReport) {
  Fake& ticks = fake(0x147910, 0);
  st<u32>(0x3836BC, 1000);
  stf(0x2C87A0, 4294967296.0f);
  st<u8>(0x2FA6F4, 1);
  fs_ready = 0;
  ticks.result = 0xFFFFFF00u;
  EXPECT_EQ(call_this_f(sub_00034F70, S), 0.0);
  EXPECT_EQ(ld<u32>(0x311158), 0xFFFFFF00u);
  fs_ready = 1;
  ticks.result = 0x000004E4u;  // 0x5E4 ticks later, across the wrap
  EXPECT_EQ(call_this_f(sub_00034F70, S), static_cast<double>(1.508f));
  EXPECT_EQ(ld<u8>(0x2FA6F4), 1u);

  // The report: notice while counting down, the room line and the figures line.
  va text_obj = alloc(16), font = alloc(16);
  st<u32>(text_obj, font);
  st<u32>(view + 0xB0, text_obj);
  fake(0x647B0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx); };
  std::vector<std::string> drawn;
  fake(0x37BA0, 28).body = [&drawn](Fake&, FakeCall& c) {
    drawn.push_back(ldstr(c.arg(3)) + "@" + std::to_string(static_cast<int>(bitsf(c.arg(2)))) + " " +
                    std::to_string(ld<u32>(c.arg(4)) == 0xFF7F7F7F));
  };
  place_str(0x2CBB34, "LOADING");
  place_str(0x2CBB2C, "room %s");
  place_str(0x2CBB10, "%u %u %.3f");
  st<u32>(kDoorNotice, 2);
  call_this(sub_00035830, S);
  EXPECT_EQ(drawn, (Names{"LOADING@100 1"}));
  va a = room("RoomA", 0, 10);
  st<u32>(S + rc::kRoom, a);
  st<u32>(S + 16, rc::kRoomRegistry);
  fs_count = 12345;
  drawn.clear();
  call_this(sub_00035830, S);
  EXPECT_EQ(drawn, (Names{"LOADING@100 1", "room RoomA@20 1", "1 12 1.508@40 1"}));
  EXPECT_EQ(ld<u32>(kDoorNotice), 0u);
  drawn.clear();
  call_this(sub_00035830, S);
  EXPECT_EQ(drawn.size(), 2u);
}

}  // namespace
