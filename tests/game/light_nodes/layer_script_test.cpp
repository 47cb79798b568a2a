// The layer script: lines, comments and words; the block machine; the commands; the commit into a
// placed layered surface. The jump tables of the image are placed by the test: their entries lead to
// stand-in bodies, as the image's labels of the bodies are not known.
#include <map>
#include <string>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005BC60);
GX_DECL(0005BCC0);
GX_DECL(0005B5F0);
GX_DECL(0005B3B0);
GX_DECL(0005B410);
GX_DECL(0005ABE0);
GX_DECL(0005ACB0);
GX_DECL(0005AD80);
GX_DECL(0005AFC0);
GX_DECL(0005B550);
GX_DECL(0005B6B0);
GX_DECL(0005B0C0);
GX_DECL(0005AE60);
GX_DECL(0005B000);
GX_DECL(0005B030);
GX_DECL(0005B060);
GX_DECL(0005B090);
GX_DECL(0005B1C0);
GX_DECL(0005AB80);

namespace light_test {
namespace {

constexpr va kParser = 0x363218, kStandIns = 0x00790000;

class LayerScriptTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    // NameTable lookup: exact compare, the first equal entry's value, else 0.
    fake(0x118B70, 4, 1).body = [](Fake&, FakeCall& c) {
      const std::string w = ldstr(c.arg(0));
      const u32 n = ld<u32>(c.ecx), entries = ld<u32>(c.ecx + 4);
      regs().eax = 0;
      for (u32 i = 0; i < n; i++)
        if (ldstr(ld<u32>(entries + 8 * i + 4)) == w) {
          regs().eax = ld<u32>(entries + 8 * i);
          return;
        }
    };
    table(0x2FADA8, {{"FRAMES", 1}, {"BLEND", 2}, {"TEXADDR", 3}, {"TEXTURE", 4}, {"OPTION", 5}, {"STEP", 6},
                     {"SHOW", 7}, {"}", 8}, {"PROJECT", 9}, {"LIGHT1", 10}, {"LIGHT2", 11}, {"FLAG1", 12},
                     {"FLAG2", 13}, {"{", 14}});
    table(0x2FADB0, {{"ADD", 1}, {"MUL", 3}});
    table(0x2FADB8, {{"SINE", 3}, {"SPIN", 5}, {"SCROLL", 4}, {"FIXED", 10}});
    table(0x2FADC0, {{"SINE", 3}, {"SQUARE", 4}, {"AXIS", 8}});
    table(0x2FADC8, {{"WRAP", 3}, {"CLAMPU", 1}});
    table(0x2FADD0, {{"X", 0}, {"Y", 1}, {"Z", 2}});
    table(0x2FADD8, {{"TWO", 2}});
    place_str(0x2CD900, "NONE");
    std_(0x2CD8F8, 600.0);
    stf(0x2CCCE8, 1.0f);
    stf(0x2CD908, 1.0f);
    // The rotation from three angles (all 0 here): the rotation part only, translation row (0, 0, 0, 1).
    rotation = &fake(0x1D760, 12, 3);
    rotation->body = [](Fake&, FakeCall& c) {
      for (u32 i = 0; i < 16; i++) st<u32>(c.ecx + 4 * i, i % 5 == 0 ? 0x3F800000u : 0u);
    };
    // Command bodies through the byte table and the placed jump table: ids 1-7 and 9-13 the twelve
    // commands in order, id 8 closes the layer, the rest do nothing.
    const u8 bytes[33] = {13, 0, 1, 2, 3, 4, 5, 6, 12, 7, 8, 9, 10, 11, 13, 13, 13, 13, 13, 13,
                          13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};
    place(0x5BC37, bytes, sizeof bytes);
    using Cmd = void (*)();
    static constexpr Cmd kCmds[12] = {sub_0005ABE0, sub_0005ACB0, sub_0005AD80, sub_0005AFC0,
                                      sub_0005B550, sub_0005B6B0, sub_0005B0C0, sub_0005AE60,
                                      sub_0005B000, sub_0005B030, sub_0005B060, sub_0005B090};
    for (u32 b = 0; b < 14; b++) {
      st<u32>(0x5BBFC + 4 * b, kStandIns + 16 * b);
      fake(kStandIns + 16 * b, 4).body = [b](Fake&, FakeCall&) {
        if (b == 12) st<u32>(kParser + 8, 1);
        if (b >= 12) return;
        const u32 esp = regs().esp;
        regs().ecx = kParser;
        push(0x0C0DE000);
        kCmds[b]();
        regs().esp = esp;
      };
    }
    // Value bodies: blend and option stand-ins store the value their entry stands for.
    for (u32 id = 1; id <= 6; id++) {
      st<u32>(0x5AD60 + 4 * id, kStandIns + 0x1000 + 16 * id);
      fake(kStandIns + 0x1000 + 16 * id, 0).body = [this, id](Fake&, FakeCall&) { st<u32>(current() + 80, id); };
    }
    for (u32 id = 1; id <= 4; id++) {
      st<u32>(0x5B5D8 + 4 * id, kStandIns + 0x2000 + 16 * id);
      fake(kStandIns + 0x2000 + 16 * id, 0).body = [this, id](Fake&, FakeCall&) { st<u32>(current() + 416, id); };
    }
    for (u32 id = 2; id <= 11; id++) step_bodies.push_back(&fake(kStandIns + 0x3000 + 16 * id, 0));
    for (u32 id = 2; id <= 11; id++) st<u32>(0x5B9F0 + 4 * id, kStandIns + 0x3000 + 16 * id);
    for (u32 id = 2; id <= 7; id++) st<u32>(0x5B19C + 4 * id, kStandIns + 0x4000 + 16 * id);
    for (u32 id = 2; id <= 7; id++) vis_bodies.push_back(&fake(kStandIns + 0x4000 + 16 * id, 0));
    vis_body = vis_bodies[2];  // id 4
    // Decomposition and inverse, for the pure translations placed here: the inverse negates it.
    fake(0x116C00, 0, 1).body = [this](Fake&, FakeCall& c) {
      decomposed = c.arg(0);
      regs().eax = 1;
    };
    fake(0x116C30, 0, 1).body = [this](Fake&, FakeCall& c) {
      for (u32 i = 0; i < 16; i++) st<u32>(c.arg(0) + 4 * i, i % 5 == 0 ? 0x3F800000u : 0u);
      for (u32 i = 12; i < 15; i++) stf(c.arg(0) + 4 * i, -ldf(decomposed + 4 * i));
      regs().eax = c.arg(0);
    };
    layer_init = &fake(0x53600, 0);
    layer_init->body = [](Fake&, FakeCall& c) {
      fill(c.ecx, 0, 432);
      for (u32 i = 0; i < 16; i++) st<u32>(c.ecx + 4 * i, i % 5 == 0 ? 0x3F800000u : 0u);
      st<u32>(c.ecx + 416, 1);
    };
    frame_names = &fake(0x540D0, 8, 2);
    frame_names->body = [this](Fake&, FakeCall& c) { loaded[c.ecx].push_back(ldstr(c.arg(0))); };
    // The rooms singleton's slot 7 gives the layered surface to fill.
    surface = alloc(2048);
    const va rooms = alloc(16);
    st<u32>(rooms, words({0, 0, 0, 0, 0, 0, 0, kStandIns + 0x5000}));
    fake(0x4E5F0, 0).result = rooms;
    surface_for = &fake(kStandIns + 0x5000, 8, 2);
    surface_for->body = [this](Fake&, FakeCall& c) {
      asked.push_back(ldstr(c.arg(0)));
      regs().eax = surface;
    };
    EXPECT_EQ(call_cdecl(sub_0005BC60), kParser);
  }
  void table(va at, std::initializer_list<std::pair<const char*, u32>> entries) {
    const va e = alloc(8 * static_cast<u32>(entries.size()));
    u32 i = 0;
    for (const auto& [name, id] : entries) {
      st<u32>(e + 8 * i, id);
      st<u32>(e + 8 * i + 4, str(name));
      i++;
    }
    place_u32s(at, {i, e});
  }
  // The TextureLayer of the last begun ParsedLayer.
  va current() const { return kParser + 668 + 676 * (ld<u32>(kParser + 660) - 1) + 4; }
  va parsed(u32 k) const { return kParser + 668 + 676 * k; }
  void parse(const std::string& text, u32 commit = 1) {
    const va t = alloc(static_cast<u32>(text.size()) + 4);
    place(t, text.data(), text.size());
    call_this(sub_0005BCC0, kParser, t, static_cast<u32>(text.size()), commit, 0x66u);
  }
  // Opens a block with one layer.
  void begin() { parse("B\n{\n{\n"); }
  // Reads a line into the line words.
  void line(const std::string& text) {
    st<u32>(kParser + 4, static_cast<u32>(text.size()));
    const va t = alloc(static_cast<u32>(text.size()) + 4);
    place(t, text.data(), text.size());
    st<u32>(kParser + 20, t);
    st<u32>(kParser, 0);
    call_this(sub_0005B5F0, kParser);
    call_this(sub_0005B3B0, kParser + 80);
  }
  // Runs a command on a line of words in the current layer.
  void run(void (*fn)(), const std::string& text) {
    line(text);
    call_this(fn, kParser);
  }
  std::vector<std::string> words_of(const std::string& line) {
    st<u32>(kParser + 4, static_cast<u32>(line.size()));
    const va t = alloc(static_cast<u32>(line.size()) + 4);
    place(t, line.data(), line.size());
    st<u32>(kParser + 20, t);
    st<u32>(kParser, 0);
    std::vector<std::string> out;
    call_this(sub_0005B5F0, kParser);
    call_this(sub_0005B3B0, kParser + 80);
    for (u32 w = 0; w < ld<u16>(kParser + 80); w++) out.push_back(ldstr(ld<u32>(kParser + 84 + 4 * w)));
    return out;
  }

