// Model files from the disc on the real loader: the input is the file image (its first byte also
// picks the load flags). Whatever the bytes, the load either fails cleanly or gives a model whose
// node links stay inside its node block; nothing is written past a heap block, and the model is
// destroyed again by the housekeeping passes.
#include <set>

#include "fuzz/scene_models_fuzz.h"

using namespace scene_fuzz;

GX_DECL(0002CC60);
GX_DECL(00027330);
GX_DECL(0002A900);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup_once(), true);
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  // Large section counts only make runs slow (every record is still read against the end).
  if (size >= 13 && ((data[1 + 9] | data[1 + 11]) != 0)) return 0;
  setup();
  u32 flags = data[0] & 0x25;
  g_file.assign(data + 1, data + size);
  std::memcpy(hp(0x00E00000), "models\\fuzz.mdl", 16);
  va m = call(sub_0002CC60, 0, 0x00E00000u, flags, 0u);
  canaries_intact();
  if (m) {
    va first = ld<u32>(m + sm::mdl::kBlocks);
    if (first) {
      u32 n = ld<u16>(first + 4);
      va slots = ld<u32>(first);
      std::set<va> nodes;
      for (u32 i = 0; i < n; i++) nodes.insert(ld<u32>(slots + 4 * i));
      for (u32 i = 0; i < n; i++) {
        va node = ld<u32>(slots + 4 * i);
        check(node != 0);
        for (u32 off : {4u, 8u, 12u}) {
          va link = ld<u32>(node + off);
          if (!link) continue;
          check(nodes.count(link) == 1);
        }
      }
    }
    va pose = ld<u32>(m + sm::mdl::kPose);
    if (pose && ld<u32>(pose + 12)) check(ld<u32>(pose + 12) % 64 == 0);
    call(sub_0002A900, m + sm::mdl::kIface);
  }
  call(sub_00027330, 0);
  call(sub_00027330, 0);
  check(ld<u32>(0x30F6CC) == 0);
  canaries_intact();
  return 0;
}
