// Mesh data records, vertex strides, the creation driver, builder base and linked lists, and the
// index lists: the stitching's worked lists, direct mode, and indices past the capacity.
#include "tests/game/rooms/rooms_fixture.h"

GX_DECL(000503B0);
GX_DECL(000510B0);
GX_DECL(000510E0);
GX_DECL(000511A0);
GX_DECL(000511C0);
GX_DECL(000511D0);
GX_DECL(000511E0);
GX_DECL(00051210);
GX_DECL(00051240);
GX_DECL(00051260);
GX_DECL(000512F0);
GX_DECL(00051320);
GX_DECL(00051340);
GX_DECL(00051450);
GX_DECL(00051350);
GX_DECL(000513A0);
GX_DECL(00051480);
GX_DECL(000514A0);
GX_DECL(000514D0);
GX_DECL(00050F40);
GX_DECL(00050FC0);
GX_DECL(00051000);
GX_DECL(000505F0);

namespace rooms_test {
namespace {

class MeshTest : public RoomsTest {
 protected:
  Fake *freed = nullptr, *release = nullptr, *ibuf = nullptr, *expand = nullptr;
  std::vector<va> buffers;
  void SetUp() override {
    RoomsTest::SetUp();
    fake(0x5BFC0, 0, 0).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CD920);
      st<u32>(c.ecx + 4, 1);
      st<u32>(c.ecx + 8, 0);
      regs().eax = c.ecx;
    };
    freed = &fake(0x1A510, 0, 1);
    release = &fake(0x26A970, 4, 1);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall& c) { regs().eax = alloc(c.arg(0) + 4); };
    ibuf = &fake(0x268D80, 4, 1);
    ibuf->body = [this](Fake&, FakeCall& c) {
      va buf = alloc(16);
      st<u32>(buf + 4, alloc(c.arg(0) + 4));
      buffers.push_back(buf);
      regs().eax = buf;
    };
    expand = &fake(0x508B0, 4, 1);
  }
  va record() {
    va m = alloc(64);
    fill(m, 0xCC, 64);
    call_this(sub_000510B0, m);
    return m;
  }
  // A builder with a record, positions for 16 vertices.
  va builder(va rec) {
    va b = alloc(172);
    st<u32>(b + 36, rec);
    st<u32>(b + 48, alloc(16 * 12));
    return b;
  }
  std::vector<u16> stitch(const std::vector<u16>& idx, const std::vector<u8>& flags, va* rec_out = nullptr) {
    va rec = record();
    va b = builder(rec);
    call_this(sub_00050F40, b, static_cast<u32>(idx.size()));
    for (size_t i = 0; i < idx.size(); i++) call_this(sub_00051000, b, static_cast<u32>(idx[i]), static_cast<u32>(flags[i]));
    EXPECT_EQ(call_this(sub_000505F0, b), rec);
    EXPECT_EQ(ld<u32>(b + 36), 0u);
    if (rec_out) *rec_out = rec;
    std::vector<u16> out;
    va data = ld<u32>(ld<u32>(rec + 24) + 4);
    for (u32 i = 0; i < ld<u32>(rec + 32); i++) out.push_back(ld<u16>(data + 2 * i));
    return out;
  }
};

TEST_F(MeshTest, StridesOfVertexFormats) {
  const u32 cases[][2] = {{0, 12}, {1, 12}, {0x105, 24}, {0x103, 32}, {0x10B, 52}, {0x205, 32}, {0x700, 68}, {0x802, 24}};
  for (auto& c : cases) EXPECT_EQ(call_cdecl(sub_000503B0, c[0]), c[1]) << std::hex << c[0];
  place_u32s(0x51384, {0x51362, 0x51369, 0x51370, 0x51377});
  const u32 layouts[] = {0x105, 0x103, 0x10B, 0x205, 0};
  for (u32 l = 0; l < 5; l++) EXPECT_EQ(call_cdecl(sub_00051350, l), layouts[l]) << l;
  va m = record();
  st<u32>(m + 16, 0x10B);
  EXPECT_EQ(call_this(sub_000511C0, m), 52u);
}

