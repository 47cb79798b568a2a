// Scripts calling the game's managers: static, object and extended calls through registry slots,
// object creation filed with its receiver, sub-scripts, the receiver dispatchers, and text results
// that stay alive while a value refers to them.
#include "game/script/receiver_dispatch.h"
#include "tests/game/script/script_fixture.h"

using namespace script_test;

GX_DECL(001B3550);
GX_DECL(001B2BF0);
GX_DECL(001B2C70);
GX_DECL(001B2F30);
GX_DECL(001B2EB0);
GX_DECL(001B2BD0);
GX_DECL(001B2BE0);
GX_DECL(001B2E90);
GX_DECL(001B2BC0);
GX_DECL(001B2B60);
GX_DECL(001B2B70);
GX_DECL(001B2D40);
GX_DECL(001B2D00);
GX_DECL(001B2D10);
GX_DECL(001B2D20);
GX_DECL(001B2E50);
GX_DECL(001B3D40);
GX_DECL(001B3B40);

namespace {
constexpr va kEnterFrame = 0x1B0EF0, kLoadInt = 0x1B1610, kArgInt = 0x1B1C00, kLoadThree = 0x1B1890,
             kLoadText = 0x1B1990, kArgText = 0x1B2AA0, kWaitNow = 0x1B0E30, kLoadFloat = 0x1B1330,
             kStartChild = 0x1B0DA0, kStartNamed = 0x1B0EC0, kCreate = 0x1B1DF0;

class CallTest : public ScriptTest {
 protected:
  void put(u32 b, u32 tag, u32 word) {
    st<u32>(place(b), tag);
    st<u32>(place(b) + 4, word);
  }
  // A manager in registry slot `slot` whose slots 0, 2 and 3 are fakes.
  va manager(u32 slot) {
    mgr_call_ = &fake(0x00630000, 16);
    mgr_create_ = &fake(0x00630020, 8);
    mgr_ext_ = &fake(0x00630030, 20);
    va m = object(vtable({0x00630000, 0, 0x00630020, 0x00630030}), 8);
    call_this(sub_001B3550, reg(), slot, m);
    return m;
  }
  // The frame row argument of a call, checked against the thread.
  Fake* mgr_call_ = nullptr;
  Fake* mgr_create_ = nullptr;
  Fake* mgr_ext_ = nullptr;
  va run_program(const std::vector<u16>& code) {
    va t = make_thread(program(code));
    run(t);
    return t;
  }
};
}  // namespace

TEST_F(CallTest, StaticCallHandsTheFrameRowToTheManagerAndPushesItsResult) {
  manager(7);
  put(1, 4, 7);
  struct Case {
    va handler;
    u32 tag;         // result tag, ~0 for none
    u32 pushed_tag;  // ~0: nothing pushed
  } cases[] = {{0x1B23C0, ~0u, ~0u}, {0x1B1EA0, 0, 0}, {0x1B1F30, 1, 1}, {0x1B1FC0, 2, 2}, {0x1B2050, 3, 3},
               {0x1B20E0, 4, 4},     {0x1B2320, 5, 5}, {0x1B2170, 6, 6}};
  for (const Case& c : cases) {
    mgr_call_->calls.clear();
    mgr_call_->body = [](Fake&, FakeCall& k) {
      if (va res = k.arg(2)) {
        st<u32>(res + 4, 42);
        st<u32>(res + 8, 43);
        st<u32>(res + 12, 44);
      }
    };
    va t = run_program({op(kEnterFrame), 2, op(kLoadInt), 0, 1, op(kArgInt), 0, op(c.handler), 3, 7});
    ASSERT_EQ(mgr_call_->count(), 1u) << std::hex << c.handler;
    const FakeCall& k = mgr_call_->calls[0];
    EXPECT_EQ(k.arg(0), 3u);
    EXPECT_EQ(k.arg(1), t + 156);  // slot 0 of the frame row
    EXPECT_EQ(k.arg(3), t);
    EXPECT_EQ(frames(t), 0);
    if (c.tag == ~0u) {
      EXPECT_EQ(k.arg(2), 0u);
      EXPECT_EQ(depth(t), 0);
      continue;
    }
    ASSERT_NE(k.arg(2), 0u);
    ASSERT_EQ(depth(t), 1);
    EXPECT_EQ(ld<u32>(top(t)), c.pushed_tag);
    u32 word = c.tag == 0 ? ld<u8>(top(t) + 4) : ld<u32>(top(t) + 4);
    EXPECT_EQ(word, 42u) << std::hex << c.handler;
    if (c.tag == 5 || c.tag == 1 || c.tag == 6) EXPECT_EQ(ld<u32>(top(t) + 12), 44u);
    // The result value and the argument were both released.
    EXPECT_FALSE(live_.count(k.arg(2)));
  }
}

