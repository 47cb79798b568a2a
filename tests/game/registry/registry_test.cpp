// The system registry: managers entering and leaving their slots, binding records, and script
// threads filed and polled once a frame.
#include "tests/game/script/script_fixture.h"

using namespace script_test;

GX_DECL(001B3550);
GX_DECL(001B3310);
GX_DECL(001B3430);
GX_DECL(001B33D0);
GX_DECL(001B3230);
GX_DECL(001B3350);
GX_DECL(001B3300);
GX_DECL(001B32B0);
GX_DECL(001B32D0);
GX_DECL(001B3380);
GX_DECL(001B33A0);
GX_DECL(001B3390);
GX_DECL(001B33B0);
GX_DECL(001B33C0);
GX_DECL(001B36F0);
GX_DECL(001B36A0);
GX_DECL(001B3740);
GX_DECL(001B3850);
GX_DECL(001B3780);
GX_DECL(001B3830);
GX_DECL(001B37B0);
GX_DECL(001B37C0);
GX_DECL(001B3770);
GX_DECL(001B3D70);
GX_DECL(001B3D80);
GX_DECL(001B3D90);
GX_DECL(001B3DA0);
GX_DECL(001B3DB0);
GX_DECL(001B3DC0);
GX_DECL(001B3DD0);
GX_DECL(001B3DE0);
GX_DECL(001B3DF0);
GX_DECL(001B3E00);
GX_DECL(00019280);

namespace {
class RegistryTest : public ScriptTest {
 protected:
  u32 slot(u32 k) { return call_this(sub_00019280, kRegistry, k); }
  i32 slot_count() { return ld<i32>(kRegistry + 12); }

  // A thread object whose run returns the listed statuses in turn (then 1); slots 0 and 1
  // record the disposal.
  struct Script {
    va obj;
    Fake* run;
    Fake* dispose;
    Fake* abandon;
  };
  Script scripted(std::vector<u32> statuses) {
    va base = 0x00700000 + 0x100 * next_script_++;
    Script s{};
    s.dispose = &fake(base, 0);
    s.abandon = &fake(base + 0x10, 0);
    s.run = &fake(base + 0x20, 0);
    auto seq = std::make_shared<std::vector<u32>>(std::move(statuses));
    s.run->body = [seq](Fake& fk, FakeCall&) {
      size_t i = fk.count();
      regs().eax = i < seq->size() ? (*seq)[i] : 1;
    };
    s.obj = object(vtable({base, base + 0x10, 0, 0, 0, base + 0x20}), 16);
    return s;
  }
  u32 file(va thread, va out) { return call_this(sub_001B33D0, reg(), thread, out); }
  int next_script_ = 0;
};
}  // namespace