TEST_F(MeshTest, RecordConstructionIndicesLocksAndDestruction) {
  va m = record();
  EXPECT_EQ(ld<u32>(m), 0x2CD2C0u);
  EXPECT_EQ(ld<u32>(m + 4), 1u);
  for (u32 off : {20u, 24u, 32u, 44u, 48u, 52u, 56u, 60u}) EXPECT_EQ(ld<u32>(m + off), 0u) << off;
  st<u16>(m + 12, 9);
  EXPECT_EQ(call_this(sub_000510E0, m), 9u);
  // Indices.
  r().eax = 0xABCD1234;
  EXPECT_EQ(call_this(sub_000511E0, m, 0u), 0xABCDFFFFu) << "no index data keeps the upper half";
  st<u32>(m + 44, words({0x00050004, 0x00070006}));
  EXPECT_EQ(call_this(sub_000511E0, m, 0u), 0xFFFFu) << "no index buffer";
  st<u32>(m + 24, 0x900);
  st<u32>(m + 32, 4);
  EXPECT_EQ(call_this(sub_000511E0, m, 3u), 7u);
  EXPECT_EQ(call_this(sub_000511E0, m, 0x10001u), 5u) << "the low 16 bits count";
  EXPECT_EQ(call_this(sub_000511E0, m, 4u), 0xFFFFu);
  // Blend indices and the stub.
  st<u32>(m + 60, alloc(16));
  call_this(sub_000511A0, m, 2u, 3u, 0x1FEu);
  EXPECT_EQ(ld<u8>(ld<u32>(m + 60) + 11), 0xFEu);
  EXPECT_EQ(call_this(sub_000511D0, m, 1u, 2u, 3u), 0u);
  // Locks.
  EXPECT_EQ(call_this(sub_00051210, m), 0u) << "no vertex buffer";
  Fake& lock = fake(0x268E10, 8, 2);
  lock.result = 0x4400;
  st<u32>(m + 20, 0x800);
  EXPECT_EQ(call_this(sub_00051210, m), 1u);
  EXPECT_EQ(lock.calls[0].args, (std::vector<u32>{0x800, 0x80}));
  EXPECT_EQ(ld<u32>(m + 48), 0x4400u);
  EXPECT_EQ(call_this(sub_00051210, m), 0u);
  EXPECT_EQ(call_this(sub_00051240, m), 1u);
  EXPECT_EQ(call_this(sub_00051240, m), 0u);
  // Destruction: buffers released once, the side arrays freed, +44 and +48 not.
  st<u32>(m + 52, 0x1111);
  EXPECT_EQ(call_this(sub_000512F0, m, 1u), m);
  EXPECT_EQ(release->count(), 2u);
  EXPECT_EQ(release->calls[0].arg(0), 0x900u);
  EXPECT_EQ(release->calls[1].arg(0), 0x800u);
  ASSERT_EQ(freed->count(), 3u);
  EXPECT_EQ(freed->calls[0].arg(0), 0x1111u);
  EXPECT_EQ(freed->calls[2].arg(0), m);
  EXPECT_EQ(ld<u32>(m), 0x2CA768u);
  EXPECT_EQ(ld<u32>(m + 20), 0u);
}

TEST_F(MeshTest, FactoryDriverBuilderBaseAndLists) {
  va m = call_cdecl(sub_00051260);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(ld<u32>(m), 0x2CD2C0u);
  EXPECT_EQ(ld<u32>(m + 4), 1u);
  // The driver: filler, then begin, add and finish, or attach a finished buffer.
  std::vector<std::string> log;
  va vt = alloc(32);
  u32 slots[] = {0, 0x00700004, 0, 0x0070000C, 0x00700010, 0x00700014, 0x00700018};
  const char* names[] = {"", "fill", "", "begin", "add", "finish", "attach"};
  const u32 pops[] = {0, 24, 0, 4, 8, 0, 12};
  for (u32 s = 1; s < 7; s++) {
    if (!slots[s]) continue;
    st<u32>(vt + 4 * s, slots[s]);
    std::string nm = names[s];
    fake(slots[s], pops[s], pops[s] / 4).body = [&log, nm](Fake&, FakeCall& c) {
      std::string e = nm;
      for (u32 a : c.args) e += " " + std::to_string(a);
      log.push_back(e);
    };
  }
  fake(0x2DB40, 0, 0).result = 0x5151;
  va b = object(vt, 172);
  va desc = alloc(32);
  st<u32>(desc + 16, 0x105);
  st<u32>(desc + 20, 3);
  st<u32>(desc + 24, 2);
  va idx = words({0x00090008});
  va fl = words({0x0201});
  EXPECT_EQ(call_this(sub_000513A0, b, desc, 77u, 0x3000u, idx, fl, 0u), 0x5151u);
  EXPECT_EQ(log, (std::vector<std::string>{"fill 3 12288 261 77 0 20817", "begin 2", "add 8 1", "add 9 2", "finish"}));
  log.clear();
  call_this(sub_000513A0, b, desc, 77u, 0x3000u, 0x4000u, 0u, 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"fill 3 12288 261 77 2 20817", "attach 16384 2 2"}));
  st<u32>(desc + 24, 0);
  log.clear();
  call_this(sub_000513A0, b, desc, 77u, 0x3000u, idx, fl, 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"fill 3 12288 261 77 0 20817", "begin 0", "finish"}));
  // Builder base.
  va base = alloc(32);
  fill(base, 0xAA, 32);
  EXPECT_EQ(call_this(sub_00051320, base), base);
  EXPECT_EQ(ld<u32>(base), 0x2CD2E0u);
  for (u32 off = 4; off <= 24; off += 4) EXPECT_EQ(ld<u32>(base + off), 0u);
  EXPECT_EQ(ld<u32>(base + 28), 0xAAAAAAAAu);
  st<u32>(base, 0);
  call_this(sub_00051340, base);
  EXPECT_EQ(ld<u32>(base), 0x2CD2E0u);
  size_t frees = freed->count();
  call_this(sub_00051450, base, 1u);
  EXPECT_EQ(freed->count(), frees + 1);
  // Lists.
  va list = alloc(36);
  fill(list, 0x55, 36);
  call_this(sub_00051480, list);
  for (u32 off : {0u, 20u, 24u, 28u, 32u}) EXPECT_EQ(ld<u32>(list + off), 0u);
  EXPECT_EQ(ld<u32>(list + 4), 0x55555555u);
  va n1 = words({0xDEAD}), n2 = alloc(4), n3 = alloc(4);
  call_this(sub_000514A0, list, n1);
  EXPECT_EQ(ld<u32>(n1), 0u) << "a stale link is cleared";
  call_this(sub_000514A0, list, n2);
  call_this(sub_000514A0, list, n3);
  call_this(sub_000514D0, list, alloc(4));
  EXPECT_EQ(ld<u32>(list), n3);
  call_this(sub_000514D0, list, n2);
  EXPECT_EQ(ld<u32>(n3), n1);
  call_this(sub_000514D0, list, n3);
  EXPECT_EQ(ld<u32>(list), n1);
  call_this(sub_000514D0, list, n1);
  EXPECT_EQ(ld<u32>(list), 0u);
  call_this(sub_000514D0, list, n1);
  EXPECT_EQ(ld<u32>(list), 0u);
}

