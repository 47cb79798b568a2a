// Node block lists: adding blocks, cloning lists with their links rewritten inside the clone (also
// across blocks), the rewrite's second entries, and the vector length.
#include <cmath>
#include <set>

#include "tests/game/scene/scene_fixture.h"

GX_DECL(00045650);
GX_DECL(000456F0);
GX_DECL(000457DF);
GX_DECL(000457F7);
GX_DECL(00045811);
GX_DECL(00045960);

namespace scene_test {
namespace {

class NodeBlockTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Clone by type: a plain copy of the node's 108 bytes, remembered.
    fake(0x43840, 0, 1).body = [this](Fake&, FakeCall& c) {
      va n = alloc(kNodeSize);
      copy(n, c.arg(0), kNodeSize);
      clone_of[c.arg(0)] = n;
      regs().eax = n;
    };
    head = alloc(4);
  }
  va add(u32 count) { return call_cdecl(sub_00045650, head, count); }
  va slot(va block, u32 j) { return ld<u32>(ld<u32>(block) + 4 * j); }
  void put(va block, u32 j, va n) { st<u32>(ld<u32>(block) + 4 * j, n); }
  // The three links of a node.
  std::vector<va> links(va n) { return {ld<u32>(n + kParent), ld<u32>(n + kFirstChild), ld<u32>(n + kNextSibling)}; }

  va head = 0;
  std::map<va, va> clone_of;
};

TEST_F(NodeBlockTest, AddedBlocksGoToTheFrontWithClearedSlots) {
  va a = add(0);
  EXPECT_EQ(ld<u32>(head), a);
  EXPECT_EQ(ld<u32>(a), 0u);
  EXPECT_EQ(ld<u16>(a + 4), 0);
  EXPECT_EQ(ld<u32>(a + 8), 0u);
  EXPECT_EQ(ld<u32>(a + 12), 0u);
  va b = add(0x10003);  // the count is the low 16 bits
  EXPECT_EQ(ld<u32>(head), b);
  EXPECT_EQ(ld<u32>(b + 8), a);
  EXPECT_EQ(ld<u16>(b + 4), 3);
  for (u32 j = 0; j < 3; j++) EXPECT_EQ(slot(b, j), 0u);
  EXPECT_EQ(blocks[b].tag, 6);
  EXPECT_EQ(blocks[ld<u32>(b)].size, 12u);
  EXPECT_EQ(blocks[ld<u32>(b)].tag, 6);
}

TEST_F(NodeBlockTest, CloningAOneBlockHierarchyLinksTheClones) {
  va root = node(), child = node(), sib = node();
  link(root, {child, sib});
  va b = add(3);
  put(b, 0, root);
  put(b, 1, child);
  put(b, 2, sib);
  va k = call_cdecl(sub_000456F0, b);
  ASSERT_NE(k, 0u);
  EXPECT_EQ(ld<u32>(k + 8), 0u);
  va r2 = slot(k, 0), c2 = slot(k, 1), s2 = slot(k, 2);
  EXPECT_EQ(r2, clone_of[root]);
  EXPECT_EQ(links(r2), (std::vector<va>{0, c2, 0}));
  EXPECT_EQ(links(c2), (std::vector<va>{r2, 0, s2}));
  EXPECT_EQ(links(s2), (std::vector<va>{r2, 0, 0}));
  EXPECT_EQ(links(root), (std::vector<va>{0, child, 0}));  // the source is unchanged
}

