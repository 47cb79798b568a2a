// LightSet filling: the light file's header and light lines (types, names and markers, long lines),
// the load's name and buffer handling, and the build from a scene's light nodes.
#include <string>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(000452C0);
GX_DECL(00044EB0);
GX_DECL(000453B0);
GX_DECL(00044DA0);

namespace light_test {
namespace {

class LightSetTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    place_floats(0x2CD498, {0.25f, 0.5f, 0.125f});
    stf(0x2CA5D0, 0.5f);
    stf(0x2C8738, 0.0f);
    place_str(0x2CD020, "V %d");
    place_str(0x2CD010, "N %d");
    place_str(0x2CCFF0, "L %f %f %f %f %f %f %s");
    place_str(0x2CCFD4, "L %f %f %f %f %f %f");
    place_str(0x2CCFB4, "P %f %f %f %f %f %f %f %s");
    place_str(0x2CCF94, "P %f %f %f %f %f %f %f");
    place_str(0x2CCF88, "%s");
    place_str(0x2CCF8C, "NOSH");
    place_str(0x2CCF80, "AMB");
    fake(0x42C90, 4, 1).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CCCF8);
      st<u8>(c.ecx + 84, static_cast<u8>(c.arg(0)));
      st<u32>(c.ecx + 80, 0);
      regs().eax = c.ecx;
    };
    fake(0x429F0, 4, 1).body = [this](Fake&, FakeCall& c) { names[c.ecx] = ldstr(c.arg(0)); };
    fake(0x283A0, 0).body = [this](Fake&, FakeCall&) { regs().eax = str("world-7"); };
    set = alloc(12);
    call_this(sub_00044DA0, set);
  }
  std::vector<va> lights() {
    std::vector<va> out;
    for (va l = ld<u32>(set + 4); l; l = ld<u32>(l + 144)) out.push_back(l);
    return out;
  }
  u8 parse(const std::string& text) {
    const va t = alloc(static_cast<u32>(text.size()) + 4);
    place(t, text.data(), text.size());
    return static_cast<u8>(call_this(sub_00044EB0, set, t, static_cast<u32>(text.size())));
  }
  static std::vector<float> floats_at(va a, u32 n) {
    std::vector<float> v(n);
    for (u32 i = 0; i < n; i++) v[i] = ldf(a + 4 * i);
    return v;
  }
  std::map<va, std::string> names;
  va set = 0;
};