TEST_F(CallTest, EmptySlotPushesTheUntouchedResult) {
  put(1, 4, 7);
  va t = run_program({op(kEnterFrame), 1, op(0x1B20E0), 3, 9});  // slot 9: nobody
  ASSERT_EQ(depth(t), 1);
  EXPECT_EQ(ld<u32>(top(t)), 4u);
  EXPECT_EQ(ld<u32>(top(t) + 4), 0u);
  EXPECT_EQ(frames(t), 0);
  // A slot the registry does not have at all.
  t = run_program({op(kEnterFrame), 1, op(0x1B20E0), 3, 0x7FFF});
  EXPECT_EQ(depth(t), 1);
}

TEST_F(CallTest, CallWithoutAFrameEndsTheThread) {
  manager(7);
  u32 faults = sc::fault_count();
  va t = run_program({op(0x1B20E0), 3, 7});
  EXPECT_EQ(mgr_call_->count(), 0u);
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(sc::fault_count(), faults + 1);
}

TEST_F(CallTest, ExtendedCallPushesACopyOfTheResult) {
  manager(4);
  mgr_ext_->body = [](Fake&, FakeCall& k) {
    if (va res = k.arg(3)) st<u32>(res + 4, 0x40490FDB);
  };
  for (va handler : {va(0x1B2A50), va(0x1B2930)}) {
    mgr_ext_->calls.clear();
    va t = run_program({op(kEnterFrame), 0, op(handler), 4, 6, 8});
    ASSERT_EQ(mgr_ext_->count(), 1u);
    const FakeCall& k = mgr_ext_->calls[0];
    EXPECT_EQ(k.arg(0), 6u);
    EXPECT_EQ(k.arg(1), 8u);
    EXPECT_EQ(k.arg(2), t + 156);
    EXPECT_EQ(k.arg(4), t);
    EXPECT_EQ(frames(t), 0);
    if (handler == 0x1B2930) {
      EXPECT_EQ(k.arg(3), 0u);
      EXPECT_EQ(depth(t), 0);
    } else {
      ASSERT_EQ(depth(t), 1);
      EXPECT_EQ(ld<u32>(top(t)), 3u);
      EXPECT_EQ(ld<u32>(top(t) + 4), 0x40490FDBu);
    }
  }
}

TEST_F(CallTest, ObjectCreationFilesTheObjectWithItsReceiverAndWritesTheReference) {
  manager(12);
  // Receiver of kind 1: the program's slot 9 object.
  Fake& file = fake(0x00640010, 8);
  va receiver = object(vtable({0, 0x00640010, 0, 0x00640030}), 8);
  Fake& created = fake(0x00640070, 0);
  va obj = object(vtable({0, 0, 0, 0, 0, 0, 0, 0x00640070}), 8);
  mgr_create_->result = obj;
  va prog = program({op(kEnterFrame), 1, op(kCreate), 12, 1, 77, 5, 3});
  st<u32>(prog + prog::kRecv9, receiver);
  va pkg = package({{"main", prog}});
  st<u32>(place(5), 5);
  va t = make_thread(prog);
  EXPECT_EQ(run(t), 2u);
  ASSERT_EQ(mgr_create_->count(), 1u);
  EXPECT_EQ(mgr_create_->calls[0].arg(0), 3u);
  va rec = mgr_create_->calls[0].arg(1);
  (void)rec;  // a record on the caller's stack: checked through the fake below
  ASSERT_EQ(file.count(), 1u);
  EXPECT_EQ(file.calls[0].ecx, receiver);
  EXPECT_EQ(file.calls[0].arg(0), 77u);
  EXPECT_EQ(file.calls[0].arg(1), obj);
  EXPECT_EQ(created.count(), 1u);
  EXPECT_EQ(ld<u32>(place(5)), 5u);
  EXPECT_EQ(ld<u32>(place(5) + 4), 1u);
  EXPECT_EQ(ld<u32>(place(5) + 8), 77u);
  EXPECT_EQ(ld<u32>(place(5) + 12), obj);
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(frames(t), 0);
  (void)pkg;
}

