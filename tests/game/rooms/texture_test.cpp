// The texture object: pixel-format helpers through placed case tables, render targets, release and
// destruction with their counters, level locks and sizes, creation, loading from resource images in
// place and copied, and the screen copy's states and quad.
#include <string>

#include "game/rooms/textures.h"
#include "tests/game/rooms/rooms_fixture.h"

GX_DECL(0004F0E0);
GX_DECL(0004F530);
GX_DECL(0004FCE0);
GX_DECL(0004FA90);
GX_DECL(0004F110);
GX_DECL(0004FAD0);
GX_DECL(00050200);
GX_DECL(000501C0);
GX_DECL(0004F280);
GX_DECL(0004F680);
GX_DECL(0004FFFE);
GX_DECL(0005000A);
GX_DECL(00050001);
GX_DECL(00050003);
GX_DECL(00050005);

namespace rooms_test {
namespace {
using namespace rooms;

class TextureTest : public RoomsTest {
 protected:
  va view = 0, width_get = 0x00700010, height_get = 0x00700020;
  Fake *create = nullptr, *release = nullptr, *freed = nullptr, *registered = nullptr, *surface = nullptr,
       *depth = nullptr, *levels = nullptr, *load_mem = nullptr, *load_surface = nullptr;
  u32 desc_format = 6;  // A8R8G8B8
  u32 level_count = 1;
  i32 create_result = 0;

  void SetUp() override {
    RoomsTest::SetUp();
    view = alloc(12400);
    st<u32>(0x30F948, view);
    st<u32>(view + kDeviceInView, 0xD0D0);
    // Case tables of the helpers as the image lays them out (a subset of codes placed by the test):
    // code 3 and 9 -> A8R8G8B8 (6) swizzled, LIN_A8R8G8B8 (0x12) linear; code 1 -> DXT1 (12).
    place_u32s(0x4EECC, {0x4EE4B, 0x4EE52, 0x4EE59, 0x4EE60, 0x4EE67, 0x4EE6E, 0x4EE75, 0x4EE7C, 0x4EE83,
                         0x4EE8A, 0x4EE91});
    place_u32s(0x4EE98, {0x4EE15, 0x4EE1C, 0x4EE23, 0x4EE2A, 0x4EE31, 0x4EE8A, 0x4EE91});
    for (u32 c = 0; c < 24; c++) {
      st<u8>(0x4EEF8 + c, 10);
      st<u8>(0x4EEB4 + c, 6);
    }
    st<u8>(0x4EEF8 + 3, 4);
    st<u8>(0x4EEF8 + 9, 4);
    st<u8>(0x4EEF8 + 1, 6);
    st<u8>(0x4EEB4 + 3, 3);
    st<u8>(0x4EEB4 + 5, 5);
    // Bits per pixel: code 3 and 9 -> 32, code 1 -> 0 (block format), others 16.
    place_u32s(0x4EF44, {0x4EF2A, 0x4EF31, 0x4EF38, 0x4EF3F});
    for (u32 c = 0; c < 24; c++) st<u8>(0x4EF58 + c, 0);
    st<u8>(0x4EF58 + 3, 2);
    st<u8>(0x4EF58 + 9, 2);
    st<u8>(0x4EF58 + 1, 3);
    // Format to code: 6 -> 9 (the fifth case), 12 -> 2 (the first), others 0.
    place_u32s(0x4EFBC, {0x4EF89, 0x4EF8D, 0x4EF91, 0x4EF95, 0x4EF99, 0x4EF9D, 0x4EFA1, 0x4EFA5, 0x4EFA9,
                         0x4EFAD, 0x4EFB1, 0x4EFB5});
    for (u32 c = 0; c < 37; c++) st<u8>(0x4EFEC + c, 11);
    st<u8>(0x4EFEC + 6, 4);
    st<u8>(0x4EFEC + 12, 0);
    // Row pitches.
    place_u32s(0x4F094, {0x4F039, 0x4F03E, 0x4F045, 0x4F04D, 0x4F058, 0x4F064, 0x4F073, 0x4F082, 0x4F08D});
    for (u32 c = 0; c < 38; c++) st<u8>(0x4F0B8 + c, static_cast<u8>(c % 9));
    // The object's virtual table: slot 1 the deleting destructor, 8 and 9 width and height, 10 size.
    va vt = 0x2CD1D0;
    st<u32>(vt + 4, 0x50200);
    st<u32>(vt + 32, width_get);
    st<u32>(vt + 36, height_get);
    st<u32>(vt + 40, 0x4FAE0);
    fake(width_get, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + kTexWidth); };
    fake(height_get, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + kTexHeight); };