TEST_F(MeshTest, StripStitchingWorkedLists) {
  EXPECT_EQ(stitch({0, 1, 2, 3}, {1, 1, 2, 0}), (std::vector<u16>{0, 1, 2, 3}));
  EXPECT_EQ(ld<u32>(0x35FECC), 0u) << "no repeated index";
  EXPECT_EQ(stitch({0, 1, 2}, {1, 1, 0}), (std::vector<u16>{0, 0, 1, 2})) << "odd first triangle";
  EXPECT_EQ(stitch({0, 1, 2, 5, 6, 7}, {1, 1, 2, 1, 1, 0}), (std::vector<u16>{0, 1, 2, 2, 5, 5, 6, 7}));
  va rec = 0;
  EXPECT_EQ(stitch({0, 1, 2, 5, 6, 7}, {1, 1, 2, 1, 1, 2}, &rec), (std::vector<u16>{0, 1, 2, 2, 5, 5, 5, 6, 7}));
  EXPECT_EQ(ld<u32>(rec + 40), 4u) << "both passes count the two triangles";
  EXPECT_EQ(ld<u32>(rec + 36), 6u);
  EXPECT_EQ(ld<u16>(0x35FEBC + 2 * (5 & 1)), 7u) << "input ring";
  EXPECT_EQ(stitch({}, {}), (std::vector<u16>{}));
  EXPECT_EQ(ibuf->calls.back().arg(0), 0u);
  // Each added index grows the bounding box by its position.
  EXPECT_EQ(expand->count(), 4u + 3 + 6 + 6);
}

TEST_F(MeshTest, DirectModeWritesStraightIntoTheBuffer) {
  st<u8>(0x35FEC4, 1);
  va rec = 0;
  EXPECT_EQ(stitch({4, 5, 6, 7}, {0, 0, 1, 0}, &rec), (std::vector<u16>{4, 5, 5, 6, 7}));
  EXPECT_EQ(ld<u32>(rec + 32), 5u);
  EXPECT_EQ(ibuf->calls[0].arg(0), 16u);
  EXPECT_EQ(ld<u32>(0x35FED0), 8u);
  EXPECT_EQ(ld<u32>(0x35FECC), 1u);
  EXPECT_EQ(ld<u32>(0x35FEC8), 4u);
}

TEST_F(MeshTest, IndicesPastTheCapacityAreDropped) {
  va rec = record();
  va b = builder(rec);
  call_this(sub_00050F40, b, 3u);
  for (u32 i = 0; i < 6; i++) call_this(sub_00051000, b, i, i < 2 ? 1u : 0u);
  EXPECT_EQ(ld<u32>(b + 160), 3u);
  call_this(sub_000505F0, b);
  EXPECT_EQ(ld<u32>(rec + 32), 4u) << "0, 0, 1, 2 from the three kept";
  // No record: nothing is written through it.
  va lone = builder(0);
  call_this(sub_00050F40, lone, 2u);
  call_this(sub_00051000, lone, 1u, 1u);
  EXPECT_EQ(ld<u32>(lone + 160), 0u);
  EXPECT_EQ(call_this(sub_000505F0, lone), 0u);
}

}  // namespace
}  // namespace rooms_test