TEST_F(CallTest, CreationRecordAndNoObject) {
  manager(12);
  va seen = alloc(24);
  mgr_create_->body = [seen](Fake&, FakeCall& k) { copy(seen, k.arg(1), 24); };
  mgr_create_->result = 0;
  Fake& file = fake(0x00640010, 8);
  va receiver = object(vtable({0, 0x00640010}), 8);
  va prog = program({op(kEnterFrame), 1, op(kCreate), 12, 2, 78, 5, 3});
  st<u32>(prog + prog::kRecv9, receiver);
  va pkg = package({{"main", prog}});
  st<u32>(place(5), 5);
  va t = make_thread(prog);
  run(t);
  EXPECT_EQ(ld<u32>(seen + 0), pkg);
  EXPECT_EQ(ld<u32>(seen + 4), t);
  EXPECT_EQ(ld<u32>(seen + 8), receiver);
  EXPECT_EQ(ld<u32>(seen + 12), 2u);
  EXPECT_EQ(ld<u32>(seen + 16), 78u);
  EXPECT_EQ(ld<u32>(seen + 20), t + 156);
  EXPECT_EQ(file.count(), 0u);
  EXPECT_EQ(ld<u32>(place(5) + 12), 0u);
}

TEST_F(CallTest, ObjectCallFindsTheObjectAndPopsOnlyTheReference) {
  Fake& word = fake(0x00640030, 8);
  va receiver = object(vtable({0, 0, 0, 0x00640030}), 8);
  Fake& method = fake(0x00650000, 16);
  method.body = [](Fake&, FakeCall& k) { st<u32>(k.arg(2) + 4, 9); };
  va obj = object(vtable({0x00650000}), 8);
  reader_lookup_->result = obj;
  st<u32>(place(1), 5);
  place_u32s(place(1) + 4, {1, 55, obj});
  va prog = program({op(kEnterFrame), 0, op(kLoadThree), 0, 1, op(0x1B2540), 6});
  st<u32>(prog + prog::kRecv9, receiver);
  va t = make_thread(prog);
  run(t);
  ASSERT_EQ(reader_lookup_->count(), 1u);
  EXPECT_EQ(reader_lookup_->calls[0].arg(0), 1u);
  EXPECT_EQ(reader_lookup_->calls[0].arg(1), 55u);
  ASSERT_EQ(word.count(), 1u);
  EXPECT_EQ(word.calls[0].arg(0), 55u);
  EXPECT_EQ(word.calls[0].arg(1), 6u);
  ASSERT_EQ(method.count(), 1u);
  EXPECT_EQ(method.calls[0].arg(0), 6u);
  EXPECT_EQ(method.calls[0].arg(1), t + 156);
  ASSERT_EQ(depth(t), 1);
  EXPECT_EQ(ld<u32>(top(t)), 2u);
  EXPECT_EQ(ld<u32>(top(t) + 4), 9u);
  // No object: the receiver still hears of it, the method is not called.
  reader_lookup_->result = 0;
  t = make_thread(prog);
  run(t);
  EXPECT_EQ(word.count(), 2u);
  EXPECT_EQ(method.count(), 1u);
  EXPECT_EQ(depth(t), 1);
}

