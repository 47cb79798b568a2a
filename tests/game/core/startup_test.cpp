// Game entry, application object, module initialisation, singletons, run-time marker and the
// streaming-library set-up.
#include <algorithm>
#include <cmath>

#include "tests/game/core/core_fixture.h"

using namespace game_test;

GX_DECL(0001A5F0);
GX_DECL(0001A560);
GX_DECL(0001A980);
GX_DECL(00114AA0);
GX_DECL(00115B50);
GX_DECL(0001A820);
GX_DECL(0001A8F0);
GX_DECL(0001A6C0);
GX_DECL(0001A640);
GX_DECL(0001A770);
GX_DECL(0001A780);
GX_DECL(0001A950);
GX_DECL(00115A90);
GX_DECL(00115B10);
GX_DECL(00115B20);
GX_DECL(001A6E00);
GX_DECL(001A7A70);
GX_DECL(00114D20);
GX_DECL(001A6CB0);
GX_DECL(00114AC0);
GX_DECL(0001A530);
GX_DECL(0001A790);
GX_DECL(0001A800);
GX_DECL(001A6DA0);
GX_DECL(00114A90);

namespace {

// The module initialisation's calls; its first step (real) is seen through the six routines it runs.
const u32 kModuleCalls[] = {0x0012C780, 0x0012FCC0, 0x0012ED90, 0x00086E60, 0x0004ED30, 0x00085930, 0x002095D0, 0x00078AF0, 0x000D1960, 0x00116100, 0x001B91A0, 0x000E57B0,
                            0x0007B6D0, 0x0006F320, 0x0011B6E0, 0x000842F0, 0x00217830, 0x0009BB80, 0x00096D80,
                            0x000E44A0, 0x0006FB30, 0x0006D450, 0x0009AAF0, 0x0011B560, 0x00084FF0, 0x00060FC0,
                            0x0020D500, 0x0020D250, 0x00217780, 0x00107C80, 0x00097800};

class StartupTest : public CoreTest {
 protected:
  std::vector<u32> order_;
  // Fakes that record their order of calls.
  void recorders(std::initializer_list<u32> addrs, u32 pops = 0) {
    for (u32 a : addrs) {
      Fake& fk = fake(a, pops);
      fk.body = [this, a](Fake&, FakeCall&) { order_.push_back(a); };
    }
  }
  va heap_ = 0;
  // Heap 11 and a general heap over a small main arena.
  void heaps() {
    main_arena(0x8000);
    place_u32s(0x2E2E98, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    place_str(0x2E2EF0, "Heap11");
  }
};

TEST_F(StartupTest, EntryRunsStartupLoopAndShutdown) {
  // The typed-value pool (its start-up step is real) already exists; the singleton start-up step
  // (real) is seen through the three singletons it obtains.
  const u32 startup[] = {0x001A6E70, 0x0013B0B0, 0x00025E30, 0x0013B1D0, 0x00139F30, 0x001AD2D0,
                         0x00122BD0, 0x0001B540, 0x001194F0, 0x00084FF0, 0x00084690, 0x00114A00, 0x0001A820,
                         0x0001A8F0, 0x0001A6C0, 0x000616A0, 0x00061170, 0x00060FC0, 0x00060CF0};
  st<u32>(0x365FC4, 1);
  // Functions this program defines are driven through their preconditions instead of fakes.
  st<u32>(0x30E2B4, 1);
  st<u32>(0x30E2BC, 1);
  st<u32>(0x30E2AC, 1);
  st<u32>(0x38BA5C, 1);
  st<u32>(0x30E2D0, 1);  // application built
  for (u32 a : startup) {
    if (a == 0x001A6E70 || a == 0x00114A00 || a == 0x0001A820 || a == 0x0001A8F0 || a == 0x0001A6C0) continue;
    recorders({a});
  }
  // the run-time marker's start switch is absent
  place_str(0x2DA35C, "runmark");
  place_str(0x2C8748, "language");
  place_str(0x2CA43C, "region");
  st<u8>(0x38C598, 1);
  st<u32>(0x38C410, vtable({0x00500630}));
  fake(0x00500630).result = 0;
  fake(0x00139F30, 0, 1).body = [this](Fake&, FakeCall& c) {
    order_.push_back(0x00139F30);
    EXPECT_EQ(c.arg(0), 0x2C84A0u);
  };
  recorders({0x000613C0, 0x00025E70, 0x0013B1F0});
  Fake& level = fake(0x00078AF0);  // the first call of a level transition
  struct Row {
    std::vector<u32> answers;
    size_t steps;
  } rows[] = {{{0}, 0}, {{0x100}, 0}};  // (the application step runs the level code, tested with it)
  for (const Row& row : rows) {
    order_.clear();
    level.calls.clear();
    size_t next = 0;
    va run = object(vtable({0x00500610, 0x00500600}), 8);
    Fake& alive = fake(0x00500600);
    alive.body = [&row, &next](Fake&, FakeCall&) { regs().eax = row.answers[next++]; };
    Fake& release = fake(0x00500610, 4, 1);
    release.calls.clear();
    place_u32s(0x30E2C0, {vtable({0, 0, 0, 0, 0x00500620}), 0, 0, 0});
    fake(0x00500620).result = run;
    r().eax = 0xFFFF;
    EXPECT_EQ(call_cdecl(sub_0001A5F0), 0u);
    EXPECT_EQ(level.count(), row.steps);
    EXPECT_EQ(next, row.answers.size());
    ASSERT_EQ(release.count(), 0u) << "the run object was never stored at +12";
    EXPECT_EQ(order_.back(), 0x0013B1F0u);
    std::vector<u32> want_start = {0x0013B0B0, 0x00025E30, 0x0013B1D0, 0x00139F30, 0x001AD2D0,
                                   0x00122BD0, 0x0001B540, 0x001194F0, 0x00084FF0, 0x00084690,
                                   0x000616A0, 0x00061170, 0x00060FC0, 0x00060CF0};
    ASSERT_GE(order_.size(), want_start.size());
    EXPECT_EQ(std::vector<u32>(order_.begin(), order_.begin() + static_cast<ptrdiff_t>(want_start.size())), want_start);
  }
}

TEST_F(StartupTest, ApplicationIsBuiltOnceWithTheBaseVtableDuringConstruction) {
  heaps();
  call_cdecl(sub_001A6CB0, alloc(8), 0u);  // heap 11 stands in for the general heap
  st<u32>(0x30E070, 1);                    // the data-file loader static exists
  st<u32>(0x30E2A0, 1);                    // and the name lists the FileAccess object uses
  fake(0x000644C0, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), 0x38BA24);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  u32 vt_seen = 0;
  fake(0x001B36F0, 4, 1);
  Fake& facade = fake(0x001B8EF0, 4, 1);
  fake(0x001B8C70).result = alloc(8);
  for (u32 a : {0x0011A140u, 0x0007AE90u}) fake(a);
  for (u32 a : kModuleCalls) fake(a);
  Fake& modules = fake(0x0012C780);  // the first call of the module initialisation
  modules.body = [&vt_seen](Fake&, FakeCall&) { vt_seen = ld<u32>(0x30E2C0); };
  Fake& frontend = fake(0x0001B2A0);
  st<u32>(0x376B2C, 0x0001B2A0);
  va rec = alloc(8);
  fake(0x0007C490).result = rec;
  fake(0x0007C3E0);
  EXPECT_EQ(call_cdecl(sub_0001A980), 0x30E2C0u);
  EXPECT_EQ(vt_seen, 0x2DA0DCu);
  EXPECT_EQ(ld<u32>(0x30E2C0), 0x2C8528u);
  EXPECT_NE(ld<u32>(0x30E2C0 + 4), 0u);
  EXPECT_EQ(ld<u32>(0x30E2C0 + 12), 0u);
  EXPECT_EQ(frontend.count(), 1u);
  EXPECT_EQ(facade.calls[0].arg(0), 0x30E068u);  // the data-file loader handed to the registry
  auto registered = [] { return std::count(crt::exit_list().begin(), crt::exit_list().end(), 0x264240u); };
  EXPECT_EQ(registered(), 1);
  EXPECT_EQ(call_cdecl(sub_0001A980), 0x30E2C0u);
  EXPECT_EQ(registered(), 1);
  EXPECT_EQ(modules.count(), 1u);
  // releasing with no run object only stores 0; flags 0 destroys without freeing
  call_this(sub_00114AA0, 0x30E2C0);
  EXPECT_EQ(ld<u32>(0x30E2C0 + 12), 0u);
  place_u32s(0x2C8234, {0x00500700});
  Fake& fa_dtor = fake(0x00500700, 4, 1);
  fake(0x001B36A0);
  u32 frees = ld<u32>(kMainArena + 24);
  EXPECT_EQ(call_this(sub_0001A950, 0x30E2C0, 0u), 0x30E2C0u);
  EXPECT_EQ(fa_dtor.count(), 1u);
  EXPECT_EQ(ld<u32>(0x30E2C0), 0x2DA0DCu);
  EXPECT_EQ(ld<u32>(kMainArena + 24), frees);
}

TEST_F(StartupTest, ModuleInitialisationCallsInOrderThenRunsTheCallbacks) {
  // The FrameHandlerList getter is defined in this program: with the list already built it only
  // answers, so it is left out of the recorded order.
  st<u32>(0x3770A8, 1);
  std::vector<u32> calls;
  for (u32 a : kModuleCalls)
    if (a != 0x00116100) calls.push_back(a);
  for (u32 a : calls) recorders({a});
  fake(0x002095D0, 0, 1).body = [this](Fake&, FakeCall& c) {
    order_.push_back(0x002095D0);
    EXPECT_EQ(c.arg(0), 1u);
  };
  Fake& cb = fake(0x00500800);
  va var = alloc(64);
  st<u32>(var + 56, 0x00500800);
  place_u32s(0x36C0A4, {words({var}), 1, 0, 0});
  call_this(sub_00115B50, 0x30E2C0);
  EXPECT_EQ(order_, calls);
  EXPECT_EQ(cb.count(), 1u);
}

TEST_F(StartupTest, SingletonsAreCreatedOnceAndGettersNeverCreate) {
  heaps();
  EXPECT_EQ(call_cdecl(sub_0001A640), 0u);
  EXPECT_EQ(call_cdecl(sub_0001A770), 0u);
  Fake& pm_ctor = fake(0x00069AA0);
  pm_ctor.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  place_u32s(0x2C8504, {0, 0, 0, 0, 0, 0, 0, 0x00500900});
  Fake& slot7 = fake(0x00500900);
  call_cdecl(sub_0001A820);
  call_cdecl(sub_0001A820);
  va pm = call_cdecl(sub_0001A770);
  ASSERT_NE(pm, 0u);
  EXPECT_EQ(ld<u32>(pm), 0x2C8504u);
  EXPECT_EQ(slot7.count(), 1u);
  EXPECT_EQ(slot7.calls[0].ecx, pm);
  EXPECT_EQ(ld<u8>(0x30E2B8), 1u);
  EXPECT_EQ(ld<u32>(pm - 4) & 0x7FFFFFFF, 836u);  // 832 + header
  call_cdecl(sub_0001A8F0);
  EXPECT_EQ(ld<u32>(call_cdecl(sub_0001A780)), 0x2C8524u);
  fake(0x00213540).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  // The GameWorld's constructor (real) begins by registering the world; its other services are fakes.
  Fake& gwo = fake(0x001B36F0, 4, 1);
  for (u32 a : {0x00211B00u, 0x000963A0u, 0x0006BE00u}) fake(a);
  fake(0x001B8940, 12);
  fake(0x00119720, 4);
  fake(0x00119D00).result = object(vtable({0, 0, 0x00500B00, 0, 0x00500B10}), 12);
  fake(0x00500B00, 16);
  fake(0x00500B10, 8);
  fake(0x001B8C70).result = alloc(8);
  place_u32s(0x2CFAB4, {0, 0, 0, 0, 0x00500B20});
  fake(0x00500B20);
  call_cdecl(sub_0001A6C0);
  call_cdecl(sub_0001A6C0);
  EXPECT_EQ(gwo.count(), 1u);
  EXPECT_EQ(ld<u32>(call_cdecl(sub_0001A640)), 0x2C84D4u);
  EXPECT_NE(ld<u32>(0x30E2B0), 0u);
}

TEST_F(StartupTest, FailedPartyManagerAllocationLeavesItMissing) {
  main_arena(0x100);  // too small for 832 bytes
  place_u32s(0x2E2E98, {0, 0, 0, 0, 0, 0});
  call_cdecl(sub_0001A820);
  EXPECT_EQ(ld<u32>(0x30E2B4), 0u);
  EXPECT_EQ(ld<u8>(0x30E2B8), 0u);
}

TEST_F(StartupTest, RunTimeMarkerClosesAtOnceOrAfterTheDeadline) {
  use_temp_roots();
  place_str(0x2DA35C, "runmark");
  st<u8>(0x38C598, 1);
  st<u32>(0x38C410, vtable({0x00500A00}));
  fake(0x00500A00).result = 0;
  st<u32>(0x38BA88, 1);  // clock built
  Fake& time = fake(0x001A8C30);
  time.body = [](Fake&, FakeCall&) { regs().eax = ld<u32>(0x38BA6C + 4); };
  place_str(0x2DA340, "mark.txt");
  place_str(0x2E3294, "w");
  place_str(0x2DA32C, "start");
  place_str(0x2DA320, "end1");
  place_str(0x2DA310, "end2");
  place_str(0x2E328C, "T:\\%s");
  // absent: nothing armed
  call_cdecl(sub_00115A90);
  EXPECT_EQ(ld<u32>(0x377040), 0u);
  EXPECT_FALSE(title_file_exists("mark.txt"));
  struct Row {
    const char* value;
    bool at_once;
  } rows[] = {{"0", true}, {"100", false}};
  for (const Row& row : rows) {
    st<u32>(0x377044, 0);
    va node = alloc(32);
    place_u32s(node, {node + 12, node + 20, 0});
    place_str(node + 12, "runmark");
    place_str(node + 20, row.value);
    st<u32>(0x38BA68, node);
    call_cdecl(sub_00115A90);
    EXPECT_NE(ld<u32>(0x37704C + 4), 0u) << "the marker file is open";
    EXPECT_EQ(title_file("mark.txt"), "start");
    st<u32>(0x38BA6C + 4, 1000);
    call_cdecl(sub_00115B20);  // no deadline yet
    call_cdecl(sub_00115B10);  // a requested level set-up
    if (row.at_once) {
      EXPECT_EQ(title_file("mark.txt"), "startend1end2");
      EXPECT_EQ(ld<u32>(0x37704C + 4), 0u);
      continue;
    }
    EXPECT_EQ(ld<u32>(0x377048), 1100u);
    st<u32>(0x38BA6C + 4, 1099);
    call_cdecl(sub_00115B20);
    EXPECT_EQ(title_file("mark.txt"), "start");
    st<u32>(0x38BA6C + 4, 1100);
    call_cdecl(sub_00115B20);
    EXPECT_EQ(title_file("mark.txt"), "startend1end2");
    EXPECT_EQ(ld<u32>(0x37704C + 4), 0u);
    call_cdecl(sub_00115B20);  // closed: nothing more is written
    EXPECT_EQ(title_file("mark.txt"), "startend1end2");
  }
}

TEST_F(StartupTest, StreamingSetupStartsTheLibraryOnce) {
  heaps();
  // The library's own start-up routines are real: their platform calls are fakes, recorded in order
  // with the set-up's last call.
  recorders({0x00220260});
  Fake& thread_id = fake(0x00011E3F);
  thread_id.result = 0x1234;
  thread_id.body = [this](Fake&, FakeCall&) { order_.push_back(0x00011E3F); };
  Fake& create = fake(0x00011DD1, 24);
  create.result = 0x77;
  create.body = [this](Fake&, FakeCall& c) {
    order_.push_back(0x00011DD1);
    st<u32>(c.arg(3), 1);  // the new thread has copied its start block
  };
  fake(0x00015784, 16).result = 0x55;
  for (auto [a, pops] : std::initializer_list<std::pair<u32, u32>>{
           {0x00011B88, 8}, {0x00011BDA, 4}, {0x00011B32, 4}, {0x00015960, 8}, {0x00247768, 20}, {0x000157E5, 4}})
    fake(a, pops);
  fake(0x00195190).result = 1000;
  fake(0x0013F94B, 0, 2).body = [](Fake&, FakeCall& c) {
    double d;
    u64 bits = (static_cast<u64>(c.arg(1)) << 32) | c.arg(0);
    std::memcpy(&d, &bits, 8);
    x87::push(std::floor(d));
  };
  fake(0x0013E9F8).body = [](Fake&, FakeCall&) { regs().eax = static_cast<u32>(static_cast<i32>(x87::pop())); };
  stf(0x2CA5CC, 1000.0f);
  place_u32s(0x307DD8 + 12, {0, 0x00500E00, 1});  // sink 1 has an output and is on
  Fake& mem = fake(0x0014B020, 0, 2);
  Fake& settings = fake(0x0014B220, 0, 3);
  va screen = alloc(8);
  fake(0x00220270).result = screen;
  va errtext = str("error!");
  st<u32>(0x30BF30, errtext);
  va o = call_cdecl(sub_001A6E00);
  ASSERT_NE(o, 0u);
  EXPECT_EQ(call_cdecl(sub_001A6E00), o);
  EXPECT_EQ(ld<u32>(o), 0x2E2EFCu);
  EXPECT_EQ(ld<u32>(0x307BC4), 0x001A89C0u);
  // The library's block heap (slot 0) over the 20480-byte work buffer.
  va base = ld<u32>(o + 4);
  ASSERT_NE(base, 0u);
  EXPECT_EQ(ld<u32>(0x3C2C90), base + 16);
  EXPECT_EQ(ld<u32>(base + 16 + 12), base + 20480 - 48);
  // Main thread recorded, tick service started at 100 a second, then the set-up's own call.
  EXPECT_EQ(order_, (std::vector<u32>{0x00011E3F, 0x00011DD1, 0x00220260}));
  EXPECT_EQ(ld<u32>(0x3837F0), 0x1234u);
  EXPECT_EQ(ld<u32>(0x3836BC), 100u);
  EXPECT_EQ(ld<u32>(0x3838F8), 1u);           // print channels set up
  EXPECT_EQ(ld<u32>(0x307DD8 + 12 + 8), 0u);  // and sink 1 switched off
  EXPECT_EQ(ld<u8>(errtext), 0u);
  EXPECT_EQ(mem.calls[0].arg(0), 0x001A8980u);
  EXPECT_EQ(settings.calls[0].args, (std::vector<u32>{30, 100, 32}));
  // The streaming poll: the poll timers with argument 0, then a sleep of 0 ms.
  Fake& periodic = fake(0x00500E10, 0, 2);
  place_u32s(0x3836D8, {0x00500E10, 0, 0, 0});
  Fake& sleep = fake(0x00015960, 8);
  call_cdecl(sub_001A7A70);
  ASSERT_EQ(periodic.count(), 1u);
  EXPECT_EQ(periodic.calls[0].arg(0), 0u);
  ASSERT_EQ(sleep.count(), 1u);
  EXPECT_EQ(sleep.calls[0].arg(0), 0u);
}

TEST_F(StartupTest, LoopObjectFactoryUsesTheCoreHeapTagThirteen) {
  main_arena(0x1000);
  place_str(0x2DA410, "Core");
  va table = 0x2DA388;
  // Every tag takes its block from the top end of the arena except tag 13, from the bottom: the
  // block's place shows the tag the factory asked for.
  for (u32 i = 0; i < 17; i++) place_u32s(table + 8 * i, {0x2DA410, i == 13 ? 1u : 2u});
  fake(0x001192A0);  // the pad and input object the base constructor asks for
  va loop = call_this(sub_00114D20, 0u);
  ASSERT_NE(loop, 0u);
  EXPECT_LT(loop, region_ + 0x800) << "allocated with another tag than 13";
  EXPECT_EQ(ld<u32>(loop), 0x2DA37Cu);
  EXPECT_EQ(ld<u32>(0x377054), 0x2E2E80u);  // the game-core heap was built
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264670});
}

