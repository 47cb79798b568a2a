// The ScriptCommandInterface component: creation from a creation record, deletion through both
// vtables, the command classes' deleting destructors and out-of-line constructors, the creator
// with further entries, and the script functions on an interface's command table.
#include "tests/game/script_commands/commands_fixture.h"

GX_DECL(001D1E50);
GX_DECL(001D1E00);
GX_DECL(001D1E10);
GX_DECL(001D1E40);
GX_DECL(001CE080);
GX_DECL(001CE0B0);
GX_DECL(001CE0E0);
GX_DECL(001CE180);
GX_DECL(001CE1B0);
GX_DECL(001CE250);
GX_DECL(001D1D40);
GX_DECL(001CE110);
GX_DECL(001CE1E0);
GX_DECL(001CDF30);
GX_DECL(001D0010);
GX_DECL(001D001C);
GX_DECL(001D001D);
GX_DECL(001D002C);
GX_DECL(001D1EC0);
GX_DECL(001D1F30);
GX_DECL(001D1F70);
GX_DECL(001D1FA0);
GX_DECL(001D1F00);
GX_DECL(001E57E0);

namespace script_commands_test {

using namespace script_commands_fixture;

class InterfaceTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    fake(0x11B760, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x37968C);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    fake(0x2131F0, 4).body = [this](Fake&, FakeCall& c) {
      order.push_back("base");
      st<u32>(c.ecx, 0x2D0FAC);
      st<u32>(c.ecx + 16, 0x2D0FA0);
      st<u32>(c.ecx + 40, 0);
      regs().eax = c.ecx;
    };
    fake(0x213D50, 0).body = [this](Fake&, FakeCall& c) {
      order.push_back("table");
      for (u32 off : {0u, 20u, 28u}) st<u32>(c.ecx + off, 0);
      st<u8>(c.ecx + 24, 0);
      st<u8>(c.ecx + 25, 0);
      regs().eax = c.ecx;
    };
    fake(0x1AD2D0, 0).body = [this](Fake&, FakeCall&) { order.push_back("empty"); };
    // The table set-up on +44 with the capacity, as the component's own routine does.
    setup = &fake(0x1E57B0, 8);
    setup->body = [this](Fake&, FakeCall& c) {
      order.push_back("setup");
      GuestRegisterFile& g = regs();
      u32 esp = g.esp;
      push(c.arg(0));
      g.ecx = c.ecx + 44;
      push(0);
      sub_002141F0();
      g.esp = esp;
      g.eax = 1;
    };
    dtor = &fake(0x1E56A0, 0);
  }
  va creation_record(u32 capacity, va second) {
    va rec = alloc(24);
    st<u32>(rec + 20, list({int_value(0x99), int_value(capacity), name_value(second)}));
    return rec;
  }
  std::vector<std::string> order;
  Fake* setup = nullptr;
  Fake* dtor = nullptr;
};

TEST_F(InterfaceTest, CreationBuildsTheComponentWithItsCommandTable) {
  struct Case {
    u32 capacity, slots, pool_cap;
  } cases[] = {{64, 64, 64}, {0, 32, 0}};
  for (const Case& c : cases) {
    allocations.clear();
    order.clear();
    va second = text("second");
    u32 fs = ld<u32>(r().fs_base);
    va obj = call_cdecl(sub_001D1E50, creation_record(c.capacity, second));
    EXPECT_EQ(ld<u32>(r().fs_base), fs);
    ASSERT_NE(obj, 0u);
    ASSERT_GE(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].size, 76u);
    EXPECT_EQ(allocations[0].tag, 40u);
    EXPECT_EQ(allocations[0].heap, 0x37968Cu);
    EXPECT_EQ(allocations[0].block, obj);
    EXPECT_EQ(order, (std::vector<std::string>{"base", "table", "empty", "setup"}));
    EXPECT_EQ(ld<u32>(obj), 0x2E8784u);
    EXPECT_EQ(ld<u32>(obj + 16), 0x2E8778u);
    EXPECT_EQ(ld<u32>(obj + 40), 0u);
    const FakeCall& s = setup->calls.back();
    EXPECT_EQ(s.ecx, obj);
    EXPECT_EQ(s.args, (std::vector<u32>{c.capacity, second}));
    EXPECT_EQ(ld<u32>(obj + 44 + 4), c.slots);
    EXPECT_EQ(ld<u16>(pool_of(obj + 44) + 8), c.pool_cap);
  }
}

