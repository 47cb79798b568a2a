// The hand-over stream, the level flow and the level requests carried out by the per-frame level
// update, with the level set-up and tear-down of the other subsystems faked and recorded in order.
#include <map>
#include <string>
#include <vector>

#include "game/core/level_flow.h"
#include "tests/game/core/data_fixture.h"

using namespace game_test;
using namespace game::level;

namespace {
constexpr va kPm = 0x00700000, kGwo = 0x00700400, kCoreHeap = 0x377054;
constexpr va kFacade = 0x00700500, kSession = 0x00700600, kAudio = 0x00700700, kSlot2Obj = 0x00700800;
constexpr va kGameStatePtr = 0x00700900, kRegObj = 0x00700A00;
constexpr va kSlotFakes = 0x00510000;  // virtual-slot fakes: kSlotFakes + 16 * n

class LevelTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // Game-core heap and the game-wide objects.
    place_u32s(kCoreHeap, {0x2E2E80, 0, 4, alloc(32 * 8), 32});
    Fake& core_ref = fake(0x00115C60, 0, 2);
    core_ref.body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), kCoreHeap);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    st<u32>(0x30E2AC, kGwo);
    st<u32>(0x30E2B4, kPm);
    fake(0x0001A640, 0, 0).result = kGwo;
    fake(0x0001A770, 0, 0).result = kPm;
    st<u32>(0x367570, kRegObj);
    st<u32>(0x3660C8, kGameStatePtr);
    st<u32>(0x2DA274, 3);  // the hand-over tag
    // The level name: PathNames built, its FileAccess answering slot 3 with "level<id>".
    st<u32>(0x30E2A8, 1);
    va fa = object(vtable({0, 0, 0, 0x00520000}), 4);
    st<u32>(0x30E2A4, fa);
    Fake& name = fake(0x00520000, 4, 1);
    name.body = [this](Fake&, FakeCall& c) { regs().eax = str("level" + std::to_string(c.arg(0))); };
    place_str(0x2DA2B0, "setting %s");
    place_str(0x2DA29C, "set up %s");
    place_str(0x2DA2FC, "tear down %s");
    place_str(0x2DA2EC, "torn down %s");
    for (auto [addr, pops] : std::initializer_list<std::pair<va, u32>>{
             {0x00115B20, 0}, {0x00115B10, 0}, {0x00070F60, 0}, {0x001AADF0, 0}, {0x00139F30, 0},
             {0x00139FA0, 0}, {0x001B89D0, 0}, {0x001B89F0, 4}, {0x001B8D20, 0}, {0x001B8D70, 8},
             {0x001B8DE0, 4}, {0x001B8E60, 4}, {0x002162B0, 0}, {0x00119720, 4},
             {0x001AD2D0, 0}, {0x00068790, 4}, {0x00067B70, 0}, {0x00068DA0, 0}, {0x000681F0, 4},
             {0x00084370, 0}, {0x000843A0, 0}, {0x0006BD40, 0}, {0x0006BE00, 0}, {0x00130470, 0},
             {0x000FD0C0, 0}, {0x000619C0, 0}, {0x0002BF70, 0}, {0x001A78D0, 0}}) {
      record(fake(addr, pops));
    }
    record(fake(0x001AABC0, 0, 0)).result = 0x00700B00;
    record(fake(0x001B8C70, 0, 0)).result = kFacade;
    record(fake(0x001B91A0, 0, 0)).result = kSession;
    record(fake(0x00078AF0, 0, 0)).result = kAudio;
    record(fake(0x000FD0D0, 0, 0)).result = 0x00700C00;
    record(fake(0x000616A0, 0, 0)).result = 0x00700D00;
    record(fake(0x0009A970, 0, 0)).result = kSlot2Obj;
    Fake& find = record(fake(0x0006BF80, 4, 1));
    find.body = [this](Fake& fk, FakeCall& c) {
      seq.push_back(fk.addr);
      std::string n = ldstr(c.arg(0));
      regs().eax = characters.count(n) ? characters[n] : 0;
    };
  }
  // The address of fake slot i of the vtable made by vt(base, ...).
  static va slot(u32 base, u32 i) { return kSlotFakes + base * 256 + 4 * i; }
  // A vtable of n slots whose `used` slots {index, argument bytes} are recording fakes.
  va vt(u32 base, u32 n, std::initializer_list<std::pair<u32, u32>> used) {
    va t = alloc(4 * n);
    for (auto [i, p] : used) {
      st<u32>(t + 4 * i, slot(base, i));
      record(fake(slot(base, i), p, p / 4));
    }
    return t;
  }
  Fake& record(Fake& fk) {
    fk.body = [this](Fake& me, FakeCall&) { seq.push_back(me.addr); };
    fakes_[fk.addr] = &fk;
    return fk;
  }
  Fake& at(va addr) { return *fakes_.at(addr); }
  std::map<va, Fake*> fakes_;
  size_t calls(va addr) {
    size_t n = 0;
    for (va a : seq) n += a == addr;
    return n;
  }
  ptrdiff_t pos(va addr) {
    for (size_t i = 0; i < seq.size(); i++)
      if (seq[i] == addr) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  std::vector<va> seq;
  std::map<std::string, va> characters;
};
}  // namespace

