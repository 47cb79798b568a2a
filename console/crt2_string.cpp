// Further string routines of the console runtime library.
#include "guest/gx.h"

using namespace gx;

// strpbrk (text, set): cdecl; EAX = the address of the first character of text that is in set, or 0.
GX_FN(0013E850, 0) {
  va text = f.arg(0), set = f.arg(1);
  for (va p = text;; p++) {
    u8 c = ld<u8>(p);
    if (!c) break;
    for (va q = set;; q++) {
      u8 d = ld<u8>(q);
      if (!d) break;
      if (d == c) {
        f.ret(p);
        return;
      }
    }
  }
  f.ret(0);
}