TEST_F(StartupTest, ApplicationForwardsToItsFileAccessAndKeepsItsRunObject) {
  va fa = object(vtable({0, 0, 0, 0, 0, 0, 0x00500D00}), 8);
  Fake& slot6 = fake(0x00500D00, 8, 2);
  slot6.result = 99;
  va app = alloc(16);
  st<u32>(app + 4, fa);
  EXPECT_EQ(call_this(sub_00114AC0, app, 5u, 6u), 99u);
  ASSERT_EQ(slot6.count(), 1u);
  EXPECT_EQ(slot6.calls[0].ecx, fa);
  EXPECT_EQ(slot6.calls[0].args, (std::vector<u32>{5, 6}));
  va run = object(vtable({0x00500D10}), 8);
  Fake& destroy = fake(0x00500D10, 4, 1);
  st<u32>(app, vtable({0, 0, 0, 0, 0, 0x00500D20}));
  fake(0x00500D20).result = run;
  EXPECT_EQ(call_this(sub_00114A90, app), run);
  EXPECT_EQ(ld<u32>(app + 12), run);
  call_this(sub_00114AA0, app);
  ASSERT_EQ(destroy.count(), 1u);
  EXPECT_EQ(destroy.calls[0].arg(0), 1u);
  EXPECT_EQ(ld<u32>(app + 12), 0u);
}