TEST_F(LevelTest, HandOverRoundTripAndBounds) {
  va s = alloc(kHandOverSize);
  handover_construct(s, kWriterVtableLevel);
  va w = s + 4;
  va src = words({0x11111111, 0x22222222, 0x33333333});
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(call_this(sub_00114B20, w, src + 4 * i, 4u), w);
  EXPECT_EQ(ld<u32>(s + kWriteCursor), 12u);
  va dst = alloc(4);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(call_this(sub_00114AD0, s, dst, 4u), s);
    EXPECT_EQ(ld<u32>(dst), ld<u32>(src + 4 * i));
  }
  // Beyond what was written reads are not checked against the write cursor; beyond 8191 they drop.
  call_this(sub_00114AD0, s, dst, 0u);
  EXPECT_EQ(ld<u32>(s + kReadCursor), 12u);
  st<u32>(dst, 0xABCDEF01);
  call_this(sub_00114AD0, s, dst, 8180u);
  EXPECT_EQ(ld<u32>(s + kReadCursor), 12u);
  EXPECT_EQ(ld<u32>(dst), 0xABCDEF01u);
  // 8191 bytes fit an empty stream, 8192 do not; a negative length moves nothing.
  va big = alloc(8192);
  va s2 = alloc(kHandOverSize);
  handover_construct(s2, kWriterVtableApp);
  call_this(sub_00114B20, s2 + 4, big, 8192u);
  EXPECT_EQ(ld<u32>(s2 + kWriteCursor), 0u);
  call_this(sub_00114B20, s2 + 4, big, 0xFFFFFFF0u);
  EXPECT_EQ(ld<u32>(s2 + kWriteCursor), 0u);
  call_this(sub_00114B20, s2 + 4, big, 8191u);
  EXPECT_EQ(ld<u32>(s2 + kWriteCursor), 8191u);
  // Destructor through the writer-side thunk.
  call_this(sub_001154F0, s2 + 4, 0u);
  EXPECT_EQ(ld<u32>(s2), kReaderBaseVtable);
  EXPECT_EQ(ld<u32>(s2 + 4), kWriterBaseVtable);
}

