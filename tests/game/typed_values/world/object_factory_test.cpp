// The object type factory through placed jump tables: creation by type id and the per-class type
// operations, and the two entries inside type-operation bodies.
#include <vector>

#include "tests/game/typed_values/typed_value_fixture.h"

using namespace tv_test;

GX_DECL(000658B0);
GX_DECL(000660D0);
GX_DECL(00066210);
GX_DECL(00066A4A);
GX_DECL(0001A4F0);

namespace {
constexpr va kCreateTable = 0x65F28, kOpTable = 0x66C0C;
constexpr va kCtor = 0x00650000;

va create_label(u32 body) { return 0x658C9 + 16 * body; }
va op_label(u32 body) { return 0x660E9 + 28 * body; }

class Factory : public TypedValueTest {
 protected:
  void SetUp() override {
    TypedValueTest::SetUp();
    for (u32 id = 2; id <= 104; id++) {
      st<u32>(kCreateTable + 4 * id, 0x65F29);
      st<u32>(kOpTable + 4 * id, 0x66C0D);
    }
    ctor = &fake(kCtor, 4, 1);
    ctor->body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  }
  // A create function of another subsystem: allocates its object's bytes on the game heap and runs
  // the (fake) class constructor with the creation argument; 0 without memory.
  Fake& create_function(va addr, u32 bytes) {
    Fake& fk = fake(addr, 0, 1);
    fk.body = [bytes](Fake&, FakeCall& c) {
      va ref = 0x00660000;
      place_ref(ref);
      va obj = guest_new(bytes, ref);
      if (obj) {
        regs().ecx = obj;
        push(c.arg(0));
        recomp_icall(kCtor, 0);
      }
      regs().eax = obj;
    };
    return fk;
  }
  static void place_ref(va ref) {
    st<u32>(ref, tv::kHeap);
    st<u32>(ref + 4, 40);
  }
  static va guest_new(u32 bytes, va ref) {
    GuestRegisterFile& g = regs();
    u32 esp = g.esp;
    push(ref);
    push(bytes);
    push(0x0BADC0DE);
    sub_0001A4F0();
    g.esp = esp;
    return g.eax;
  }
  Fake* ctor = nullptr;
};
}  // namespace

TEST_F(Factory, CreateByTypeRunsTheBodyItsTableNames) {
  struct Case {
    u32 id, body;
    va create;
    u32 bytes;
  } cases[] = {{5, 3, 0x00095B40, 144}, {9, 24, 0x00092130, 828}, {104, 101, 0x000883C0, 32},
               {2, 0, 0x001E1840, 52}};
  for (const Case& c : cases) {
    st<u32>(kCreateTable + 4 * c.id, create_label(c.body));
    Fake& fn = create_function(c.create, c.bytes);
    ctor->calls.clear();
    va obj = call_std(sub_000658B0, c.id, 0xC0FFEEu);
    ASSERT_NE(obj, 0u) << c.id;
    ASSERT_EQ(fn.count(), 1u);
    EXPECT_EQ(fn.calls[0].arg(0), 0xC0FFEEu);
    ASSERT_EQ(ctor->count(), 1u);
    EXPECT_EQ(ctor->calls[0].ecx, obj);
    EXPECT_EQ(ctor->calls[0].arg(0), 0xC0FFEEu);
    EXPECT_EQ(ld<u32>(obj - 4) & 0x7FFFFFFF, c.bytes + 4) << "the object's block of " << c.bytes << " bytes";
  }
  // A create function without memory: its 0 comes back unchanged.
  st<u32>(kCreateTable + 4 * 7, create_label(61));
  fake(0x0008F140, 0, 1).result = 0;
  EXPECT_EQ(call_std(sub_000658B0, 7u, 1u), 0u);
  // The default entry and ids outside 2..104: 0, nothing called, 8 bytes popped.
  size_t before = fake(0x00095B40, 0, 1).count();
  for (u32 id : {3u, 0u, 1u, 105u, 0xFFFFFFFFu}) EXPECT_EQ(call_std(sub_000658B0, id, 5u), 0u) << id;
  EXPECT_EQ(fake(0x00095B40, 0, 1).count(), before);
}

TEST_F(Factory, TypeOperationsPassTheirFourArgumentsOn) {
  Fake& op = fake(0x00095F30, 0, 4);          // body 3's type operation
  Fake& empty = fake(0x001AD2D0, 0, 4);       // body 2 has none
  Fake& op61 = fake(0x0008F1C0, 0, 4);        // body 61
  st<u32>(kOpTable + 4 * 5, op_label(3));
  st<u32>(kOpTable + 4 * 6, op_label(2));
  st<u32>(kOpTable + 4 * 104, op_label(61));
  call_std(sub_000660D0, 5u, 7u, 0x1000u, 0x2000u, 0x3000u);
  call_std(sub_000660D0, 6u, 8u, 0x1100u, 0x2100u, 0x3100u);
  call_std(sub_000660D0, 104u, 9u, 0x1200u, 0x2200u, 0x3200u);
  ASSERT_EQ(op.count(), 1u);
  EXPECT_EQ(op.calls[0].args, (std::vector<u32>{7, 0x1000, 0x2000, 0x3000}));
  ASSERT_EQ(empty.count(), 1u);
  EXPECT_EQ(empty.calls[0].args, (std::vector<u32>{8, 0x1100, 0x2100, 0x3100}));
  ASSERT_EQ(op61.count(), 1u);
  EXPECT_EQ(op61.calls[0].args, (std::vector<u32>{9, 0x1200, 0x2200, 0x3200}));
  // The default and ids outside the range call nothing and pop 20 bytes.
  for (u32 id : {2u, 0u, 1u, 105u, 0xFFFFFFFFu}) call_std(sub_000660D0, id, 1u, 2u, 3u, 4u);
  EXPECT_EQ(op.count() + empty.count() + op61.count(), 3u);
}

TEST_F(Factory, EntriesInsideTypeOperationBodiesFinishThem) {
  Fake& op10 = fake(0x00095260, 0, 4);
  // The type operation's frame as body 10 leaves it before its last push: the caller's arguments,
  // its return address, the saved frame, and the first three pushes.
  for (fn_t entry : {sub_00066210, sub_00066A4A}) {
    GuestRegisterFile& g = r();
    const u32 start = g.esp;
    for (u32 w : {0x44u, 0x33u, 0x22u, 0x11u, 12u, 0x0BADC0DEu}) push(w);  // fourth .. id, return
    push(0xEB0000);  // the caller's frame
    va base = g.esp;
    g.ebp = g.seh_ebp = base;
    if (entry == sub_00066210) {
      for (u32 w : {0x44u, 0x33u, 0x22u}) push(w);
    } else {
      for (u32 w : {0x44u, 0x33u, 0x22u, 0x11u}) push(w);
    }
    entry();
    EXPECT_EQ(g.esp, start) << "return address and 20 bytes popped";
    EXPECT_EQ(g.ebp, 0xEB0000u);
    EXPECT_EQ(g.seh_ebp, 0xEB0000u);
    g.esp = start;
  }
  ASSERT_EQ(op10.count(), 1u);
  EXPECT_EQ(op10.calls[0].args, (std::vector<u32>{0x11, 0x22, 0x33, 0x44}));
}
