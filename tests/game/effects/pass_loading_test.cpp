// Render passes from model data: the stage setting tracks and their group starts, the read cursor,
// the pass loader with its stage build block, bounds on every read of the block, and the pass copy
// with the destructors of the pass, its binding table and its setting table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "game/effects/effects.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace fx;

GX_DECL(000461A0);
GX_DECL(000461D0);
GX_DECL(000462D0);
GX_DECL(00046140);
GX_DECL(00046170);
GX_DECL(00046210);
GX_DECL(000462A0);
GX_DECL(000467B0);
GX_DECL(000467E0);
GX_DECL(00047770);
GX_DECL(00047820);
GX_DECL(00047C20);
GX_DECL(00048010);
GX_DECL(00048330);
GX_DECL(00048590);
GX_DECL(00047EE0);
GX_DECL(00047B10);
GX_DECL(00047740);
GX_DECL(00047B80);
GX_DECL(00047BB0);
GX_DECL(000469C0);

namespace {

// A little-endian byte block built by the test.
struct Block {
  std::vector<u8> b;
  void u8_(u32 v) { b.push_back(static_cast<u8>(v)); }
  void u16_(u32 v) {
    u8_(v);
    u8_(v >> 8);
  }
  void u32_(u32 v) {
    u16_(v);
    u16_(v >> 16);
  }
  void f32(float v) {
    u32 w;
    std::memcpy(&w, &v, 4);
    u32_(w);
  }
  void text(const char* s) {
    size_t n = std::strlen(s) + 1;
    for (size_t i = 0; i < n; i++) u8_(static_cast<u8>(s[i]));
    while (b.size() % 4) u8_(0);
  }
  // A track: its words given by their low and high halves.
  void track(std::initializer_list<std::pair<u32, u32>> words, u32 groups) {
    u32_(static_cast<u32>(words.size()));
    u32_(groups);
    for (auto [lo, hi] : words) {
      u16_(lo);
      u16_(hi);
    }
  }
};

constexpr va kReleaseSlot = 0x00D20000, kDestroySlot = 0x00D20010;

class LoadTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    release = &fake(kReleaseSlot, 0);
    destroy = &fake(kDestroySlot, 4);
    ref_vtable = vtable({kReleaseSlot});
    owned_vtable = vtable({kDestroySlot});
    fake(0x5C190, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
    fake(0x129780, 0).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
    place_floats(0x3770FC, {0, 0, 0});
    // The text reader of the cursor: the text and its terminator padded to four bytes.
    fake(0x5C260, 8).body = [](Fake&, FakeCall& c) {
      va cur = ld<u32>(c.ecx);
      u32 n = strlen_g(cur, c.arg(1) - 1);
      copy(c.arg(0), cur, n);
      st<u8>(c.arg(0) + n, 0);
      st<u32>(c.ecx, cur + ((n + 4) & ~3u));
    };
    name = &fake(0x5C1D0, 4);
    name->body = [this](Fake&, FakeCall& c) { names.push_back(ldstr(c.arg(0))); };
    fake(0x16D90, 0);
    states_made = &fake(0x2DAD0, 0);
    states_made->body = [this](Fake&, FakeCall&) { regs().eax = object(owned_vtable, 8); };
    // The vertex arrays: positions (12 v) when format bit 0 is set.
    layout = &fake(0x5C8E0, 12);
    layout->body = [](Fake&, FakeCall& c) {
      va cur = c.arg(0);
      if (c.arg(2) & 1) {
        st<u32>(c.ecx, ld<u32>(cur));
        st<u32>(cur, ld<u32>(cur) + 12 * c.arg(1));
      }
    };
    builder = &fake(0x587A0, 4);
    builder->body = [this](Fake&, FakeCall& c) {
      built.push_back({ld<u32>(0x3139F8), ld<u32>(0x3139FC), ld<u32>(0x313A00), ld<u32>(0x313A4C),
                       ld<u32>(0x313A50), ld<u32>(0x313A5C), ld<u32>(0x313A48), ld<u32>(0x313A58),
                       ld<u32>(0x313A10), ld<u32>(0x313A54)});
      EXPECT_EQ(c.arg(0), 0x3139E8u);
      if (refuse.count(static_cast<u32>(built.size()) - 1)) {
        regs().eax = 0;
        return;
      }
      va s = alloc(40);
      st<u32>(0x312AF8, s);
      regs().eax = 1;
    };
    fake(0x43AE0, 0).result = 5;
    aux = &fake(0x58940, 24);
    aux->result = 0xA0A0;
    owner = alloc(600);
    // The classes' tables: slot 0 releases one reference.
    st<u32>(0x2CD0A0, kReleaseSlot);
    st<u32>(0x2CD080, kReleaseSlot);
  }

