// Animation bank entries: construction, the entry array's cases, the pointer array's flag word.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003FF30);
GX_DECL(0003FF50);
GX_DECL(0003FE80);
GX_DECL(0003FFE0);
GX_DECL(00040000);
GX_DECL(00040001);
GX_DECL(00040008);
GX_DECL(00040030);
GX_DECL(00040032);
GX_DECL(00040034);
GX_DECL(00040035);
GX_DECL(00040036);
GX_DECL(00040037);

namespace {
class AnimBankEntriesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    name_ = &fake(0x129350, 0, 2);
    heap_ = &fake(0x12C400, 0, 2);
    heap_->body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) {
      va b = fail_ ? 0u : alloc(c.arg(0));
      if (b) fill(b, 0xCC, c.arg(0));
      regs().eax = b;
    };
  }
  bool fail_ = false;
  Fake *name_, *heap_, *new_;
};

TEST_F(AnimBankEntriesTest, FreshEntry) {
  va e = alloc(72);
  fill(e, 0xEE, 72);
  st<u32>(e + 44, 0xFFFFFFFF);
  EXPECT_EQ(call_this(sub_0003FF30, e), e);
  EXPECT_EQ(ld<u32>(e), 0x2CBBD4u);
  for (u32 off = 4; off <= 40; off += 4) EXPECT_EQ(ld<u32>(e + off), 0u) << off;
  EXPECT_EQ(ldf(e + 16), 0.0f);
  EXPECT_EQ(ld<u32>(e + 44), 0xFFFFFFFEu);
  EXPECT_EQ(ld<u32>(e + 48), 0u);
  EXPECT_EQ(ld<u32>(e + 56), 0u);
  EXPECT_EQ(ld<u32>(e + 60), 1u);
  EXPECT_EQ(ld<u32>(e + 68), 0u);
  EXPECT_EQ(heap_->calls.at(0).arg(1), 120u);
  EXPECT_EQ(name_->calls.at(0).args, (std::vector<u32>{e + 4, 0}));
  EXPECT_EQ(new_->count(), 0u);
}

TEST_F(AnimBankEntriesTest, EntryArrayCases) {
  va a = alloc(16), ref = alloc(8);
  call_this(sub_0003FE80, a, ref, 0u, 0u, 0u);
  EXPECT_EQ((std::vector<u32>{ld<u32>(a), ld<u32>(a + 4), ld<u32>(a + 8), ld<u32>(a + 12)}),
            (std::vector<u32>{0, 0, 0, 20}));
  call_this(sub_0003FE80, a, ref, 1u, 0u, 1u);
  EXPECT_EQ(ld<u32>(a + 12), 1u);
  call_this(sub_0003FE80, a, ref, 0u, 3u, 0x100u);  // flag byte clear
  va first = ld<u32>(a);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(new_->calls.back().arg(0), 3u * 72 + 4);
  EXPECT_EQ(ld<u32>(first - 4), 3u);
  EXPECT_EQ(ld<u32>(a + 4), 0u);
  EXPECT_EQ(ld<u32>(a + 8), 3u);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(first + 72 * i), 0x2CBBD4u) << i;
  call_this(sub_0003FE80, a, ref, 0u, 2u, 1u);
  EXPECT_EQ(ld<u32>(a + 4), 2u);
  fail_ = true;
  call_this(sub_0003FE80, a, ref, 0u, 2u, 1u);
  EXPECT_EQ(ld<u32>(a), 0u);
  EXPECT_EQ(ld<u32>(a + 4), 0u);
  EXPECT_EQ(ld<u32>(a + 8), 0u);
}

