// Models loaded by name: the cache of masters and its instances, and files that must be refused.
#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(00027330);
GX_DECL(000283A0);
GX_DECL(00027F10);
GX_DECL(00027F50);

namespace {
constexpr va kPending = 0x30F6CC, kBuckets = 0x30F638, kListCount = 0x30F6F0, kArmed = 0x30F6D3;

// A root with a bone child and a plain grandchild: indices given in the file.
std::vector<TestNode> small_tree() {
  return {{1, 0xFFFF, 0, 0, "root"}, {2, 0xFFFF, 2, 4, "bone"}, {0xFFFF, 0xFFFF, 1, 0, "tip"}};
}

class ModelLoadTest : public SceneModelTest {
 protected:
  u32 bucket(const std::string& name) { return call_cdecl(sub_00027F10, str(name)); }
};

TEST_F(ModelLoadTest, SecondLoadOfANameIsAnInstanceOfTheCachedMaster) {
  add_file("Models\\Hero.mdl", model_file(small_tree(), 2, 1));
  va a = model_load("Models\\Hero.mdl", 0);
  ASSERT_NE(a, 0u);
  va master = ld<u32>(a + mdl::kMaster);
  ASSERT_NE(master, 0u);
  EXPECT_EQ(ld<u32>(master + mdl::kFlags) & 0x101, 0x101u) << "parsed and in the cache";
  EXPECT_EQ(ld<u32>(a + mdl::kFlags) & 0x201, 0x200u) << "an instance, not in the cache";
  EXPECT_EQ(ld<i32>(master + mdl::kRefs), 1);
  va b = model_load("models\\hero.MDL", 0);  // letter case does not matter
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(ld<u32>(b + mdl::kMaster), master);
  EXPECT_EQ(ld<i32>(master + mdl::kRefs), 2);
  EXPECT_EQ(files_read_.size(), 1u) << "the file is read once";
  EXPECT_EQ(ld<u32>(kBuckets + 4 * bucket("models\\hero.mdl")), master);
  // Each instance owns copies of the nodes, reordered by their index words.
  va slots = ld<u32>(ld<u32>(b + mdl::kBlocks));
  EXPECT_EQ(ldstr(ld<u32>(ld<u32>(slots + 4) + 80)), "tip");
  EXPECT_EQ(ldstr(ld<u32>(ld<u32>(slots + 8) + 80)), "bone");
  EXPECT_NE(ld<u32>(slots), ld<u32>(ld<u32>(ld<u32>(a + mdl::kBlocks))));
  EXPECT_EQ(ld<u32>(ld<u32>(slots + 8) + node::kParent), ld<u32>(slots)) << "bone's parent is the root";
  va pose = ld<u32>(b + mdl::kPose);
  ASSERT_NE(pose, 0u);
  EXPECT_EQ(ld<u32>(pose), 1u) << "one bone";
  EXPECT_EQ(ld<u32>(pose + 12) % 64, 0u) << "the palette is 64-byte aligned";
}

TEST_F(ModelLoadTest, PrivateLoadReadsTheFileAgainAndLeavesTheCacheAlone) {
  add_file("m", model_file(small_tree()));
  va shared = model_load("m", 0);
  va priv = model_load("m", 1);
  ASSERT_NE(priv, 0u);
  EXPECT_EQ(ld<u32>(priv + mdl::kMaster), 0u);
  EXPECT_EQ(ld<u32>(priv + mdl::kFlags) & 1, 0u);
  EXPECT_EQ(files_read_.size(), 2u);
  EXPECT_EQ(ld<u32>(kBuckets + 4 * bucket("m")), ld<u32>(shared + mdl::kMaster));
}

TEST_F(ModelLoadTest, BucketsOfNamesWithHighBytesStayInRange) {
  EXPECT_EQ(bucket(""), 0u);
  EXPECT_EQ(bucket("\xF0\xF0"), static_cast<u32>(((-16 - 16) % 32 + 32) % 32));
  EXPECT_EQ(bucket("AB"), static_cast<u32>(('a' + 'b') % 32));
}

struct Bad {
  const char* what;
  std::vector<u8> file;
};

TEST_F(ModelLoadTest, BrokenFilesFailTheLoadAndTheHalfBuiltModelGoesAway) {
  std::vector<u8> good = model_file(small_tree(), 1, 2);
  std::vector<Bad> cases = {
      {"shorter than the header", std::vector<u8>(good.begin(), good.begin() + 20)},
      {"cut in the mesh section", std::vector<u8>(good.begin(), good.begin() + 32 + 8 + 12)},
      {"cut in the node section", std::vector<u8>(good.begin(), good.end() - 4)},
      {"index words repeated", model_file({{1, 0xFFFF, 0, 0, "a"}, {0xFFFF, 2, 0, 0, "b"}, {0xFFFF, 0xFFFF, 1, 0, "c"}})},
      {"index beyond the count", model_file({{1, 0xFFFF, 0, 0, "a"}, {0xFFFF, 0xFFFF, 5, 0, "b"}})},
      {"child beyond the count", model_file({{7, 0xFFFF, 0, 0, "a"}, {0xFFFF, 0xFFFF, 1, 0, "b"}})},
      {"nodes in a loop", model_file({{0xFFFF, 0xFFFF, 0, 0, "a"}, {2, 0xFFFF, 1, 0, "b"}, {0xFFFF, 1, 2, 0, "c"}})},
      {"a node linked twice", model_file({{1, 1, 0, 0, "a"}, {0xFFFF, 0xFFFF, 1, 0, "b"}})},
  };
  for (const Bad& c : cases) {
    files_.clear();
    add_file("bad", c.file);
    st<u8>(kArmed, 1);
    i32 live = ld<i32>(kListCount);
    fake(0x00600200, 0, 0).calls.clear();
    EXPECT_EQ(model_load("bad", 0), 0u) << c.what;
    EXPECT_EQ(ld<u8>(kArmed), 0) << c.what;
    EXPECT_EQ(ld<u32>(kBuckets + 4 * bucket("bad")), 0u) << c.what;
    va m = ld<u32>(kPending);
    ASSERT_NE(m, 0u) << c.what;
    EXPECT_EQ(ld<i32>(m + mdl::kRefs), 0) << c.what;
    EXPECT_EQ(ld<u32>(m + mdl::kMeshTable), 0u) << c.what << ": the mesh records were released";
    if (std::string(c.what) == "cut in the mesh section") EXPECT_EQ(fake(0x00600200, 0, 0).count(), 2u);
    EXPECT_EQ(call_cdecl(sub_00027330), 1u) << c.what;
    EXPECT_EQ(call_cdecl(sub_00027330), 0u) << c.what;
    EXPECT_EQ(ld<i32>(kListCount), live) << c.what << ": destroyed on the second pass";
  }
}

TEST_F(ModelLoadTest, CompanionNameIsPrefixBaseNameSuffixAndRefusedWhenTooLong) {
  place_str(0x2CA7A4, "lights");
  place(0x2CA79C, ".lgt", 5);
  va m = new_model();
  call_this(sub_00027F50, m, str("data/rooms\\hall.mdl"));
  EXPECT_EQ(call_this(sub_000283A0, m), 0x30F730u);
  EXPECT_EQ(ldstr(0x30F730), "lightshall.mdl.lgt");
  call_this(sub_00027F50, m, str(std::string(300, 'x')));
  call_this(sub_000283A0, m);
  EXPECT_EQ(ldstr(0x30F730), "") << "a name that does not fit the buffer is refused";
}

}  // namespace

GX_DECL(0002A900);

namespace {
TEST_F(ModelLoadTest, LastInstanceGoneDestroysTheMasterAndEmptiesItsBucket) {
  add_file("ship", model_file(small_tree()));
  va a = model_load("ship", 0), b = model_load("ship", 0);
  va master = ld<u32>(a + mdl::kMaster);
  u32 bk = bucket("ship");
  call_this(sub_0002A900, a + mdl::kIface);
  call_this(sub_0002A900, b + mdl::kIface);
  call_cdecl(sub_00027330);
  call_cdecl(sub_00027330);
  EXPECT_NE(std::find(frees_.begin(), frees_.end(), master), frees_.end()) << "the master went with the last instance";
  EXPECT_EQ(ld<u32>(kBuckets + 4 * bk), 0u);
  EXPECT_EQ(ld<i32>(kListCount), 0);
  // A new load reads the file again.
  EXPECT_NE(model_load("ship", 0), 0u);
  EXPECT_EQ(files_read_.size(), 2u);
}
}  // namespace
