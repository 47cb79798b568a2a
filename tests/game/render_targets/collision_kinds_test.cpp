// The collision kind table: storage through the manager's slots, kind and flag records, lookups by
// identifier (direct index for bits 12-15), by flag name (case counted) and by kind name (case
// ignored), and names cut to their 32-byte fields.
#include "tests/game/render_targets/render_targets_fixture.h"

GX_DECL(0020F170);
GX_DECL(0020F190);
GX_DECL(0020F450);
GX_DECL(0020F160);
GX_DECL(0020F2D0);
GX_DECL(0020F300);
GX_DECL(0020F320);
GX_DECL(0020F350);
GX_DECL(0020F3A0);
GX_DECL(0020F3D0);
GX_DECL(0020F1D0);
GX_DECL(0020F2B0);
GX_DECL(0020F230);
GX_DECL(0020F400);

namespace render_targets_test {
namespace {

constexpr va kNoKind = 0x3BDC6C, kNoFlag = 0x3BDC98;

class CollisionKindTest : public RenderTargetsTest {
 protected:
  va table = 0, matrix_mem = 0;
  u32 width = 4;
  void SetUp() override {
    RenderTargetsTest::SetUp();
    // The manager's storage slots 1-4.
    va vt = vtable({0, 0x00600010, 0x00600020, 0x00600030, 0x00600040});
    fake(0x00600010, 4).body = [this](Fake&, FakeCall& c) { regs().eax = alloc(44 * c.arg(0)); };
    fake(0x00600020, 4).body = [this](Fake&, FakeCall& c) { regs().eax = matrix_mem = alloc(4 * width * c.arg(0)); };
    fake(0x00600030, 4).body = [this](Fake&, FakeCall& c) {
      va a = alloc(36 * c.arg(0));
      for (u32 i = 0; i < c.arg(0); i++) fill(a + 36 * i, 0xEE, 36);
      regs().eax = a;
    };
    fake(0x00600040, 0).body = [this](Fake&, FakeCall&) { regs().eax = width; };
    table = alloc(24);
    EXPECT_EQ(call_this(sub_0020F170, table), table);
    st<u32>(table, vt);
  }
  va kind(u32 i) { return ld<u32>(table + 20) + 44 * i; }
  va flag(u32 i) { return ld<u32>(table + 12) + 36 * i; }
  void kinds(std::initializer_list<std::pair<u32, const char*>> list) {
    call_this(sub_0020F2D0, table, static_cast<u32>(list.size()));
    u32 i = 0;
    for (const auto& [id, name] : list) call_this(sub_0020F350, table, i++, id, str(name));
  }
};

TEST_F(CollisionKindTest, ConstructorClearsEverything) {
  va t = alloc(24);
  fill(t, 0xAB, 24);
  EXPECT_EQ(call_this(sub_0020F170, t), t);
  EXPECT_EQ(ld<u32>(t), 0x2EA024u);
  for (u32 off = 4; off < 24; off += 4) EXPECT_EQ(ld<u32>(t + off), 0u) << off;
}

TEST_F(CollisionKindTest, KindRecordsTakeTheirRowOfTheMatrix) {
  kinds({{1, "floor"}, {2, "wall"}, {3, "water"}});
  EXPECT_EQ(ld<u32>(table + 4), 3u);
  EXPECT_EQ(ld<u32>(kind(2)), 3u);
  EXPECT_EQ(ld<u32>(kind(2) + 8), matrix_mem + 32);  // 4 cells of 4 bytes per row
  EXPECT_EQ(ldstr(kind(2) + 12), "water");
  call_this(sub_0020F3D0, table, 2u, 1u, 0x1234u);
  EXPECT_EQ(ld<u32>(matrix_mem + 4 * (4 * 2 + 1)), 0x1234u);
}

TEST_F(CollisionKindTest, IdentifierLookupTable) {
  kinds({{17, "a"}, {17, "b"}, {5, "c"}, {3, "d"}});
  st<u32>(table + 4, 2);  // only two kinds counted: a direct index is not checked against it
  struct Case {
    u32 id;
    va expect;
  } cases[] = {
      {0x1003, kind(3)},   // bits 12-15: the fourth record, without comparing
      {0x0003, kNoKind},   // searched among the two counted records: none has identifier 3
      {17, kind(0)},       // duplicates: the first
      {5, kNoKind},
  };
  for (const Case& c : cases) EXPECT_EQ(call_this(sub_0020F1D0, table, c.id), c.expect) << std::hex << c.id;
  st<u32>(table + 4, 4);
  EXPECT_EQ(call_this(sub_0020F1D0, table, 3u), kind(3));
  EXPECT_EQ(call_this(sub_0020F1D0, table, 5u), kind(2));
  st<i32>(table + 4, -1);
  EXPECT_EQ(call_this(sub_0020F1D0, table, 17u), kNoKind);
}

TEST_F(CollisionKindTest, FlagsAreOredIntoKindsAndReturnedThroughTheResultWord) {
  kinds({{9, "box"}});
  call_this(sub_0020F300, table, 2u);
  EXPECT_EQ(ld<u32>(table + 8), 2u);
  call_this(sub_0020F320, table, 1u, str("Solid"), 6u);
  EXPECT_EQ(ld<u32>(flag(1) + 32), 6u);
  EXPECT_EQ(ldstr(flag(1)), "Solid");
  st<u32>(kind(0) + 4, 1);
  call_this(sub_0020F3A0, table, 0u, 1u);
  EXPECT_EQ(ld<u32>(kind(0) + 4), 7u);
  va word = alloc(4);
  EXPECT_EQ(call_this(sub_0020F2B0, table, word, 9u), word);
  EXPECT_EQ(ld<u32>(word), 7u);
}

TEST_F(CollisionKindTest, NameLookupsDifferInCase) {
  kinds({{1, "Wall"}, {2, "Floor"}});
  call_this(sub_0020F300, table, 2u);
  call_this(sub_0020F320, table, 0u, str("Wall"), 1u);
  call_this(sub_0020F320, table, 1u, str("Wal"), 2u);
  EXPECT_EQ(call_this(sub_0020F230, table, str("Wall")), flag(0));
  EXPECT_EQ(call_this(sub_0020F230, table, str("Wal")), flag(1));
  EXPECT_EQ(call_this(sub_0020F230, table, str("wall")), kNoFlag);
  EXPECT_EQ(call_this(sub_0020F230, table, str("Walls")), kNoFlag);
  EXPECT_EQ(call_this(sub_0020F400, table, str("wall")), kind(0));
  EXPECT_EQ(call_this(sub_0020F400, table, str("FLOOR")), kind(1));
  EXPECT_EQ(call_this(sub_0020F400, table, str("roof")), 0u);
  st<u32>(table + 8, 0);
  st<u32>(table + 4, 0);
  EXPECT_EQ(call_this(sub_0020F230, table, str("Wall")), kNoFlag);
  EXPECT_EQ(call_this(sub_0020F400, table, str("Wall")), 0u);
}

TEST_F(CollisionKindTest, LongNamesAreCutToTheirFields) {
  const std::string longer(40, 'k');
  kinds({{1, longer.c_str()}, {2, "next"}});
  EXPECT_EQ(ldstr(kind(0) + 12), std::string(31, 'k'));
  EXPECT_EQ(ld<u32>(kind(1)), 2u);  // the next record is untouched
  call_this(sub_0020F300, table, 1u);
  call_this(sub_0020F320, table, 0u, str(longer), 5u);
  EXPECT_EQ(ldstr(flag(0)), std::string(31, 'k'));
  EXPECT_EQ(ld<u32>(flag(0) + 32), 5u);  // the value behind the name survives
  const std::string exact(31, 'x');
  call_this(sub_0020F320, table, 0u, str(exact), 5u);
  EXPECT_EQ(ldstr(flag(0)), exact);
}

TEST_F(CollisionKindTest, DestructorsFreeTheArrays) {
  kinds({{1, "a"}});
  call_this(sub_0020F300, table, 1u);
  const u32 flags = ld<u32>(table + 12), matrix = ld<u32>(table + 16), records = ld<u32>(table + 20);
  EXPECT_EQ(call_this(sub_0020F450, table, 1u), table);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].call.arg(0), flags);
  EXPECT_EQ(log[1].call.arg(0), matrix);
  EXPECT_EQ(log[2].call.arg(0), records);
  EXPECT_EQ(log[3].call.arg(0), table);
  EXPECT_EQ(ld<u32>(table), 0x2EA024u);
  EXPECT_EQ(ld<u32>(table + 12) | ld<u32>(table + 16) | ld<u32>(table + 20), 0u);
  EXPECT_EQ(ld<u32>(table + 4), 1u);
  log.clear();
  call_this(sub_0020F190, table);
  EXPECT_EQ(log.size(), 3u);  // no object free without the deleting destructor
  va rec = alloc(36);
  fill(rec, 0xEE, 36);
  EXPECT_EQ(call_this(sub_0020F160, rec), rec);
  EXPECT_EQ(ld<u8>(rec), 0u);
  EXPECT_EQ(ld<u32>(rec + 32), 0u);
  EXPECT_EQ(ld<u8>(rec + 1), 0xEEu);
}

}  // namespace
}  // namespace render_targets_test
