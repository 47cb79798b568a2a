// The console runtime library's exit list.
#include "console/crt.h"

using namespace gx;

namespace crt {
namespace {
std::vector<u32>& list() {
  static std::vector<u32> l;
  return l;
}
}  // namespace
const std::vector<u32>& exit_list() { return list(); }
void exit_list_reset() { list().clear(); }
void exit_list_run() {
  while (!list().empty()) {
    u32 fn = list().back();
    list().pop_back();
    recomp_icall(fn, 0);
  }
}
}  // namespace crt

// atexit (function): cdecl; EAX = 0 when registered.
GX_FN(0013D945, 0) {
  crt::list().push_back(f.arg(0));
  f.ret(0);
}