TEST_F(InterfaceTest, CreationWithoutRoomReturnsZeroAndConstructsNothing) {
  fail_next = 1;
  EXPECT_EQ(call_cdecl(sub_001D1E50, creation_record(64, text("x"))), 0u);
  EXPECT_TRUE(order.empty());
}

TEST_F(InterfaceTest, TypeOperationIs36) { EXPECT_EQ(call_this(sub_001D1E00, 0x1234u), 36u); }

TEST_F(InterfaceTest, DeletionThroughBothVtables) {
  va obj = alloc(76);
  EXPECT_EQ(call_this(sub_001D1E10, obj, 0u), obj);
  EXPECT_EQ(dtor->calls.back().ecx, obj);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(call_this(sub_001D1E10, obj, 1u), obj);
  EXPECT_EQ(freed, (std::vector<va>{obj}));
  freed.clear();
  EXPECT_EQ(call_this(sub_001D1E40, obj + 16, 3u), obj);
  EXPECT_EQ(dtor->count(), 3u);
  EXPECT_EQ(dtor->calls.back().ecx, obj);
  EXPECT_EQ(freed, (std::vector<va>{obj}));
}

TEST_F(InterfaceTest, CommandDeletingDestructorsWriteTheirVtableAndFreeOnBit0) {
  struct Case {
    fn_t fn;
    va vtable;
  } cases[] = {{sub_001CE080, 0x2E7A34}, {sub_001CE0B0, 0x2E7A48}, {sub_001CE0E0, 0x2E7A5C}, {sub_001CE180, 0x2E7A70},
               {sub_001CE1B0, 0x2E7AC8}, {sub_001CE250, 0x2E7D7C}, {sub_001D1D40, 0x2E8764}};
  for (const Case& c : cases) {
    freed.clear();
    va obj = alloc(16);
    fill(obj, kFill, 16);
    EXPECT_EQ(call_this(c.fn, obj, 0u), obj);
    EXPECT_EQ(ld<u32>(obj), c.vtable);
    for (u32 i = 4; i < 16; i++) EXPECT_EQ(ld<u8>(obj + i), kFill);
    EXPECT_TRUE(freed.empty()) << std::hex << c.vtable;
    EXPECT_EQ(call_this(c.fn, obj, 0xFFu), obj);
    EXPECT_EQ(freed, (std::vector<va>{obj})) << std::hex << c.vtable;
  }
}

