// The cutscene loader: data blocks become node trees in one arena, and data that does not match its
// header is refused without reading outside the block or writing outside the arena.
#include "tests/game/typed_values/cutscene/cutscene_fixture.h"

GX_DECL(000622C0);
GX_DECL(00062280);
GX_DECL(00062B80);

namespace cutscene_test {
namespace {

class CutsceneLoaderTest : public CutsceneTest {
 protected:
  void SetUp() override {
    CutsceneTest::SetUp();
    install_reader();
  }
  va node_of(size_t i) { return ld<u32>(record_at[i] + 4); }
};

TEST_F(CutsceneLoaderTest, SizeOfEveryKind) {
  struct Case {
    i32 kind;
    u32 bytes;
  } cases[] = {{0, 36},    {1, 8},     {2, 24},    {3, 0},     {255, 0},   {256, 20},  {257, 40},  {258, 304},
               {259, 36},  {260, 144}, {261, 16},  {262, 28},  {263, 52},  {264, 48},  {265, 16},  {266, 56},
               {267, 20},  {268, 20},  {269, 24},  {270, 192}, {271, 16},  {272, 0},   {273, 0},   {274, 24},
               {275, 20},  {276, 16},  {277, 16},  {278, 24},  {279, 16},  {280, 16},  {281, 16},  {282, 16},
               {283, 44},  {284, 16},  {285, 16},  {286, 16},  {287, 0},   {-1, 0},    {-300, 0}};
  for (const Case& c : cases) EXPECT_EQ(call_this(sub_000622C0, 0u, static_cast<u32>(c.kind)), c.bytes) << c.kind;
}

TEST_F(CutsceneLoaderTest, ABlockBecomesItsTree) {
  // timeline { offset 200 { line at 1000 }, animation, kind 0 }, kind 256, kind 267.
  Rec line{257, {1000, 0, 0, 0, 0, 0, 0, 0, 0}, {}};
  Rec offset{261, {200}, {line}};
  Rec anim{262, {0x6D696E61, 0}, {}};
  Rec plain{0, {7}, {}};
  Rec tl{260, {0}, {offset, anim, plain}};
  va b = build({tl, Rec{256, {1}, {}}, Rec{267, {2}, {}}});
  va rec = load(b, block_size);
  va arena = ld<u32>(rec + cs::kRArena);
  ASSERT_NE(arena, 0u);
  const u32 nodes = 144 + 16 + 40 + 28 + 36 + 20 + 20;
  EXPECT_EQ(blocks[arena].size, nodes + 108);
  EXPECT_EQ(blocks[arena].tag, cs::kTagData);
  // Back to back in creation order, each over its record, the record told of its node.
  const u32 offsets[] = {0, 144, 160, 200, 228, 264, 284};
  const i32 kinds[] = {260, 261, 257, 262, 0, 256, 267};
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(ld<u32>(arena + offsets[i] + 4), record_at[i]) << i;
    EXPECT_EQ(ld<i32>(record_at[i]), kinds[i]) << i;
    if (kinds[i] >= 256) EXPECT_EQ(node_of(i), arena + offsets[i]) << i;
  }
  EXPECT_EQ(node_of(4), 0u) << "kind 0 does not stamp its record";
  // Parent hooks: the animation got the timeline, the root kind 267 got 0; the timeline is active.
  EXPECT_EQ(ld<u32>(arena + 200 + 20), arena);
  Fake& hook = fake(kHook, 4, 1);
  ASSERT_EQ(hook.count(), 1u);
  EXPECT_EQ(hook.calls[0].ecx, arena + 284);
  EXPECT_EQ(hook.calls[0].arg(0), 0u);
  EXPECT_EQ(ld<u32>(cs::kActiveTimeline), arena);
  // The line's offset from its kind-261 ancestor, and its window after the nodes: 700 to 1200.
  va line_node = arena + 160, w = arena + nodes;
  EXPECT_EQ(ld<u32>(line_node + 32), 200u);
  EXPECT_EQ(ld<u32>(w), 0x2CF4ACu);
  EXPECT_EQ(ld<u32>(w + 16), line_node);
  EXPECT_EQ(ld<i32>(w + 20), -1);
  EXPECT_EQ(ld<u32>(w + 28), 700u);
  EXPECT_EQ(ld<u32>(w + 32), 500u);
  // The timeline's keys: head, window start, window end, tail.
  va head = arena + 96, tail = arena + 120;
  EXPECT_EQ(ld<u32>(head + 16), w + 60);
  EXPECT_EQ(ld<u32>(w + 60 + 16), w + 84);
  EXPECT_EQ(ld<u32>(w + 84 + 16), tail);
  EXPECT_EQ(ld<u32>(tail + 20), w + 84);
  EXPECT_EQ(ld<u32>(cs::kActiveTimeline), arena);
  EXPECT_TRUE(guards_intact());
}

TEST_F(CutsceneLoaderTest, OneRootReadTwiceAndAnEmptyHeader) {
  va b = build({Rec{256, {0}, {}}});
  Fake* reads = &fake(0x001A55C0, 4, 1);  // the stand-in, its calls counted
  va rec = load(b, block_size);
  EXPECT_EQ(reads->count(), 2u) << "the root, then 0";
  EXPECT_EQ(blocks[ld<u32>(rec + cs::kRArena)].size, 20u);
  // N = 0: an empty arena, nothing read into it.
  va e = build({}, {}, false);
  va rec2 = load(e, block_size);
  EXPECT_EQ(blocks[ld<u32>(rec2 + cs::kRArena)].size, 0u);
}

TEST_F(CutsceneLoaderTest, DataThatDoesNotMatchItsHeaderIsRefused) {
  // Records beyond the header's counts: the second kind-0 root has no room.
  va b = build({Rec{0, {1}, {}}, Rec{0, {2}, {}}}, {{0, 1}});
  va rec = load(b, block_size);
  va arena = ld<u32>(rec + cs::kRArena);
  EXPECT_EQ(blocks[arena].size, 36u);
  EXPECT_EQ(ld<u32>(arena + 4), record_at[0]);
  EXPECT_TRUE(guards_intact());
  // Deeper than eight: nine nested records, eight nodes.
  Rec deep{0, {9}, {}};
  for (int i = 0; i < 8; i++) deep = Rec{0, {static_cast<u32>(i)}, {deep}};
  blocks.clear();
  va d = build({deep});
  rec = load(d, block_size);
  arena = ld<u32>(rec + cs::kRArena);
  EXPECT_EQ(blocks[arena].size, 9u * 36);
  EXPECT_EQ(ld<u32>(arena + 8 * 36 + 4), 0u) << "the ninth level is not built";
  EXPECT_EQ(ld<u32>(arena + 7 * 36 + 4), record_at[7]);
  // Kinds 272 and 273 end the reading.
  for (i32 k : {272, 273}) {
    va s = build({Rec{256, {0}, {}}, Rec{k, {0}, {}}, Rec{256, {0}, {}}}, {{256, 2}});
    rec = load(s, block_size);
    arena = ld<u32>(rec + cs::kRArena);
    EXPECT_EQ(ld<u32>(arena + 4), record_at[0]);
    EXPECT_EQ(ld<u32>(arena + 24), 0u) << k;
  }
  // A header that runs past its block, and a failed arena allocation: nothing is read.
  Fake& reads = fake(0x001A55C0, 4, 1);
  reads.calls.clear();
  va h = build({}, {{0, 1}, {1, 1}});
  rec = load(h, 8 + 8);  // one pair fits, the second does not
  EXPECT_EQ(ld<u32>(rec + cs::kRArena), 0u);
  fail_alloc = true;
  va g = build({Rec{0, {0}, {}}});
  rec = load(g, block_size);
  EXPECT_EQ(ld<u32>(rec + cs::kRArena), 0u);
  EXPECT_EQ(reads.count(), 0u);
}

TEST_F(CutsceneLoaderTest, RecordHeadsOutsideTheBlockAreNotRead) {
  // The block ends inside the second record's node word: Create refuses it.
  va b = build({Rec{0, {}, {}}, Rec{0, {}, {}}}, {{0, 2}});
  va rec = load(b, block_size - 4);
  va arena = ld<u32>(rec + cs::kRArena);
  EXPECT_EQ(ld<u32>(arena + 4), record_at[0]);
  EXPECT_EQ(ld<u32>(arena + 36 + 4), 0u);
}

TEST_F(CutsceneLoaderTest, PostPassReachesEveryNodeWhenTheLastCreateFails) {
  // A line, then a record of no kind: the latest node is 0, the walk stops at the nodes' end.
  place_u32s(0x2CF470, {0, 0, 0x00063E60, kHook});
  Rec tl{260, {0}, {}};
  Rec line{257, {800, 0, 0, 0, 0, 0, 0, 0, 0}, {}};
  va b = build({tl, line, Rec{999, {}, {}}}, {{260, 1}, {257, 1}});
  va rec = load(b, block_size);
  va arena = ld<u32>(rec + cs::kRArena);
  va w = arena + 144 + 40;
  EXPECT_EQ(ld<u32>(w + 16), arena + 144) << "the line got its window";
  EXPECT_EQ(ld<u32>(w + 28), 300u);
  // The post-pass never visits the node created last: a line created last has no window.
  blocks.clear();
  va c = build({tl, line});
  rec = load(c, block_size);
  arena = ld<u32>(rec + cs::kRArena);
  EXPECT_EQ(ld<u32>(arena + 184 + 16), 0u);
  EXPECT_TRUE(guards_intact());
}

TEST_F(CutsceneLoaderTest, TheSizingPassSizesFromTheHeader) {
  va b = build({}, {{257, 2}, {0, 3}, {272, 5}, {-1, 9}});
  va l = alloc(cs::kLoaderBytes);
  call_this(sub_00062280, l, b, block_size);
  EXPECT_EQ(ld<u32>(l), cs::kLoaderVtable);
  va arena = call_this(sub_00062B80, l);
  EXPECT_EQ(blocks[arena].size, 2u * (40 + 108) + 3 * 36);
  EXPECT_EQ(ld<u32>(l + cs::kLHeaderSize), 4u + 8 * 4);
  EXPECT_EQ(ld<u32>(l + cs::kLArena), arena);
}

}  // namespace
}  // namespace cutscene_test
