// The mesh builder: construction, vertex-buffer creation with and without a record, the attached
// index buffer, the bounding box, and vertex access through the cursors.
#include <cmath>

#include "tests/game/rooms/rooms_fixture.h"

GX_DECL(00050230);
GX_DECL(00050B50);
GX_DECL(00050270);
GX_DECL(00050AF0);
GX_DECL(000508B0);
GX_DECL(000508C0);
GX_DECL(00050720);
GX_DECL(00050930);
GX_DECL(00050750);
GX_DECL(000509C0);
GX_DECL(000509D0);
GX_DECL(00050A10);
GX_DECL(00050A20);
GX_DECL(00050A50);
GX_DECL(000509F0);
GX_DECL(00050A60);
GX_DECL(00050A70);
GX_DECL(00050AA0);
GX_DECL(00050AC0);
GX_DECL(00050760);
GX_DECL(000507D0);
GX_DECL(00050850);
GX_DECL(00050893);
GX_DECL(000510B0);
GX_DECL(00050B80);
GX_DECL(00050CF0);
GX_DECL(00050C0A);
GX_DECL(00050C3D);
GX_DECL(00050C1F);
GX_DECL(00050E0B);
GX_DECL(0005080D);
GX_DECL(00050FC0);

namespace rooms_test {
namespace {

class MeshBuilderTest : public RoomsTest {
 protected:
  Fake *vbuf = nullptr, *freed = nullptr, *alloc_fake = nullptr, *vlock = nullptr;
  bool refuse = false;
  void SetUp() override {
    RoomsTest::SetUp();
    fake(0x5BFC0, 0, 0).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CD920);
      st<u32>(c.ecx + 4, 1);
      st<u32>(c.ecx + 8, 0);
      regs().eax = c.ecx;
    };
    freed = &fake(0x1A510, 0, 1);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    alloc_fake = &fake(0x1A4F0, 0, 2);
    alloc_fake->body = [this](Fake&, FakeCall& c) { regs().eax = refuse ? 0 : alloc(c.arg(0)); };
    vbuf = &fake(0x268DC0, 4, 1);
    vbuf->result = 0xB000;
    vlock = &fake(0x268E10, 8, 2);
  }
  va builder() {
    va b = alloc(172);
    fill(b, 0x99, 172);
    call_this(sub_00050230, b);
    return b;
  }
};

TEST_F(MeshBuilderTest, ConstructionAndVertexBufferCreation) {
  va b = builder();
  EXPECT_EQ(ld<u32>(b), 0x2CD250u);
  for (u32 off : {4u, 8u, 12u, 16u, 20u, 24u, 36u, 40u, 44u, 104u, 108u, 112u, 132u, 164u}) EXPECT_EQ(ld<u32>(b + off), 0u) << off;
  EXPECT_EQ(ld<u32>(b + 28), 0x99999999u) << "not set";
  va rec = call_this(sub_00050270, b, 0x10003u, 24u, 0x142u, 0xABCD1234u, 0u);
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(alloc_fake->calls[0].arg(0), 64u);
  EXPECT_EQ(ld<u32>(alloc_fake->calls[0].arg(1) + 4), 20u) << "record tag";
  EXPECT_EQ(vbuf->calls[0].arg(0), 0x10003u * 24);
  EXPECT_EQ(ld<u32>(b + 36), rec);
  EXPECT_EQ(ld<u32>(b + 40), 0x10003u);
  EXPECT_EQ(ld<u16>(rec + 12), 3u);
  EXPECT_EQ(ld<u32>(rec + 20), 0xB000u);
  EXPECT_EQ(ld<u32>(rec + 8), 0x12340000u);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(ld<u32>(b + 4 + 4 * i), 0x7F7FFFFFu);
    EXPECT_EQ(ld<u32>(b + 16 + 4 * i), 0xFF7FFFFFu);
  }
  // A given record is used; its low half of +8 stays; a failed buffer is noted once.
  vbuf->result = 0;
  va given = alloc(64);
  st<u32>(given + 8, 0x0000BEEF);
  size_t allocs = alloc_fake->count();
  EXPECT_EQ(call_this(sub_00050270, b, 4u, 32u, 0u, 7u, given), given);
  EXPECT_EQ(alloc_fake->count(), allocs);
  EXPECT_EQ(ld<u32>(given + 8), 0x0007BEEFu);
  EXPECT_EQ(ld<u32>(given + 20), 0u);
  EXPECT_EQ(ld<u32>(0x35FED8), 0x8007000Eu);
  // No record can be made: nothing written through it.
  refuse = true;
  EXPECT_EQ(call_this(sub_00050270, b, 4u, 32u, 0u, 7u, 0u), 0u);
  EXPECT_EQ(ld<u32>(b + 36), 0u);
  // Deleting destructor through the base's body.
  Fake& body = fake(0x2F270, 0, 0);
  EXPECT_EQ(call_this(sub_00050B50, b, 1u), b);
  EXPECT_EQ(body.count(), 1u);
  EXPECT_EQ(freed->calls.back().arg(0), b);
}