  struct Built {
    u32 format, count, j, p16, p8, binding, state, flags, layout0, state_object;
  };

  va new_pass() {
    va p = alloc(64);
    call_this(sub_000469C0, p);
    return p;
  }
  va cursor_over(const Block& blk, u32 extra = 0) {
    va data = alloc(static_cast<u32>(blk.b.size()) + extra + 16);
    if (!blk.b.empty()) place(data, blk.b.data(), blk.b.size());
    va c = alloc(8);
    st<u32>(c, data);
    st<u32>(c + 4, data + static_cast<u32>(blk.b.size()));
    return c;
  }
  va table_for(va owner_pass) {
    va t = alloc(64);
    fill(t, 0xCD, 64);
    call_this(sub_000461D0, t, owner_pass);
    return t;
  }
  // A pass block header: n slots, header flags, bounds 1..6.
  static void header(Block& blk, u32 n, u32 flags, const char* nm) {
    blk.u16_(n);
    blk.u8_(flags);
    blk.u8_(0xEE);
    for (int i = 1; i <= 6; i++) blk.f32(static_cast<float>(i));
    blk.text(nm);
  }
  // A stage record with v positions and J values.
  static void stage(Block& blk, u32 format, u32 v, u32 j) {
    for (u32 i = 0; i < 4; i++) blk.u32_(0x100 + i);
    blk.u32_(format);
    blk.u32_(v);
    blk.u32_(j);
    for (u32 i = 0; i < 3; i++) blk.u32_(0);
    if (format & 1)
      for (u32 i = 0; i < 3 * v; i++) blk.f32(0.5f);
    for (u32 i = 0; i < j; i++) blk.u16_(i);
    while (blk.b.size() % 4) blk.u8_(0);
    for (u32 i = 0; i < j; i++) blk.u8_(i);
    while (blk.b.size() % 4) blk.u8_(0);
  }

  Fake *release = nullptr, *destroy = nullptr, *name = nullptr, *states_made = nullptr;
  Fake *layout = nullptr, *builder = nullptr, *aux = nullptr;
  va ref_vtable = 0, owned_vtable = 0, owner = 0;
  std::vector<std::string> names;
  std::vector<Built> built;
  std::set<u32> refuse;
};

TEST_F(LoadTest, UsageMaskFromFlags) {
  const std::pair<u32, u32> cases[] = {{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x04, 4}, {0x08, 8}, {0xFF, 0xF},
                                       {0x1F0, 0}, {0x35, 5}};
  for (auto [in, want] : cases) EXPECT_EQ(call_cdecl(sub_000461A0, in), want) << in;
}

TEST_F(LoadTest, ConstructionLeavesTheUnsetFieldsAlone) {
  va owner_pass = alloc(64);
  va t = table_for(owner_pass);
  EXPECT_EQ(ld<u32>(t), 0x2CD080u);
  EXPECT_EQ(ld<u32>(t + 4), 1u);
  EXPECT_EQ(ld<u32>(t + 24), owner_pass);
  for (u32 off : {8u, 12u, 20u, 28u, 32u, 36u, 44u, 52u, 60u}) EXPECT_EQ(ld<u32>(t + off), 0u) << off;
  for (u32 off : {16u, 40u, 48u, 56u}) EXPECT_EQ(ld<u32>(t + off), 0xCDCDCDCDu) << off;
}

