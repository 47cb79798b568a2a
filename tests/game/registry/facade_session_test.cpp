// The registry facade (scripts started by program and by package and function name, the game's
// start-up script, level handlers, time and poll), the in-game session singleton, the five-slot
// record table and the set-up and tear-down of the renderer-side managers.
#include "tests/game/script/script_fixture.h"

using namespace script_test;

GX_DECL(001B8C70);
GX_DECL(001B88D0);
GX_DECL(001B8940);
GX_DECL(001B8910);
GX_DECL(001B8A40);
GX_DECL(001B8AC0);
GX_DECL(001B8B40);
GX_DECL(001B8BE0);
GX_DECL(001B8CB0);
GX_DECL(001B8CE0);
GX_DECL(001B8EF0);
GX_DECL(001B8D20);
GX_DECL(001B89D0);
GX_DECL(001B8D70);
GX_DECL(001B8DE0);
GX_DECL(001B8E60);
GX_DECL(001B89F0);
GX_DECL(001B8A10);
GX_DECL(001B8A30);
GX_DECL(001B8790);
GX_DECL(001B8810);
GX_DECL(001B8880);
GX_DECL(001B9140);
GX_DECL(001B91A0);
GX_DECL(001B90A0);
GX_DECL(001B9100);
GX_DECL(001B8FE0);
GX_DECL(001B9030);
GX_DECL(001B9040);
GX_DECL(001B9060);
GX_DECL(001B9070);
GX_DECL(001B9080);
GX_DECL(001B9090);
GX_DECL(001B9050);
GX_DECL(001B9130);
GX_DECL(001B8F70);
GX_DECL(001B9320);
GX_DECL(001B9200);
GX_DECL(001B9290);
GX_DECL(001B92D0);
GX_DECL(001B92B0);
GX_DECL(001B9300);
GX_DECL(001B92F0);
GX_DECL(00025E30);
GX_DECL(00025E70);

namespace {
constexpr va kFacade = 0x3BA73C;
constexpr va kLoadInt = 0x1B1610, kWaitNow = 0x1B0E30, kLoadFloat = 0x1B1330;

class FacadeTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    markers_ = &fake(0x001A78D0, 0, 1);
    trace_ = &fake(0x00139F30, 0, 2);
    fake(0x001A7540).result = 0x38BA6C;
    fake(0x001A7520).result = 4321;
    // The script loader: slots 0 (init), 1 and 2 (make a handler), 3 (find by type), 4 and 6 (open).
    init_ = &fake(0x00680000, 0);
    make1_ = &fake(0x00680010, 4);
    make1_->body = [this](Fake&, FakeCall& c) { st<u32>(c.arg(0), handler1_); };
    make2_ = &fake(0x00680020, 4);
    make2_->body = [this](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), handler2_);
      primary_at_make_ = ld<u32>(kRegistry);
    };
    find_ = &fake(0x00680030, 12);
    find_->body = [this](Fake&, FakeCall& c) { st<u32>(c.arg(2), pkg_); };
    open4_ = &fake(0x00680040, 8);
    open4_->body = [this](Fake&, FakeCall& c) { st<u32>(c.arg(1), pkg_); };
    open6_ = &fake(0x00680060, 8);
    open6_->body = [this](Fake&, FakeCall& c) { st<u32>(c.arg(1), pkg_); };
    loader_ = object(vtable({0x00680000, 0x00680010, 0x00680020, 0x00680030, 0x00680040, 0, 0x00680060}), 8);
    hrelease_ = &fake(0x00690000, 0);
    handler1_ = object(vtable({0x00690000}), 8);
    handler2_ = object(vtable({0x00690000}), 8);
    st<u32>(call_cdecl(sub_001B8C70), loader_);
    put_int(2, 5);
    fake(0x00248570);                       // node classes by type id
    fake(0x00018700).result = 0x30E2A4;     // type-information singleton
  }
  std::vector<u32> allocations_of(u32 tag) {
    std::vector<u32> sizes;
    for (auto& [size, t] : allocations_)
      if (t == tag) sizes.push_back(size);
    return sizes;
  }
  void put_int(u32 b, u32 v) {
    st<u32>(place(b), 4);
    st<u32>(place(b) + 4, v);
  }
  va facade() { return kFacade; }
  // A package whose programs run one integer load and finish, and whose release is recorded.
  va functions(std::initializer_list<std::string> names) {
    std::map<std::string, va> m;
    for (auto& n : names) m[n] = program({op(kLoadInt), 0, 2}, n);
    pkg_ = package(m);
    return pkg_;
  }
  Fake& package_release() { return fake(0x00600310, 0); }
  Fake *markers_, *trace_, *init_, *make1_, *make2_, *find_, *open4_, *open6_, *hrelease_;
  va loader_ = 0, handler1_ = 0, handler2_ = 0, pkg_ = 0, primary_at_make_ = 0;
};
}  // namespace