  Fake *rotation = nullptr, *layer_init = nullptr, *frame_names = nullptr, *surface_for = nullptr, *vis_body = nullptr;
  std::vector<Fake*> step_bodies, vis_bodies;
  std::map<va, std::vector<std::string>> loaded;
  std::vector<std::string> asked;
  va surface = 0, decomposed = 0;
};

TEST_F(LayerScriptTest, TwoLayersParseAndCommitIntoTheSurface) {
  const std::string script =
      "// a room's layers\r\n"
      "hall_floor\r\n"
      "/* the block\r\n   follows */\r\n"
      "{\r\n"
      "  {\r\n"
      "    frames 10 a.tex b.tex c.tex\r\n"
      "    blend mul\r\n"
      "    option two\r\n"
      "    light1 0.5\r\n"
      "    light2 2\r\n"
      "    flag1\r\n"
      "    show square 1 2 3 4\r\n"
      "    step sine 1 2 3 4 5\r\n"
      "  }\r\n"
      "  {\r\n"
      "    texture first.tex\r\n"
      "    texaddr second.tex clampu\r\n"
      "    project 1 2 3 0 0 0\r\n"
      "    flag2 // both flags\r\n"
      "  }\r\n"
      "}\r\n";
  parse(script);
  ASSERT_EQ(asked, (std::vector<std::string>{"HALL_FLOOR"}));
  EXPECT_EQ(surface_for->calls[0].arg(1), 0x66u);
  EXPECT_EQ(ld<u32>(surface + 1832), 2u);
  EXPECT_EQ(ld<u32>(surface + 1836), 1u) << "one projecting layer";
  const va l0 = surface + 104, l1 = surface + 104 + 432;
  EXPECT_EQ(ld<u32>(l0 + 64), 3u);
  EXPECT_EQ(ld<i32>(l0 + 68), 60);
  EXPECT_EQ(ld<u32>(l0 + 400), 0u);
  EXPECT_EQ(ld<u32>(l0 + 80), 3u);
  EXPECT_EQ(ld<u32>(l0 + 416), 2u);
  EXPECT_EQ(ldf(l0 + 420), 0.5f);
  EXPECT_EQ(ldf(l0 + 424), 2.0f);
  EXPECT_EQ(ld<u32>(l0 + 412), 2u);
  EXPECT_EQ(vis_body->count(), 1u) << "the visibility waveform's body";
  EXPECT_EQ(step_bodies[1]->count(), 1u) << "the transform step's body for id 3";
  EXPECT_EQ(ld<u32>(l0 + 72), 1u);
  EXPECT_EQ(loaded[l0], (std::vector<std::string>{"A.TEX", "B.TEX", "C.TEX"}));
  // Layer 1: the texture command then the addressed one (two names, frame count 1).
  EXPECT_EQ(ld<u32>(l1 + 64), 1u);
  EXPECT_EQ(ld<u32>(l1 + 400), 2u);
  EXPECT_EQ(loaded[l1], (std::vector<std::string>{"FIRST.TEX"}));
  EXPECT_EQ(ld<u32>(parsed(1)), 2u);
  EXPECT_EQ(ldstr(parsed(1) + 436 + 60), "SECOND.TEX");
  EXPECT_EQ(ld<u32>(l1 + 412), 5u) << "projects, flag bit 2";
  const float inv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
  for (u32 i = 0; i < 16; i++) EXPECT_FLOAT_EQ(ldf(l1 + 4 * i), inv[i]) << i;
  EXPECT_EQ(ld<u32>(kParser + 12), 1u);
  EXPECT_EQ(ld<u32>(kParser + 8), 0u);
}

