// The command program over fake command classes: start, step and stop order, pause, places without a
// successor, the jump, the 50-step budget, and the places that end a pass (no table, -1, outside the
// record array, empty, no command, a word the record lacks).
#include <functional>

#include "tests/game/base_commands/commands_fixture.h"

GX_DECL(00213D50);
GX_DECL(00213D70);
GX_DECL(00213E50);

using namespace commands_test;

namespace {
constexpr va kPassClass = 0x00500000, kHoldClass = 0x00500100;  // fake slots: class + 16 * slot
constexpr u32 kArgument = 0x00CAFE00;

struct Event {
  char op;  // k kind, s step, b start (begin), e stop (end)
  va cmd;
  u32 arg;
  bool operator==(const Event&) const = default;
};

class CommandProgram : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    pass_vt = vtable({kPassClass, kPassClass + 16, kPassClass + 32, kPassClass + 48});
    hold_vt = vtable({kHoldClass, kHoldClass + 16, kHoldClass + 32, kHoldClass + 48});
    for (va cls : {kPassClass, kHoldClass}) {
      u32 kind = cls == kHoldClass ? 1 : 0;
      fake(cls, 0).body = [this, kind](Fake&, FakeCall& c) {
        log.push_back({'k', c.ecx, 0});
        regs().eax = kind;
      };
      fake(cls + 16, 4).body = [this](Fake&, FakeCall& c) {
        log.push_back({'s', c.ecx, c.arg(0)});
        regs().eax = ld<u32>(c.ecx + 4);  // the word position this command names
      };
      fake(cls + 32, 4).body = [this](Fake&, FakeCall& c) { log.push_back({'b', c.ecx, c.arg(0)}); };
      fake(cls + 48, 4).body = [this](Fake&, FakeCall& c) {
        log.push_back({'e', c.ecx, c.arg(0)});
        regs().eax = 0x5709;
      };
    }
    iface = make_interface(64);
    t = table(iface);
    st<u32>(t + 20, kArgument);
  }
  va command(bool holding, u32 position = 0) {
    va cmd = object(holding ? hold_vt : pass_vt, 8);
    st<u32>(cmd + 4, position);
    return cmd;
  }
  // Files a record at `index` with the command and the words.
  va place(u32 index, va cmd, std::initializer_list<u16> ws) {
    va rec = alloc(20);
    st<u32>(rec, kRecordVtable);
    st<u32>(rec + 4, cmd);
    st<u16>(rec + 8, index);
    u16 n = 0;
    for (u16 w : ws) st<u16>(rec + 12 + 2 * n++, w);
    st<u16>(rec + 10, n);
    st<u32>(ld<u32>(t + 8) + 4 * index, rec);
    return rec;
  }
  u32 update() { return call_this(sub_00213D70, t); }
  i32 current() const { return ld<i32>(t + 12); }
  i32 started() const { return ld<i32>(t + 16); }

  va pass_vt = 0, hold_vt = 0, iface = 0, t = 0;
  std::vector<Event> log;
};
}  // namespace

TEST_F(CommandProgram, ConstructorClearsItsFields) {
  va tab = alloc(32);
  fill(tab, 0x5A, 32);
  EXPECT_EQ(call_this(sub_00213D50, tab), tab);
  EXPECT_EQ(ld<u32>(tab), 0u);
  EXPECT_EQ(ld<u32>(tab + 20), 0u);
  EXPECT_EQ(ld<u8>(tab + 24), 0);
  EXPECT_EQ(ld<u8>(tab + 25), 0);
  EXPECT_EQ(ld<u32>(tab + 28), 0u);
  EXPECT_EQ(ld<u32>(tab + 4), 0x5A5A5A5Au);  // capacity, records, current and started stay
  EXPECT_EQ(ld<u32>(tab + 16), 0x5A5A5A5Au);
}

TEST_F(CommandProgram, TwoHoldingCommandsStartStepAndStopInOrder) {
  va a = command(true), b = command(true);
  place(0, a, {1});
  place(1, b, {1});
  update();
  EXPECT_EQ(log, (std::vector<Event>{{'k', a, 0}, {'b', a, kArgument}, {'s', a, kArgument}, {'k', b, 0}, {'e', a, kArgument}}));
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(started(), 0);
  EXPECT_EQ(r().eax, 0x5709u);  // what the stop returned
  log.clear();
  EXPECT_EQ(update(), 1u);  // ends at itself: the started index
  EXPECT_EQ(log, (std::vector<Event>{{'k', b, 0}, {'b', b, kArgument}, {'s', b, kArgument}, {'k', b, 0}}));
  EXPECT_EQ(started(), 1);
}

