// Mesh nodes and the copies of the node classes: references, materials, light sets, parameters,
// buffer release, the counted-array reader, and copies that free every block once.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(000443A0);
GX_DECL(00044430);
GX_DECL(000444D0);
GX_DECL(00043B00);
GX_DECL(000442E0);
GX_DECL(000442FC);
GX_DECL(00044300);
GX_DECL(00043BC0);
GX_DECL(00043B70);
GX_DECL(00043B90);
GX_DECL(00043BE0);
GX_DECL(00042680);
GX_DECL(000441F0);
GX_DECL(00044280);
GX_DECL(000435A0);
GX_DECL(000435F0);
GX_DECL(000436A0);
GX_DECL(000436C0);
GX_DECL(00043730);
GX_DECL(00045340);
GX_DECL(00043760);
GX_DECL(00041840);
GX_DECL(000445A0);  // MeshNode destructor body (scene code)
GX_DECL(000584C0);  // point-array node destructor body

namespace scene_test {
namespace {

constexpr va kMeshNodeVt = 0x2CCEA8;

class MeshNodeTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The mesh's slot 0 drops a reference.
    drop = &fake(0x00B00000, 0);
    drop->body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, ld<u32>(c.ecx + 4) - 1); };
    mesh_vt = vtable({0x00B00000});
    // Material copy: a new instance bound to the node (it keeps the node's mesh and shadow words).
    fake(0x3C8A0, 8, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, ld<u32>(c.arg(0)));
      st<u32>(c.ecx + 520, ld<u32>(c.arg(1) + 108));
      st<u32>(c.ecx + 524, ld<u32>(c.arg(1) + 124));
      regs().eax = c.ecx;
    };
  }
  va mesh(u32 flags = 0, va weld = 0) {
    va m = alloc(64);
    st<u32>(m, mesh_vt);
    st<u32>(m + 4, 1);
    st<u32>(m + 16, flags);
    st<u32>(m + 44, weld);
    return m;
  }
  Fake* drop = nullptr;
  va mesh_vt = 0;
};

TEST_F(MeshNodeTest, CreationTakesAReferenceAndCopiesShareOnlyTheMesh) {
  va m = mesh();
  va n = call_cdecl(sub_00044430, m);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(blocks[n].size, 132u);
  EXPECT_EQ(blocks[n].tag, 8);
  EXPECT_EQ(ld<u32>(n), kMeshNodeVt);
  EXPECT_EQ(ld<u8>(n + kType), 1u);
  EXPECT_EQ(ld<u32>(n + 108), m);
  EXPECT_EQ(ld<u32>(m + 4), 2u);
  for (u32 o : {116u, 120u, 124u, 128u}) EXPECT_EQ(ld<u32>(n + o), 0u) << o;
  EXPECT_EQ(ld<u16>(n + 112), 0u);
  va empty = call_cdecl(sub_000443A0);
  EXPECT_EQ(ld<u32>(empty + 108), 0u);
  refuse = 1;
  EXPECT_EQ(call_cdecl(sub_000443A0), 0u);

  // A source with flags, a word, own lights, a shadow volume and a material.
  st<u16>(n + 112, 0x30);
  st<u32>(n + 116, 0x1234);
  st<u32>(n + 120, 0xAAAA);
  st<u32>(n + 124, 0xBBBB);
  va mat = alloc(532);
  st<u32>(mat, 0x00C0FFEE);
  st<u32>(n + 128, mat);
  va c = alloc(132);
  fill(c, 0xCD, 132);
  EXPECT_EQ(call_this(sub_000444D0, c, n), c);
  EXPECT_EQ(ld<u32>(c), kMeshNodeVt);
  EXPECT_EQ(ld<u32>(c + 108), m);
  EXPECT_EQ(ld<u32>(m + 4), 3u);
  EXPECT_EQ(ld<u16>(c + 112), 0x30u);
  EXPECT_EQ(ld<u32>(c + 116), 0x1234u);
  EXPECT_EQ(ld<u32>(c + 120), 0u);
  EXPECT_EQ(ld<u32>(c + 124), 0u) << "the copy starts without a shadow volume";
  va cm = ld<u32>(c + 128);
  ASSERT_NE(cm, 0u);
  EXPECT_NE(cm, mat);
  EXPECT_EQ(blocks[cm].tag, 0xB7);
  EXPECT_EQ(ld<u32>(cm), 0x00C0FFEEu);

  // A mesh with a weld map is not taken; the copy holds 0 there.
  va welded = mesh(0, 0x4444);
  st<u32>(n + 108, welded);
  st<u32>(n + 128, 0);
  va c2 = alloc(132);
  fill(c2, 0xCD, 132);
  call_this(sub_000444D0, c2, n);
  EXPECT_EQ(ld<u32>(c2 + 108), 0u);
  EXPECT_EQ(ld<u32>(welded + 4), 1u);
  EXPECT_EQ(ld<u32>(c2 + 128), 0u);
}