TEST_F(LoadTest, CursorSkipClampsAndReadCopiesBytes) {
  va data = words({1, 2, 3, 4});
  va c = alloc(8);
  st<u32>(c, data);
  st<u32>(c + 4, data + 16);
  EXPECT_EQ(call_this(sub_00046140, c, 12u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(c), data + 12);
  EXPECT_EQ(call_this(sub_00046140, c, 8u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(c), data + 16);
  st<u32>(c, data);
  va dest = alloc(16);
  fill(dest, 0xAA, 16);
  EXPECT_EQ(call_this(sub_00046170, c, dest, 7u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(dest), 1u);
  EXPECT_EQ(ld<u32>(dest + 4) & 0xFFFFFF, 2u);
  EXPECT_EQ(ld<u8>(dest + 7), 0xAAu);
  EXPECT_EQ(ld<u32>(c), data + 7);
}

TEST_F(LoadTest, GroupStartsCountWordsToEachGroupsLastWord) {
  Block blk;
  blk.track({{0x0001, 0}, {0x8002, 0}, {0x8000, 0}, {0x0003, 0}, {0x0004, 0}, {0x8001, 0}}, 3);
  va c = cursor_over(blk);
  va t = table_for(0);
  EXPECT_EQ(call_this(sub_000467E0, t, c, 1u, 1u, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(t + 32), 6u);
  EXPECT_EQ(ld<u32>(t + 36), 3u);
  va starts = ld<u32>(t + 40);
  EXPECT_EQ(ld<u16>(starts), 0u);
  EXPECT_EQ(ld<u16>(starts + 2), 2u);
  EXPECT_EQ(ld<u16>(starts + 4), 3u);
  EXPECT_EQ(ld<u32>(ld<u32>(t + 28) + 20), 0x8001u);
  EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4));
  // The tags of the words and the starts.
  ASSERT_GE(allocations.size(), 2u);
  EXPECT_EQ(allocations[allocations.size() - 2].tag, 170u);
  EXPECT_EQ(allocations[allocations.size() - 2].size, 24u);
  EXPECT_EQ(allocations.back().tag, 171u);
  EXPECT_EQ(allocations.back().size, 6u);
  // G = 0 writes nothing.
  va out = words({0xFFFFFFFF});
  call_this(sub_000462D0, 0u, 0u, ld<u32>(t + 28), out);
  EXPECT_EQ(ld<u32>(out), 0xFFFFFFFFu);
}

TEST_F(LoadTest, TracksWantedSkippedOrOverrunning) {
  struct Case {
    const char* what;
    u32 usage, has_a, has_b;
    bool a_overruns, b_overruns;
    u8 result;
    bool a_loaded, b_loaded, cursor_at_end;
  };
  const Case cases[] = {
      {"no tracks", 0xF, 0, 0, false, false, 1, false, false, false},
      {"both wanted", 0x5, 1, 1, false, false, 1, true, true, true},
      {"A wanted, B skipped", 0x2, 1, 1, false, false, 1, true, false, true},
      {"A skipped, B wanted", 0x8, 1, 1, false, false, 1, false, true, true},
      {"unwanted A overruns", 0x4, 1, 1, true, false, 0, false, false, true},
      {"unwanted B overruns", 0x1, 1, 1, false, true, 0, true, false, true},
      {"wanted A overruns", 0x1, 1, 0, true, false, 0, false, false, true},
      {"wanted B overruns", 0x4, 0, 1, false, true, 0, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Block blk;
    if (k.has_a) {
      blk.u32_(k.a_overruns ? 40 : 2);
      blk.u32_(1);
      blk.u32_(0x00070000);
      blk.u32_(0x00088001);
    }
    if (k.has_b) {
      blk.u32_(k.b_overruns ? 9 : 1);
      blk.u32_(1);
      blk.u32_(0x00098000);
    }
    va c = cursor_over(blk);
    va t = table_for(0);
    EXPECT_EQ(call_this(sub_000467E0, t, c, k.usage, k.has_a, k.has_b) & 0xFF, k.result);
    EXPECT_EQ(ld<u32>(t + 32), k.a_loaded ? 2u : 0u);
    EXPECT_EQ(ld<u32>(t + 28) != 0, k.a_loaded);
    EXPECT_EQ(ld<u32>(t + 44) != 0, k.b_loaded);
    if (k.b_loaded) {
      EXPECT_EQ(ld<u32>(ld<u32>(t + 44)), 0x00098000u);
    }
    if (k.cursor_at_end) {
      EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4));
    }
  }
}

TEST_F(LoadTest, WantedTracksThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    u32 w, g;
    std::vector<u32> words;
  };
  const Case cases[] = {
      {"over 65,536 words", 65537, 1, {0x8000}},
      {"groups do not end inside the words", 2, 2, {0x8000, 0x0001}},
      {"a group without its last word", 1, 1, {0x0001}},
      {"header only", 0, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Block blk;
    blk.u32_(k.w);
    blk.u32_(k.g);
    for (u32 w : k.words) blk.u32_(w);
    va c = cursor_over(blk);
    va t = table_for(0);
    size_t before = allocations.size();
    u8 got = call_this(sub_000467E0, t, c, 3u, 1u, 0u) & 0xFF;
    if (k.w == 0) {
      // Zero words and groups: loaded, zero-length arrays, no group starts.
      EXPECT_EQ(got, 1u);
      EXPECT_EQ(ld<u32>(t + 32), 0u);
      continue;
    }
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(allocations.size(), before);
    EXPECT_EQ(ld<u32>(t + 28), 0u);
    EXPECT_EQ(ld<u32>(t + 32), 0u);
    EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4));
  }
}