TEST_F(FacadeTest, StartReturnsTheStatusAndTheThreadOrZero) {
  EXPECT_EQ(call_cdecl(sub_001B8C70), kFacade);
  EXPECT_EQ(std::count(crt::exit_list().begin(), crt::exit_list().end(), 0x264A80u), 1);
  // Finishes at once: status 2, 0 written.
  va out = words({0xFFFF});
  EXPECT_EQ(call_this(sub_001B88D0, kFacade, program({}), out), 2u);
  EXPECT_EQ(ld<u32>(out), 0u);
  // Waits: status 0, the thread written; with out 0 nothing is written.
  place_floats(place(1) + 4, {1.0f});
  st<u32>(place(1), 3);
  va waits = program({op(kLoadFloat), 0, 1, op(kWaitNow)});
  EXPECT_EQ(call_this(sub_001B88D0, kFacade, waits, out), 0u);
  EXPECT_EQ(ld<u32>(out), thread_at(0));
  EXPECT_EQ(call_this(sub_001B88D0, kFacade, waits, 0u), 0u);
  EXPECT_NE(thread_at(1), 0u);
}

TEST_F(FacadeTest, NamedFunctionOfANamedPackageHoldsTheReserveOnlyWhileOpening) {
  functions({"go"});
  Fake& rel = package_release();
  size_t frees_at_open = 99;
  for (u32 reserve : {0u, 0x8000u}) {
    allocations_.clear();
    frees_.clear();
    open6_->body = [&](Fake&, FakeCall& c) {
      st<u32>(c.arg(1), pkg_);
      frees_at_open = frees_.size();
    };
    size_t released = rel.count();
    call_this(sub_001B8940, kFacade, str("pk"), str("go"), reserve);
    EXPECT_EQ(ldstr(open6_->calls.back().arg(0)), "pk");
    EXPECT_EQ(rel.count(), released + 1);
    if (!reserve) {
      EXPECT_TRUE(allocations_of(20).empty());
    } else {
      EXPECT_EQ(allocations_of(20), std::vector<u32>{0x8000});
      EXPECT_EQ(frees_at_open, 0u);
      EXPECT_EQ(frees_.size(), 1u);
    }
  }
  // A function the package does not have starts nothing; the package is still released.
  size_t released = rel.count();
  call_this(sub_001B8940, kFacade, str("pk"), str("nothing"), 0u);
  EXPECT_EQ(rel.count(), released + 1);
}

TEST_F(FacadeTest, NameVisitorStartsEveryProgramOfThatName) {
  va a1 = program({op(kLoadInt), 0, 2}, "A"), b = program({op(kLoadInt), 0, 2}, "B"), a2 = program({op(kLoadInt), 0, 2}, "A");
  place_u32s(0x2E4240, {0x001B8E80});
  // Package slot 1: the visitor's operation for each program.
  fake(0x00600320, 4).body = [a1, b, a2](Fake&, FakeCall& c) {
    for (va p : {a1, b, a2}) {
      GuestRegisterFile& g = regs();
      u32 esp = g.esp;
      push(p);
      g.ecx = c.arg(0);
      recomp_icall(ld<u32>(ld<u32>(c.arg(0))), 0x00600320);
      g.esp = esp;
    }
  };
  va pkg = object(vtable({0x00600310, 0x00600320}), 8);
  call_this(sub_001B8CB0, kFacade, pkg, str("A"));
  ASSERT_EQ(attach_->count(), 2u);
  EXPECT_EQ(attach_->calls[0].ecx, a1);
  EXPECT_EQ(attach_->calls[1].ecx, a2);
}

