// The global-object initialisers: objects constructed at their fixed addresses, records and
// handler tables filled, exit routines handed to atexit in order.
#include "tests/game/startup/startup_fixture.h"

GX_DECL(00256C40);
GX_DECL(00256C50);
GX_DECL(002572F0);
GX_DECL(00257300);
GX_DECL(00257320);
GX_DECL(00257340);
GX_DECL(00257350);
GX_DECL(00257360);
GX_DECL(00257370);
GX_DECL(00257380);
GX_DECL(002573A0);
GX_DECL(002573C0);
GX_DECL(002573F0);
GX_DECL(00257420);
GX_DECL(00257450);
GX_DECL(00257460);
GX_DECL(002574D0);
GX_DECL(002574F0);
GX_DECL(00257550);
GX_DECL(00257570);
GX_DECL(00259350);
GX_DECL(0025E980);
GX_DECL(0025EF30);
GX_DECL(0025FD60);
GX_DECL(0025FFE0);
GX_DECL(00260010);

using namespace startup_test;

namespace {

constexpr u32 kOne = 0x3F800000;

std::vector<u32> handler(u32 fn) { return fn ? std::vector<u32>{fn, 0, 0, 0} : std::vector<u32>{0, 0, 0, 0xFFFFFFFF}; }
std::vector<u32> words_at(va a, u32 n) {
  std::vector<u32> v;
  for (u32 i = 0; i < n; i++) v.push_back(ld<u32>(a + 4 * i));
  return v;
}

class GlobalObjectsTest : public StartupTest {
 protected:
  // A constructor fake that records `this` and answers it.
  Fake& ctor(va addr) {
    Fake& fk = fake(addr);
    fk.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
    return fk;
  }
  // Runs the setting's initialiser with the given launch command line; the byte starts at 7.
  u32 setting_byte_after(const char* line) {
    place_str(0x2CD1B4, "fastboot");
    // The launch command line's table of the image: slot 0 the count, slot 1 an argument.
    place_u32s(0x2E32D8, {0x00500400, 0x001A8C40});
    fake(0x00500400).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    place_str(0x2E32C8, "default.xbe");
    Fake& info = fake(0x000120C9, 8, 2);
    std::string text = line;
    info.body = [text](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 3);
      ststr(c.arg(1), text);
      regs().eax = 0;
    };
    st<u8>(0x35FEA4, 7);
    call_cdecl(sub_002573A0);
    return ld<u8>(0x35FEA4);
  }
};

TEST_F(GlobalObjectsTest, ConstructorsRunOnTheirObjectsAndRegisterTheirExits) {
  struct Case {
    fn_t init;
    va ctor, object, exit;
  } cases[] = {
      {sub_00256C40, 0x00039A30, 0x30E060, 0}, {sub_00257300, 0x000372D0, 0x30F9A0, 0x264290},
      {sub_00257320, 0x00050230, 0x30FA70, 0x2642A0}, {sub_00257340, 0x00034B20, 0x30FB30, 0},
      {sub_00257350, 0x00051480, 0x311A34, 0}, {sub_00257380, 0x0004B190, 0x313A80, 0x264300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctor);
    crt::exit_list_reset();
    Fake& fk = ctor(c.ctor);
    call_cdecl(c.init);
    ASSERT_EQ(fk.count(), 1u);
    EXPECT_EQ(fk.calls[0].ecx, c.object);
    EXPECT_EQ(crt::exit_list(), c.exit ? std::vector<u32>{c.exit} : std::vector<u32>{});
  }
  // An initialiser that only registers its exit routine.
  crt::exit_list_reset();
  call_cdecl(sub_00257450);
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264380});
}

TEST_F(GlobalObjectsTest, TextCopyValueCopyAndIdentityMatrix) {
  place_str(0x2C81CC, "default text");
  call_cdecl(sub_002572F0);
  EXPECT_EQ(ldstr(0x30EE28), "default text");
  st<u32>(0x2FA7B8, 0xCAFEF00D);
  EXPECT_EQ(call_cdecl(sub_00257360), 0xCAFEF00Du);
  EXPECT_EQ(ld<u32>(0x311AA4), 0xCAFEF00Du);
  std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (u32 i = 0; i < 16; i++) stf(0x3771A8 + 4 * i, identity[i]);
  call_cdecl(sub_00257370);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(0x313938 + 4 * i), identity[i]) << i;
}

TEST_F(GlobalObjectsTest, StartupSettingPresentSetsTheByte) { EXPECT_EQ(setting_byte_after("-fastboot"), 1u); }
TEST_F(GlobalObjectsTest, StartupSettingAbsentKeepsTheImageByte) { EXPECT_EQ(setting_byte_after("-level=abc"), 7u); }

