// The controller manager and the live pads on pad-layer records placed by the test: the source the
// start-up settings choose, pads for open and missing ports, the remapping wrapper, control values
// and kinds, rumble, the exit routine, and the entries that resume the constructor and destructor.
#include "tests/game/objects/pads_fixture.h"

GX_DECL(002105B0);
GX_DECL(00210600);
GX_DECL(00210770);
GX_DECL(002108B0);
GX_DECL(002108E0);
GX_DECL(00210900);
GX_DECL(00210920);
GX_DECL(00211010);
GX_DECL(0021101B);
GX_DECL(00210F50);
GX_DECL(00264B50);
GX_DECL(00211300);
GX_DECL(00211320);

using namespace pads_test;

namespace {
constexpr u32 kLiveVtable = 0x2EA32C, kRecVtable = 0x2EA318, kPbVtable = 0x2EA2E0;

class Pads : public PadTest {
 protected:
  va source() { return ld<u32>(kPadManager + kPmSource); }
};
}  // namespace

TEST_F(Pads, NullPadAnswersRestingControlsAndKeepsTwoOutputs) {
  va np = call_cdecl(sub_00210930);
  EXPECT_EQ(np, kNullPad);
  EXPECT_EQ(call_cdecl(sub_00210930), kNullPad);
  struct Case {
    u32 id;
    float value;
    u32 kind;
  } cases[] = {{0, kRest, 0}, {3, kRest, 0}, {4, 0.0f, 0}, {11, 0.0f, 0}, {12, 0.0f, 1}, {13, 0.0f, 1}, {14, 0.0f, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(call_this_f(sub_002108B0, np, c.id), c.value) << c.id;
    EXPECT_EQ(call_this(sub_002108E0, np, c.id), c.kind) << c.id;
  }
  call_this(sub_00210900, np, 1u, 0x1234u);
  call_this(sub_00210900, np, 0u, 7u);
  r().eax = 0xAABBCCDD;
  EXPECT_EQ(call_this(sub_00210920, np, 1u) & 0xFF, 0x34u);
  EXPECT_EQ(call_this(sub_00210920, np, 0u) & 0xFF, 7u);
}

TEST_F(Pads, WithoutSettingsTheManagerOwnsTheLivePads) {
  EXPECT_EQ(manager(), kPadManager);
  EXPECT_EQ(manager(), kPadManager);
  EXPECT_EQ(ld<u32>(kPadManager), 0x2EA250u);
  va live = source();
  ASSERT_NE(live, 0u);
  EXPECT_EQ(ld<u32>(live), kLiveVtable);
  EXPECT_EQ(ld<u8>(live + 0x30), 1u);
  EXPECT_EQ(ld<u32>(live + 0x28), 0x2EA358u);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(ld<u32>(live + 8 + 8 * i), 0x2EA370u);
  EXPECT_EQ(fake(0x002C08D8, 8).calls.at(0).args, (std::vector<u32>{0, 0}));
  EXPECT_EQ(fake(0x0022A1C0).count(), 1u);
  EXPECT_EQ(fake(0x00147B60, 0, 1).calls.at(0).arg(0), 0x229F90u);
  EXPECT_EQ(crt::exit_list(), (std::vector<u32>{0x264B50}));
  EXPECT_EQ(fake(0x0001A4F0, 0, 2).calls.at(0).arg(0), 52u);
}

TEST_F(Pads, UpdateCountsAndStampsWithTheClock) {
  manager();
  int polls = 0;
  on_poll = [&] { polls++; };
  for (u32 t : {100u, 133u, 0xFFFFFFF0u}) {
    st<u32>(kClock + 4, t);
    u32 before = ld<u32>(kPadManager + kPmCount);
    update();
    EXPECT_EQ(ld<u32>(kPadManager + kPmCount), before + 1);
    EXPECT_EQ(ld<u32>(kPadManager + kPmTime), t);
  }
  EXPECT_EQ(polls, 3);
}

TEST_F(Pads, PadsForOpenPortsAndTheNullPadOtherwise) {
  manager();
  va live = source();
  open[1] = true;
  EXPECT_EQ(pad(1), live + 8 + 8 * 1);
  EXPECT_EQ(ld<u8>(live + 8 + 8 + 4), 1u);
  EXPECT_EQ(pad(0), kNullPad);
  Fake& port_open = fake(0x00229F70, 0, 1);
  size_t asked = port_open.count();
  EXPECT_EQ(pad(4), kNullPad);
  EXPECT_EQ(pad(255), kNullPad);
  EXPECT_EQ(port_open.count(), asked) << "ports above 3 are not asked about";
  // The port byte only: 0x101 is port 1.
  EXPECT_EQ(pad(0x101), live + 16);
  // PortStatus through the manager.
  EXPECT_EQ(call_this(sub_00210770, kPadManager, 1u), 5u);
  EXPECT_EQ(call_this(sub_00210770, kPadManager, 2u), 0u);
}

TEST_F(Pads, RemapFlagSharesOneWrapperThatTranslatesControlIds) {
  manager();
  va live = source();
  open[0] = open[2] = true;
  st<u8>(kRemapFlag, 1);
  EXPECT_EQ(pad(0), kRemappedPad);
  EXPECT_EQ(ld<u32>(kRemappedPad), kRemappedVtable);
  EXPECT_EQ(ld<u32>(kRemappedPad + 4), live + 8);
  EXPECT_EQ(pad(2), kRemappedPad);
  EXPECT_EQ(ld<u32>(kRemappedPad + 4), live + 24);
  // Asked for id 7 the wrapper asks the pad for id 12 (19 - 7): a digital button.
  set_buttons(2, 1);
  EXPECT_EQ(control(kRemappedPad, 7), kOne);
  EXPECT_EQ(vcall(kRemappedPad, kPadKind, 0, 7u), 1u);
  EXPECT_EQ(vcall(kRemappedPad, kPadKind, 0, 19u), 0u);  // id 0: a stick axis
  EXPECT_EQ(vcall(kRemappedPad, kPadStatus, 0), 5u);
}

TEST_F(Pads, LiveControlValuesFromThePortRecord) {
  manager();
  open[3] = true;
  va p = pad(3);
  set_buttons(3, 0x0005);  // ids 12 and 14
  set_analog(3, 2, 200);   // id 6
  struct Case {
    u32 id;
    float value;
  } cases[] = {{12, kOne}, {13, 0.0f}, {14, kOne}, {6, 200.0f}, {4, 0.0f}, {20, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(control(p, c.id), c.value) << c.id;
  // Kinds: sticks and analog buttons 0, digital 1, anything else 2.
  for (auto [id, kind] : {std::pair<u32, u32>{0, 0}, {5, 0}, {15, 1}, {20, 2}}) EXPECT_EQ(vcall(p, kPadKind, 0, id), kind) << id;
  // Handle test and status.
  EXPECT_EQ(vcall(p, kPadHandle, 0) & 0xFF, 0u);
  st<u32>(port(3) + kPrHandle, 0x77);
  EXPECT_EQ(vcall(p, kPadHandle, 0) & 0xFF, 1u);
  EXPECT_EQ(vcall(p, kPadStatus, 0), 5u);
  open[3] = false;
  EXPECT_EQ(vcall(p, kPadStatus, 0), 0u);
}

// The stick axes go through the image's jump table; with a table placed here whose entries name no
// known body, the value routine takes the indirect-jump path to the entry.
TEST_F(Pads, StickAxisTakesTheJumpTableEntry) {
  manager();
  open[0] = true;
  va p = pad(0);
  place_u32s(0x21149C, {0x00780000, 0x00780010, 0x00780020, 0x00780030});
  for (u32 axis = 0; axis < 4; axis++) {
    Fake& body = fake(0x00780000 + 16 * axis, 4);
    body.body = [axis](Fake&, FakeCall&) { x87::push(10.0 + axis); };
    EXPECT_EQ(control(p, axis), 10.0 + axis) << axis;
    EXPECT_EQ(body.count(), 1u);
  }
  // A parameter above 3 reads as released without the table.
  st<u16>(kControlTable + 4, 4);
  EXPECT_EQ(control(p, 0), 0.0);
}

TEST_F(Pads, RumbleDrivesBothMotorsAndHoldsWhilePending) {
  manager();
  open[0] = true;
  va p = pad(0);
  Fake& send = fake(0x002C0C19, 8);
  // Channel 0: nothing.
  vcall(p, kPadSetOutput, 0, 0u, 100u);
  EXPECT_EQ(ld<u16>(port(0) + kPrMotorA), 0u);
  EXPECT_EQ(send.count(), 0u);
  // No handle: speeds stored, nothing sent.
  vcall(p, kPadSetOutput, 0, 1u, 100u);
  EXPECT_EQ(ld<u16>(port(0) + kPrMotorA), 20000u);
  EXPECT_EQ(ld<u16>(port(0) + kPrMotorB), 20000u);
  EXPECT_EQ(send.count(), 0u);
  // With a handle the record goes out.
  st<u32>(port(0) + kPrHandle, 0x55);
  vcall(p, kPadSetOutput, 0, 1u, 50u);
  ASSERT_EQ(send.count(), 1u);
  EXPECT_EQ(send.calls[0].args, (std::vector<u32>{0x55, port(0) + kPrFeedback}));
  // Pending: the second request only stores its speeds.
  st<u32>(port(0) + kPrFeedback, kFeedbackPending);
  vcall(p, kPadSetOutput, 0, 1u, 10u);
  EXPECT_EQ(send.count(), 1u);
  EXPECT_EQ(ld<u16>(port(0) + kPrMotorA), 2000u);
  // Read back: speed x 0.005 truncated.
  EXPECT_EQ(vcall(p, kPadGetOutput, 0, 1u) & 0xFF, 10u);
  EXPECT_EQ(vcall(p, kPadGetOutput, 0, 0u) & 0xFF, 0u);
  // Rumble disabled: 0 in both motors, and the record still goes out.
  st<u32>(port(0) + kPrFeedback, 0);
  st<u8>(0x30CF68, 0);
  vcall(p, kPadSetOutput, 0, 1u, 90u);
  EXPECT_EQ(ld<u16>(port(0) + kPrMotorA), 0u);
  EXPECT_EQ(ld<u16>(port(0) + kPrMotorB), 0u);
  EXPECT_EQ(send.count(), 2u);
}

TEST_F(Pads, CodeQueueHandsOutTheStoredCodeOnce) {
  manager();
  va q = vcall(source(), kSrcQueue, 0);
  EXPECT_EQ(q, source() + 0x28);
  st<u16>(source() + 0x2C, 0x41);
  va out = alloc(4);
  EXPECT_EQ(call_this(sub_00211300, q, out), out);
  EXPECT_EQ(ld<u16>(out), 0x41u);
  call_this(sub_00211320, q, out);
  EXPECT_EQ(ld<u16>(out), 0x41u);
  call_this(sub_00211320, q, out);
  EXPECT_EQ(ld<u16>(out), 0u);
}

TEST_F(Pads, SettingsChooseRecordingOrPlayback) {
  struct Case {
    std::map<std::string, std::string> settings;
    u32 vtable;
    u32 size;
    std::string file;  // the name the source opened
  } cases[] = {
      {{{"padrec", "T:\\a.rec"}}, kRecVtable, 76, "T:\\a.rec"},
      {{{"padrec", ""}}, kRecVtable, 76, "T:\\pad.rec"},
      {{{"padplay", "T:\\b.rec"}}, kPbVtable, 72, "T:\\b.rec"},
      {{{"padplay", "T:\\b.rec"}, {"padrec", "T:\\c.rec"}}, kRecVtable, 76, "T:\\c.rec"},
  };
  for (const Case& c : cases) {
    st<u32>(kPadManagerGuard, 0);
    settings = c.settings;
    Fake& fopen = fake(0x0013F680, 0, 2);
    fopen.calls.clear();
    manager();
    va src = source();
    EXPECT_EQ(ld<u32>(src), c.vtable) << c.file;
    EXPECT_EQ(ld<u32>(src + 0x10) != 0, true);
    EXPECT_EQ(ld<u32>(ld<u32>(src + 0x10)), kLiveVtable) << "wraps the live source";
    ASSERT_EQ(fopen.count(), 1u) << c.file;
    EXPECT_EQ(ldstr(fopen.calls[0].arg(0)), c.file);
    EXPECT_EQ(ldstr(fopen.calls[0].arg(1)), c.vtable == kRecVtable ? "wb" : "rb");
  }
}

TEST_F(Pads, ARefusedRecordingKeepsTheLiveSource) {
  settings = {{"padrec", "T:\\a.rec"}};
  fail_sizes = {76};
  manager();
  ASSERT_NE(source(), 0u);
  EXPECT_EQ(ld<u32>(source()), kLiveVtable);
  open[0] = true;
  EXPECT_EQ(pad(0), source() + 8);
}

TEST_F(Pads, ExitRoutineDeletesTheSource) {
  manager();
  va live = source();
  crt::exit_list_run();
  EXPECT_EQ(ld<u32>(kPadManager), 0x2EA250u);
  EXPECT_EQ(fake(0x0022A250).count(), 1u) << "the live source closes the pads";
  EXPECT_EQ(ld<u32>(live), 0x2EA29Cu);
  EXPECT_EQ(freed, (std::vector<va>{live}));
}

// The constructor resumed just after its first allocation: the block in EAX, the manager in ESI and
// the constructor's frame (with the caller's ESI saved below its locals) at EBP.
TEST_F(Pads, ConstructorResumesAfterItsFirstAllocation) {
  va block = alloc(52);
  const u32 base = r().esp;
  push(kReturnSentinel);
  push(0xEBEB0001);  // the caller's EBP
  const u32 ebp = r().esp;
  r().esp -= 0x108;
  push(0x5E5E0001);  // the caller's ESI
  r().ebp = r().seh_ebp = ebp;
  r().esi = kPadManager;
  r().eax = block;
  sub_00210600();
  EXPECT_EQ(r().esp, base) << "returns past the frame and the return address";
  EXPECT_EQ(r().ebp, 0xEBEB0001u);
  EXPECT_EQ(r().esi, 0x5E5E0001u);
  EXPECT_EQ(r().eax, kPadManager);
  EXPECT_EQ(source(), block);
  EXPECT_EQ(ld<u32>(block), kLiveVtable);
  r().esp = base;
}

// The recording's deleting destructor resumed where its destructor call returns.
TEST_F(Pads, RecordingDeleteResumesAfterItsDestructor) {
  va src = alloc(76);
  const u32 base = r().esp;
  push(1u);  // flags: free
  push(kReturnSentinel);
  push(0x5E5E0002);  // the caller's ESI
  r().esi = src;
  sub_0021101B();
  EXPECT_EQ(r().esp, base);
  EXPECT_EQ(r().esi, 0x5E5E0002u);
  EXPECT_EQ(r().eax, src);
  EXPECT_EQ(freed, (std::vector<va>{src}));
  // And whole, through its own entry: the vtables go back to the bases.
  va other = alloc(76);
  call_this(sub_00211010, other, 0u);
  EXPECT_EQ(ld<u32>(other), 0x2EA29Cu);
  EXPECT_EQ(ld<u32>(other + 8), 0x2EA2B0u);
  EXPECT_EQ(ld<u32>(other + 12), 0x2EA254u);
  EXPECT_EQ(freed.size(), 1u);
}