TEST_F(FacadeTest, GameScriptStartRunsTheStartUpFunctionUnderThePrimaryHandler) {
  place_str(0x2E4214, "startup");
  functions({"startup"});
  call_this(sub_001B8EF0, kFacade, loader_);
  EXPECT_EQ(ld<u32>(kFacade), loader_);
  EXPECT_EQ(ld<u32>(0x3BA3A0) & 1, 1u);  // the pools exist
  EXPECT_EQ(ld<u32>(0x3BA3C8) & 1, 1u);
  EXPECT_EQ(init_->count(), 1u);
  ASSERT_EQ(open4_->count(), 1u);
  EXPECT_EQ(open4_->calls[0].arg(0), 0x2E41ACu);
  EXPECT_EQ(attach_->count(), 1u);  // the start-up function ran
  EXPECT_EQ(hrelease_->count(), 1u);
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
  ASSERT_EQ(markers_->count(), 2u);
  EXPECT_EQ(markers_->calls[0].arg(0), 0x2E4268u);
  EXPECT_EQ(markers_->calls[1].arg(0), 0x2E422Cu);
  // The same in two steps.
  call_this(sub_001B8D20, kFacade);
  EXPECT_EQ(ld<u32>(kRegistry), handler2_);
  call_this(sub_001B89D0, kFacade);
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
  EXPECT_EQ(attach_->count(), 2u);
  // The title function.
  place_str(0x2E4224, "title");
  functions({"title"});
  call_this(sub_001B8CE0, kFacade);
  EXPECT_EQ(open6_->calls.back().arg(0), 0x2E41BCu);
  EXPECT_EQ(attach_->count(), 3u);
  EXPECT_EQ(markers_->calls.back().arg(0), 0x2E4244u);
}

TEST_F(FacadeTest, LevelStartAndEndInstallAndReleaseTheHandlers) {
  place_str(0x2E41DC, "start");
  place_str(0x2E41F0, "end");
  place_str(0x2E4204, "prepare");
  functions({"start", "prepare"});
  va made[2] = {0x7100, 0x7200};
  int n = 0;
  fake(0x00017FE0, 0, 2).body = [&](Fake&, FakeCall& c) { st<u32>(c.arg(1), made[n++]); };
  call_this(sub_001B8D70, kFacade, 0x5555u, str("lvl"));
  EXPECT_EQ(ld<u32>(kRegistry), made[1]);
  EXPECT_EQ(ld<u32>(kRegistry + 4), made[0]);
  ASSERT_EQ(find_->count(), 1u);
  EXPECT_EQ(find_->calls[0].arg(1), 0x2C8330u);
  EXPECT_EQ(attach_->count(), 1u);
  // From the loader: slot 1's handler, the preparation function (with its reserve) and the start.
  st<u32>(kRegistry + 4, 0);
  allocations_.clear();
  call_this(sub_001B8DE0, kFacade, str("lvl"));
  EXPECT_EQ(ld<u32>(kRegistry + 4), handler1_);
  EXPECT_EQ(attach_->count(), 3u);
  EXPECT_EQ(allocations_of(20), std::vector<u32>{0x8000});
  ASSERT_EQ(trace_->count(), 2u);
  EXPECT_EQ(trace_->calls[0].arg(0), 0x2E42C0u);
  EXPECT_EQ(trace_->calls[0].arg(1), 4321u);
  // The level end has no "end" function here: nothing starts, the handler is still released.
  call_this(sub_001B8E60, kFacade, str("lvl"));
  EXPECT_EQ(attach_->count(), 3u);
  EXPECT_EQ(ld<u32>(kRegistry + 4), 0u);
  EXPECT_EQ(hrelease_->count(), 1u);
  // The object registered under a name.
  find_->body = [](Fake&, FakeCall& c) { st<u32>(c.arg(2), 0x99); };
  va out = alloc(4);
  call_this(sub_001B8910, kFacade, str("obj"), out);
  EXPECT_EQ(find_->calls.back().arg(1), 0x2C831Cu);
  EXPECT_EQ(ld<u32>(out), 0x99u);
}

TEST_F(FacadeTest, TimeNotificationAndPollReachTheRegistry) {
  EXPECT_EQ(call_this(sub_001B8A10, kFacade, 777u), 777u);
  EXPECT_EQ(ld<u32>(kRegistry + 96), 777u);
  Fake& n8 = fake(0x006A0000, 4);
  va h = object(vtable({0, 0, 0, 0, 0, 0, 0, 0, 0x006A0000}), 8);
  st<u32>(kRegistry, h);
  st<u32>(kRegistry + 4, h);
  call_this(sub_001B89F0, kFacade, 3u);
  EXPECT_EQ(n8.count(), 2u);
  place_floats(place(1) + 4, {1.0f});
  st<u32>(place(1), 3);
  va t;
  set_time(0);
  start(program({op(kLoadFloat), 0, 1, op(kWaitNow), op(kLoadInt), 0, 2}), &t);
  call_this(sub_001B8A10, kFacade, 1000u);
  call_this(sub_001B8A30, kFacade);
  EXPECT_EQ(thread_at(0), 0u);
}

