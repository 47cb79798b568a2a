// Shared set-up for the scene-model tests: heap, string, light-set, node-block, node-reader and
// file fakes that behave like the routines they stand for, image constants chosen by the tests,
// and a small builder of model files.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "game/scene_models/scene_models.h"
#include "tests/game/core/core_fixture.h"

GX_DECL(0002CC60);
GX_DECL(0002BFF0);

namespace scene_models_test {

using namespace game_test;
using namespace sm;

// Test model files: a 32-byte header, `materials` records of 8 bytes, `meshes` records of 8 bytes,
// then 16-byte node records {child, sibling, index (u16 each), type, flags, 8-byte name}.
struct TestNode {
  u16 child = 0xFFFF, sibling = 0xFFFF, index = 0;
  u8 type = 0;
  std::string name;
};
std::vector<u8> model_file(const std::vector<TestNode>& nodes, u16 materials = 0, u16 meshes = 0,
                           u8 header_flags = 0);

class SceneModelTest : public CoreTest {
 protected:
  void SetUp() override;

  // A node object as the fake node reader makes it.
  va make_node(u8 type, const std::string& name);
  // A model built by the real factory.
  va new_model();
  // A model with one node block holding `nodes`.
  va model_with_nodes(const std::vector<va>& nodes);
  void add_file(const std::string& name, const std::vector<u8>& bytes) { files_[name] = bytes; }
  u32 model_load(const std::string& name, u32 flags) { return call_cdecl(sub_0002CC60, str(name), flags, 0u); }

  std::vector<va> frees_;
  std::map<std::string, std::vector<u8>> files_;
  std::vector<std::string> files_read_;
  std::vector<std::pair<va, u32>> set_calls_;  // (light set, slot) in call order
  va set_vtbl_ = 0, node_vtbl_ = 0, mesh_vtbl_ = 0;
  std::vector<va> slot7_nodes_;
  u32 alloc_fail_after_ = ~0u;  // operator new fails once this many blocks were given
  u32 allocs_ = 0;
};

}  // namespace scene_models_test