TEST_F(InterfaceTest, ConstructorOf0x2E7A70TakesTheFlagOnlyWhenItIsOne) {
  va p = floats({1.0f, 2.0f, 3.0f});
  for (u32 b3 : {1u, 2u, 0u, 0xFF01u}) {
    va obj = alloc(52);
    fill(obj, kFill, 52);
    std::vector<u32> w = {p, 77, b3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(call_words(sub_001CE110, obj, w), obj);
    EXPECT_EQ(ld<u32>(obj), 0x2E7A70u);
    EXPECT_EQ(ldf(obj + 4), 1.0f);
    EXPECT_EQ(ldf(obj + 8), 2.0f);
    EXPECT_EQ(ldf(obj + 12), 3.0f);
    EXPECT_EQ(ld<u32>(obj + 16), 77u);
    EXPECT_EQ(ld<u32>(obj + 20), (b3 & 0xFF) == 1 ? 1u : 0u) << b3;
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(ld<u32>(obj + 24 + 4 * i), 4 + i);
  }
}

TEST_F(InterfaceTest, ConstructorOf0x2E7B5CSetsTheMode) {
  struct Case {
    u32 b1, b2;
    i32 w4;
    u32 mode;
  } cases[] = {{0, 0, 7, 1}, {1, 1, 5, 1}, {0, 1, -1, 2}, {1, 1, -1, 2}, {1, 0, -1, 0}, {0, 0, -1, 3}, {0x100, 0x200, -1, 3}};
  va p = floats({4.0f, 5.0f, 6.0f});
  for (const Case& c : cases) {
    va obj = alloc(28);
    EXPECT_EQ(call_words(sub_001CE1E0, obj, {c.b1, c.b2, p, static_cast<u32>(c.w4), 0x99}), obj);
    EXPECT_EQ(ld<u32>(obj), 0x2E7B5Cu);
    EXPECT_EQ(ld<u32>(obj + 4), c.mode) << c.b1 << " " << c.b2 << " " << c.w4;
    EXPECT_EQ(ldf(obj + 8), 4.0f);
    EXPECT_EQ(ldf(obj + 16), 6.0f);
    EXPECT_EQ(ld<i32>(obj + 20), c.w4);
    EXPECT_EQ(ld<u32>(obj + 24), 0x99u);
  }
}

TEST_F(InterfaceTest, ConstructorOf0x2E7A34PlacesItsThirtySixWords) {
  place_floats(0x2E7A28, {2.0f});
  place_floats(0x2CD908, {0.25f});
  // a3 ... a38: ints and floats by the handler's kinds; each value tells its argument number.
  std::vector<u32> w;
  for (u32 k = 3; k <= 38; k++) {
    bool is_float = (k >= 4 && k <= 15) || (k >= 19 && k <= 22);
    w.push_back(is_float ? fbits(static_cast<float>(k)) : (k == 16 || k == 17 ? 0xAB00u + k : 0x1000u + k));
  }
  va obj = alloc(164);
  fill(obj, kFill, 164);
  EXPECT_EQ(call_words(sub_001CDF30, obj, w), obj);
  EXPECT_EQ(ld<u32>(obj), 0x2E7A34u);
  EXPECT_EQ(ld<u32>(obj + 4), 0x1003u);
  EXPECT_EQ(ld<u32>(obj + 8), 0x1012u);  // a18
  for (u32 k = 4; k <= 7; k++) EXPECT_EQ(ldf(obj + 20 + 4 * (k - 4)), static_cast<float>(k));
  for (u32 k = 8; k <= 12; k++) EXPECT_EQ(ldf(obj + 40 + 4 * (k - 8)), static_cast<float>(k));
  EXPECT_EQ(ldf(obj + 60), 13.0f * 0.5f);
  EXPECT_EQ(ldf(obj + 64), 14.0f * 0.5f);
  EXPECT_EQ(ldf(obj + 68), 15.0f);
  EXPECT_EQ(ldf(obj + 72), 19.0f);
  EXPECT_EQ(ldf(obj + 76), 10.0f);
  EXPECT_EQ(ldf(obj + 80), 10.5f);
  EXPECT_EQ(ldf(obj + 84), 11.0f);
  EXPECT_EQ(ld<u8>(obj + 88), 0x10);
  EXPECT_EQ(ld<u8>(obj + 89), 0x11);
  for (u32 k = 23; k <= 38; k++) EXPECT_EQ(ld<u32>(obj + 100 + 4 * (k - 23)), 0x1000u + k);
  for (u32 off : {12u, 13u, 16u, 19u, 36u, 39u, 90u, 95u, 99u}) EXPECT_EQ(ld<u8>(obj + off), kFill) << off;
}

TEST_F(InterfaceTest, AngleFieldsOf0x2E7A34KeepTheProductAtTheGuestsPrecision) {
  // Values whose two products round differently when the first is rounded to single precision.
  const float a = 0x1.2265b2p+0f, k1 = 0x1.d8f16ap+0f, k2 = 0x1.c386bcp-1f;
  place_floats(0x2E7A28, {k1});
  place_floats(0x2CD908, {k2});
  struct Case {
    u16 control_word;
    float expect;
  } cases[] = {{0x007F, 0x1.d91f9ap+0f}, {0x027F, 0x1.d91f98p+0f}, {0x037F, 0x1.d91f98p+0f}};
  for (const Case& c : cases) {
    u16 saved = r().fp_control_word;
    r().fp_control_word = c.control_word;
    std::vector<u32> w(36, 0);
    w[13 - 3] = fbits(a);
    va obj = alloc(164);
    call_words(sub_001CDF30, obj, w);
    r().fp_control_word = saved;
    EXPECT_EQ(ldf(obj + 60), c.expect) << std::hex << c.control_word;
  }
}

// The creator of 0x2E7A70 and the further entries that resume it on its frame.
class ResumedCreatorTest : public InterfaceTest {
 protected:
  std::vector<u32> args() {
    va vec = floats({7.0f, 8.0f, 9.0f});
    return {text("go"), text("next"), text("other"), vec, 42, 1, fbits(1.0f), fbits(2.0f), fbits(3.0f),
            fbits(4.0f), fbits(5.0f), fbits(6.0f), fbits(7.0f)};
  }
  void check_filed(va iface, va rec) {
    ASSERT_NE(rec, 0u);
    ASSERT_EQ(allocations.size(), 2u);
    va t = table_of(iface);
    EXPECT_EQ(record_at(t, 0), rec);
    EXPECT_EQ(ld<u16>(rec + 10), 2);
    EXPECT_EQ(ld<u16>(rec + 12), 1);
    EXPECT_EQ(ld<u16>(rec + 14), 2);
    EXPECT_EQ(entry(t, 1), "next");
    EXPECT_EQ(uses(t, 0), 1u);
    va obj = ld<u32>(rec + 4);
    EXPECT_EQ(allocations[0].size, 52u);
    EXPECT_EQ(allocations[0].tag, 118u);
    EXPECT_EQ(ld<u32>(obj), 0x2E7A70u);
    EXPECT_EQ(ldf(obj + 4), 7.0f);
    EXPECT_EQ(ldf(obj + 12), 9.0f);
    EXPECT_EQ(ld<u32>(obj + 16), 42u);
    EXPECT_EQ(ld<u32>(obj + 20), 1u);
    EXPECT_EQ(ldf(obj + 48), 7.0f);
  }
  // A frame as the creator's start leaves it: arguments, return address, saved EBP at the base,
  // 36 bytes of locals.
  struct Frame {
    va base;
    u32 esp_after;
  };
  Frame frame(const std::vector<u32>& w) {
    GuestRegisterFile& g = regs();
    Frame fr{0, g.esp};
    for (size_t i = w.size(); i-- > 0;) push(w[i]);
    push(0x00ABCDEFu);
    push(0x00F70000u);
    fr.base = g.esp;
    g.ebp = g.seh_ebp = fr.base;
    g.esp -= 36;
    return fr;
  }
};

TEST_F(ResumedCreatorTest, CreatorFilesTheCommandBuiltFromItsOwnCopy) {
  va iface = interface(8);
  allocations.clear();
  std::vector<u32> w = args();
  va rec = call_words(sub_001D0010, iface, w);
  check_filed(iface, rec);
  // The object holds the floats, not the caller's vector.
  st<u32>(w[3], fbits(100.0f));
  EXPECT_EQ(ldf(ld<u32>(rec + 4) + 4), 7.0f);
}

TEST_F(ResumedCreatorTest, FurtherEntriesResumeTheCreator) {
  for (int entry_no = 0; entry_no < 3; entry_no++) {
    SCOPED_TRACE(entry_no);
    va iface = interface(8);
    allocations.clear();
    std::vector<u32> w = args();
    GuestRegisterFile& g = regs();
    u32 saved_esp = g.esp;
    Frame fr = frame(w);
    g.ecx = iface;
    fn_t fn = sub_001D001C;
    if (entry_no == 0) {
      g.eax = w[0];
    } else if (entry_no == 1) {
      push(w[0]);
      fn = sub_001D001D;
    } else {
      // The first intern is done, its id in the creator's local; a1 is pushed for the second.
      st<u32>(fr.base - 8, call_this(sub_001E57E0, iface, w[0]));
      push(w[1]);
      g.ecx = iface;
      fn = sub_001D002C;
    }
    fn();  // entered as a jump into the creator's body
    EXPECT_EQ(g.esp, fr.esp_after) << "the creator's return address and 52 bytes popped";
    EXPECT_EQ(g.ebp, 0x00F70000u);
    check_filed(iface, g.eax);
    g.esp = saved_esp;
  }
}

// Script functions on a command table found by handle and component id.
class TableFunctionTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    iface = interface(8);
    lookup = &fake(0x1E5760, 0, 2);
    lookup->body = [this](Fake&, FakeCall& c) { regs().eax = c.arg(0) == 7 && c.arg(1) == 2 ? iface : 0; };
    select = &fake(0x213E50, 4);
    select->body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx + 12, c.arg(0));
      st<i32>(c.ecx + 16, -1);
      st<u8>(c.ecx + 25, 0);
      regs().eax = c.arg(0);
    };
  }
  u32 script(fn_t fn, u32 handle, u32 id, u32 index = 0) {
    va result = value(1, 0x55);
    return call_cdecl(fn, list({int_value(handle), int_value(id), int_value(index)}), result);
  }
  va iface = 0;
  Fake* lookup = nullptr;
  Fake* select = nullptr;
};