TEST_F(FacadeTest, HeapAndDirectionQueries) {
  Fake& ctor = fake(0x001A6A90, 20);
  EXPECT_EQ(call_cdecl(sub_001B8790), 0x3BA480u);
  EXPECT_EQ(call_cdecl(sub_001B8790), 0x3BA480u);
  ASSERT_EQ(ctor.count(), 1u);
  EXPECT_EQ(ctor.calls[0].ecx, 0x3BA480u);
  EXPECT_EQ(ctor.calls[0].args, (std::vector<u32>{0x2E40D8, 0x200000, 4, 0x2E4088, 10}));
  EXPECT_EQ(std::count(crt::exit_list().begin(), crt::exit_list().end(), 0x264A70u), 1);
  // A node's world matrix: the negated third row.
  auto matrix = [](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 16; i++) stf(c.arg(0) + 4 * i, static_cast<float>(i));
    regs().eax = c.arg(0);
  };
  Fake& world = fake(0x00042A00, 4);
  world.body = matrix;
  Fake& acc = fake(0x00042B40, 4);
  acc.body = matrix;
  va node = alloc(16);
  va inner = words({0, node});
  va holder = alloc(112);
  st<u32>(holder + 104, inner);
  va self = alloc(80);
  place_floats(self + 68, {7, 8, 9});
  va out = alloc(12);
  call_this(sub_001B8810, self, holder, out);
  EXPECT_EQ(world.calls.at(0).ecx, node);
  EXPECT_EQ(ldf(out), -8.0f);
  EXPECT_EQ(ldf(out + 8), -10.0f);
  call_this(sub_001B8880, self, holder, out);
  EXPECT_EQ(acc.count(), 1u);
  EXPECT_EQ(ldf(out + 4), -9.0f);
  st<u32>(inner + 4, 0);
  call_this(sub_001B8810, self, holder, out);
  EXPECT_EQ(ldf(out), 7.0f);
  EXPECT_EQ(ldf(out + 8), 9.0f);
  EXPECT_EQ(world.count(), 1u);
}

TEST_F(ScriptTest, SessionIsBuiltOnceAroundItsBase) {
  std::vector<std::string> order;
  fake(0x00219700, 0).body = [&](Fake&, FakeCall&) { order.push_back("base"); };
  Fake& screen = fake(0x00219810, 12);
  screen.result = 0x5C5C;
  EXPECT_EQ(call_cdecl(sub_001B91A0), 0x3BA748u);
  EXPECT_EQ(call_cdecl(sub_001B9140), 0x3BA748u);
  EXPECT_EQ(order, std::vector<std::string>{"base"});
  ASSERT_EQ(screen.count(), 1u);
  EXPECT_EQ(screen.calls[0].args, (std::vector<u32>{0, 0, 1}));
  EXPECT_EQ(ld<u32>(0x3BA748), 0x2E4300u);
  EXPECT_EQ(ld<u32>(0x3BA74C), 0x2E42F8u);
  EXPECT_EQ(ld<u32>(0x3BA748 + 8), 0x5C5Cu);
  EXPECT_EQ(std::count(crt::exit_list().begin(), crt::exit_list().end(), 0x264A90u), 1);
  // Destruction: vtables, teardown, then the base destructor; the deleting one frees with bit 0.
  Fake& teardown = fake(0x002172F0, 0);
  Fake& base_dtor = fake(0x00219720, 0);
  base_dtor.body = [&](Fake&, FakeCall&) { EXPECT_EQ(teardown.count(), 1u); };
  va s = alloc(508);
  EXPECT_EQ(call_this(sub_001B9100, s, 1u), s);
  EXPECT_EQ(ld<u32>(s), 0x2E4300u);
  EXPECT_EQ(base_dtor.count(), 1u);
  EXPECT_EQ(frees_, std::vector<va>{s});
}