TEST_F(MeshNodeTest, CopiesOfAMeshNodeAndAPointArrayNodeFreeEachBlockOnce) {
  // The class destructors of the scene code, as they behave: the mesh node's drops its mesh and frees
  // its shadow volume and material; the point-array node's frees its two arrays.
  fake(0x445A0, 0).body = [this](Fake&, FakeCall& c) {
    va n = c.ecx;
    if (va m = ld<u32>(n + 108)) st<u32>(m + 4, ld<u32>(m + 4) - 1);
    for (u32 o : {124u, 128u})
      if (va p = ld<u32>(n + o)) frees.push_back(p);
    call_this(sub_00041840, n);
  };
  fake(0x584C0, 0).body = [this](Fake&, FakeCall& c) {
    for (u32 o : {120u, 124u})
      if (va p = ld<u32>(c.ecx + o)) frees.push_back(p);
    call_this(sub_00041840, c.ecx);
  };
  va m = mesh();
  va src = call_cdecl(sub_00044430, m);
  va shadow = alloc(112), material = alloc(532);
  st<u32>(src + 124, shadow);
  st<u32>(src + 128, material);
  va copy_n = alloc(132);
  call_this(sub_000444D0, copy_n, src);

  va pts = node(7, 128);
  st<u32>(pts, 0x2CCDF0);
  va dwords = alloc(8), points = alloc(36);
  place_u32s(dwords, {5, 6});
  place_floats(points, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  st<u32>(pts + 108, 0x77);
  st<u32>(pts + 112, 2);
  st<u32>(pts + 116, 3);
  st<u32>(pts + 120, dwords);
  st<u32>(pts + 124, points);
  va pcopy = alloc(128);
  EXPECT_EQ(call_this(sub_000436C0, pcopy, pts), pcopy);
  EXPECT_EQ(ld<u32>(pcopy), 0x2CCDF0u);
  EXPECT_EQ(ld<u32>(pcopy + 108), 0x77u);
  ASSERT_NE(ld<u32>(pcopy + 120), dwords);
  ASSERT_NE(ld<u32>(pcopy + 124), points);
  EXPECT_EQ(ld<u32>(ld<u32>(pcopy + 120) + 4), 6u);
  EXPECT_EQ(floats_at(ld<u32>(pcopy + 124), 9), floats_at(points, 9));

  std::vector<va> owned = {shadow, material, ld<u32>(copy_n + 128), ld<u32>(src + kBounds),
                           ld<u32>(copy_n + kBounds), dwords, points, ld<u32>(pcopy + 120),
                           ld<u32>(pcopy + 124), ld<u32>(pts + kBounds), ld<u32>(pcopy + kBounds)};
  for (va n : {src, copy_n}) call_this(sub_000445A0, n);
  for (va n : {pts, pcopy}) call_this(sub_000584C0, n);
  for (va b : owned) EXPECT_EQ(freed(b), 1u) << std::hex << b;
  EXPECT_EQ(ld<u32>(m + 4), 1u) << "both references dropped";
}

TEST_F(MeshNodeTest, BindingQueryAndLightSetChoice) {
  va owner = alloc(300);
  va n = call_cdecl(sub_000443A0);
  st<u32>(n + kOwner, owner);
  va m1 = mesh(4), m2 = mesh(0);
  call_this(sub_00043B00, n, m1);
  EXPECT_EQ(ld<u32>(m1 + 4), 2u);
  EXPECT_EQ(ld<u32>(owner + kOwnerFlags), 0x10u);
  call_this(sub_00043B00, n, m2);
  EXPECT_EQ(ld<u32>(m1 + 4), 1u) << "the old reference dropped";
  EXPECT_EQ(ld<u32>(owner + kOwnerFlags), 0x30u);
  call_this(sub_00043B00, n, 0u);
  EXPECT_EQ(ld<u32>(m2 + 4), 1u);
  EXPECT_EQ(ld<u32>(n + 108), 0u);
  EXPECT_EQ(ld<u32>(owner + kOwnerFlags), 0x30u);

  st<u32>(n + 108, m2);
  EXPECT_EQ(call_this(sub_000442E0, n) & 0xFF, 0u);
  st<u32>(m2 + 16, 4);
  EXPECT_EQ(call_this(sub_000442E0, n) & 0xFF, 1u);
  st<u32>(m2 + 16, 0);
  st<u16>(n + 112, 0x20);
  EXPECT_EQ(call_this(sub_000442E0, n) & 0xFF, 1u);
  call_cdecl(sub_000442FC);

  va obj = alloc(300);
  st<u32>(obj + 252, 0xA17);
  st<u32>(obj + 256, 0xDEF);
  place_u32s(0x312AE4, {0x100, 0x101, 0x102, 0x103});
  st<u32>(0x30F530, 0x6B0);
  st<u32>(n + 120, 0x0E1);
  struct Case {
    const char* name;
    u8 override_on;
    u32 index, obj_flags;
    u16 node_flags;
    u32 mesh_flags;
    u8 no_alt;
    u32 expect;
  } cases[] = {
      {"override table", 1, 2, 0, 0, 0, 0, 0x102},
      {"override index 4 ignored", 1, 4, 0, 0, 0, 0, 0xDEF},
      {"bits 28 and 31: own lights", 0, 0, 0x90000000u, 0, 0, 0, 0x0E1},
      {"bit 31: the global set", 0, 0, 0x80000000u, 0, 0, 0, 0x6B0},
      {"bit 4 of the node: alternate", 0, 0, 0, 0x10, 0, 0, 0xA17},
      {"mesh bit 2: alternate", 0, 0, 0, 0, 4, 0, 0xA17},
      {"alternate switched off", 0, 0, 0, 0x20, 0, 1, 0xDEF},
      {"default", 0, 0, 0, 0, 0, 0, 0xDEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st<u8>(0x31391C, c.override_on);
    st<u32>(0x2FA7B4, c.index);
    st<u32>(obj + 184, c.obj_flags);
    st<u16>(n + 112, c.node_flags);
    st<u32>(m2 + 16, c.mesh_flags);
    st<u8>(0x31391D, c.no_alt);
    EXPECT_EQ(call_this(sub_00044300, n, obj), c.expect);
  }
}

TEST_F(MeshNodeTest, MaterialParameters) {
  va n = call_cdecl(sub_000443A0);
  EXPECT_EQ(call_this(sub_00043BC0, n), 0u);
  EXPECT_EQ(call_this(sub_00043B70, n, 1u), 0u);
  EXPECT_EQ(call_this(sub_00043B90, n, 1u), 0u);
  EXPECT_EQ(call_this(sub_00043BE0, n, 1u, 2.0f), 0u);
  va def = alloc(300), mat = alloc(532);
  st<u32>(def, 3);
  va name0 = str("gloss");
  st<u32>(def + 260, name0);
  st<u32>(mat, def);
  st<u32>(n + 128, mat);
  EXPECT_EQ(call_this(sub_00043BC0, n), 3u);
  EXPECT_EQ(call_this(sub_00043B70, n, 2u), mat + 12);
  EXPECT_EQ(call_this(sub_00043B90, n, 0u), name0);
  EXPECT_EQ(call_this(sub_00043B90, n, 1u), 0x2C81CCu);
  EXPECT_EQ(call_this(sub_00042680, n, 0u), name0) << "the forwarder reaches the name query";
  EXPECT_EQ(call_this(sub_00043BE0, n, 2u, 0.75f), mat);
  EXPECT_EQ(ldf(mat + 12), 0.75f);
}

TEST_F(MeshNodeTest, BufferReleaseAndCountedArrays) {
  va fmt = alloc(20), b = alloc(32);
  st<u32>(fmt + 16, 0x300);  // three extra buffers
  place_u32s(b, {0x100, 0, 0x108, 0x10C, 0x110, 0x114});
  call_cdecl(sub_000441F0, fmt, b, 1u, 1u);
  EXPECT_EQ(frees, (std::vector<va>{0x100, 0x10C, 0x114}));
  EXPECT_EQ(ld<u32>(b + 8), 0u) << "dropped without being freed";
  EXPECT_EQ(ld<u32>(b + 16), 0x110u) << "the kept buffer survives";
  EXPECT_EQ(ld<u32>(b + 20), 0u);

  struct Case {
    u32 kind, n, advance;
    bool out8, out4;
  } cases[] = {{1, 2, 4 + 16, true, false}, {2, 3, 4 + 12, false, true}, {3, 5, 4, false, false}, {1, 0, 4, false, false}};
  for (const Case& c : cases) {
    va data = alloc(64), cur = alloc(4), kind = alloc(4), o8 = alloc(4), o4 = alloc(4);
    st<u32>(data, c.n);
    st<u32>(cur, data);
    st<u32>(kind, c.kind);
    st<u32>(o8, 0x99);
    st<u32>(o4, 0x99);
    EXPECT_EQ(call_std(sub_00044280, cur, kind, o8, o4) & 0xFF, 1u);
    EXPECT_EQ(ld<u32>(cur), data + c.advance) << c.kind;
    EXPECT_EQ(ld<u32>(o8), c.out8 ? data + 4 : 0u);
    EXPECT_EQ(ld<u32>(o4), c.out4 ? data + 4 : 0u);
  }
}

TEST_F(MeshNodeTest, CopyConstructorsOfTheOtherClassesAndLightAssignment) {
  struct Case {
    fn_t ctor;
    va vtable;
    u32 size, first, last;
  } cases[] = {{sub_000435A0, 0x2CBD20, 132, 108, 124},
               {sub_000435F0, 0x2CCDA0, 148, 108, 144},
               {sub_000436A0, 0x2CCD50, 108, 0, 0},
               {sub_00043730, 0x2CCE40, 116, 108, 112}};
  for (const Case& c : cases) {
    va src = node(4, c.size);
    st<u16>(src + kMatrixIndex, 9);
    for (u32 o = 108; o < c.size; o += 4) st<u32>(src + o, 0x1000 + o);
    va cp = alloc(c.size);
    fill(cp, 0xEE, c.size);
    EXPECT_EQ(call_this(c.ctor, cp, src), cp);
    EXPECT_EQ(ld<u32>(cp), c.vtable);
    EXPECT_EQ(ld<u16>(cp + kMatrixIndex), 9u);
    EXPECT_NE(ld<u32>(cp + kBounds), ld<u32>(src + kBounds));
    for (u32 o = c.first; c.first && o <= c.last; o += 4) EXPECT_EQ(ld<u32>(cp + o), 0x1000 + o) << o;
    if (c.ctor == sub_000435A0) {
      EXPECT_EQ(ld<u8>(cp + 128), 0x80u);  // the byte +128 of 0x1080
      EXPECT_EQ(ld<u8>(cp + 129), 0xEEu) << "bytes after the projection flag keep what the block held";
    }
  }
  va a = node(3, 148), b = node(3, 148);
  for (u32 o = 108; o <= 144; o += 4) st<u32>(b + o, o);
  st<u32>(a + 144, 0xFACE);
  st<u32>(a, 0x2CCDA0);
  EXPECT_EQ(call_this(sub_00045340, a, b), a);
  EXPECT_EQ(ld<u32>(a + 144), 144u);
  EXPECT_EQ(ld<u32>(a), 0x2CCDA0u);

  va t5 = node(5, 116), t5b = node(5, 116);
  st<u32>(t5 + 108, 5);
  EXPECT_EQ(call_this(sub_00043760, t5, 0u), t5);
  EXPECT_EQ(ld<u32>(t5 + 108), 0u);
  EXPECT_EQ(ld<u32>(t5), kNodeVtable) << "the base destructor ran last";
  EXPECT_EQ(freed(t5), 0u);
  call_this(sub_00043760, t5b, 1u);
  EXPECT_EQ(freed(t5b), 1u);
}

}  // namespace
}  // namespace scene_test