TEST_F(CommandProgram, HoldingCommandWithoutSuccessorStepsOncePerPass) {
  va pass = command(false), hold = command(true);
  place(0, pass, {1});
  place(1, hold, {0xFFFF});
  update();
  EXPECT_EQ(log, (std::vector<Event>{{'k', pass, 0}, {'s', pass, kArgument}, {'k', hold, 0}, {'b', hold, kArgument},
                                     {'s', hold, kArgument}, {'k', hold, 0}}));
  EXPECT_EQ(current(), 1);
  log.clear();
  update();
  EXPECT_EQ(log, (std::vector<Event>{{'k', hold, 0}, {'s', hold, kArgument}, {'k', hold, 0}}));
}

TEST_F(CommandProgram, PausedTableCallsNothing) {
  place(0, command(true), {0});
  st<u8>(t + 25, 3);
  r().eax = 0x12345600;
  EXPECT_EQ(call_this(sub_00213D70, t), 0x12345603u);
  EXPECT_TRUE(log.empty());
}

TEST_F(CommandProgram, JumpStopsTheStartedCommandAndClearsThePause) {
  va hold = command(true);
  place(0, hold, {0xFFFF});
  update();
  log.clear();
  st<u8>(t + 25, 1);
  EXPECT_EQ(call_this(sub_00213E50, t, 5u), 5u);
  EXPECT_EQ(log, (std::vector<Event>{{'e', hold, kArgument}}));
  EXPECT_EQ(current(), 5);
  EXPECT_EQ(started(), -1);
  EXPECT_EQ(ld<u8>(t + 25), 0);
  log.clear();
  call_this(sub_00213E50, t, 0u);  // from a place whose command was not started
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(current(), 0);
}

TEST_F(CommandProgram, FiftyPassThroughStepsEndThePass) {
  for (u16 i = 0; i < 60; i++) place(i, command(false), {static_cast<u16>(i + 1)});
  r().eax = 0x77;
  EXPECT_EQ(update(), 0u);
  u32 steps = 0;
  for (const Event& e : log) steps += e.op == 's';
  EXPECT_EQ(steps, 50u);
  EXPECT_EQ(current(), 50);  // the 51st place
  log.clear();
  update();
  EXPECT_EQ(log.front(), (Event{'k', ld<u32>(ld<u32>(ld<u32>(t + 8) + 4 * 50) + 4), 0}));
}

TEST_F(CommandProgram, PlacesWithoutACommandEndThePass) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"table not set up", [this] { st<u8>(t + 24, 0); }},
      {"no record array", [this] { st<u32>(t + 8, 0); }},
      {"place -1", [this] { st<i32>(t + 12, -1); }},
      {"place past the array", [this] { st<i32>(t + 12, 64); }},
      {"empty place", [this] { st<i32>(t + 12, 3); }},
      {"no command", [this] { place(2, 0, {0}); st<i32>(t + 12, 2); }},
  };
  for (const Case& c : cases) {
    SetUp();
    place(0, command(true), {0});
    c.arrange();
    i32 cur = current();
    EXPECT_EQ(update(), 0u) << c.what;
    EXPECT_TRUE(log.empty()) << c.what;
    EXPECT_EQ(current(), cur) << c.what;
  }
  // A step naming a word the record lacks ends the pass after that step.
  SetUp();
  va pass = command(false, 2);
  place(0, pass, {1});
  EXPECT_EQ(update(), 0u);
  EXPECT_EQ(log, (std::vector<Event>{{'k', pass, 0}, {'s', pass, kArgument}}));
  EXPECT_EQ(current(), 0);
  // A pass-through chain that ends in no successor before any holding command ends at place -1.
  SetUp();
  place(0, command(false), {0xFFFF});
  update();
  EXPECT_EQ(current(), -1);
  log.clear();
  EXPECT_EQ(update(), 0u);
  EXPECT_TRUE(log.empty());
}