TEST_F(LayerScriptTest, LinesCommentsAndWords) {
  EXPECT_EQ(words_of("ab /* x */ cd"), (std::vector<std::string>{"AB"}));
  EXPECT_EQ(words_of("a,b\tc-d ~e\x80" "f"), (std::vector<std::string>{"A", "B", "C-D", "~E", "F"}));
  EXPECT_EQ(words_of("x/y/z"), (std::vector<std::string>{"X/Y/Z"}));
  EXPECT_EQ(words_of("\r\n"), (std::vector<std::string>{}));
  // A long line keeps 255 characters; more than 16 words keep the first 16.
  std::string many;
  for (int i = 0; i < 20; i++) many += "w" + std::to_string(i) + " ";
  const std::vector<std::string> w = words_of(many);
  ASSERT_EQ(w.size(), 16u);
  EXPECT_EQ(w[15], "W15");
  const std::vector<std::string> long_words = words_of(std::string(300, 'q') + "\nnext");
  ASSERT_EQ(long_words.size(), 1u);
  EXPECT_EQ(long_words[0].size(), 255u);
  EXPECT_EQ(ld<u32>(kParser), 301u) << "the rest of the line is consumed";
}

TEST_F(LayerScriptTest, BlockMachineEdges) {
  // Only comments: nothing committed, the block name and layer count kept from before.
  parse("keep\n{\n{\n}\n}\n");
  EXPECT_EQ(asked.size(), 1u);
  parse("// nothing\n/* at all */\n\n");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(ldstr(kParser + 3372), "KEEP");
  EXPECT_EQ(ld<u32>(kParser + 660), 1u);
  // No commit flag: nothing committed; a close outside a block does nothing; a keyword after
  // another word is no keyword.
  parse("} \nname {\n{\n}\n}\n", 0);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(ldstr(kParser + 3372), "NAME");
  // A file ending inside a layer commits nothing.
  parse("x\n{\n{\nflag1\n");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(ld<u32>(kParser + 8), 2u);
  parse("");
  EXPECT_EQ(ld<u32>(kParser + 8), 0u);
  // A block name keeps 59 characters.
  parse(std::string(80, 'n') + "\n");
  EXPECT_EQ(ldstr(kParser + 3372).size(), 59u);
}

