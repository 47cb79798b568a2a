// ResourceTable hashing, insert, find, remove, unlink; the ResourceGroup constructor.
#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00056BC0);
GX_DECL(00056CB0);
GX_DECL(00056CF0);
GX_DECL(00056D20);
GX_DECL(00056D80);
GX_DECL(00056C50);
GX_DECL(00056DC0);

namespace light_test {
namespace {

class ResourceTableTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    // Items report the name kept at their +12; slot 7 is recorded.
    fake(0x00780000, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
    taken = &fake(0x00780010, 4);
    vt = alloc(32);
    st<u32>(vt + 4, 0x00780000);
    st<u32>(vt + 28, 0x00780010);
    table = alloc(1028);
    fill(table, 0xEE, 1028);
    EXPECT_EQ(call_this(sub_00056BC0, table), table);
  }
  va item(const char* name) {
    va it = alloc(16);
    st<u32>(it, vt);
    st<u32>(it + 8, 0xBADBAD);
    st<u32>(it + 12, str(name));
    return it;
  }
  std::vector<va> chain(u32 b) {
    std::vector<va> out;
    for (va i = ld<u32>(table + 4 * b); i; i = ld<u32>(i + 8)) out.push_back(i);
    return out;
  }
  u32 count() { return ld<u32>(table + 0x400); }
  Fake* taken = nullptr;
  va vt = 0, table = 0;
};

TEST_F(ResourceTableTest, HashSumsLowerCasedBytes) {
  struct Case {
    std::string name;
    u32 bucket;
  };
  // "abc" = 97 + 98 + 99 = 294 -> 38. Bytes above 0x7F: 0xFF is -1: "\xFF" gives -1, mapped to 255;
  // "a\x80" = 97 - 128 = -31 -> 225.
  const Case cases[] = {{"abc", 38}, {"ABC", 38}, {"Abc", 38}, {"", 0}, {"\xFF", 255}, {"a\x80", 225}};
  for (const Case& k : cases) EXPECT_EQ(call_cdecl(sub_00056CB0, str(k.name)), k.bucket) << k.name;
}

TEST_F(ResourceTableTest, InsertFindAndRefuseTakenNames) {
  for (u32 i = 0; i < 256; i++) ASSERT_EQ(ld<u32>(table + 4 * i), 0u);
  EXPECT_EQ(count(), 0u);
  const va a = item("Abc"), b = item("abc"), again = item("abc");
  EXPECT_EQ(call_this(sub_00056D20, table, a) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_00056D20, table, b) & 0xFF, 1u);
  EXPECT_EQ(chain(38), (std::vector<va>{b, a}));
  EXPECT_EQ(call_this(sub_00056CF0, table, str("abc")), b);
  EXPECT_EQ(call_this(sub_00056CF0, table, str("Abc")), a);
  EXPECT_EQ(call_this(sub_00056CF0, table, str("ABC")), 0u);
  EXPECT_EQ(call_this(sub_00056D20, table, again) & 0xFF, 0u);
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(ld<u32>(again + 8), 0xBADBADu);
  ASSERT_EQ(taken->count(), 1u);
  EXPECT_EQ(taken->calls[0].ecx, again);
  EXPECT_EQ(taken->calls[0].arg(0), b);
  // Removing the refused one changes nothing: it is not in the chain.
  call_this(sub_00056D80, table, again);
  EXPECT_EQ(chain(38), (std::vector<va>{b, a}));
  EXPECT_EQ(count(), 2u);
}

TEST_F(ResourceTableTest, RemoveAndUnlinkKeepTheChain) {
  const va p = item("ab"), q = item("ba"), r = item("BA2");  // 195, 195, 97+98+50 = 245
  const va r2 = item("c`");                                   // 99 + 96 = 195
  call_this(sub_00056D20, table, p);
  call_this(sub_00056D20, table, q);
  call_this(sub_00056D20, table, r2);
  call_this(sub_00056D20, table, r);
  EXPECT_EQ(chain(195), (std::vector<va>{r2, q, p}));
  EXPECT_EQ(count(), 4u);
  call_this(sub_00056D80, table, q);
  EXPECT_EQ(chain(195), (std::vector<va>{r2, p}));
  EXPECT_EQ(count(), 3u);
  call_this(sub_00056D80, table, r2);  // the head
  EXPECT_EQ(chain(195), (std::vector<va>{p}));
  EXPECT_EQ(count(), 2u);
  // Unlinking from a bucket that does not hold the item changes nothing.
  call_this(sub_00056C50, table, p, 245u);
  EXPECT_EQ(chain(195), (std::vector<va>{p}));
  EXPECT_EQ(chain(245), (std::vector<va>{r}));
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(call_this(sub_00056CF0, table, str("ba")), 0u);
}

TEST_F(ResourceTableTest, GroupConstructorMakesNameAndTable) {
  fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), 0x30F000);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  va g = alloc(12);
  fill(g, 0x77, 12);
  EXPECT_EQ(call_this(sub_00056DC0, g, str("textures")), g);
  EXPECT_EQ(text(g), "textures");
  const va t = ld<u32>(g + 4);
  ASSERT_EQ(blocks.count(t), 1u);
  EXPECT_EQ(blocks[t].size, 1028u);
  EXPECT_EQ(blocks[t].tag, 208);
  for (u32 i = 0; i <= 256; i++) EXPECT_EQ(ld<u32>(t + 4 * i), 0u);
  EXPECT_EQ(ld<u32>(g + 8), 0u);
  // The table refused: +4 = 0 (the name's allocation goes first).
  va h = alloc(12);
  Fake& nw = fake(0x1A4F0, 0, 2);
  nw.body = [this](Fake&, FakeCall& c) { regs().eax = c.arg(0) == 1028 ? 0 : alloc(c.arg(0)); };
  call_this(sub_00056DC0, h, str("x"));
  EXPECT_EQ(ld<u32>(h + 4), 0u);
  EXPECT_EQ(text(h), "x");
}

}  // namespace
}  // namespace light_test