TEST_F(CallTest, TextResultStaysAliveWhileThePushedValueRefersToIt) {
  manager(7);
  mgr_call_->body = [this](Fake&, FakeCall& k) {
    va res = k.arg(2);
    va obj = alloc(8);
    st<u32>(obj, str("door"));
    st<u32>(res + 4, obj);
  };
  for (va handler : {va(0x1B2290), va(0x1B2200)}) {
    freed_strings_.clear();
    va t = run_program({op(kEnterFrame), 0, op(handler), 1, 7});
    ASSERT_EQ(depth(t), 1);
    va v = top(t);
    EXPECT_EQ(ld<u32>(v), 9u);
    EXPECT_EQ(ldstr(ld<u32>(v + 4)), "door");
    EXPECT_TRUE(freed_strings_.empty());
    // Dropping the value frees the text, once.
    call_this(sub_001B3B40, t + sc::thr::kStack);
    EXPECT_EQ(freed_strings_.size(), 1u);
    EXPECT_TRUE(live_.count(v) == 0);
  }
}

TEST_F(CallTest, TextArgumentTakesOverTheTextOfAnOwningValue) {
  manager(7);
  std::string seen;
  mgr_call_->body = [&seen](Fake&, FakeCall& k) { seen = ldstr(ld<u32>(ld<u32>(k.arg(1)) + 4)); };
  mgr_ext_->body = [this](Fake&, FakeCall& k) {
    va obj = alloc(8);
    st<u32>(obj, str("gate"));
    st<u32>(k.arg(3) + 4, obj);
  };
  // An extended call with a text result leaves a tag-8 value on the stack; it becomes the text
  // argument of the next call.
  va t = run_program({op(kEnterFrame), 0, op(0x1B2A90), 7, 1, 1, op(kEnterFrame), 1, op(kArgText), 0, op(0x1B23C0), 2, 7});
  EXPECT_EQ(seen, "gate");
  EXPECT_EQ(depth(t), 0);
  EXPECT_EQ(frames(t), 0);
  // The result's own text went with the result once its copy was pushed; the copy's text went with
  // the argument, after the call.
  EXPECT_EQ(freed_strings_.size(), 2u);
  EXPECT_TRUE(live_.empty());
}

TEST_F(CallTest, SubScriptIsStartedAndWaitedFor) {
  place_floats(place(1) + 4, {0.5f});
  st<u32>(place(1), 3);
  put(2, 4, 31);
  va child = program({op(kLoadFloat), 0, 1, op(kWaitNow)}, "child");
  va parent = program({op(kLoadText), 0, 3, op(kStartChild), op(kLoadInt), 0, 2}, "parent");
  package({{"child", child}, {"parent", parent}});
  put(3, 9, str("child"));
  set_time(10);
  va pt;
  EXPECT_EQ(start(parent, &pt), 0u);
  ASSERT_NE(pt, 0u);
  EXPECT_EQ(ld<u32>(pt + 4), sc::kHalted);
  va ct = thread_at(0);  // filed first, while its parent ran
  ASSERT_NE(ct, 0u);
  EXPECT_EQ(thread_at(1), pt);
  EXPECT_EQ(ld<u32>(ct + 12), pt);  // the child's parameter is its parent
  va reader = ld<u32>(pt + 8);
  EXPECT_EQ(ld<u32>(reader + 12), pt);
  EXPECT_EQ(ld<u32>(ct + 16), reader + 8);
  fake(0x002236B0).result = 0;
  set_time(200);
  poll();
  EXPECT_EQ(depth(pt), 0);
  set_time(600);
  poll();  // the child ends, its end report resumes the parent, which runs on in the same poll
  EXPECT_EQ(thread_at(0), 0u);
  EXPECT_EQ(ld<u32>(reader + 12), 0u);
  EXPECT_EQ(thread_at(1), 0u);
}

TEST_F(CallTest, SubScriptThatFinishesAtOnceDoesNotHoldTheCaller) {
  put(2, 4, 31);
  va child = program({}, "child");
  va parent = program({op(kLoadText), 0, 3, op(kStartChild), op(kLoadInt), 0, 2, op(kLoadText), 0, 4, op(kStartNamed)},
                      "parent");
  package({{"child", child}, {"parent", parent}});
  put(3, 9, str("child"));
  put(4, 9, str("nobody"));
  va t = make_thread(parent);
  EXPECT_EQ(run(t), 2u);
  EXPECT_EQ(depth(t), 1);
  EXPECT_EQ(ld<u32>(ld<u32>(t + 8) + 12), 0u);
  EXPECT_EQ(run_start_->count(), 3u);  // its own run, the child's, and the reader's slot 2 after it
}