    fake(0x54230, 0, 0).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CD3B0);
      st<u32>(c.ecx + 4, 1);
      fill(c.ecx + 8, 0, 36);
      regs().eax = c.ecx;
    };
    fake(0x54260, 0, 0);
    fake(0x54320, 0, 0);
    registered = &fake(0x543F0, 0, 0);
    fake(0x16D90, 0, 0);
    freed = &fake(0x1A510, 0, 1);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall&) { regs().eax = alloc(32); };
    release = &fake(0x26A970, 4, 1);
    fake(0x26AA80, 4, 1);
    levels = &fake(0x26ABB0, 4, 1);
    levels->body = [this](Fake&, FakeCall&) { regs().eax = level_count; };
    fake(0x26ABC0, 12, 3).body = [this](Fake&, FakeCall& c) {
      st<u32>(c.arg(2), desc_format);
      st<u32>(c.arg(2) + 20, 777);
      st<u32>(c.arg(2) + 24, 555);
    };
    surface = &fake(0x26ABD0, 8, 2);
    surface->result = 0x5000;
    depth = &fake(0x268F80, 16, 4);
    depth->result = 0x6000;
    create = &fake(0x279064, 32, 8);
    create->body = [this](Fake&, FakeCall& c) {
      st<u32>(c.arg(7), 0x7000);
      regs().eax = static_cast<u32>(create_result);
    };
    load_mem = &fake(0x2797AC, 16, 4);
    load_mem->body = [this](Fake&, FakeCall& c) {
      st<u32>(c.arg(3), 0x7100);
      regs().eax = static_cast<u32>(create_result);
    };
    load_surface = &fake(0x278C9B, 40, 10);
    fake(0x278A20, 12, 3);
  }
  va texture() {
    va t = alloc(72);
    fill(t, 0xEE, 72);
    call_this(sub_0004F0E0, t);
    return t;
  }
};

TEST_F(TextureTest, PixelFormatHelpers) {
  const u32 pow2[][2] = {{0, 1}, {1, 1}, {3, 4}, {64, 64}, {65, 128}, {0x10000, 1}, {0x8001, 0x10000}, {0x10041, 128}};
  for (auto& p : pow2) EXPECT_EQ(call_cdecl(sub_0004EDA0, p[0]), p[1]) << p[0];
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 3u, 0u), 6u);
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 0x103u, 0x100u), 6u) << "byte arguments";
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 3u, 1u), 0x12u);
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 5u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 5u, 1u), 0x24u);
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 24u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 24u, 1u), 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_0004EF10, 9u), 32u);
  EXPECT_EQ(call_cdecl(sub_0004EF10, 1u), 0u);
  EXPECT_EQ(call_cdecl(sub_0004EF10, 2u), 16u);
  EXPECT_EQ(call_cdecl(sub_0004EF10, 24u), 0u);
  EXPECT_EQ(call_cdecl(sub_0004EF70, 6u) & 0xFF, 9u);
  EXPECT_EQ(call_cdecl(sub_0004EF70, 12u) & 0xFF, 2u);
  EXPECT_EQ(call_cdecl(sub_0004EF70, 7u) & 0xFF, 0u);
  EXPECT_EQ(call_cdecl(sub_0004EF70, 0x1234u), 0x1200u) << "above 36: AL = 0, the rest the argument's";
  const u32 pitches[9] = {5, 10, 20, 64, 64, 64, 4, 8, 0};
  for (u32 c = 0; c < 9; c++) EXPECT_EQ(call_cdecl(sub_0004F020, 5u, c), pitches[c]) << c;
  EXPECT_EQ(call_cdecl(sub_0004F020, 100u, 5u), 448u);
  EXPECT_EQ(call_cdecl(sub_0004F020, 5u, 38u), 0u);
}