TEST_F(LayerScriptTest, AFifthLayerIsRefusedAndItsCommandsDropped) {
  std::string s = "five\n{\n";
  for (int i = 0; i < 5; i++) s += "{\nlight1 " + std::to_string(i + 1) + "\n}\n";
  s += "}\n";
  parse(s);
  EXPECT_EQ(ld<u32>(kParser + 660), 4u);
  EXPECT_EQ(layer_init->count(), 4u);
  EXPECT_EQ(ld<u32>(surface + 1832), 4u);
  EXPECT_EQ(ldf(surface + 104 + 3 * 432 + 420), 4.0f) << "the fourth layer kept its own value";
}

TEST_F(LayerScriptTest, FramesTexturesAndNames) {
  begin();
  run(sub_0005AFC0, "texture one");
  run(sub_0005ABE0, "frames 5 a b c d e");
  va l = current();
  EXPECT_EQ(ld<u32>(l + 64), 4u) << "at most four frames";
  EXPECT_EQ(ld<i32>(l + 68), 120);
  EXPECT_EQ(ld<u32>(parsed(0)), 4u);
  EXPECT_EQ(ldstr(parsed(0) + 436 + 180), "C") << "names beyond four are dropped";
  // A rate giving no duration becomes one tick.
  begin();
  run(sub_0005ABE0, "frames 1000 a b");
  EXPECT_EQ(ld<i32>(current() + 68), 1);
  // The no-texture name sets only the address flags; a long name keeps 59 characters.
  begin();
  run(sub_0005AD80, "texaddr none wrap");
  l = current();
  EXPECT_EQ(ld<u32>(l + 64), 0u);
  EXPECT_EQ(ld<u32>(l + 400), 0u);
  run(sub_0005AD80, "texaddr " + std::string(100, 'z'));
  EXPECT_EQ(ld<u32>(current() + 400), 3u);
  EXPECT_EQ(ld<u32>(current() + 64), 1u);
  EXPECT_EQ(ldstr(parsed(0) + 436).size(), 59u);
  // Too few words do nothing; the flag commands clear the upper bytes.
  run(sub_0005B000, "light1 1 2");
  EXPECT_EQ(ldf(current() + 420), 0.0f);
  st<u32>(current() + 412, 0xFFFFFF01);
  run(sub_0005B060, "flag1");
  EXPECT_EQ(ld<u32>(current() + 412), 3u) << "the low byte kept, bit 1 added";
}