TEST_F(TableFunctionTest, SelectAndPauseActOnTheFoundTable) {
  EXPECT_EQ(script(sub_001D1F70, 7, 2), iface);
  EXPECT_EQ(ld<u8>(iface + 69), 1);
  EXPECT_EQ(script(sub_001D1EC0, 7, 2, 5), 5u);
  EXPECT_EQ(lookup->calls.back().args, (std::vector<u32>{7, 2}));
  EXPECT_EQ(select->calls.back().ecx, iface + 44);
  EXPECT_EQ(select->calls.back().arg(0), 5u);
  EXPECT_EQ(ld<u32>(iface + 44 + 12), 5u);
  EXPECT_EQ(ld<u8>(iface + 69), 0) << "selecting clears the pause";
  EXPECT_EQ(script(sub_001D1F70, 7, 2), iface);
  EXPECT_EQ(script(sub_001D1F30, 7, 2), 0u);
  EXPECT_EQ(select->calls.back().arg(0), 0u);
  EXPECT_EQ(ld<u32>(iface + 44 + 12), 0u);
  EXPECT_EQ(ld<u8>(iface + 69), 0);
  st<u32>(iface + 44 + 12, 3);
  script(sub_001D1F70, 7, 2);
  EXPECT_EQ(script(sub_001D1FA0, 7, 2), iface);
  EXPECT_EQ(ld<u8>(iface + 69), 0);
  EXPECT_EQ(ld<u32>(iface + 44 + 12), 3u) << "resuming leaves the current record";
}