TEST_F(CallTest, CodeReaderReadsSkipsAndComparesPrograms) {
  va p = program({10, 20, 30, 40});
  va t = make_thread(p);
  va r = ld<u32>(t + 8);
  va a = code_of(p);
  EXPECT_EQ(call_this(sub_001B2D00, r) & 0xFFFF, 10u);
  EXPECT_EQ(call_this(sub_001B2D00, r) & 0xFFFF, 10u);
  EXPECT_EQ(call_this(sub_001B2D10, r) & 0xFFFF, 10u);
  EXPECT_EQ(call_this(sub_001B2D10, r) & 0xFFFF, 20u);
  EXPECT_EQ(call_this(sub_001B2D40, r, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(r + 16), a + 2);
  EXPECT_EQ(call_this(sub_001B2D20, r) & 0xFF, 0u);
  call_this(sub_001B2D40, r, 3u);
  EXPECT_EQ(call_this(sub_001B2D20, r) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_001B2E90, r, p) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_001B2E90, r, 0x1234u) & 0xFF, 0u);
  // Base class destructors and the slot-19 release.
  call_this(sub_001B2B60, r);
  EXPECT_EQ(ld<u32>(r), 0x2E3888u);
  EXPECT_EQ(call_this(sub_001B2B70, r, 1u), r);
  EXPECT_EQ(frees_, std::vector<va>{r});
  Fake& s19 = fake(0x00660000, 4);
  std::vector<u32> slots(20, 0);
  slots[19] = 0x00660000;
  va o = object(words({slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7], slots[8], slots[9],
                       slots[10], slots[11], slots[12], slots[13], slots[14], slots[15], slots[16], slots[17], slots[18],
                       slots[19]}),
                8);
  call_this(sub_001B2BC0, 0u);
  call_this(sub_001B2BC0, o);
  ASSERT_EQ(s19.count(), 1u);
  EXPECT_EQ(s19.calls[0].arg(0), 1u);
}