TEST_F(AnimBankEntriesTest, PointerArray) {
  va p = alloc(24), ref = alloc(8);
  fill(p, 0xAB, 24);
  st<u32>(p, 0xF00F);
  EXPECT_EQ(call_this(sub_0003FFE0, p, ref, 0u, 5u), p);
  EXPECT_EQ(ld<u32>(p), 0xF00Eu);
  EXPECT_EQ(new_->calls.at(0).args, (std::vector<u32>{20, ref}));
  EXPECT_NE(ld<u32>(p + 4), 0u);
  EXPECT_EQ(ld<u32>(p + 8), 0u);
  EXPECT_EQ(ld<u32>(p + 12), 5u);
  EXPECT_EQ(ld<u32>(p + 16), 10u);
  EXPECT_EQ(ld<u32>(p + 20), 0u);
  fail_ = true;
  call_this(sub_0003FFE0, p, ref, 3u, 5u);
  EXPECT_EQ(ld<u32>(p + 4), 0u);
  EXPECT_EQ(ld<u32>(p + 12), 0u);
  EXPECT_EQ(ld<u32>(p + 16), 3u);
}

// Each entry inside the pointer-array initialiser finishes it from its instruction: the stack holds
// what the body has pushed by then (EBP, EBX, ESI, EDI saved; the HeapRef pushed for the allocation)
// above the return address and the three arguments.
TEST_F(AnimBankEntriesTest, PointerArrayEntriesFinishTheInitialiser) {
  const fn_t entries[] = {sub_00040000, sub_00040001, sub_00040008, sub_00040030, sub_00040032,
                          sub_00040034, sub_00040035, sub_00040036, sub_00040037};
  constexpr u32 kEbp = 0xE1, kEbx = 0xE2, kEsi = 0xE3, kEdi = 0xE4;
  for (int idx = 0; idx < 9; idx++) {
    SCOPED_TRACE(idx);
    new_->calls.clear();
    va a = alloc(24), ref = alloc(8);
    fill(a, 0xAB, 24);
    st<u32>(a, 0xFFFF);
    // The stack from its top: what is still pushed at this entry, then the return and arguments.
    std::vector<u32> stack;
    if (idx == 1 || idx == 2) stack.push_back(ref);
    if (idx <= 2) stack.push_back(kEdi);
    if (idx <= 5) stack.push_back(kEsi);
    if (idx <= 6) stack.push_back(kEbx);
    if (idx <= 7) stack.push_back(kEbp);
    stack.insert(stack.end(), {0xDEAD, ref, 7, 3});
    va sp = r().esp - 4 * static_cast<u32>(stack.size()) - 64;
    for (size_t i = 0; i < stack.size(); i++) st<u32>(sp + 4 * static_cast<u32>(i), stack[i]);
    r().esp = sp;
    r().esi = a;
    r().edi = 3;
    r().ebx = 7;
    r().ebp = 0x77;
    r().eax = idx == 0 ? ref : 0x99u;
    r().ecx = idx == 2 ? 12u : idx == 3 ? 0x5A5Au : 0x98u;
    entries[idx]();
    EXPECT_EQ(r().esp, sp + 4 * static_cast<u32>(stack.size())) << "returned with ret 12";
    if (idx <= 2) {
      ASSERT_EQ(new_->count(), 1u);
      EXPECT_EQ(new_->calls[0].args, (std::vector<u32>{12, ref}));
      ASSERT_NE(ld<u32>(a + 4), 0u);
      EXPECT_EQ(ld<u32>(ld<u32>(a + 4) + 8), 0xCCCCCCCCu) << "the 12-byte block the allocator gave";
      EXPECT_EQ(ld<u32>(a + 8), 0u);
      EXPECT_EQ(ld<u32>(a + 12), 3u);
      EXPECT_EQ(ld<u32>(a + 16), 7u);
      EXPECT_EQ(ld<u32>(a + 20), 0u);
      EXPECT_EQ(ld<u32>(a), 0xFFFEu);
    } else {
      EXPECT_EQ(new_->count(), 0u);
      EXPECT_EQ(ld<u32>(a + 4), 0xABABABABu);
      EXPECT_EQ(ld<u32>(a), idx == 3 ? 0x5A5Au : 0xFFFFu);
    }
    if (idx <= 4) EXPECT_EQ(r().eax, a);
    EXPECT_EQ(r().edi, idx <= 2 ? kEdi : 3u);
    EXPECT_EQ(r().esi, idx <= 5 ? kEsi : a);
    EXPECT_EQ(r().ebx, idx <= 6 ? kEbx : 7u);
    EXPECT_EQ(r().ebp, idx <= 7 ? kEbp : 0x77u);
  }
}
}  // namespace
