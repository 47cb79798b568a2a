// The material resource check: load once, failures replaced by the fallback, frames, shared release.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00040340);
GX_DECL(000403C0);
GX_DECL(00040440);
GX_DECL(000403B4);
GX_DECL(000403B8);
GX_DECL(000403BC);
GX_DECL(0004043C);
GX_DECL(00040344);
GX_DECL(00040348);
GX_DECL(0004034C);
GX_DECL(00040354);
GX_DECL(00040368);
GX_DECL(00040378);
GX_DECL(00040384);
GX_DECL(00040388);

namespace {
constexpr va kRelease = 0x00E01C00, kLoad = 0x00E01C10;

class MaterialCheckTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    vt_ = vtable({kRelease, 0, 0, 0, kLoad});
    release_ = &fake(kRelease, 0);
    release_->body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, ld<u32>(c.ecx + 4) - 1); };
    load_ = &fake(kLoad, 8, 2);
    load_->body = [](Fake&, FakeCall& c) { regs().eax = ld<u8>(c.ecx + 20) ? 1u : 0xFFFFFF00u; };
    fb_ = res(true);
    st<u32>(0x311898, fb_);
  }
  va res(bool loads, u32 state = 0) {
    va r = object(vt_, 48);
    st<u32>(r + 4, 1);
    st<u32>(r + 16, state);
    st<u8>(r + 20, loads ? 1 : 0);
    return r;
  }
  va vt_ = 0, fb_ = 0;
  Fake *release_, *load_;
};

TEST_F(MaterialCheckTest, EmptyMaterial) {
  va m = alloc(140);
  r().eax = 0xFFFFFF00;
  EXPECT_EQ(call_this(sub_000403C0, m) & 0xFF, 1u);
  EXPECT_EQ(load_->count(), 0u);
  EXPECT_EQ(release_->count(), 0u);
}

TEST_F(MaterialCheckTest, SlotCases) {
  va loaded = res(false, 0x200), good = res(true), bad = res(false), failed = res(true, 0x800);
  va slots = words({loaded, good, bad, bad, failed});
  st<u32>(bad + 4, 2);
  for (u32 i = 0; i < 5; i++) call_this(sub_00040340, 0u, slots + 4 * i);
  EXPECT_EQ(ld<u32>(slots), loaded);
  EXPECT_EQ(ld<u32>(slots + 4), good);
  EXPECT_EQ(ld<u32>(good + 16), 0x200u);
  EXPECT_EQ(ld<u32>(slots + 8), fb_);
  EXPECT_EQ(ld<u32>(slots + 12), fb_);
  EXPECT_EQ(ld<u32>(slots + 16), fb_);
  EXPECT_EQ(ld<u32>(bad + 16), 0x800u);
  EXPECT_EQ(ld<u32>(bad + 4), 0u);
  EXPECT_EQ(ld<u32>(fb_ + 4), 4u);
  EXPECT_EQ(load_->count(), 2u);  // good once, bad once
  EXPECT_EQ(load_->calls[1].args, (std::vector<u32>{0, 0}));
  st<u32>(0x311898, 0);
  va slot = words({res(false)});
  call_this(sub_00040340, 0u, slot);
  EXPECT_EQ(ld<u32>(slot), 0u);
}

TEST_F(MaterialCheckTest, FramesThenSlots) {
  va m = alloc(140);
  va f0 = res(false), f1 = res(true);
  st<u32>(m + 120, words({f0, f1}));
  st<u8>(m + 124, 2);
  st<u32>(m + 8, f0);
  for (u32 s = 1; s < 6; s++) st<u32>(m + 8 + 4 * s, res(true));
  call_this(sub_000403C0, m);
  EXPECT_EQ(load_->count(), 7u);
  EXPECT_EQ(ld<u32>(ld<u32>(m + 120)), fb_);
  EXPECT_EQ(ld<u32>(m + 8), fb_);  // follows its replaced frame
}

TEST_F(MaterialCheckTest, SharedReleaseOnce) {
  va d = res(true);
  st<u32>(0x31189C, d);
  call_cdecl(sub_00040440);
  call_cdecl(sub_00040440);
  EXPECT_EQ(release_->count(), 2u);
  EXPECT_EQ(ld<u32>(0x311898), 0u);
  EXPECT_EQ(ld<u32>(0x31189C), 0u);
}

TEST_F(MaterialCheckTest, GapsReturnAtOnce) {
  for (fn_t fn : {sub_000403B4, sub_000403B8, sub_000403BC, sub_0004043C}) {
    r().eax = 0x1234;
    call_cdecl(fn);
    EXPECT_EQ(r().eax, 0x1234u);
  }
}

// The entries inside the slot check resume its EBP frame (ESI and EDI saved below it) and finish the
// check from their instruction, restoring the caller's registers and popping the slot argument.
TEST_F(MaterialCheckTest, EntriesFinishTheSlotCheck) {
  struct Row {
    const char* name;
    fn_t fn;
    bool loads;       // the resource's load succeeds
    u32 eax;          // EAX at the entry
    bool edi_saved;   // EDI already pushed below ESI
    u32 loads_made, releases;
    bool fallback_in_slot;
    u32 state_after;  // the resource's state word afterwards (it starts at 0)
  };
  const Row rows[] = {
      {"344 loads", sub_00040344, true, 0, false, 1, 0, false, 0x200},
      {"344 fails", sub_00040344, false, 0, false, 1, 1, true, 0x800},
      {"348 fails", sub_00040348, false, 0, true, 1, 1, true, 0x800},
      {"34C loads", sub_0004034C, true, 0, true, 1, 0, false, 0x200},
      {"354 failed word", sub_00040354, true, 0x800, true, 0, 1, true, 0x800},
      {"354 loads", sub_00040354, true, 0, true, 1, 0, false, 0x200},
      {"368", sub_00040368, false, 0, true, 0, 0, false, 0x200},
      {"378", sub_00040378, false, 0, true, 0, 0, false, 0},
      {"384", sub_00040384, false, 0, true, 0, 1, true, 0},
      {"388", sub_00040388, false, 0, true, 0, 0, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    load_->calls.clear();
    release_->calls.clear();
    va res_ = res(row.loads);
    st<u32>(res_ + 4, 2);
    va slot = words({res_});
    u32 fb_refs = ld<u32>(fb_ + 4);
    va base = r().esp - 256;
    place_u32s(base - 8, {0xE4, 0xE3, 0xE1, 0xDEAD, slot});  // EDI, ESI, EBP | return, argument
    r().ebp = r().seh_ebp = base;
    r().esp = row.edi_saved ? base - 8 : base - 4;
    r().edi = row.edi_saved ? slot : 0xE4u;  // before 0x40348 the entry loads the slot itself
    r().esi = res_;
    r().eax = row.eax;
    r().edx = ld<u32>(res_);
    row.fn();
    EXPECT_EQ(load_->count(), row.loads_made);
    EXPECT_EQ(release_->count(), row.releases);
    EXPECT_EQ(ld<u32>(slot), row.fallback_in_slot ? fb_ : res_);
    EXPECT_EQ(ld<u32>(fb_ + 4), fb_refs + (row.fallback_in_slot ? 1 : 0));
    EXPECT_EQ(ld<u32>(res_ + 16), row.state_after);
    EXPECT_EQ(r().esp, base + 12) << "returned with ret 4";
    EXPECT_EQ(r().edi, 0xE4u);
    EXPECT_EQ(r().esi, 0xE3u);
    EXPECT_EQ(r().ebp, 0xE1u);
  }
}
}  // namespace