TEST_F(LevelTest, RequestIsCarriedOutByThePerFrameUpdate) {
  place_u32s(kGwo, {vt(0x10, 5, {{4, 0}})});
  // One ownerless object in the world's list: the re-placing of the set-up's last step places it.
  va placed = object(vt(0x11, 20, {{19, 4}}), 256);
  st<u32>(0x3BDCF0 + 4, placed);
  st<u16>(kGwo + 4, 1);
  fake(0x0006AC80, 0, 0).result = alloc(12);
  fake(0x0006B0D0, 4);
  fake(0x00087140, 0, 2).result = 0;
  va text = str("slot one");
  call_cdecl(sub_00115390, 4u, 9u, text, 0u);  // overwritten by the next request
  call_cdecl(sub_00115390, 5u, 7u, text, 0u);
  va req = ld<u32>(kPendingRequest);
  ASSERT_NE(req, 0u);
  EXPECT_EQ(ld<u32>(req + kReqLevel), 5u);
  EXPECT_EQ(ldstr(req + kReqText), "slot one");
  EXPECT_EQ(ld<u32>(kPm + kPmSecondId), 7u);
  st<u32>(kLoadBlock, new_block(16, place_u32s(alloc(8), {kGeneralHeap, 0})));
  st<u32>(0x376B58, 5);  // kept-character bits from an earlier tear-down
  characters["hero"] = 0x00700E00;
  place_str(0x2C9888, "hero");
  seq.clear();
  EXPECT_EQ(call_std(sub_00114E10, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(kPendingRequest), 0u);
  EXPECT_EQ(ld<u32>(kLoadBlock), 0u);
  EXPECT_EQ(ld<u8>(kLevelFlow), 1u);
  ASSERT_EQ(calls(0x00068790), 1u);
  EXPECT_EQ(at(0x00068790).calls[0].arg(0), 5u);
  EXPECT_EQ(calls(0x001B8D20), 1u);  // no reader: the registry is reset
  EXPECT_EQ(calls(0x001B8DE0), 1u);
  EXPECT_EQ(ld<u32>(0x376B58), 0u);
  // The world is reset (its slot 4 runs first) before the party's set-up, and its ownerless
  // objects are re-placed (the party manager read again) after the registry's set-up.
  EXPECT_LT(pos(0x001B8D20), pos(slot(0x10, 4)));
  EXPECT_LT(pos(slot(0x10, 4)), pos(0x00119720));
  EXPECT_LT(pos(0x00119720), pos(0x00068790));
  EXPECT_LT(pos(0x001B8DE0), pos(slot(0x11, 19)));
  EXPECT_EQ(calls(0x000681F0), 1u);  // the request's text went to the party manager
  // The update with nothing pending does no set-up and still answers true.
  seq.clear();
  EXPECT_EQ(call_std(sub_00114E10, 0u) & 0xFF, 1u);
  EXPECT_EQ(calls(0x00068790), 0u);
}

TEST_F(LevelTest, RequestWithoutLevelIdLeavesTheSecondIdAlone) {
  st<u32>(kPm + kPmSecondId, 0x55);
  call_cdecl(sub_00115390, 0xFFFFFFFFu, 7u, 0u, 0u);
  va req = ld<u32>(kPendingRequest);
  EXPECT_EQ(call_this(sub_00115320, req), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(kPm + kPmSecondId), 0x55u);
}

TEST_F(LevelTest, SetUpRestoresKeptCharactersOnlyWithoutAReader) {
  place_u32s(kGwo, {vt(0x10, 5, {{4, 0}})});
  place_str(0x2C9888, "hero");
  place_str(0x2C8C10, "sidekick");
  place_str(0x2C987C, "rival");
  va hero = object(vt(0x40, 120, {{119, 4}}), 32), rival = object(vt(0x50, 120, {{119, 4}}), 32);
  characters["hero"] = hero;
  characters["rival"] = rival;
  st<u32>(0x376B58, 1 | 2);  // hero and sidekick saved; rival not
  call_this(sub_00115500, kLevelFlow, 0u, 3u);
  EXPECT_EQ(calls(slot(0x40, 119)), 1u);  // hero restored
  EXPECT_EQ(calls(slot(0x50, 119)), 0u);  // rival's bit was clear
  EXPECT_EQ(ld<u32>(0x376B58), 0u);
  // With a reader: the registry restores from it and no character is.
  st<u32>(0x376B58, 7);
  va reader = object(vt(0x60, 3, {{0, 4}, {1, 0}}), 8);
  call_this(sub_00115500, kLevelFlow, reader, 3u);
  EXPECT_EQ(calls(slot(0x40, 119)), 1u);
  EXPECT_EQ(calls(0x001B8D70), 1u);
  EXPECT_EQ(calls(slot(0x60, 1)), 1u);  // reader slot 1 asked
  EXPECT_EQ(ld<u32>(0x376B58), 0u);
}

TEST_F(LevelTest, LevelChangeTearsDownThenSetsUpFromTheHandOver) {
  place_u32s(kGwo, {vt(0x10, 5, {{4, 0}})});
  place_u32s(kSession, {vt(0x20, 42, {{40, 0}, {41, 0}})});
  place_u32s(kAudio, {vt(0x80, 89, {{23, 0}, {24, 0}, {88, 0}})});
  place_u32s(kSlot2Obj, {vt(0xE0, 7, {{6, 0}})});
  place_str(0x2C9888, "hero");
  va hero = object(vt(0x40, 120, {{119, 4}}), 32);
  st<u32>(hero + 12, vt(0x70, 5, {{4, 8}}));
  characters["hero"] = hero;
  st<u32>(kPm + kPmLevelId, 9);
  st<u32>(kPm + kPmLevelWord, 4);
  st<u8>(kPm + kPmChangePending, 1);
  st<u8>(kLevelFlow, 1);
  // The hand-over stream's vtables: writer {deleting thunk, write}, reader {deleting, owned?, read}.
  place_u32s(kWriterVtableLevel, {0x001154F0, 0x00114B20});
  place_u32s(kReaderVtable, {0x00114B70, 0x00530000, 0x00114AD0});
  record(fake(0x00530000, 0, 0)).result = 0;
  seq.clear();
  EXPECT_EQ(call_std(sub_00114E10, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u8>(kPm + kPmChangePending), 0u);
  EXPECT_EQ(ld<u32>(kPm + kPmSecondWord), 4u);  // B read back
  ASSERT_EQ(calls(0x00068790), 1u);
  EXPECT_EQ(at(0x00068790).calls[0].arg(0), 9u);  // set up with A, the level id saved
  EXPECT_LT(pos(0x00068DA0), pos(0x00068790));  // torn down first
  EXPECT_LT(pos(slot(0x80, 23)), pos(0x00068DA0));
  EXPECT_LT(pos(0x00068790), pos(slot(0x80, 24)));
  EXPECT_EQ(calls(slot(0x70, 4)), 1u);  // hero saved through its interface's slot 4
  EXPECT_EQ(calls(0x001B8D70), 1u);               // set-up with the stream as reader
  EXPECT_EQ(ld<u8>(kLevelFlow), 1u);
  EXPECT_EQ(ld<u32>(0x376B58), 0u);
}

TEST_F(LevelTest, DeferredTearDownOnlyWhenAsked) {
  place_u32s(kGwo, {vt(0x10, 5, {{4, 0}})});
  place_u32s(kAudio, {vt(0x80, 89, {{23, 0}, {24, 0}, {88, 0}})});
  place_u32s(kSlot2Obj, {vt(0xE0, 7, {{6, 0}})});
  st<u8>(kLevelFlow, 1);
  call_this(sub_00115840, kLevelFlow);
  EXPECT_EQ(calls(0x00068DA0), 0u);
  EXPECT_EQ(ld<u8>(kLevelFlow), 1u);
  st<u8>(kLevelFlow + 1, 1);
  call_this(sub_00115840, kLevelFlow);
  EXPECT_EQ(calls(0x00068DA0), 1u);
  EXPECT_EQ(ld<u8>(kLevelFlow), 0u);
  EXPECT_EQ(ld<u8>(kLevelFlow + 1), 0u);
  EXPECT_EQ(calls(0x000619C0), 1u);  // restart byte 0
}