TEST_F(LoadTest, WithoutATableNothingIsWrittenAndTracksAreSkipped) {
  Block blk;
  blk.track({{0x8000, 0}}, 1);
  va c = cursor_over(blk);
  size_t before = allocations.size();
  EXPECT_EQ(call_this(sub_000467E0, 0u, c, 0xFu, 1u, 0u) & 0xFF, 1u);
  EXPECT_EQ(allocations.size(), before);
  EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4));
}

TEST_F(LoadTest, DestroyingFreesArraysAndStateObjectsOrReleasesTheSource) {
  va pass = alloc(64);
  st<u16>(pass + 12, 3);
  va t = table_for(pass);
  va s0 = object(owned_vtable, 8), s2 = object(owned_vtable, 8);
  va states = words({s0, 0, s2});
  place_u32s(t + 28, {0x1001, 0, 0, 0x1002, 0x1003, 0, 0, 0x1004});
  st<u32>(t + 20, states);
  EXPECT_EQ(call_this(sub_000467B0, t, 1u), t);
  EXPECT_EQ(freed, (std::vector<va>{0x1001, 0x1002, 0x1003, 0x1004, states, t}));
  ASSERT_EQ(destroy->count(), 2u);
  EXPECT_EQ(destroy->calls[0].ecx, s0);
  EXPECT_EQ(destroy->calls[1].ecx, s2);
  EXPECT_EQ(destroy->calls[0].arg(0), 1u);
  EXPECT_EQ(ld<u32>(t), 0x2CA768u);

  // A copy releases its source once and frees nothing.
  freed.clear();
  va src = object(ref_vtable, 64);
  va copy_t = table_for(pass);
  st<u32>(copy_t + 8, src);
  st<u32>(copy_t + 28, 0x2001);
  st<u32>(copy_t + 20, states);
  EXPECT_EQ(call_this(sub_000467B0, copy_t, 0u), copy_t);
  EXPECT_TRUE(freed.empty());
  ASSERT_EQ(release->count(), 1u);
  EXPECT_EQ(release->calls[0].ecx, src);
  EXPECT_EQ(ld<u32>(copy_t), 0x2CA768u);
}

TEST_F(LoadTest, SecondEntryFinishesTheDestructorInItsFrame) {
  va t = table_for(0);
  st<u32>(t + 20, 0x3003);
  const u32 base = r().esp, caller_ebp = 0x00ABCDE0;
  push(kReturnSentinel);
  push(caller_ebp);
  r().ebp = r().seh_ebp = r().esp;
  r().esp -= 4;
  st<u32>(r().ebp - 4, t);
  sub_000462A0();
  EXPECT_EQ(r().esp, base);
  EXPECT_EQ(r().ebp, caller_ebp);
  EXPECT_EQ(freed, (std::vector<va>{0x3003}));
  EXPECT_EQ(ld<u32>(t), 0x2CA768u);
}