TEST_F(GlobalObjectsTest, FourFloatRowsAreNotIdentityMatrices) {
  fill(0x35FEE8, 0xCC, 0x400);
  fill(0x362480, 0xCC, 52 * 64 + 16);
  call_cdecl(sub_002573C0);
  call_cdecl(sub_002573F0);
  call_cdecl(sub_00257420);
  for (u32 k = 0; k < 64; k++) EXPECT_EQ(words_at(0x35FEE8 + 16 * k, 4), (std::vector<u32>{0, 0, 0, kOne})) << k;
  for (u32 k = 0; k < 52 * 4; k++) EXPECT_EQ(words_at(0x362480 + 16 * k, 4), (std::vector<u32>{0, 0, 0, kOne})) << k;
  EXPECT_EQ(ld<u32>(0x362480 + 52 * 64), 0xCCCCCCCCu);
  // 32 records of 40 bytes: the first 24 bytes cleared, the rest kept.
  fill(0x375ED0, 0xCC, 32 * 40 + 4);
  call_cdecl(sub_0025FFE0);
  for (u32 k = 0; k < 32; k++) {
    EXPECT_EQ(words_at(0x375ED0 + 40 * k, 6), std::vector<u32>(6, 0)) << k;
    EXPECT_EQ(words_at(0x375ED0 + 40 * k + 24, 4), std::vector<u32>(4, 0xCCCCCCCC)) << k;
  }
  EXPECT_EQ(ld<u32>(0x375ED0 + 32 * 40), 0xCCCCCCCCu);
}

TEST_F(GlobalObjectsTest, UiCommandTable) {
  Fake& entry = fake(0x001AE6C0, 8, 2);
  entry.body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx, c.arg(0));
    st<u32>(c.ecx + 4, c.arg(1));
    regs().eax = c.ecx;
  };
  st<u32>(0x30F1C8, 0xCCCCCCCC);
  call_cdecl(sub_00256C50);
  ASSERT_EQ(entry.count(), 84u);
  for (u32 k = 0; k < 84; k++) EXPECT_EQ(entry.calls[k].ecx, 0x30EF28 + 8 * k) << k;
  struct Row {
    u32 k;
    va name, handler;
  } rows[] = {{0, 0x2C9FA8, 0x205A0}, {1, 0x2C9F9C, 0x21A60}, {10, 0x2C8FBC, 0x1EE70}, {41, 0x2C9D44, 0x1F350},
              {42, 0x2C9D34, 0x1F410}, {49, 0x2C9CC0, 0x1AD2D0}, {50, 0x2C9284, 0x1FEE0}, {83, 0x2C9AC0, 0x21FD0}};
  for (const Row& r : rows) {
    EXPECT_EQ(ld<u32>(0x30EF28 + 8 * r.k), r.name) << r.k;
    EXPECT_EQ(ld<u32>(0x30EF28 + 8 * r.k + 4), r.handler) << r.k;
  }
  EXPECT_EQ(ld<u32>(0x30F1C8), 0xCCCCCCCCu);
}

