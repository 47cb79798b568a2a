// The console runtime library's pseudo-random numbers: a seed per guest thread (each guest thread
// runs on a host thread of its own), starting at 1.
#include "console/crt.h"

using namespace gx;

namespace {
thread_local u32 t_seed = 1;
}

namespace crt {
void rand_seed(u32 seed) { t_seed = seed; }
}  // namespace crt

// rand (): cdecl; seed = seed * 214013 + 2531011, EAX = bits 16 to 30 of the new seed (0 to 0x7FFF).
GX_FN(0013F750, 0) {
  t_seed = t_seed * 214013u + 2531011u;
  f.ret((t_seed >> 16) & 0x7FFFu);
}