TEST_F(LoadTest, BindingTableDirectIndirectAndWithoutMemory) {
  va p = new_pass();
  call_this(sub_00047770, p, 3u, 1u);
  va t = ld<u32>(p + 52);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ld<u32>(t), 0x2CD0A0u);
  EXPECT_EQ(ld<u32>(t + 4), 1u);
  EXPECT_EQ(ld<u8>(t + 8), 1u);
  EXPECT_EQ(allocations.back().size, 12u);
  EXPECT_EQ(allocations.back().tag, 15u);
  call_this(sub_00047770, p, 2u, 0u);
  EXPECT_EQ(allocations.back().tag, 16u);
  EXPECT_EQ(allocations[allocations.size() - 2].tag, 14u);
  // Without memory the pass keeps no table and nothing is written at address 0.
  place_u32s(0, {0x11, 0x22, 0x33, 0x44, 0x55});
  fail_allocs_after = 0;
  call_this(sub_00047770, p, 2u, 1u);
  EXPECT_EQ(ld<u32>(p + 52), 0u);
  EXPECT_EQ(allocations.back().tag, 14u);
  for (u32 i = 0; i < 5; i++) EXPECT_EQ(ld<u32>(4 * i), 0x11u * (i + 1)) << i;
}

TEST_F(LoadTest, APassIsLoadedStageByStage) {
  va m0 = alloc(140), m1 = alloc(140);
  st<u32>(m1 + mFlags, 0x10);
  Block blk;
  header(blk, 2, 0x01 | 0x08 | 0x40, "abc");
  blk.u32_(m0);
  blk.u32_(m1);
  stage(blk, 1 | 4, 2, 3);
  stage(blk, 0, 0, 1);
  blk.track({{0x8001, 0x0010}}, 1);
  va c = cursor_over(blk);
  va data = ld<u32>(c);
  va p = new_pass();
  // The builder asks for the auxiliary record over both slots.
  builder->body = [this, inner = builder->body](Fake& fk, FakeCall& call) {
    inner(fk, call);
    st<u32>(0x31347C, 2);
    st<u32>(0x313480, 1);
  };
  EXPECT_EQ(call_this(sub_00048330, p, c, 0u, 0x40u, owner) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4));
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(ldf(p + 20 + 4 * i), static_cast<float>(i + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(ld<u32>(p + 16), 1u | 0x20u | 0x80u | 4u);
  ASSERT_EQ(ld<u16>(p + 12), 2u);
  EXPECT_EQ(ld<u32>(p + 60), 10u);
  va bt = ld<u32>(p + 52);
  EXPECT_EQ(ld<u32>(ld<u32>(bt + 12)), m0);
  EXPECT_EQ(ld<u32>(ld<u32>(bt + 12) + 4), m1);
  // The build block of each stage.
  ASSERT_EQ(built.size(), 2u);
  const va rec0 = data + 28 + 4 + 8;
  EXPECT_EQ(built[0].format, 5u);
  EXPECT_EQ(built[0].count, 2u);
  EXPECT_EQ(built[0].j, 3u);
  EXPECT_EQ(built[0].layout0, rec0 + 40);
  EXPECT_EQ(built[0].p16, rec0 + 40 + 24);
  EXPECT_EQ(built[0].p8, rec0 + 40 + 24 + 8);
  EXPECT_EQ(built[0].binding, m0);
  EXPECT_EQ(built[0].state, 0x40u | 0xAu);  // the extra data asks for usage 0xA
  EXPECT_EQ(built[0].flags & 1, 1u);
  EXPECT_EQ(built[1].binding, m1);
  EXPECT_EQ(built[0].state_object, built[1].state_object);
  EXPECT_NE(built[0].state_object, 0u);
  EXPECT_EQ(ld<u32>(0x313484), 2u);
  EXPECT_EQ(ld<u32>(0x313684), 3u);
  EXPECT_EQ(ld<u32>(0x313688), 1u);
  EXPECT_EQ(ld<u32>(0x313920), 0u);
  EXPECT_EQ(destroy->count(), 1u);
  // The setting table, loaded with usage 0xA (extra data): track A only.
  va t = ld<u32>(p + 44);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ld<u32>(t + 24), p);
  EXPECT_EQ(ld<u32>(t + 32), 1u);
  EXPECT_EQ(ld<u32>(ld<u32>(t + 28)), 0x00108001u);
  // State flags of the owner, and the auxiliary record with the flag of the second material.
  EXPECT_EQ(ld<u32>(owner + 184) & 8, 8u);
  EXPECT_EQ(ld<u32>(owner + 188) & 1, 1u);
  va a = ld<u32>(bt + 16);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ld<u8>(a), 1u);
  EXPECT_EQ(ld<u32>(a + 4), 0xA0A0u);
  ASSERT_EQ(aux->count(), 2u);
  EXPECT_EQ(aux->calls[0].arg(0), p);
  EXPECT_EQ(aux->calls[0].arg(3), 1u);
  EXPECT_EQ(aux->calls[1].arg(5), 1u);
}

