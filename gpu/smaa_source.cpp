// SMAA's reference shader and look-up tables. They come from Debian's vkbasalt source package
// (src/shader/smaa.h, src/AreaTex.h, src/SearchTex.h, MIT) into a git-ignored third_party folder;
// until the build takes them from there, this program has none and the renderer leaves SMAA out.
#include "gpu/present.h"

namespace gpu {

const SmaaSource* BuiltInSmaa() { return nullptr; }

}  // namespace gpu