TEST_F(CallTest, ReceiverDispatchersPickByKindInCodeOrder) {
  // Program receivers (slots 9, 10, 11) and the two handlers, each with slots 1, 3, 4, 5.
  std::map<std::string, Fake*> got;
  auto receiver = [&](const std::string& name, va base) {
    for (u32 s : {1u, 3u, 4u, 5u}) {
      Fake& fk = fake(base + 0x10 * s, s == 4 || s == 5 ? 4 : 8);
      fk.result = base + s;
      got[name + std::to_string(s)] = &fk;
    }
    return object(vtable({0, base + 0x10, 0, base + 0x30, base + 0x40, base + 0x50}), 8);
  };
  va p = program({});
  st<u32>(p + prog::kRecv9, receiver("p9.", 0x00670000));
  st<u32>(p + prog::kRecv10, receiver("p10.", 0x00670100));
  st<u32>(p + prog::kRecv11, receiver("p11.", 0x00670200));
  st<u32>(reg() + 4, receiver("sec.", 0x00670300));
  st<u32>(reg() + 0, receiver("pri.", 0x00670400));
  va r = ld<u32>(make_thread(p) + 8);
  struct Case {
    fn_t fn;
    u32 kind;
    const char* target;  // "" = nothing
  } cases[] = {
      {sub_001B2BF0, 0, ""},      {sub_001B2BF0, 1, "p9.4"},  {sub_001B2BF0, 2, "p10.4"}, {sub_001B2BF0, 3, "sec.4"},
      {sub_001B2BF0, 4, "pri.4"}, {sub_001B2BF0, 5, ""},      {sub_001B2C70, 0, "p11.5"}, {sub_001B2C70, 1, "p9.5"},
      {sub_001B2C70, 2, "p10.5"}, {sub_001B2C70, 3, "sec.5"}, {sub_001B2C70, 4, "pri.5"}, {sub_001B2C70, 5, ""},
      {sub_001B2F30, 1, "p9.1"},  {sub_001B2F30, 2, "p10.1"}, {sub_001B2F30, 3, "sec.1"}, {sub_001B2F30, 4, "pri.1"},
      {sub_001B2EB0, 1, "p9.3"},  {sub_001B2EB0, 2, "p10.3"}, {sub_001B2EB0, 3, "sec.3"}, {sub_001B2EB0, 4, "pri.3"},
      {sub_001B2EB0, 0, ""},
  };
  fake(0x0013CCD0, 0).body = [](Fake&, FakeCall&) {
    // The file-system routine: slot 1 of the object at +4 with the caller's arguments.
    GuestRegisterFile& g = regs();
    va o = ld<u32>(g.ecx + 4);
    u32 esp = g.esp;
    push(ld<u32>(esp + 8));
    push(ld<u32>(esp + 4));
    g.ecx = o;
    recomp_icall(ld<u32>(ld<u32>(o) + 4), 0x0013CCD0);
    g.esp = esp;
  };

  for (const Case& c : cases) {
    for (auto& [n, fk] : got) fk->calls.clear();
    bool two = c.fn == sub_001B2BF0 || c.fn == sub_001B2C70;
    u32 res = two ? call_this(c.fn, r, c.kind, 66u) : call_this(c.fn, r, c.kind, 66u, 67u);
    size_t total = 0;
    for (auto& [n, fk] : got) total += fk->count();
    if (!*c.target) {
      EXPECT_EQ(res, 0u);
      EXPECT_EQ(total, 0u) << c.kind;
      continue;
    }
    Fake* t = got[c.target];
    ASSERT_EQ(t->count(), 1u) << c.target;
    EXPECT_EQ(total, 1u) << c.target;
    EXPECT_EQ(t->calls[0].arg(0), 66u);
    if (!two) EXPECT_EQ(t->calls[0].arg(1), 67u);
    if (std::string(c.target) != "sec.1") EXPECT_EQ(res, t->result) << c.target;
  }
  // A table of the image read through its case labels; a label it does not know is reported.
  va table = words({0x00680000, 0x00680010, 0x00680099, 0x00680030});
  sc::g_receiver_tables[sc::kDispatchAdd] = {table, {0x00680010, 0x00680000, 0x00680020, 0x00680030}};
  for (auto& [n, fk] : got) fk->calls.clear();
  call_this(sub_001B2BF0, r, 1u, 5u);  // entry 0 is the label of body b
  EXPECT_EQ(got["p10.4"]->count(), 1u);
  call_this(sub_001B2BF0, r, 4u, 5u);
  EXPECT_EQ(got["pri.4"]->count(), 1u);
  // An unknown label: taken as a jump that dispatch reports; it returns with the arguments left.
  checked(sub_001B2BF0, true, r, 0, 0, 3u, 5u);
  size_t total = 0;
  for (auto& [n, fk] : got) total += fk->count();
  EXPECT_EQ(total, 2u);
  sc::g_receiver_tables[sc::kDispatchAdd] = {};
  // The two one-instruction forwarders.
  Fake& s2 = fake(0x00690020, 4);
  Fake& s5 = fake(0x00690050, 8);
  s5.result = 0x55;
  va target = object(vtable({0, 0, 0x00690020, 0, 0, 0x00690050}), 8);
  va holder = words({0, target});
  call_this(sub_001B2BD0, holder, 1u);
  EXPECT_EQ(s2.calls.at(0).ecx, target);
  EXPECT_EQ(call_this(sub_001B2BE0, holder, 7u, 8u), 0x55u);
  EXPECT_EQ(s5.calls.at(0).arg(1), 8u);
}