TEST_F(MeshBuilderTest, AttachedIndexBuffer) {
  va b = builder();
  va rec = alloc(64);
  st<u32>(b + 36, rec);
  st<u32>(b + 156, 12);
  Fake& addref = fake(0x26A930, 4, 1);
  EXPECT_EQ(call_this(sub_00050AF0, b, 0xC000u, 9u, 3u), 12u);
  EXPECT_EQ(addref.calls[0].arg(0), 0xC000u);
  EXPECT_EQ(ld<u32>(rec + 24), 0xC000u);
  EXPECT_EQ(ld<u32>(rec + 32), 9u);
  EXPECT_EQ(ld<u32>(rec + 36), 12u);
  EXPECT_EQ(ld<u32>(rec + 40), 3u);
}

TEST_F(MeshBuilderTest, BoundingBox) {
  va b = builder();
  call_this(sub_00050270, b, 1u, 12u, 0u, 0u, 0u);
  call_this(sub_000508B0, b, floats({1, 2, 3}));
  EXPECT_EQ(at(b + 4, 6), (std::vector<float>{1, 2, 3, 1, 2, 3}));
  call_this(sub_000508B0, b, floats({NAN, -2, 5}));
  EXPECT_EQ(at(b + 4, 6), (std::vector<float>{1, -2, 3, 1, 2, 5}));
  va zero = floats({-0.0f, 2, 3});
  st<u32>(b + 4, 0);  // +0 as the minimum: -0 is not less
  call_this(sub_000508B0, b, zero);
  EXPECT_EQ(ld<u32>(b + 4), 0u);
  // Second entry: the frame built, EDX = the point; the store of minimum x happens.
  va stack = r().esp;
  va ebp = stack - 32;
  st<u32>(ebp, 0xEB0);
  r().ebp = ebp;
  r().edx = floats({7, 0, 0});
  r().ecx = b;
  r().esp = ebp;
  sub_000508C0();
  EXPECT_EQ(ldf(b + 4), 7.0f);
  EXPECT_EQ(ldf(b + 16), 7.0f);
  EXPECT_EQ(r().ebp, 0xEB0u);
  EXPECT_EQ(r().esp, ebp + 8 + 4);
  r().esp = stack;
}