TEST_F(RegistryTest, FreshRegistryHas32EmptySlotsAndNoThreads) {
  EXPECT_EQ(reg(), kRegistry);
  EXPECT_EQ(slot_count(), 32);
  for (u32 k = 0; k < 32; k++) EXPECT_EQ(slot(k), 0u) << k;
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
  EXPECT_EQ(ld<u32>(kRegistry + 4), 0u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(thread_at(i), 0u);
  EXPECT_EQ(call_this(sub_001B3300, kRegistry), 0u);
  EXPECT_EQ(ld<u32>(kRegistry + 28), 23u);  // allocation tag of the slot array
  // Built once, its destructor registered once.
  reg();
  EXPECT_EQ(std::count(crt::exit_list().begin(), crt::exit_list().end(), 0x264A60u), 1);
}

TEST_F(RegistryTest, EnteringBeyondTheArrayGrowsItWithEmptySlots) {
  call_this(sub_001B3550, reg(), 40u, 0x1234u);
  EXPECT_EQ(slot_count(), 41);
  for (u32 k = 32; k < 40; k++) EXPECT_EQ(slot(k), 0u) << k;
  EXPECT_EQ(slot(40), 0x1234u);
  // An occupied slot is overwritten.
  call_this(sub_001B3550, reg(), 40u, 0x5678u);
  EXPECT_EQ(slot(40), 0x5678u);
}

TEST_F(RegistryTest, RemovingClearsOnlyTheLowestSlotHoldingTheSystem) {
  call_this(sub_001B3550, reg(), 3u, 0x4444u);
  call_this(sub_001B3550, reg(), 7u, 0x4444u);
  call_this(sub_001B3310, reg(), 0x4444u);
  EXPECT_EQ(slot(3), 0u);
  EXPECT_EQ(slot(7), 0x4444u);
  call_this(sub_001B3310, reg(), 0x9999u);  // not present: nothing changes
  EXPECT_EQ(slot(7), 0x4444u);
  EXPECT_EQ(slot_count(), 32);
}

TEST_F(RegistryTest, ManagerEntersItsSlotOnConstructionAndLeavesOnDestruction) {
  va m = alloc(16);
  EXPECT_EQ(call_this(sub_001B36F0, m, 5u), m);
  EXPECT_EQ(ld<u32>(m), 0x2E3930u);
  EXPECT_EQ(slot(5), m);
  // The destructor stores its own vtable, then leaves the slot, then the base vtable.
  Fake& remove = fake(0x001B3310, 4, 1);
  remove.body = [m](Fake&, FakeCall&) { EXPECT_EQ(ld<u32>(m), 0x2E3930u); };
  st<u32>(m, 0x11111111);
  call_this(sub_001B36A0, m);
  ASSERT_EQ(remove.count(), 1u);
  EXPECT_EQ(remove.calls[0].arg(0), m);
  EXPECT_EQ(ld<u32>(m), 0x2D1220u);
}

TEST_F(RegistryTest, DeletingDestructorFreesOnlyWithBitZero) {
  va a = alloc(16), b = alloc(16);
  call_this(sub_001B36F0, a, 2u);
  call_this(sub_001B36F0, b, 4u);
  EXPECT_EQ(call_this(sub_001B3740, a, 0u), a);
  EXPECT_EQ(call_this(sub_001B3740, b, 1u), b);
  EXPECT_EQ(slot(2), 0u);
  EXPECT_EQ(slot(4), 0u);
  EXPECT_EQ(frees_, std::vector<va>{b});
}

TEST_F(RegistryTest, BindingRecordsDeliverByKind) {
  // Owner's slots 5 and 8 around the delivery; target slot 2 and slot 6; the two handlers.
  Fake& before = fake(0x00700800, 0);
  Fake& after = fake(0x00700810, 0);
  after.result = 0xAF;
  Fake& target2 = fake(0x00700820, 4);
  Fake& sub2 = fake(0x00700830, 4);
  Fake& sec2 = fake(0x00700840, 4);
  Fake& pri2 = fake(0x00700850, 4);
  va sub = object(vtable({0, 0, 0x00700830}), 8);
  Fake& t6 = fake(0x00700860, 0);
  t6.result = sub;
  va target = object(vtable({0, 0, 0x00700820, 0, 0, 0, 0x00700860}), 8);
  st<u32>(reg() + 4, object(vtable({0, 0, 0x00700840}), 8));
  st<u32>(reg() + 0, object(vtable({0, 0, 0x00700850}), 8));
  va owner_vt = vtable({0, 0, 0, 0, 0, 0x00700810, 0, 0, 0x00700800});

  struct Case {
    i32 kind;
    Fake* receiver;
  } cases[] = {{1, &target2}, {2, &sub2}, {3, &sec2}, {4, &pri2}, {0, nullptr}, {5, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    for (Fake* fk : {&target2, &sub2, &sec2, &pri2}) fk->calls.clear();
    before.calls.clear();
    after.calls.clear();
    va desc = words({0, 0, target, static_cast<u32>(c.kind), 42});
    va rec = alloc(16);
    EXPECT_EQ(call_this(sub_001B3780, rec, desc), rec);
    st<u32>(rec, owner_vt);  // the deriving class's vtable
    EXPECT_EQ(call_this(sub_001B3830, rec), 0xAFu) << c.kind;
    EXPECT_EQ(before.count(), 1u);
    EXPECT_EQ(after.count(), 1u);
    for (Fake* fk : {&target2, &sub2, &sec2, &pri2}) {
      if (fk == c.receiver) {
        ASSERT_EQ(fk->count(), 1u) << c.kind;
        EXPECT_EQ(fk->calls[0].arg(0), 42u);
      } else {
        EXPECT_EQ(fk->count(), 0u) << c.kind;
      }
    }
  }
}

TEST_F(RegistryTest, UnboundRecordDeliversNothing) {
  va rec = alloc(16);
  call_this(sub_001B3850, rec);
  EXPECT_EQ(ld<u32>(rec), 0x2E3940u);
  EXPECT_EQ(ld<u32>(rec + 4), 0u);
  EXPECT_EQ(ld<i32>(rec + 8), -1);
  EXPECT_EQ(ld<i32>(rec + 12), -1);
  Fake& s8 = fake(0x00700800, 0);
  Fake& s5 = fake(0x00700810, 0);
  st<u32>(rec, vtable({0, 0, 0, 0, 0, 0x00700810, 0, 0, 0x00700800}));
  call_this(sub_001B3830, rec);
  EXPECT_EQ(s8.count(), 1u);
  EXPECT_EQ(s5.count(), 1u);
}

TEST_F(RegistryTest, ForwardersReachTheRightSlotWithTheCallersArguments) {
  // Two-step forwarders: slot s of the object gives r; slot t of r receives (7, 8).
  struct Case {
    fn_t fn;
    u32 s, t;
  } cases[] = {{sub_001B3D70, 9, 4}, {sub_001B3D80, 10, 4}, {sub_001B3D90, 9, 5},  {sub_001B3DA0, 10, 5},
               {sub_001B3DB0, 11, 5}, {sub_001B3DC0, 9, 1}, {sub_001B3DD0, 9, 3},  {sub_001B3DE0, 10, 1},
               {sub_001B3DF0, 10, 3}, {sub_001B3E00, 6, 2}};
  for (const Case& c : cases) {
    std::vector<va> rslots(8, 0), oslots(12, 0);
    Fake& op = fake(0x00710000 + 0x10 * c.t, 8);
    op.calls.clear();
    op.result = 0x77;
    rslots[c.t] = op.addr;
    va r = object(words(std::initializer_list<u32>{rslots[0], rslots[1], rslots[2], rslots[3], rslots[4], rslots[5]}), 8);
    Fake& get = fake(0x00720000 + 0x10 * c.s, 0);
    get.result = r;
    get.calls.clear();
    oslots[c.s] = get.addr;
    va o = object(words({oslots[0], oslots[1], oslots[2], oslots[3], oslots[4], oslots[5], oslots[6], oslots[7], oslots[8],
                         oslots[9], oslots[10], oslots[11]}),
                  8);
    EXPECT_EQ(call_this(c.fn, o, 7u, 8u), 0x77u) << c.s << "/" << c.t;
    EXPECT_EQ(get.count(), 1u);
    ASSERT_EQ(op.count(), 1u);
    EXPECT_EQ(op.calls[0].ecx, r);
    EXPECT_EQ(op.calls[0].arg(0), 7u);
    EXPECT_EQ(op.calls[0].arg(1), 8u);
  }
  // This object's own slots 6 and 7.
  Fake& s6 = fake(0x00730060, 4);
  Fake& s7 = fake(0x00730070, 0);
  va o = object(vtable({0, 0, 0, 0, 0, 0, 0x00730060, 0x00730070}), 8);
  call_this(sub_001B37C0, o, 3u);
  call_this(sub_001B3770, o);
  EXPECT_EQ(s6.calls.at(0).arg(0), 3u);
  EXPECT_EQ(s7.count(), 1u);
  // Slot 1 with 1, only for a non-zero object.
  Fake& s1 = fake(0x00730010, 4);
  call_this(sub_001B37B0, 0u);
  EXPECT_EQ(s1.count(), 0u);
  call_this(sub_001B37B0, object(vtable({0, 0x00730010}), 8));
  ASSERT_EQ(s1.count(), 1u);
  EXPECT_EQ(s1.calls[0].arg(0), 1u);
}

TEST_F(RegistryTest, HandlerForwardersAndNotification) {
  std::vector<Fake*> pri, sec;
  for (u32 k = 0; k < 9; k++) {
    pri.push_back(&fake(0x00740000 + 0x10 * k, 8));
    sec.push_back(&fake(0x00750000 + 0x10 * k, k == 8 ? 4 : 8));
  }
  pri[8]->pops = 4;
  std::vector<u32> pv, sv;
  for (u32 k = 0; k < 9; k++) {
    pv.push_back(pri[k]->addr);
    sv.push_back(sec[k]->addr);
  }
  va p = object(words({pv[0], pv[1], pv[2], pv[3], pv[4], pv[5], pv[6], pv[7], pv[8]}), 8);
  va s = object(words({sv[0], sv[1], sv[2], sv[3], sv[4], sv[5], sv[6], sv[7], sv[8]}), 8);
  st<u32>(reg(), p);
  st<u32>(reg() + 4, s);
  struct Case {
    fn_t fn;
    Fake* target;
  } cases[] = {{sub_001B3380, sec[4]}, {sub_001B33A0, sec[3]}, {sub_001B3390, pri[5]}, {sub_001B33B0, pri[1]},
               {sub_001B33C0, pri[2]}};
  for (const Case& c : cases) {
    call_this(c.fn, kRegistry, 5u, 6u);
    ASSERT_EQ(c.target->count(), 1u);
    EXPECT_EQ(c.target->calls[0].arg(0), 5u);
    EXPECT_EQ(c.target->calls[0].arg(1), 6u);
  }
  // Notification: secondary first, then primary, both slot 8.
  std::vector<char> order;
  sec[8]->body = [&](Fake&, FakeCall&) { order.push_back('s'); };
  pri[8]->body = [&](Fake&, FakeCall&) { order.push_back('p'); };
  call_this(sub_001B3350, kRegistry, 9u);
  EXPECT_EQ(std::string(order.begin(), order.end()), "sp");
  EXPECT_EQ(pri[8]->calls.at(0).arg(0), 9u);
  // Release: slot 0, field cleared.
  call_this(sub_001B32B0, kRegistry);
  call_this(sub_001B32D0, kRegistry);
  EXPECT_EQ(pri[0]->count(), 1u);
  EXPECT_EQ(sec[0]->count(), 1u);
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
  EXPECT_EQ(ld<u32>(kRegistry + 4), 0u);
  // With no handlers the notification calls nothing.
  call_this(sub_001B3350, kRegistry, 9u);
  EXPECT_EQ(sec[8]->count(), 1u);
}

TEST_F(RegistryTest, FinishedAtOnceIsDisposedAndNotFiled) {
  Script s = scripted({2});
  va out = words({0xCAFE});
  EXPECT_EQ(file(s.obj, out), 2u);
  EXPECT_EQ(s.dispose->count(), 1u);
  EXPECT_EQ(ld<u32>(out), 0xCAFEu);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(thread_at(i), 0u);
}

TEST_F(RegistryTest, ThreadPolledUntilItFinishesThenDisposed) {
  Script s = scripted({1, 1, 0, 2});
  va out = words({0});
  EXPECT_EQ(file(s.obj, out), 1u);
  EXPECT_EQ(ld<u32>(out), s.obj);
  EXPECT_EQ(thread_at(0), s.obj);
  poll();
  poll();
  EXPECT_EQ(thread_at(0), s.obj);
  EXPECT_EQ(s.dispose->count(), 0u);
  poll();
  EXPECT_EQ(s.run->count(), 4u);
  EXPECT_EQ(s.dispose->count(), 1u);
  EXPECT_EQ(thread_at(0), 0u);
}

TEST_F(RegistryTest, NewThreadTakesTheFirstFreeEntry) {
  Script a = scripted({1}), b = scripted({1}), c = scripted({1, 2}), d = scripted({1});
  file(a.obj, 0);
  file(c.obj, 0);
  file(b.obj, 0);
  poll();  // c finishes: entry 1 is free again
  EXPECT_EQ(thread_at(1), 0u);
  file(d.obj, 0);
  EXPECT_EQ(thread_at(0), a.obj);
  EXPECT_EQ(thread_at(1), d.obj);
  EXPECT_EQ(thread_at(2), b.obj);
}

TEST_F(RegistryTest, SeventeenthThreadIsGivenUpAndReportedFinished) {
  std::vector<Script> all;
  for (int i = 0; i < 16; i++) {
    all.push_back(scripted({1}));
    file(all.back().obj, 0);
  }
  Script extra = scripted({1});
  va out = words({0});
  EXPECT_EQ(file(extra.obj, out), 2u);
  EXPECT_EQ(ld<u32>(out), 0u);
  EXPECT_EQ(extra.abandon->count(), 1u);
  EXPECT_EQ(extra.dispose->count(), 0u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(thread_at(i), all[i].obj);
  poll();
  EXPECT_EQ(extra.run->count(), 1u);  // never polled
  for (auto& s : all) EXPECT_EQ(s.run->count(), 2u);
}

TEST_F(RegistryTest, AbandoningCallsSlotOneWhetherFiledOrNot) {
  Script a = scripted({1}), b = scripted({1});
  file(a.obj, 0);
  call_this(sub_001B3230, reg(), a.obj);
  EXPECT_EQ(thread_at(0), 0u);
  EXPECT_EQ(a.abandon->count(), 1u);
  call_this(sub_001B3230, reg(), b.obj);
  EXPECT_EQ(b.abandon->count(), 1u);
  EXPECT_EQ(b.dispose->count(), 0u);
}

TEST_F(RegistryTest, DestructorDisposesFiledThreadsAndReleasesHandlers) {
  Script a = scripted({1}), b = scripted({1});
  file(a.obj, 0);
  file(b.obj, 0);
  Fake& prel = fake(0x00760000, 0);
  Fake& srel = fake(0x00760010, 0);
  std::vector<char> order;
  prel.body = [&](Fake&, FakeCall&) { order.push_back('p'); };
  srel.body = [&](Fake&, FakeCall&) { order.push_back('s'); };
  st<u32>(kRegistry, object(vtable({0x00760000}), 8));
  st<u32>(kRegistry + 4, object(vtable({0x00760010}), 8));
  va data = ld<u32>(kRegistry + 8);
  call_this(sub_001B3430, kRegistry);
  EXPECT_EQ(a.dispose->count(), 1u);
  EXPECT_EQ(b.dispose->count(), 1u);
  EXPECT_EQ(std::string(order.begin(), order.end()), "sp");
  EXPECT_EQ(frees_, std::vector<va>{data});
  EXPECT_EQ(thread_at(0), a.obj);  // entries are not cleared
}

TEST_F(RegistryTest, NoThreadFromTheProgramStartsNothing) {
  va out = words({0xCAFE});
  EXPECT_EQ(file(0, out), 2u);
  EXPECT_EQ(ld<u32>(out), 0xCAFEu);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(thread_at(i), 0u);
}