TEST_F(CallTest, ThreadCreationThroughTheProgramAttachesIt) {
  va p = program({});
  va t = call_this(sub_001B3D40, p, 0x44u);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ld<u32>(t + 12), 0x44u);
  ASSERT_EQ(attach_->count(), 1u);
  EXPECT_EQ(attach_->calls[0].arg(0), t);
  // A named program on its own: its first run's status.
  va other = program({}, "other");
  package({{"other", other}, {"main", p}});
  va r = ld<u32>(t + 8);
  EXPECT_EQ(call_this(sub_001B2E50, r, str("other")), 2u);
  EXPECT_EQ(call_this(sub_001B2E50, r, str("none")), 0u);
}

TEST_F(CallTest, EveryObjectAndExtendedCallVariantPushesItsTag) {
  manager(4);
  auto fill = [](va res) {
    if (!res) return;
    u32 tag = ld<u32>(res);
    if (tag == 7 || tag == 8) return;  // no string: the default text
    st<u32>(res + 4, 42);
  };
  mgr_ext_->body = [fill](Fake&, FakeCall& k) { fill(k.arg(3)); };
  Fake& method = fake(0x00650000, 16);
  method.body = [fill](Fake&, FakeCall& k) { fill(k.arg(2)); };
  reader_lookup_->result = object(vtable({0x00650000}), 8);
  va receiver = object(vtable({0, 0, 0, 0x00640030}), 8);
  fake(0x00640030, 8);
  st<u32>(place(1), 5);
  place_u32s(place(1) + 4, {1, 55, 0});
  struct Case {
    va handler;
    bool object;
    u32 pushed;  // ~0: nothing
  } cases[] = {{0x1B28C0, true, ~0u}, {0x1B2410, true, 0}, {0x1B24A0, true, 1}, {0x1B25D0, true, 3},
               {0x1B2670, true, 4},   {0x1B2700, true, 6}, {0x1B27A0, true, 9}, {0x1B2830, true, 9},
               {0x1B2A20, false, 0},  {0x1B2A30, false, 1}, {0x1B2A40, false, 2}, {0x1B2A60, false, 4},
               {0x1B2A70, false, 6},  {0x1B2A80, false, 7}};
  for (const Case& c : cases) {
    std::vector<u16> code = {op(kEnterFrame), 0};
    if (c.object) code.insert(code.end(), {op(kLoadThree), 0, 1, op(c.handler), 6});
    else code.insert(code.end(), {op(c.handler), 4, 1, 2});
    va prog = program(code);
    st<u32>(prog + prog::kRecv9, receiver);
    va t = make_thread(prog);
    EXPECT_EQ(run(t), 2u);
    EXPECT_EQ(frames(t), 0) << std::hex << c.handler;
    if (c.pushed == ~0u) {
      EXPECT_EQ(depth(t), 0) << std::hex << c.handler;
      continue;
    }
    ASSERT_EQ(depth(t), 1) << std::hex << c.handler;
    EXPECT_EQ(ld<u32>(top(t)), c.pushed) << std::hex << c.handler;
    if (c.pushed == 9) EXPECT_EQ(ld<u32>(top(t) + 4), kDefaultText);
    else if (c.pushed == 7) EXPECT_EQ(ld<u32>(top(t) + 4), 0u);  // a copy of a text result with no string
    else if (c.pushed != 0) EXPECT_EQ(ld<u32>(top(t) + 4), 42u) << std::hex << c.handler;
  }
}

TEST_F(CallTest, CopiedTextArgumentKeepsTheTextItTookOver) {
  manager(7);
  std::string seen;
  int call = 0;
  mgr_call_->body = [&](Fake&, FakeCall& k) {
    if (call++ == 0) {
      va obj = alloc(8);
      st<u32>(obj, str("well"));
      st<u32>(k.arg(2) + 4, obj);
    } else {
      seen = ldstr(ld<u32>(ld<u32>(k.arg(1)) + 4));
    }
  };
  // A text result (tag 8) pushed as a tag-9 value, copied into an argument, then a call.
  va t = run_program({op(kEnterFrame), 0, op(0x1B2290), 1, 7, op(kEnterFrame), 1, op(0x1B1C40), 0, op(0x1B23C0), 2, 7});
  EXPECT_EQ(seen, "well");
  EXPECT_EQ(freed_strings_.size(), 1u);
  EXPECT_EQ(depth(t), 0);
  EXPECT_TRUE(live_.empty());
}