TEST_F(ScriptTest, SessionColourFlagsAndReaders) {
  va s = alloc(508);
  place_floats(0x2E42E8, {255.0f});
  struct Colour {
    float r, g, b;
    u32 word;
  } colours[] = {{0, 0, 0, 0xFF000000}, {1, 0.5f, 0, 0xFFFF7F00}, {0.1f, 0.2f, 1, 0xFF1933FF}};
  for (const Colour& c : colours) {
    call_this(sub_001B8FE0, s, c.r, c.g, c.b);
    va out = alloc(4);
    EXPECT_EQ(call_this(sub_001B9030, s, out), out);
    EXPECT_EQ(ld<u32>(out), c.word) << c.r << " " << c.g << " " << c.b;
  }
  struct Flag {
    fn_t fn;
    u32 offset;
    u8 before, after;
  } flags[] = {{sub_001B9060, 37, 0, 1}, {sub_001B9060, 37, 1, 0}, {sub_001B9060, 37, 5, 1},
               {sub_001B9070, 384, 2, 3}, {sub_001B9090, 385, 1, 0}};
  for (const Flag& fl : flags) {
    st<u8>(s + fl.offset, fl.before);
    EXPECT_EQ(call_this(fl.fn, s) & 0xFF, fl.after);
    EXPECT_EQ(ld<u8>(s + fl.offset), fl.after);
  }
  st<u8>(s + 24, 9);
  EXPECT_EQ(call_this(sub_001B9040, s) & 0xFF, 9u);
  EXPECT_EQ(call_this(sub_001B9080, s) & 0xFF, 3u);
  st<u32>(0x311598, 0xAB);
  st<u32>(0x3113E8, 0xCD);
  EXPECT_EQ(call_this(sub_001B9050, s), 0xABu);
  EXPECT_EQ(call_this(sub_001B9130, s), 0xCDu);
  EXPECT_EQ(call_this(sub_001B8F70, s, 0u) & 0xFF, 1u);
}

TEST_F(ScriptTest, FiveSlotRecordTable) {
  va t = call_cdecl(sub_001B9320);
  EXPECT_EQ(t, 0x3BA948u);
  EXPECT_EQ(call_cdecl(sub_001B9320), t);
  EXPECT_EQ(std::count(crt::exit_list().begin(), crt::exit_list().end(), 0x264AA0u), 1);
  for (u32 i = 0; i < 5; i++) {
    EXPECT_EQ(call_this(sub_001B9290, t, i), 0u);
    EXPECT_EQ(call_this(sub_001B92D0, t, i), 0u);
    EXPECT_EQ(call_this(sub_001B92B0, t, i), 0u);
    EXPECT_EQ(call_this(sub_001B9300, t, i), i);
  }
  EXPECT_EQ(call_this(sub_001B92F0, t), 0xFFFFFFFFu);
  va rec = alloc(28);
  for (u32 i = 0; i < 28; i++) st<u8>(rec + i, static_cast<u8>(0x40 + i));
  call_this(sub_001B9200, t, 3u, rec);
  EXPECT_EQ(call_this(sub_001B92F0, t), 3u);
  EXPECT_EQ(call_this(sub_001B9300, t, 3u), 0x41u);
  EXPECT_EQ(call_this(sub_001B9290, t, 3u), ld<u32>(rec + 8));
  EXPECT_EQ(call_this(sub_001B92D0, t, 3u), ld<u32>(rec + 12));
  EXPECT_EQ(call_this(sub_001B92B0, t, 3u), ld<u32>(rec + 16));
  EXPECT_EQ(ld<u32>(t + 28 * 3 + 24), ld<u32>(rec + 24));
  call_this(sub_001B9200, t, 5u, rec);
  EXPECT_EQ(call_this(sub_001B92F0, t), 3u);
  EXPECT_EQ(call_this(sub_001B9290, t, 5u), 0u);
  EXPECT_EQ(call_this(sub_001B9290, t, 0xFFFFFFFFu), 0u);
}

TEST_F(ScriptTest, ManagersAreSetUpAndTornDownInOrder) {
  std::vector<u32> calls;
  auto track = [&](u32 addr) { fake(addr, 0).body = [&calls, addr](Fake&, FakeCall&) { calls.push_back(addr); }; };
  const std::vector<u32> setup = {0x40040, 0x34090, 0x3F9A0, 0x3E2C0, 0x3D240, 0x1AD2D0,
                                  0x3CBB0, 0x3C760, 0x3BF30, 0x3ABF0, 0x39D90, 0x396D0};
  const std::vector<u32> teardown = {0x3CB80, 0x3CD20, 0x3EEA0, 0x1AD2D0, 0x3B810, 0x3B720, 0x39E10, 0x38C70};
  for (u32 a : setup) track(a);
  for (u32 a : teardown) track(a);
  fake(0x396D0, 0).body = [&calls](Fake&, FakeCall&) {
    calls.push_back(0x396D0);
    regs().eax = 0xCA3E;
  };
  EXPECT_EQ(call_cdecl(sub_00025E30), 0xCA3Eu);
  EXPECT_EQ(calls, setup);
  calls.clear();
  call_cdecl(sub_00025E70);
  EXPECT_EQ(calls, teardown);
}
