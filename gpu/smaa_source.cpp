// SMAA's reference shader and look-up tables, from Debian's vkbasalt source package
// (src/shader/smaa.h, src/AreaTex.h, src/SearchTex.h; MIT, their notice heads each file), which
// scripts/setup.sh puts in the git-ignored third_party/smaa. A build without them has none, and the
// renderer leaves SMAA out.
#include "gpu/present.h"

#if defined(KX_HAVE_SMAA)
#include "AreaTex.h"
#include "SearchTex.h"
#endif

namespace gpu {

#if defined(KX_HAVE_SMAA)

namespace {
const char kReference[] =
#include "smaa_reference.inc"
    ;
constexpr u32 kR8G8Unorm = 49, kR8Unorm = 61;
static_assert(sizeof areaTexBytes == AREATEX_SIZE && sizeof searchTexBytes == SEARCHTEX_SIZE);
}  // namespace

const SmaaSource* BuiltInSmaa() {
  static const SmaaSource source{kReference,
                                 {kR8G8Unorm, AREATEX_WIDTH, AREATEX_HEIGHT, 2, areaTexBytes},
                                 {kR8Unorm, SEARCHTEX_WIDTH, SEARCHTEX_HEIGHT, 1, searchTexBytes}};
  return &source;
}

#else

const SmaaSource* BuiltInSmaa() { return nullptr; }

#endif

}  // namespace gpu