TEST_F(TextureTest, UnknownCaseAddressIsAnIndirectJump) {
  Fake& odd = fake(0x4EE00, 0, 0);
  odd.result = 0x55;
  st<u32>(0x4EECC + 40, 0x4EE00);
  EXPECT_EQ(call_cdecl(sub_0004EDF0, 7u, 0u), 0x55u);
  EXPECT_EQ(odd.count(), 1u);
}

TEST_F(TextureTest, RenderTargetRoundsAndFailsCleanly) {
  va t = texture();
  EXPECT_EQ(ld<u32>(t), kTextureVtable);
  EXPECT_EQ(ld<u32>(t + 4), 1u);
  for (u32 off : {kTexWidth, kTexHeight, kTexTexture, kTexSurface, kTexDepth, kTexSpare, kTexImage, kTexPalette})
    EXPECT_EQ(ld<u32>(t + off), 0u) << off;
  EXPECT_EQ(call_this(sub_0004F530, t, 300u, 0u, 0u, 3u, 0u) & 0xFF, 1u);
  EXPECT_EQ(create->calls[0].args, (std::vector<u32>{0xD0D0, 512, 1, 1, 1, 6, 1, t + kTexTexture}));
  EXPECT_EQ(ld<u32>(t + kTexWidth), 512u);
  EXPECT_EQ(ld<u32>(t + kTexHeight), 1u);
  EXPECT_EQ(ld<u32>(t + kTexFlags) & 31, 9u) << "the code of the format the library chose";
  EXPECT_EQ(ld<u32>(t + kTexSurface), 0x5000u);
  EXPECT_EQ(ld<u32>(t + kTexDepth), 0u);
  EXPECT_EQ(depth->count(), 0u);
  EXPECT_EQ(registered->count(), 1u);
  // Width above 65535: modulo 65536 first.
  va t2 = texture();
  call_this(sub_0004F530, t2, 65536u + 256u, 256u, 0u, 3u, 1u);
  EXPECT_EQ(ld<u32>(t2 + kTexWidth), 256u);
  EXPECT_EQ(ld<u32>(t2 + kTexDepth), 0x6000u);
  EXPECT_EQ(depth->calls[0].args, (std::vector<u32>{256, 256, 0, 0x30}));
  // No depth surface: the texture is released and nothing stays.
  depth->result = 0;
  va t3 = texture();
  EXPECT_EQ(call_this(sub_0004F530, t3, 64u, 64u, 0u, 3u, 1u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(t3 + kTexTexture), 0u);
  EXPECT_EQ(release->calls.back().arg(0), 0x7000u);
  // No level surface: texture and depth released.
  depth->result = 0x6100;
  surface->result = 0;
  size_t before = release->count();
  EXPECT_EQ(call_this(sub_0004F530, t3, 64u, 64u, 0u, 3u, 1u) & 0xFF, 0u);
  EXPECT_EQ(release->count(), before + 2);
  EXPECT_EQ(ld<u32>(t3 + kTexDepth), 0u);
  // A failed creation changes nothing.
  create_result = -5;
  va t4 = texture();
  EXPECT_EQ(call_this(sub_0004F530, t4, 64u, 64u, 0u, 3u, 1u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(t4 + kTexWidth), 0u);
  EXPECT_EQ(registered->count(), 2u);
}

TEST_F(TextureTest, ReleaseDestroysOnTheLastReference) {
  va t = texture();
  call_this(sub_0004F530, t, 64u, 32u, 0u, 3u, 0u);
  st<u32>(kCreatedCount, 5);
  st<u32>(kCreatedBytes, 100000);
  st<u32>(t + 4, 2);
  EXPECT_EQ(call_this(sub_0004FCE0, t), 1u);
  EXPECT_EQ(freed->count(), 0u);
  EXPECT_EQ(call_this(sub_0004FCE0, t), 0u);
  EXPECT_EQ(ld<u32>(kCreatedCount), 4u);
  EXPECT_EQ(ld<u32>(kCreatedBytes), 100000u - 64 * 32 * 4);
  ASSERT_EQ(freed->count(), 1u);
  EXPECT_EQ(freed->calls[0].arg(0), t) << "slot 1 with 1 frees the object";
  // A never-created object touches no counter.
  va n = texture();
  call_this(sub_00050200, n, 0u);
  EXPECT_EQ(ld<u32>(kCreatedCount), 4u);
  EXPECT_EQ(freed->count(), 1u);
}

TEST_F(TextureTest, SmallMethodsAndSizes) {
  va t = texture();
  st<u32>(t + kTexHeight, 77);
  EXPECT_EQ(call_this(sub_0004F110, t), 77u);
  call_this(sub_0004FAD0, t, 0xAB00u);
  EXPECT_EQ(ld<u32>(t + kTexPalette), 0xAB00u);
  Fake& lock = fake(0x26AC20, 20, 5);
  lock.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(2), 1024);
    st<u32>(c.arg(2) + 4, 0xB175);
  };
  st<u32>(t + kTexTexture, 0x7000);
  va pitch = alloc(4);
  EXPECT_EQ(call_this(sub_0004FA90, t, pitch, 2u, 3u), 0xB175u);
  EXPECT_EQ(ld<u32>(pitch), 1024u);
  EXPECT_EQ(lock.calls[0].args, (std::vector<u32>{0x7000, 2, lock.calls[0].arg(2), 0, 0x80}));
  call_this(sub_0004FA90, t, pitch, 2u, 2u);
  EXPECT_EQ(lock.calls[1].arg(4), 0u);
  // Sizes: DXT1 8 x 8 with two levels is 32 + 8 bytes; A8R8G8B8 4 x 2, one level, 32.
  st<u32>(t + kTexFlags, 1);
  st<u32>(t + kTexWidth, 8);
  st<u32>(t + kTexHeight, 8);
  level_count = 2;
  EXPECT_EQ(call_this(sub_0004FAE0, t), 40u);
  st<u32>(t + kTexFlags, 9);
  st<u32>(t + kTexWidth, 4);
  st<u32>(t + kTexHeight, 2);
  level_count = 1;
  EXPECT_EQ(call_this(sub_0004FAE0, t), 32u);
  st<u32>(t + kTexTexture, 0);
  EXPECT_EQ(call_this(sub_0004FAE0, t), 0u);
}