TEST_F(TableFunctionTest, WithoutAComponentNothingIsWritten) {
  std::vector<u8> before(76);
  for (u32 i = 0; i < 76; i++) before[i] = ld<u8>(iface + i);
  for (fn_t fn : {sub_001D1EC0, sub_001D1F30, sub_001D1F70, sub_001D1FA0}) {
    size_t n = lookup->count();
    EXPECT_EQ(script(fn, 8, 2, 4), 0u);
    ASSERT_EQ(lookup->count(), n + 1) << "the arguments are read and the lookup made";
    EXPECT_EQ(lookup->calls.back().args, (std::vector<u32>{8, 2}));
  }
  EXPECT_EQ(select->count(), 0u);
  for (u32 i = 0; i < 76; i++) EXPECT_EQ(ld<u8>(iface + i), before[i]) << i;
}

TEST_F(TableFunctionTest, NameHandlerReturnsThePoolId) {
  struct Case {
    const char* name;
    u32 id;
  } cases[] = {{"walk", 0}, {"run", 1}, {"walk", 0}, {"", 0xFFFFFFFF}};
  for (const Case& c : cases) {
    va result = value(9, 0x55);
    EXPECT_EQ(call_this(sub_001D1F00, iface, list({name_value(text(c.name))}), result), c.id) << c.name;
    EXPECT_EQ(ld<u32>(result + 4), c.id) << c.name;
    EXPECT_EQ(ld<u32>(result), 9u) << "the result's tag is kept";
  }
  EXPECT_EQ(pool_count(iface + 44), 2u);
  EXPECT_EQ(uses(iface + 44, 0), 0u);
  // A reference of 0 reads as the empty text.
  EXPECT_EQ(call_this(sub_001D1F00, iface, list({name_value(0)}), value(1, 0)), 0xFFFFFFFFu);
}

}  // namespace script_commands_test