TEST_F(MeshBuilderTest, VertexAccessCursors) {
  va rec = alloc(64);
  call_this(sub_000510B0, rec);
  st<u32>(rec + 16, 0x105);  // position, colour, one pair: 24 bytes
  st<u16>(rec + 12, 2);
  st<u32>(rec + 20, 0xB000);
  va data = alloc(48);
  vlock->result = data;
  va b = builder();
  EXPECT_EQ(call_this(sub_00050930, b, rec, 1u), 1u);
  EXPECT_EQ(vlock->calls[0].args, (std::vector<u32>{0xB000, 0x80}));
  EXPECT_EQ(ld<u32>(b + 124), 24u);
  EXPECT_EQ(ld<u32>(b + 32), 12u);
  EXPECT_EQ(ld<u32>(b + 28), 16u);
  EXPECT_EQ(ld<u32>(b + 116), data + 48);
  // Positions, colours and the 24-byte reader with the alpha scaled.
  EXPECT_EQ(call_this(sub_00050A20, b, floats({1, 2, 3})), data + 24);
  EXPECT_EQ(call_this(sub_000509D0, b, 0u), data);
  EXPECT_EQ(call_this(sub_00050A10, b), data);
  va c = words({0xFF332211});
  EXPECT_EQ(call_this(sub_00050AC0, b, c), 24u);
  st<u32>(c, 0x80332211);
  call_this(sub_00050AC0, b, c);
  EXPECT_EQ(call_this(sub_00050AC0, b, c), 24u) << "past the data: nothing written";
  stf(data + 16, 0.5f);
  va pos = alloc(12), col = alloc(4), u = alloc(4), v = alloc(4);
  EXPECT_EQ(call_this(sub_00050760, b, pos, col, u, v), data + 24);
  EXPECT_EQ(at(pos, 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(ld<u32>(col), 0x80332211u);
  EXPECT_EQ(ldf(u), 0.5f);
  call_this(sub_00050760, b, pos, col, u, v);
  EXPECT_EQ(ld<u32>(col), 0x40332211u);
  EXPECT_EQ(call_this(sub_000509C0, b), 24u);
  EXPECT_EQ(call_this(sub_00050750, b), data);
  EXPECT_EQ(ld<u32>(b + 104), data);
  EXPECT_EQ(ld<u32>(b + 36), 0u);
  // Alpha scaling of the reader: 255 -> 128, 254 -> 127, 1 -> 0.
  for (auto [a, want] : {std::pair{255u, 128u}, {254u, 127u}, {128u, 64u}, {1u, 0u}, {0u, 0u}}) {
    call_this(sub_00050930, b, rec, 2u);
    st<u8>(data + 15, static_cast<u8>(a));
    call_this(sub_00050760, b, pos, col, u, v);
    EXPECT_EQ(ld<u32>(col) >> 24, want) << a;
  }
  EXPECT_EQ(vlock->calls.back().arg(1), 0u) << "mode 2 waits";
}

TEST_F(MeshBuilderTest, NormalsAndThirtyTwoByteVertices) {
  va rec = alloc(64);
  call_this(sub_000510B0, rec);
  st<u32>(rec + 16, 0x103);
  st<u16>(rec + 12, 2);
  st<u32>(rec + 20, 0xB000);
  va data = alloc(64);
  vlock->result = data;
  va b = builder();
  call_this(sub_00050930, b, rec, 0u);
  EXPECT_EQ(ld<u32>(b + 28), 24u);
  EXPECT_EQ(ld<u32>(b + 32), 24u);
  EXPECT_EQ(ld<u32>(b + 124), 32u);
  EXPECT_EQ(call_this(sub_00050A70, b, floats({0, 1, 0})), 32u);
  EXPECT_EQ(call_this(sub_00050A60, b), data + 32 + 12);
  EXPECT_EQ(call_this(sub_000509F0, b, 0u), data);
  EXPECT_EQ(call_this(sub_00050A50, b), 32u);
  EXPECT_EQ(call_this(sub_00050AA0, b, 1u), data + 32);
  place_floats(data + 24, {0.25f, 0.75f});
  va pos = alloc(12), nrm = alloc(12), u = alloc(4), v = alloc(4);
  EXPECT_EQ(call_this(sub_00050850, b, pos, nrm, u, v), data + 32);
  EXPECT_EQ(at(nrm, 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(ldf(v), 0.75f);
  call_this(sub_000509D0, b, 0u);
  va col = alloc(4), w[4] = {alloc(4), alloc(4), alloc(4), alloc(4)};
  st<u32>(data + 12, 0xFF010203);
  EXPECT_EQ(call_this(sub_000507D0, b, pos, col, w[0], w[1], w[2], w[3]), data + 32);
  EXPECT_EQ(ld<u32>(col), 0x80010203u);
  EXPECT_EQ(ld<u32>(w[3]), ld<u32>(data + 28));
  // Writing lock: flags 0, the builder's own stride.
  call_this(sub_00050720, b, rec);
  EXPECT_EQ(vlock->calls.back().arg(1), 0u);
  // A record without a vertex buffer: no lock, no access.
  st<u32>(rec + 20, 0);
  size_t locks = vlock->count();
  call_this(sub_00050930, b, rec, 0u);
  EXPECT_EQ(vlock->count(), locks);
  EXPECT_EQ(call_this(sub_00050A20, b, floats({1, 2, 3})), 32u) << "the cursor moves, nothing is written";
}


class FillerTest : public MeshBuilderTest {
 protected:
  va data = 0;
  void SetUp() override {
    MeshBuilderTest::SetUp();
    // Vertex types: strides 24, 32, 52 (type 2 copies 36 of them) and 32; their fvf codes.
    const u32 strides[4] = {24, 6, 36, 32}, fvfs[4] = {0x142, 0x112, 0x1006, 0x212};
    for (u32 t = 0; t < 4; t++) {
      st<u32>(0x2FAA00 + 20 * t, strides[t]);
      st<u32>(0x2FAA10 + 20 * t, fvfs[t]);
    }
    place_u32s(0x50CD8, {0x50BFB, 0x50BFB, 0x50C23, 0x50BFB});
    place_u32s(0x51384, {0x51362, 0x51369, 0x51370, 0x51377});
    data = alloc(1024);
    fill(data, 0xEE, 1024);
    vlock->result = data;
  }
};

TEST_F(FillerTest, InterleavedBlockAndPerVertexCopies) {
  va b = builder();
  std::vector<u8> bytes(15);
  for (u32 i = 0; i < 15; i++) bytes[i] = static_cast<u8>(i + 1);
  va src = alloc(16);
  place(src, bytes.data(), 15);
  // Type 1 with a stride of 6: two vertices, one block of 12 bytes.
  call_this(sub_00050B80, b, 2u, src, 1u, 5u, 0u, 0u);
  va rec = ld<u32>(b + 36);
  EXPECT_EQ(std::memcmp(hp(data), bytes.data(), 12), 0);
  EXPECT_EQ(ld<u8>(data + 12), 0xEEu) << "count x stride bytes exactly";
  EXPECT_EQ(ld<u32>(rec + 16), 0x103u);
  EXPECT_EQ(ld<u32>(rec + 28), 0x112u);
  EXPECT_EQ(ld<u32>(b + 104), 0u) << "cursor cleared";
  EXPECT_EQ(ld<u32>(b + 44), src);
  EXPECT_EQ(vlock->calls.back().arg(1), 0u);
  // Type 2: the source advances 52 bytes a vertex, the cursor the stride; blend data to the record.
  va given = alloc(64);
  call_this(sub_000510B0, given);
  st<u32>(given + 56, alloc(32));
  st<u32>(given + 60, alloc(8));
  va src2 = alloc(104);
  for (u32 i = 0; i < 104; i++) st<u8>(src2 + i, static_cast<u8>(i));
  call_this(sub_00050B80, b, 2u, src2, 2u, 5u, 0u, given);
  EXPECT_EQ(std::memcmp(hp(data + 36), hp(src2 + 52), 36), 0);
  EXPECT_EQ(ld<u32>(ld<u32>(given + 56) + 16 + 4), ld<u32>(src2 + 52 + 32 + 4));
  EXPECT_EQ(ld<u8>(ld<u32>(given + 60) + 4 + 3), 52u + 48 + 3);
  EXPECT_EQ(ld<u32>(given + 16), 0x10Bu);
  // Type 4 is refused before the table is read; count 0 creates an empty buffer.
  size_t made = vbuf->count();
  call_this(sub_00050B80, b, 2u, src, 4u, 5u, 0u, 0u);
  EXPECT_EQ(vbuf->count(), made);
  call_this(sub_00050B80, b, 0u, src, 0u, 5u, 0u, 0u);
  EXPECT_EQ(vbuf->calls.back().arg(0), 0u);
  EXPECT_EQ(ld<u32>(ld<u32>(b + 36) + 16), 0x105u);
}

TEST_F(FillerTest, SeparateArraysInterleavedByFormat) {
  va b = builder();
  va arrays = alloc(56);
  st<u32>(arrays + 0, floats({1, 2, 3, 4, 5, 6}));
  st<u32>(arrays + 8, words({0x44332211, 0x88776655}));
  st<u32>(arrays + 12, floats({0.5f, 0.25f, 0.75f, 1.0f}));
  call_this(sub_00050CF0, b, 2u, arrays, 0x105u, 9u, 0u, 0u);
  EXPECT_EQ(vbuf->calls.back().arg(0), 48u);
  va rec = ld<u32>(b + 36);
  EXPECT_EQ(ld<u32>(rec + 28), 0x142u);
  EXPECT_EQ(ld<u32>(rec + 16), 0x105u);
  EXPECT_EQ(at(data, 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(ld<u32>(data + 12), 0x44112233u) << "red and blue exchanged";
  EXPECT_EQ(at(data + 16, 2), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(at(data + 24, 3), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(ld<u32>(b + 104), data + 48);
  EXPECT_EQ(ld<u32>(b + 48), ld<u32>(arrays)) << "the arrays record copied";
  // Blend data: arrays of the record allocated, indices and weights of each vertex.
  st<u32>(arrays + 48, words({1, 2, 3, 4, 5, 6, 7, 8}));
  st<u32>(arrays + 52, words({0x04030201, 0x08070605}));
  call_this(sub_00050CF0, b, 2u, arrays, 0x009u, 9u, 0u, 0u);
  rec = ld<u32>(b + 36);
  EXPECT_EQ(ld<u32>(alloc_fake->calls.back().arg(1) + 4), 237u);
  EXPECT_EQ(ld<u32>(ld<u32>(rec + 60) + 4), 0x08070605u);
  EXPECT_EQ(ld<u32>(ld<u32>(rec + 56) + 16 + 12), 8u);
  EXPECT_EQ(vbuf->calls.back().arg(0), 2u * 32);
  EXPECT_EQ(ld<u32>(b + 104), data + 24) << "packed tighter than the stride";
}


TEST_F(FillerTest, EntriesInsideTheFillersResumeThem) {
  va b = builder();
  const va stack = r().esp;
  auto frame = [&](std::initializer_list<u32> args, u32 below) {
    va ebp = stack - 256;
    st<u32>(ebp, 0xEB0);
    st<u32>(ebp + 4, 0x11111);
    u32 k = 0;
    for (u32 a : args) st<u32>(ebp + 8 + 4 * k++, a);
    r().ebp = ebp;
    r().esp = ebp - below;
    return ebp;
  };
  // Bulk copy at the word copy: ECX words from ESI to EDI, then EDX & 3 bytes.
  va src = alloc(16), dst = alloc(16);
  for (u32 i = 0; i < 11; i++) st<u8>(src + i, static_cast<u8>(0x40 + i));
  va ebp = frame({2, src, 0, 0, 0, 0}, 16);
  place_u32s(ebp - 16, {0xD1, 0x51, b});  // saved EDI, ESI, EBX
  st<u32>(b + 104, 0x1234);
  r().ebx = b;
  r().esi = src;
  r().edi = dst;
  r().ecx = 2;
  r().edx = 11;
  sub_00050C0A();
  EXPECT_EQ(std::memcmp(hp(dst), hp(src), 11), 0);
  EXPECT_EQ(ld<u8>(dst + 11), 0u);
  EXPECT_EQ(ld<u32>(b + 104), 0u) << "the cursor cleared";
  EXPECT_EQ(r().edi, 0xD1u);
  EXPECT_EQ(r().esi, 0x51u);
  EXPECT_EQ(r().ebx, b);
  EXPECT_EQ(r().ebp, 0xEB0u);
  EXPECT_EQ(r().esp, ebp + 8 + 24);
  // The last epilogue step: EBP restored, return popping 24.
  ebp = frame({0, 0, 0, 0, 0, 0}, 0);
  sub_00050C1F();
  EXPECT_EQ(r().esp, ebp + 8 + 24);
  // The per-vertex loop head: the rest of the vertices with their blend data.
  va rec = alloc(64);
  call_this(sub_000510B0, rec);
  st<u32>(rec + 56, alloc(32));
  st<u32>(rec + 60, alloc(8));
  st<u32>(b + 36, rec);
  va verts = alloc(104);
  for (u32 i = 0; i < 104; i++) st<u8>(verts + i, static_cast<u8>(i));
  va out = alloc(64);
  ebp = frame({2, verts, 1, 0, 0, verts + 52 + 48}, 16);
  place_u32s(ebp - 16, {0xD1, 0x51, b});
  st<u32>(ebp - 4, 8);  // stride
  st<u32>(b + 104, out + 8);
  r().ebx = b;
  sub_00050C3D();
  EXPECT_EQ(std::memcmp(hp(out + 8), hp(verts + 52), 8), 0);
  EXPECT_EQ(ld<u8>(ld<u32>(rec + 60) + 4 + 2), 52u + 48 + 2);
  EXPECT_EQ(ld<u32>(ld<u32>(rec + 56) + 16 + 8), ld<u32>(verts + 52 + 32 + 8));
  EXPECT_EQ(ld<u32>(b + 104), 0u);
  EXPECT_EQ(r().esp, ebp + 8 + 24);
  EXPECT_EQ(r().edi, 0xD1u);
  // The separate-arrays loop head from vertex 1.
  va arrays = alloc(56);
  st<u32>(arrays, floats({1, 2, 3, 4, 5, 6}));
  ebp = frame({2, arrays, 1, 0, 0, 0}, 40);
  place_u32s(ebp - 40, {0xD2, 0x52, b});
  st<u32>(b + 104, out);
  r().ebx = b;
  r().edi = 1;
  sub_00050E0B();
  EXPECT_EQ(at(out, 3), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(ld<u32>(b + 104), out + 12);
  EXPECT_EQ(r().edi, 0xD2u);
  EXPECT_EQ(r().esp, ebp + 8 + 24);
  r().esp = stack;
}

TEST_F(MeshBuilderTest, EntriesInsideTheReadersAndIndexBegin) {
  const va stack = r().esp;
  // Inside the 32-byte reader at the converted alpha's store.
  va rec = alloc(64);
  call_this(sub_000510B0, rec);
  st<u32>(rec + 16, 0x103);
  st<u16>(rec + 12, 1);
  st<u32>(rec + 20, 0xB000);
  va data = alloc(32);
  for (u32 i = 0; i < 32; i++) st<u8>(data + i, static_cast<u8>(i));
  vlock->result = data;
  va b = builder();
  call_this(sub_00050930, b, rec, 0u);
  va outs[6] = {alloc(12), alloc(4), alloc(4), alloc(4), alloc(4), alloc(4)};
  va ebp = stack - 128;
  st<u32>(ebp, 0xEB0);
  for (u32 i = 0; i < 6; i++) st<u32>(ebp + 8 + 4 * i, outs[i]);
  st<u8>(ebp + 8, 0x11);
  st<u8>(ebp + 9, 0x22);
  st<u8>(ebp + 10, 0x33);
  place_u32s(ebp - 8, {0xD1, 0x51});
  r().ebp = ebp;
  r().esp = ebp - 8;
  r().ecx = b;
  r().esi = data;
  r().edx = 64u << 7;
  sub_0005080D();
  EXPECT_EQ(ld<u32>(outs[1]), 0x40332211u);
  EXPECT_EQ(ld<u32>(outs[5]), ld<u32>(data + 28));
  EXPECT_EQ(r().eax, data + 32);
  EXPECT_EQ(r().edi, 0xD1u);
  EXPECT_EQ(r().esi, 0x51u);
  EXPECT_EQ(r().esp, ebp + 8 + 24);
  // At the normal reader's cursor advance: EDI, ESI, EBP on the stack.
  va sp = stack - 64;
  place_u32s(sp, {0xD2, 0x52, 0xEB2});
  r().esp = sp;
  r().ecx = b;
  st<u32>(b + 104, data);
  sub_00050893();
  EXPECT_EQ(ld<u32>(b + 104), data + 32);
  EXPECT_EQ(r().eax, data + 32);
  EXPECT_EQ(r().ebp, 0xEB2u);
  EXPECT_EQ(r().esp, sp + 12 + 4 + 16);
  // At the raw index array's store: ESI = this, EAX = the array, EDI = 2n.
  va rec2 = alloc(64);
  call_this(sub_000510B0, rec2);
  st<u32>(b + 36, rec2);
  va array = alloc(16);
  st<u32>(0x35FED4, 2);
  r().esp = stack - 64;
  r().esi = b;
  r().eax = array;
  r().edi = 12;
  sub_00050FC0();
  EXPECT_EQ(ld<u32>(b + 136), array);
  EXPECT_EQ(ld<u32>(b + 140), array);
  EXPECT_EQ(ld<u32>(b + 160), 0u);
  EXPECT_EQ(ld<u32>(0x35FED4), 12u);
  EXPECT_EQ(r().esp, stack - 64 + 16 + 4 + 4);
  r().esp = stack;
}

}  // namespace
}  // namespace rooms_test