TEST_F(LightSetTest, ThreeLightsComeInReverseOrder) {
  ASSERT_EQ(parse("V 1\nN 3\nL 1 0.5 0.25 1 2 3 lampAMB\nP 0 1 0 4 5 6 250\nL 1 1 1 7 8 9 xNOSH\n"), 1u);
  EXPECT_EQ(ld<i32>(set), 3);
  const std::vector<va> ls = lights();
  ASSERT_EQ(ls.size(), 3u);
  const va third = ls[0], second = ls[1], first = ls[2];
  // Type 0: the vector in the third matrix row, +60 = 0, the name and mode 2 from the marker.
  EXPECT_EQ(ld<i32>(first + 108), 0);
  EXPECT_EQ(floats_at(first + 48, 4), (std::vector<float>{1, 2, 3, 0}));
  EXPECT_EQ(names[first], "lampAMB");
  EXPECT_EQ(ld<i32>(first + 116), 2);
  EXPECT_EQ(ld<u32>(first + 112) & 0x43u, 0x43u) << "flags as the constructor set them";
  EXPECT_EQ(ld<u32>(first + 140), 0x42C80000u) << "range 100";
  // Type 1 without a name: the position in the fourth row, the range read, mode 1, no name.
  EXPECT_EQ(ld<i32>(second + 108), 1);
  EXPECT_EQ(floats_at(second + 64, 3), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(ldf(second + 140), 250.0f);
  EXPECT_EQ(ld<i32>(second + 116), 1);
  EXPECT_EQ(names.count(second), 0u);
  // The first marker clears flag bit 1; the second scan's name (the line's first word) is taken.
  EXPECT_EQ(ld<u32>(third + 112) & 0x43u, 0x41u);
  EXPECT_EQ(names[third], "L");
  EXPECT_EQ(ld<i32>(third + 116), 1);
  EXPECT_EQ(blocks[third].size, 148u);
  EXPECT_EQ(blocks[third].tag, 140);
}

TEST_F(LightSetTest, HeadersDecideAndOddLinesAreSkipped) {
  EXPECT_EQ(parse("V 1\nN 0\n"), 1u);
  EXPECT_EQ(ld<i32>(set), 0);
  EXPECT_EQ(parse("V x\nN 0\n"), 0u);
  EXPECT_EQ(parse("V 1\n"), 0u);
  EXPECT_EQ(parse("V 1\nN q\nL 1 1 1 1 1 1\n"), 0u);
  EXPECT_EQ(ld<i32>(set), 0);
  EXPECT_EQ(parse(""), 0u);
  // A light line of more than 255 characters is skipped; so is one matching no format. The last
  // line without a line feed loses its last character ("12" is read as "1").
  const std::string long_line = "L 1 1 1 1 1 1 " + std::string(250, 'n');
  EXPECT_EQ(parse("V 1\nN 2\n" + long_line + "\nhello\nP 1 1 1 1 1 1 12"), 1u);
  ASSERT_EQ(ld<i32>(set), 1);
  EXPECT_EQ(ldf(lights()[0] + 140), 1.0f);
}

TEST_F(LightSetTest, LoadNamesTheSetAndFreesTheFile) {
  const std::string file_text = "V 1\nN 1\nL 1 1 1 0 0 0\n";
  va buffer = 0;
  i32 result = 0;
  Fake& load = fake(0x13A060, 0, 6);
  load.body = [&](Fake&, FakeCall& c) {
    if (result >= 0) {
      buffer = alloc(64);
      place(buffer, file_text.data(), file_text.size());
      st<u32>(c.arg(2), buffer);
      st<u32>(c.arg(3), static_cast<u32>(file_text.size()));
    }
    regs().eax = static_cast<u32>(result);
  };
  EXPECT_EQ(call_this(sub_000452C0, set, str("lights.txt")) & 0xFF, 1u);
  EXPECT_EQ(text(set + 8), "lights.txt");
  EXPECT_EQ(ld<i32>(set), 1);
  EXPECT_EQ(freed(buffer), 1u);
  EXPECT_EQ(ld<i32>(load.calls[0].arg(1) + 4), 120) << "allocation tag of the file";
  result = -1;
  EXPECT_EQ(call_this(sub_000452C0, set, str("other.txt")) & 0xFF, 0u);
  EXPECT_EQ(text(set + 8), "lights.txt") << "a failed load leaves the name";
}

TEST_F(LightSetTest, BuildFromTheScenesLightNodes) {
  const va world = alloc(0x200);
  EXPECT_EQ(call_this(sub_000453B0, set, world) & 0xFF, 0u) << "no node blocks";
  Fake& copy_light = fake(0x45340, 4, 1);
  copy_light.body = [](Fake&, FakeCall& c) {
    for (u32 o = 108; o <= 144; o += 4) st<u32>(c.ecx + o, ld<u32>(c.arg(0) + o));
  };
  auto node = [&](u8 type, u32 tag) {
    const va n = alloc(148);
    st<u8>(n + 84, type);
    st<u32>(n + 136, tag);
    st<u32>(n + 144, 0xBAD);
    return n;
  };
  const va l1 = node(3, 1), mesh = node(1, 2), l2 = node(3, 3);
  // Two blocks, the first with an empty one between them.
  const va items1 = words({l1, mesh}), items2 = words({l2});
  const va b2 = alloc(12), empty = alloc(12), b1 = alloc(12);
  place_u32s(b2, {items2, 1, 0});
  place_u32s(empty, {0, 0, b2});
  place_u32s(b1, {items1, 2, empty});
  st<u32>(world + 192, b1);
  EXPECT_EQ(call_this(sub_000453B0, set, world) & 0xFF, 1u);
  const std::vector<va> ls = lights();
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ld<u32>(ls[0] + 136), 3u);
  EXPECT_EQ(ld<u32>(ls[1] + 136), 1u);
  EXPECT_EQ(ld<u32>(ls[1] + 144), 0u) << "the append overwrote the copied link";
  EXPECT_EQ(text(set + 8), "world-7");
}

}  // namespace
}  // namespace light_test