TEST_F(LoadTest, RefusedStagesAndIndirectBindings) {
  va mats = alloc(16);
  va m0 = alloc(140), m1 = alloc(140);
  place_u32s(mats, {m0, m1});
  st<u32>(owner + 196, mats);
  st<u16>(owner + 200, 2);
  st<u32>(owner + 184, 1u << 27);
  Block blk;
  header(blk, 3, 0, "abcd");
  blk.u32_(1);
  blk.u32_(0);
  blk.u32_(7);  // past the owner's array
  for (int i = 0; i < 3; i++) stage(blk, 0, 0, 0);
  va c = cursor_over(blk);
  va p = new_pass();
  refuse = {1};
  EXPECT_EQ(call_this(sub_00048590, p, c, owner) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4));
  EXPECT_EQ(names, (std::vector<std::string>{"abcd"}));
  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(built[0].binding, m1);
  EXPECT_EQ(built[1].binding, m0);
  EXPECT_EQ(built[2].binding, 0u);
  EXPECT_EQ(ld<u16>(p + 12), 2u);
  EXPECT_EQ(ld<u8>(ld<u32>(p + 52) + 8), 1u);
  EXPECT_EQ(ld<u32>(p + 44), 0u);
}

TEST_F(LoadTest, BlocksThatDoNotFitFailTheLoad) {
  struct Case {
    const char* what;
    Block blk;
  };
  std::vector<Case> cases;
  {
    Block b;
    b.u16_(1);
    cases.push_back({"a short header", b});
  }
  {
    Block b;
    header(b, 0, 0, "x");
    b.b.resize(28);
    for (int i = 0; i < 7; i++) b.u8_('n');
    cases.push_back({"a name running past the end", b});
  }
  {
    Block b;
    header(b, 0, 0, "x");
    b.b.resize(28);
    for (int i = 0; i < 300; i++) b.u8_('n');
    b.u32_(0);
    cases.push_back({"a name of 300 characters", b});
  }
  {
    Block b;
    header(b, 129, 0, "x");
    for (int i = 0; i < 129; i++) b.u32_(0);
    cases.push_back({"129 stages", b});
  }
  {
    Block b;
    header(b, 4, 0, "x");
    b.u32_(0);
    cases.push_back({"bindings past the end", b});
  }
  {
    Block b;
    header(b, 1, 0, "x");
    b.u32_(0);
    for (int i = 0; i < 5; i++) b.u32_(0);
    cases.push_back({"a cut stage record", b});
  }
  {
    Block b;
    header(b, 1, 0, "x");
    b.u32_(0);
    stage(b, 1, 1, 0);
    b.b.resize(b.b.size() - 4);
    cases.push_back({"vertex arrays past the end", b});
  }
  {
    Block b;
    header(b, 1, 0x11, "x");
    b.u32_(0);
    stage(b, 0, 0, 0);
    b.track({{0x8000, 0}}, 1);
    b.u32_(5);
    b.u32_(1);
    cases.push_back({"a track past the end", b});
  }
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    built.clear();
    va c = cursor_over(k.blk, 64);
    va p = new_pass();
    EXPECT_EQ(call_this(sub_00048330, p, c, 0xFu, 0u, owner) & 0xFF, 0u);
    EXPECT_LE(ld<u32>(c), ld<u32>(c + 4));
    EXPECT_EQ(call_this(sub_00048590, new_pass(), cursor_over(k.blk, 64), owner) & 0xFF, 1u);
  }
}