TEST_F(StartupTest, PartyRecordsAndEntries) {
  heaps();
  va ref_heap = 0x38BA24;
  call_cdecl(sub_001A6CB0, alloc(8), 0u);
  fake(0x0006A9B0, 0, 2).body = [ref_heap](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), ref_heap);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  Fake& ctor = fake(0x0006A520, 4, 1);
  ctor.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  va rec = call_this(sub_0001A790, 0u, 0x77u);
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(ctor.calls[0].ecx, rec);
  EXPECT_EQ(ctor.calls[0].arg(0), 0x77u);
  EXPECT_EQ(ld<u32>(rec - 4) & 0x7FFFFFFF, 48u);
  va pm = alloc(240);
  va entries = alloc(80 * 3);
  st<u32>(pm + 168, entries);
  va obj = alloc(16);
  st<u32>(obj + 12, 0xCAFE);
  st<u32>(entries + 80 * 2 + 28, obj);
  EXPECT_EQ(call_this(sub_0001A800, pm, 2u), 0xCAFEu);
}

TEST_F(StartupTest, StreamingSetupDestructorStopsTheLibraryAndFreesTheBuffer) {
  heaps();
  // The library's shut-down routines are real: seen through their platform calls and their effects.
  std::vector<u32> order;
  for (auto [a, pops] : std::initializer_list<std::pair<u32, u32>>{
           {0x000F3BC0, 0}, {0x0024788C, 4}, {0x000157E5, 4}, {0x00011B32, 4}})
    fake(a, pops).body = [&order, a = a](Fake&, FakeCall&) { order.push_back(a); };
  st<u32>(0x3838F8, 1);                                   // print channels set up
  place_u32s(0x3837E8, {0, 0xFFFFFFFEu, 0x1234});         // main thread recorded
  place_u32s(0x3C2C58, {0, 0x55, 0x66, 0, 1});            // tick service state: event, callback, running
  va heap_rec = alloc(112);
  st<u32>(0x3C2C90, heap_rec);
  st<u32>(heap_rec + 8, 0xAAAA);
  va o = alloc(8);
  va buf = call_cdecl(sub_0001A530, 64u);
  st<u32>(o + 4, buf);
  u32 frees = ld<u32>(kMainArena + 24);
  call_this(sub_001A6DA0, o);
  EXPECT_EQ(order, (std::vector<u32>{0x000F3BC0, 0x0024788C, 0x000157E5, 0x00011B32}));
  EXPECT_EQ(ld<u32>(0x3838F8), 0u);
  EXPECT_EQ(ld<u32>(0x3837EC), 0u);
  EXPECT_EQ(ld<u32>(0x3C2C5C), 0u);
  EXPECT_EQ(ld<u32>(0x3C2C90), 0u);  // the heaps destroyed
  EXPECT_EQ(ld<u32>(heap_rec + 8), 0u);
  EXPECT_EQ(ld<u32>(kMainArena + 24), frees + 1);
  EXPECT_EQ(ld<u32>(o + 4), 0u);
  EXPECT_EQ(ld<u32>(o), 0x2E32B4u);
}

}  // namespace