TEST_F(LayerScriptTest, TransformStepsAndWaves) {
  begin();
  run(sub_0005B6B0, "step nothing 1");
  const va l = current();
  EXPECT_EQ(ld<u32>(l + 72), 1u) << "an unknown step name still counts its step";
  EXPECT_EQ(call_this(sub_0005AB80, kParser), l + 224);
  call_this(sub_0005B6B0, kParser);
  EXPECT_EQ(ld<u32>(l + 72), 2u);
  call_this(sub_0005B6B0, kParser);
  EXPECT_EQ(ld<u32>(l + 72), 2u) << "a third step is ignored";
  EXPECT_EQ(step_bodies[0]->count() + step_bodies[1]->count(), 0u);
  // The wave reader: too few words, an unknown form, and the jump for a known one.
  run(sub_0005B0C0, "show square 1 2 3");
  EXPECT_EQ(vis_body->count(), 0u) << "six words needed";
  run(sub_0005B0C0, "show bogus 1 2 3 4");
  EXPECT_EQ(ld<u32>(current() + 100), 0u);
  const va d = alloc(28);
  st<u32>(d, 0x77);
  line("step x 1 2");
  EXPECT_EQ(call_this(sub_0005B1C0, kParser, 1u, d) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(d), 0x77u) << "count below n + 4";
  line("step bogus 1 2 3 4");
  EXPECT_EQ(call_this(sub_0005B1C0, kParser, 1u, d) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(d), 0u);
  Fake& sine = fake(0x00791000, 8);  // stands in for a body that returns from the reader
  st<u32>(0x5B370 + 4 * 3, 0x00791000);
  line("step sine 1 2 3 4");
  call_this(sub_0005B1C0, kParser, 1u, d);
  EXPECT_EQ(sine.count(), 1u) << "the waveform body through the placed table";
}

}  // namespace
}  // namespace light_test