TEST_F(LoadTest, CopySharesTablesAndDestructionGivesTheReferencesBack) {
  fake(0x5C1B0, 4);
  Block blk;
  header(blk, 1, 0x01, "pass");
  blk.u32_(0x4444);
  stage(blk, 0, 0, 0);
  blk.track({{0x8000, 3}}, 1);
  va src = new_pass();
  ASSERT_EQ(call_this(sub_00048330, src, cursor_over(blk), 1u, 0u, owner) & 0xFF, 1u);
  va bt = ld<u32>(src + 52), st_src = ld<u32>(src + 44);
  st<u32>(src + 56, 11);
  st<u32>(src + 60, 12);
  va p = new_pass();
  call_this(sub_00047EE0, p, src, 1u);
  EXPECT_EQ(ld<u16>(p + 12), 1u);
  EXPECT_NE(ld<u32>(p + 8), 0u);
  EXPECT_EQ(ld<u32>(p + 16), ld<u32>(src + 16));
  for (u32 off = 20; off <= 40; off += 4) EXPECT_EQ(ld<u32>(p + off), ld<u32>(src + off));
  EXPECT_EQ(ld<u32>(p + 52), bt);
  EXPECT_EQ(ld<u32>(bt + 4), 2u);
  EXPECT_EQ(ld<u32>(p + 56), 11u);
  EXPECT_EQ(ld<u32>(p + 60), 12u);
  va t = ld<u32>(p + 44);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ld<u32>(t), 0x2CD080u);
  EXPECT_EQ(ld<u32>(t + 4), 1u);
  EXPECT_EQ(ld<u32>(t + 8), st_src);
  EXPECT_EQ(ld<u32>(t + 24), p);
  EXPECT_EQ(ld<u32>(t + 28), ld<u32>(st_src + 28));
  EXPECT_EQ(ld<u32>(st_src + 4), 2u);

  // Assignment copies +4 to +60 and keeps the table word.
  va a = alloc(64), b = alloc(64);
  for (u32 i = 0; i < 16; i++) st<u32>(b + 4 * i, 0x100 + i);
  st<u32>(a, 0x77);
  EXPECT_EQ(call_this(sub_00047B10, a, b), a);
  EXPECT_EQ(ld<u32>(a), 0x77u);
  EXPECT_EQ(ld<u32>(a + 60), 0x10Fu);

  // copytable 0, and a source without a setting table.
  va q = new_pass(), plain = new_pass();
  st<u32>(plain + 52, bt);
  call_this(sub_00047EE0, q, plain, 0u);
  EXPECT_EQ(ld<u32>(q + 8), 0u);
  EXPECT_EQ(ld<u16>(q + 12), 0u);
  EXPECT_EQ(ld<u32>(q + 44), 0u);
  EXPECT_EQ(ld<u32>(bt + 4), 3u);

  // Destroying a pass without freeing it; the binding table's destructor frees its slots and the
  // auxiliary record.
  freed.clear();
  EXPECT_EQ(call_this(sub_00047740, q, 0u), q);
  EXPECT_EQ(ld<u32>(q), 0x2CA768u);
  EXPECT_TRUE(std::find(freed.begin(), freed.end(), q) == freed.end());
  va aux_rec = alloc(16);
  st<u32>(bt + 16, aux_rec);
  freed.clear();
  EXPECT_EQ(call_this(sub_00047B80, bt, 1u), bt);
  EXPECT_EQ(freed, (std::vector<va>{ld<u32>(bt + 12), aux_rec, bt}));
  EXPECT_EQ(ld<u32>(bt), 0x2CA768u);
  EXPECT_EQ(ld<u32>(bt + 16), aux_rec);
}

TEST_F(LoadTest, ACopyWithoutMemoryForItsTableGoesOnWithoutOne) {
  fake(0x5C1B0, 4);
  va src = new_pass();
  va st_src = table_for(src);
  st<u32>(src + 44, st_src);
  va p = new_pass();
  fail_allocs_after = 0;
  call_this(sub_00047EE0, p, src, 0u);
  EXPECT_EQ(ld<u32>(p + 44), 0u);
  EXPECT_EQ(ld<u32>(st_src + 4), 1u);
}

}  // namespace