TEST_F(NodeBlockTest, CloningATwoBlockListKeepsEveryLinkInsideTheClone) {
  // Block 1 (first): root, a; block 2: a1, b. a1's parent is a, b is a's sibling.
  va root = node(), a = node(), a1 = node(), b = node();
  link(root, {a, b});
  link(a, {a1});
  va second = add(2);
  put(second, 0, a1);
  put(second, 1, b);
  va first = add(2);
  put(first, 0, root);
  put(first, 1, a);
  va k = call_cdecl(sub_000456F0, first);
  ASSERT_NE(k, 0u);
  // The clone list holds the last source block first.
  va k2 = ld<u32>(k + 8);
  ASSERT_NE(k2, 0u);
  EXPECT_EQ(slot(k, 0), clone_of[a1]);
  EXPECT_EQ(slot(k2, 0), clone_of[root]);
  std::set<va> clones;
  for (auto& [src, c] : clone_of) clones.insert(c);
  for (auto& [src, c] : clone_of)
    for (va l : links(c)) EXPECT_TRUE(l == 0 || clones.count(l)) << std::hex << l;
  EXPECT_EQ(links(clone_of[root]), (std::vector<va>{0, clone_of[a], 0}));
  EXPECT_EQ(links(clone_of[a]), (std::vector<va>{clone_of[root], clone_of[a1], clone_of[b]}));
  EXPECT_EQ(links(clone_of[a1]), (std::vector<va>{clone_of[a], 0, 0}));
  EXPECT_EQ(links(clone_of[b]), (std::vector<va>{clone_of[root], 0, 0}));
}

TEST_F(NodeBlockTest, ALinkOutsideTheListIsCleared) {
  va root = node(), stray = node();
  st<u32>(root + kParent, stray);
  va b = add(1);
  put(b, 0, root);
  va k = call_cdecl(sub_000456F0, b);
  EXPECT_EQ(ld<u32>(slot(k, 0) + kParent), 0u);
}

TEST_F(NodeBlockTest, CloningAnEmptyListAllocatesNothing) {
  EXPECT_EQ(call_cdecl(sub_000456F0, 0u), 0u);
  EXPECT_TRUE(blocks.empty());
}

TEST_F(NodeBlockTest, TheSecondEntriesFinishTheRewriteFromTheFrame) {
  va root = node(), child = node();
  link(root, {child});
  va b = add(2);
  put(b, 0, root);
  put(b, 1, child);
  va k = add(2);  // a clone block made by hand: copies at the same slots
  st<u32>(head, 0);
  va r2 = alloc(kNodeSize), c2 = alloc(kNodeSize);
  put(k, 0, r2);
  put(k, 1, c2);
  struct Case {
    void (*entry)();
    std::vector<va> child_links;
  };
  // Resuming at slot 1: from its parent, its first child, its next sibling (earlier links kept).
  const Case cases[] = {{sub_000457DF, {r2, 0, 0}}, {sub_000457F7, {0x11, 0, 0}}, {sub_00045811, {0x11, 0x22, 0}}};
  for (const Case& c : cases) {
    place_u32s(c2 + kParent, {0x11, 0x22, 0x33});
    place_u32s(r2 + kParent, {0x44, 0x55, 0x66});
    const u32 esp = r().esp, ebp = r().ebp;
    push(b);  // the clone's argument
    push(kReturnSentinel);
    push(ebp);
    r().ebp = r().esp;
    r().esp -= 16;
    place_u32s(r().ebp - 16, {k, 1, b, k});  // first clone block, slot, source block, clone block
    c.entry();
    EXPECT_EQ(r().eax, k);
    EXPECT_EQ(r().esp, esp - 4);  // returned; the caller pops its argument
    EXPECT_EQ(r().ebp, ebp);
    EXPECT_EQ(links(c2), c.child_links);
    EXPECT_EQ(links(r2), (std::vector<va>{0x44, 0x55, 0x66}));  // slot 0 is done already
    r().esp = esp;
  }
}

TEST_F(NodeBlockTest, VectorLength) {
  struct Case {
    float x, y, z;
    double len;
  };
  const Case cases[] = {{3, 4, 0, 5}, {0, 0, 0, 0}, {0, -3, 4, 5}, {1, 2, 2, 3}};
  for (const Case& c : cases) EXPECT_EQ(call_cdecl_f(sub_00045960, floats({c.x, c.y, c.z})), c.len);
  EXPECT_TRUE(std::isnan(call_cdecl_f(sub_00045960, floats({std::nanf(""), 0, 0}))));
  // The sum's order at single precision: (2^24 + 1) + 1 stays 2^24; 2^24 + (1 + 1) would not.
  EXPECT_EQ(call_cdecl_f(sub_00045960, floats({4096.0f, 1.0f, 1.0f})), 4096.0);
}

}  // namespace
}  // namespace scene_test
