// A model's nodes found by name, prefix and index, and models released and destroyed later.
#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(00028670);
GX_DECL(00028750);
GX_DECL(0002A800);
GX_DECL(00028540);
GX_DECL(000285F0);
GX_DECL(00028220);
GX_DECL(0002A870);
GX_DECL(0002A8A0);
GX_DECL(0002A900);
GX_DECL(00027330);
GX_DECL(0002BF70);

namespace {
constexpr va kListCount = 0x30F6F0;

class NodeLookupTest : public SceneModelTest {
 protected:
  void SetUp() override {
    SceneModelTest::SetUp();
    a = make_node(0, "Root");
    b = make_node(1, "Arm_L");
    c = make_node(1, "arm_r");
    d = make_node(4, "Head");
    e = make_node(4, "head");
    m = model_with_nodes({a, b, c});
    va second = alloc(16), slots = words({d, e});
    st<u32>(second, slots);
    st<u16>(second + 4, 2);
    st<u32>(ld<u32>(m + mdl::kBlocks) + 8, second);
    out = alloc(8);
  }
  va a = 0, b = 0, c = 0, d = 0, e = 0, m = 0, out = 0;
};

TEST_F(NodeLookupTest, ByNameIgnoresCaseAndTheFirstInChainOrderWins) {
  EXPECT_EQ(call_this(sub_00028670, m, str("ARM_R"), out, out + 4) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(out), c);
  EXPECT_EQ(ld<u32>(out + 4), 2u);
  EXPECT_EQ(call_this(sub_00028670, m, str("HEAD"), out, out + 4) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(out), d);
  EXPECT_EQ(ld<u32>(out + 4), 0u) << "the index counts within the second block";
  EXPECT_EQ(call_this(sub_00028670, m, str("Arm"), out, out + 4) & 0xFF, 0u) << "a prefix is not a name";
  EXPECT_EQ(ld<u32>(out), 0u);
  EXPECT_EQ(ld<i32>(out + 4), -1);
}

TEST_F(NodeLookupTest, ByPrefixIndexAndCount) {
  EXPECT_EQ(call_this(sub_00028540, m, str("arm"), out, 0u, out + 4) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(out), b);
  EXPECT_EQ(call_this(sub_00028540, m, str("arm"), out, 2u, out + 4) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(out), c);
  EXPECT_EQ(call_this(sub_00028540, m, str(""), out, 1u, out + 4) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(out), b) << "an empty prefix takes the node at the start";
  EXPECT_EQ(call_this(sub_00028540, m, str("arm"), out, 3u, out + 4) & 0xFF, 0u);
  EXPECT_EQ(ld<i32>(out + 4), -1);
  EXPECT_EQ(call_std(sub_000285F0, str("ARM_"), ld<u32>(m + mdl::kBlocks)), 2u);
  EXPECT_EQ(call_this(sub_00028750, m, 1u), b);
  EXPECT_EQ(call_this(sub_0002A800, m), 3u);
  EXPECT_EQ(call_this(sub_00028220, m, e), 1u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_00028220, m, alloc(16))), -1);
  va bare = new_model();
  EXPECT_EQ(call_this(sub_0002A800, bare), 0u);
  EXPECT_EQ(call_this(sub_00028670, bare, str("Root"), out, out + 4) & 0xFF, 0u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_00028220, bare, a)), -1);
}

TEST_F(NodeLookupTest, PendingNodeCallRepeatsAndItsNameIsCutToTheBuffer) {
  call_this(sub_0002A870, m, str("arm_l"), 0x1205u);
  call_this(sub_0002A8A0, m);
  call_this(sub_0002A8A0, m);
  EXPECT_EQ(slot7_nodes_, (std::vector<va>{b, b}));
  EXPECT_EQ(fake(0x00600100, 4, 1).calls.back().arg(0), 5u);
  call_this(sub_0002A870, m, str(std::string(200, 'q')), 0u);
  EXPECT_EQ(ldstr(m + mdl::kPendingName).size(), 127u);
  EXPECT_EQ(ld<u8>(m + mdl::kPendingArg + 0), 0u);
}

TEST_F(NodeLookupTest, ReleasedModelIsDestroyedOnTheSecondPassUnlessReferencedAgain) {
  va kept = new_model(), gone = new_model();
  i32 live = ld<i32>(kListCount);
  call_this(sub_0002A900, gone + mdl::kIface);
  call_this(sub_0002A900, kept + mdl::kIface);
  EXPECT_EQ(call_cdecl(sub_00027330), 2u);
  st<i32>(kept + mdl::kRefs, 1);  // referenced again while pending
  call_cdecl(sub_0002BF70);
  EXPECT_EQ(ld<i32>(kListCount), live - 1);
  EXPECT_EQ(ld<u32>(0x30F6CC), 0u);
  EXPECT_EQ(ld<u32>(kept + mdl::kVtbl), mdl::kVtblModel) << "still alive";
  EXPECT_NE(std::find(frees_.begin(), frees_.end(), gone), frees_.end());
  EXPECT_EQ(std::find(frees_.begin(), frees_.end(), kept), frees_.end());
}

}  // namespace