TEST_F(GlobalObjectsTest, StateAndActionHandlersKeepTheImageWords) {
  fill(0x2FCF00, 0xCC, 0x2FDD80 - 0x2FCF00);
  call_cdecl(sub_0025E980);
  call_cdecl(sub_0025EF30);
  call_cdecl(sub_0025FD60);
  // Actions: the first 8 bytes of each record kept; record 3 has both handlers.
  for (u32 k = 0; k < 7; k++) EXPECT_EQ(words_at(0x2FCF00 + 40 * k, 2), std::vector<u32>(2, 0xCCCCCCCC)) << k;
  EXPECT_EQ(words_at(0x2FCF08, 4), handler(0x1DDBD0));
  EXPECT_EQ(words_at(0x2FCF18, 4), handler(0));
  EXPECT_EQ(words_at(0x2FCF08 + 3 * 40, 8), ([] {
              auto v = handler(0xD81D0);
              auto w = handler(0xD8360);
              v.insert(v.end(), w.begin(), w.end());
              return v;
            }()));
  EXPECT_EQ(words_at(0x2FCF08 + 6 * 40, 4), handler(0xD8110));
  EXPECT_EQ(ld<u32>(0x2FD018), 0xCCCCCCCCu);  // the table ends where module 4's variables begin
  // States: the first 12 bytes kept; the table of common states from 0x2FDB98.
  auto state = [](va base, u32 index) { return base + 44 * index; };
  for (u32 s = 0; s < 63; s++) EXPECT_EQ(words_at(state(0x2FD0B0, s), 3), std::vector<u32>(3, 0xCCCCCCCC)) << s;
  for (u32 s = 0; s < 11; s++) EXPECT_EQ(words_at(state(0x2FDB98, s), 3), std::vector<u32>(3, 0xCCCCCCCC)) << s;
  struct Row {
    va base;
    u32 index;
    va update, exit;
  } rows[] = {{0x2FDB98, 0, 0, 0},          {0x2FDB98, 1, 0xDAD20, 0},        {0x2FDB98, 4, 0, 0},
              {0x2FDB98, 6, 0xDACF0, 0xDA800}, {0x2FDB98, 10, 0xDACB0, 0xDA800}, {0x2FD0B0, 0, 0xD8990, 0xDA810},
              {0x2FD0B0, 25 - 11, 0x1DDF00, 0x1DDF00}, {0x2FD0B0, 55 - 11, 0xDA2C0, 0xDA4F0},
              {0x2FD0B0, 73 - 11, 0xD9870, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(words_at(state(r.base, r.index) + 12, 4), handler(r.update)) << std::hex << r.base << " " << r.index;
    EXPECT_EQ(words_at(state(r.base, r.index) + 28, 4), handler(r.exit)) << std::hex << r.base << " " << r.index;
  }
  // Between the two tables nothing is written.
  for (va a = 0x2FDB84; a < 0x2FDB98; a += 4) EXPECT_EQ(ld<u32>(a), 0xCCCCCCCCu);
}

TEST_F(GlobalObjectsTest, MemberFunctionTables) {
  fill(0x3661C0, 0xCC, 0x90);
  call_cdecl(sub_00257460);
  call_cdecl(sub_002574D0);
  call_cdecl(sub_002574F0);
  EXPECT_EQ(words_at(0x366204, 14),
            (std::vector<u32>{0xD4B00, 0, 0xD4DB0, 0, 0xD5030, 0, 0xD3760, 0, 0xD3FF0, 0, 0, 0, 0xD48A0, 0}));
  EXPECT_EQ(words_at(0x36623C, 2), (std::vector<u32>{0xD52B0, 0}));
  EXPECT_EQ(words_at(0x3661CC, 14), (std::vector<u32>{0xAE7F0, 0, 0, 0, 0xD5030, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ld<u32>(0x366244), 0xCCCCCCCCu);
}

TEST_F(GlobalObjectsTest, HeapBlocksAndTheirFailure) {
  std::vector<u32> answers;
  std::vector<u32> sizes;
  va heap = fake_heap(0x00500100, [&](u32 size) {
    sizes.push_back(size);
    u32 a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  Fake& party = heap_ref_getter(0x0006A9B0, heap);
  Fake& characters = heap_ref_getter(0x0006AA30, heap);
  // The slot block: 400 bytes from the party heap with tag 5; its exit routine either way.
  for (u32 answer : {0x00600000u, 0u}) {
    crt::exit_list_reset();
    answers = {answer};
    fill(0x367600, 0xCC, 12);
    call_cdecl(sub_00257570);
    EXPECT_EQ(party.calls.back().arg(1), 5u);
    EXPECT_EQ(sizes.back(), 400u);
    EXPECT_EQ(words_at(0x367600, 3), (std::vector<u32>{answer, 100, 0}));
    EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264450});
  }
  // The path curve: 44 bytes from the character heap with tag 63.
  va block = alloc(48);
  fill(block, 0xCC, 48);
  answers = {block};
  call_cdecl(sub_00260010);
  EXPECT_EQ(characters.calls.back().arg(1), 63u);
  EXPECT_EQ(sizes.back(), 44u);
  EXPECT_EQ(ld<u32>(0x376474), block);
  EXPECT_EQ(words_at(block, 11), (std::vector<u32>{0x2D8DDC, 0xCCCCCCCC, 0xCCCCCCCC, 0xCCCCCCCC, 0, 0, 0xCCBEBC20,
                                                    0, 0, 0, 0}));
  EXPECT_EQ(ld<u32>(block + 44), 0xCCCCCCCCu);
  answers = {0};
  st<u32>(0x376474, 0xCCCCCCCC);
  call_cdecl(sub_00260010);
  EXPECT_EQ(ld<u32>(0x376474), 0u);
}

TEST_F(GlobalObjectsTest, PoolAndStringRegisterTheirExits) {
  Fake& text = fake(0x0009A1B0, 0, 2);
  call_cdecl(sub_00259350);
  ASSERT_EQ(text.count(), 1u);
  EXPECT_EQ(text.calls[0].args, (std::vector<u32>{0x36A884, 0x2D39F4}));
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x264480});
  // The record pool is built by the game core (character heap, tag 59).
  va heap = fake_heap(0x00500200, [this](u32 size) { return alloc(size); });
  Fake& characters = heap_ref_getter(0x0006AA30, heap);
  call_cdecl(sub_00257550);
  EXPECT_EQ(characters.calls.back().arg(1), 59u);
  EXPECT_EQ(crt::exit_list(), (std::vector<u32>{0x264480, 0x264440}));
}

}  // namespace