TEST_F(TextureTest, CreationFromFileImagesAndEmpty) {
  va t = texture();
  va image = alloc(64);
  EXPECT_EQ(call_this(sub_0004F120, t, image, 64u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(t + kTexImage), image);
  EXPECT_EQ(ld<u32>(t + kTexWidth), 777u);
  EXPECT_EQ(ld<u32>(t + kTexHeight), 555u);
  EXPECT_EQ(freed->count(), 0u) << "a supplied image is never freed";
  create_result = -3;
  va t2 = texture();
  EXPECT_EQ(call_this(sub_0004F120, t2, image, 64u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(t2 + kTexImage), 0u);
  create_result = 0;
  Fake& name = fake(0x543C0, 24, 6);
  name.result = 1;
  va t3 = texture();
  EXPECT_EQ(call_this(sub_0004F280, t3, 0u, 100u, 60u, 0u, 3u, 1u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(t3 + kTexWidth), 128u);
  EXPECT_EQ(ld<u32>(t3 + kTexHeight), 64u);
  EXPECT_EQ(ld<u32>(t3 + kTexSurface), 0u) << "no level surface fetched";
  // An empty texture that fails records the result and writes the debug text.
  Fake& debug = fake(0x194F14, 4, 1);
  create_result = -7;
  EXPECT_EQ(call_this(sub_0004F360, texture(), 0u, 16u, 16u, 0u, 3u, 1u) & 0xFF, 0u);
  EXPECT_EQ(ld<i32>(kLastCreateResult), -7);
  EXPECT_EQ(debug.calls[0].arg(0), 0x2CD1FCu);
  // A DXT1 header over pixels of width 256: pitch 64.
  Fake& header = fake(0x29D2A8, 36, 9);
  Fake& reg = fake(0x26AA50, 8, 2);
  va t4 = texture();
  EXPECT_EQ(call_this(sub_0004F430, t4, 0u, 256u, 256u, 0u, 1u, 1u, 0x1230u) & 0xFF, 1u);
  EXPECT_EQ(header.calls[0].arg(8), 64u);
  EXPECT_EQ(header.calls[0].arg(4), 12u);
  EXPECT_EQ(reg.calls[0].arg(1), 0x1230u);
  EXPECT_EQ(reg.calls[0].arg(0), ld<u32>(t4 + kTexTexture));
}

class ResourceLoadTest : public TextureTest {
 protected:
  std::string read_path;
  u32 bpp = 32, format = 6, levels_minus_one = 0;
  va image = 0, record = 0;
  Fake* header = nullptr;
  void SetUp() override {
    TextureTest::SetUp();
    fake(0x541F0, 0, 4).body = [this](Fake&, FakeCall& c) { ststr(c.arg(2), name); };
    fake(0x5BEA0, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, c.arg(0)); };
    fake(0x5BEB0, 4, 1).body = [](Fake&, FakeCall& c) {
      va im = ld<u32>(c.ecx);
      regs().eax = im + ld<u32>(im + 20 + 8 * c.arg(0));
    };
    fake(0x5BF10, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
    fake(0x5BDE0, 0, 0).body = [this](Fake&, FakeCall&) { regs().eax = format; };
    fake(0x5BE80, 0, 0).body = [this](Fake&, FakeCall&) { regs().eax = bpp; };
    fake(0x5BF20, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx + 16; };
    header = &fake(0x29D2A8, 36, 9);
    fake(0x26AA50, 8, 2);
    place_str(0x2CD238, ".xpr");
  }
  std::string name = "tex.tga";
  // An image whose texture record's pixels start `misalign` bytes past a 128-byte boundary.
  void make_image(u32 misalign, u16 w, u16 h) {
    image = alloc(4096, 128);
    record = image + 128 + misalign - 16;
    st<u32>(image + 20, record - image);
    st<u16>(record + 4, w);
    st<u16>(record + 6, h);
    st<u32>(record + 12, levels_minus_one << 28);
  }
};

TEST_F(ResourceLoadTest, InPlaceOverAnAlignedImage) {
  make_image(0, 8, 4);
  va t = texture();
  EXPECT_EQ(call_this(sub_000501C0, t, image, 4096u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(t + kTexFlags) & kFlagHeaderOverImage, kFlagHeaderOverImage);
  EXPECT_EQ(ld<u32>(kInPlaceCount), 1u);
  EXPECT_EQ(ld<u32>(kInPlaceBytes), 8u * 4 * 4);
  EXPECT_EQ(header->count(), 1u);
  EXPECT_EQ(ld<u32>(t + kTexImage), image);
  EXPECT_EQ(ld<u32>(t + kTexSurface), 0x5000u);
  EXPECT_EQ(load_surface->count(), 0u) << "nothing copied";
  EXPECT_EQ(freed->count(), 0u);
}

TEST_F(ResourceLoadTest, CopiedLevelByLevelWhenNotAligned) {
  levels_minus_one = 1;
  format = 12;  // DXT1, 8 x 8, two levels: 32 + 8 bytes
  make_image(64, 8, 8);
  va t = texture();
  EXPECT_EQ(call_this(sub_000501C0, t, image, 4096u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(kCreatedBytes), 40u);
  EXPECT_EQ(ld<u32>(kCreatedCount), 1u);
  ASSERT_EQ(load_surface->count(), 2u);
  va src = record + 16;
  EXPECT_EQ(load_surface->calls[0].arg(3), src);
  EXPECT_EQ(load_surface->calls[0].arg(5), 16u) << "pitch of a DXT1 row of blocks";
  EXPECT_EQ(load_surface->calls[1].arg(3), src + 32);
  EXPECT_EQ(load_surface->calls[1].arg(5), 8u);
  EXPECT_EQ(ld<u32>(t + kTexImage), image) << "the caller's image stays with the texture";
  EXPECT_EQ(freed->count(), 0u);
}

TEST_F(ResourceLoadTest, OwnFileGetsTheImagesExtensionAndIsFreed) {
  make_image(0, 4, 4);
  std::vector<std::string> paths;
  Fake& read = fake(0x13A060, 0, 4);
  read.body = [&](Fake&, FakeCall& c) {
    paths.push_back(ldstr(c.arg(0)));
    st<u32>(c.arg(2), image);
    st<u32>(c.arg(3), 4096);
    regs().eax = 0;
  };
  va t = texture();
  EXPECT_EQ(call_this(sub_0004FD00, t, 0u, 0u) & 0xFF, 1u);
  EXPECT_EQ(read.calls[0].arg(1), t + kTexHeap);
  EXPECT_EQ(freed->count(), 1u) << "an image read here is freed after the copy";
  EXPECT_EQ(ld<u32>(t + kTexImage), 0u);
  for (auto [in, out] : {std::pair{"tex.tga", "tex.xpr"}, {"abcdef", "abcdef.xpr"}, {"abcd", "abcd"}}) {
    name = in;
    call_this(sub_0004FD00, texture(), 0u, 0u);
    EXPECT_EQ(paths.back(), out);
  }
  // A record that gives no format fails like a missing one and frees the image.
  format = 0;
  size_t before = freed->count();
  EXPECT_EQ(call_this(sub_0004FD00, texture(), 0u, 0u) & 0xFF, 0u);
  EXPECT_EQ(freed->count(), before + 1);
}

TEST_F(ResourceLoadTest, LevelsPastTheImageAreRefused) {
  levels_minus_one = 0;
  make_image(0, 64, 64);  // 16 KB of pixels in a 4 KB image
  Fake& fallback = fake(0x4F120, 8, 2);
  va t = texture();
  EXPECT_EQ(call_this(sub_000501C0, t, image, 4096u) & 0xFF, 0u);
  EXPECT_EQ(header->count(), 0u);
  EXPECT_EQ(fallback.count(), 1u) << "the image-file loader is tried next";
}

TEST_F(ResourceLoadTest, SecondEntriesFreeAndFinish) {
  make_image(0, 4, 4);
  va t = texture();
  st<u32>(t + kTexTexture, 0x7000);
  // The loader's frame: arguments, return address, saved EBP, the flag and the object.
  const va stack = r().esp;
  const va ebp = stack - 64;
  st<u32>(ebp + 8, image);
  st<u32>(ebp + 12, 4096);
  st<u32>(ebp + 4, 0x11111);
  st<u32>(ebp, 0xEB0);
  st<u8>(ebp - 1, 0);
  st<u32>(ebp - 20, t);
  r().ebp = ebp;
  r().esp = ebp - 400;
  sub_0004FFFE();
  EXPECT_EQ(r().eax & 0xFF, 1u);
  EXPECT_EQ(freed->count(), 1u);
  EXPECT_EQ(ld<u32>(t + kTexSurface), 0x5000u);
  EXPECT_EQ(r().esp, ebp + 8 + 8) << "returns from the loader popping its two arguments";
  EXPECT_EQ(r().ebp, 0xEB0u);
  r().ebp = ebp;
  r().esp = ebp - 400;
  sub_0005000A();
  EXPECT_EQ(freed->count(), 2u);
  // 0x50001 takes AL as the caller-supplied flag; 0x50003 and 0x50005 free by the size alone.
  const struct {
    fn_t entry;
    u32 al, size;
    size_t frees;
  } entries[] = {{sub_00050001, 1, 4096, 0}, {sub_00050001, 0, 4096, 1}, {sub_00050003, 0, 0, 0},
                 {sub_00050003, 1, 4096, 1}, {sub_00050005, 1, 4096, 1}};
  for (auto& e : entries) {
    size_t before = freed->count();
    st<u32>(ebp + 12, e.size);
    r().ebp = ebp;
    r().esp = ebp - 400;
    r().eax = e.al;
    e.entry();
    EXPECT_EQ(freed->count() - before, e.frees);
    EXPECT_EQ(r().esp, ebp + 16);
  }
  r().esp = stack;
}

TEST_F(TextureTest, ScreenCopySendsStatesOnceAndDrawsTheQuad) {
  va t = texture();
  st<u32>(t + kTexSurface, 0x5500);
  st<u32>(t + kTexWidth, 1024);
  st<u32>(t + kTexHeight, 512);
  va screen = alloc(64);
  st<u32>(view + 11796, screen);
  st<u32>(screen + 32, 640);
  st<u32>(screen + 36, 480);
  stf(0x2C87F8, 0.5f);
  st<u32>(0x2FA6A4, 0x144);
  fill(view + 1200, 0xFF, 1200);  // caches holding other values
  Fake& push = fake(0x2F240, 0, 0);
  Fake& pop = fake(0x33E80, 0, 0);
  Fake& back = fake(0x2DA40, 0, 0);
  Fake& target = fake(0x267720, 8, 2);
  Fake& simple = fake(0x264EB0, 0, 0);
  Fake& tci = fake(0x265720, 8, 2);
  Fake& settex = fake(0x268400, 8, 2);
  Fake& shader = fake(0x267090, 4, 1);
  fake(0x266100, 4, 1);
  fake(0x265280, 4, 1);
  fake(0x266190, 4, 1);
  std::vector<float> quad;
  std::vector<u32> colours;
  Fake& draw = fake(0x2694D0, 16, 4);
  draw.body = [&](Fake&, FakeCall& c) {
    quad.clear();
    for (u32 i = 0; i < 28; i++) quad.push_back(ldf(c.arg(2) + 4 * i));
    for (u32 i = 0; i < 4; i++) colours.push_back(ld<u32>(c.arg(2) + 28 * i + 16));
  };
  st<u32>(0x275B48, 0);
  r().eax = 0xFFFFFFFF;
  EXPECT_EQ(call_this(sub_0004F680, t) & 0xFF, 0u);
  EXPECT_EQ(target.calls[0].args, (std::vector<u32>{0x5500, 0}));
  EXPECT_EQ(ld<u32>(0x275B88), 2u);
  EXPECT_EQ(ld<u32>(0x275B50), 3u);
  EXPECT_EQ(ld<u32>(0x275C00), 1u);
  EXPECT_EQ(ld<u32>(0x275E5C), 0x01010101u);
  EXPECT_EQ(ld<u32>(0x275B48), 0x800u | 0x400u | 1u | 0x1200u | 0x2000u);
  EXPECT_EQ(simple.count(), 4u);
  EXPECT_EQ(tci.count(), 1u);
  EXPECT_EQ(settex.calls[0].args, (std::vector<u32>{0, screen + 12}));
  EXPECT_EQ(shader.calls[0].arg(0), 0x144u);
  EXPECT_EQ(draw.calls[0].arg(0), 6u);
  EXPECT_EQ(draw.calls[0].arg(1), 4u);
  EXPECT_EQ(draw.calls[0].arg(3), 28u);
  const std::vector<float> x = {-0.5f, 1023.5f, -0.5f, 1023.5f}, y = {511.5f, 511.5f, -0.5f, -0.5f},
                           u = {0, 640, 0, 640}, v = {480, 480, 0, 0};
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(quad[7 * i], x[i]) << i;
    EXPECT_EQ(quad[7 * i + 1], y[i]) << i;
    EXPECT_EQ(quad[7 * i + 3], 1.0f);
    EXPECT_EQ(colours[i], 0xFF808080u);
    EXPECT_EQ(quad[7 * i + 5], u[i]);
    EXPECT_EQ(quad[7 * i + 6], v[i]);
  }
  EXPECT_EQ(back.count(), 1u);
  EXPECT_EQ(push.count(), 1u);
  EXPECT_EQ(pop.count(), 1u);
  // The second copy only draws.
  call_this(sub_0004F680, t);
  EXPECT_EQ(simple.count(), 4u);
  EXPECT_EQ(tci.count(), 1u);
  EXPECT_EQ(settex.count(), 1u);
  EXPECT_EQ(shader.count(), 1u);
  EXPECT_EQ(draw.count(), 2u);
}

}  // namespace
}  // namespace rooms_test
