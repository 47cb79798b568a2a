// The console runtime library's counted print (_vsnprintf) and the translation of its printf, both
// on the shared formatter.
#include "console/crt.h"
#include "runtime/guest_heap.h"

using namespace gx;

// _vsnprintf (buffer, count, format, va_list): cdecl. Writes at most count bytes: the whole text
// and a terminator when it is shorter than count (EAX = its length); exactly count bytes and no
// terminator when it is count long (EAX = count); the first count bytes and no terminator when it
// is longer (EAX = -1).
GX_FN(002202D0, 0) {
  va buf = f.arg(0), fmt = f.arg(2), args = f.arg(3);
  u32 count = f.arg(1);
  u32 n = crt::format(0, 0, fmt, args);
  if (n < count) {
    f.ret(crt::format(buf, count, fmt, args));
    return;
  }
  if (count) {
    va tmp = xbox_HeapAlloc(n + 1, 4);
    if (!tmp) {
      f.reti(-1);
      return;
    }
    crt::format(tmp, n + 1, fmt, args);
    copy(buf, tmp, count);
    xbox_HeapFree(tmp);
  }
  f.reti(n == count ? static_cast<i32>(count) : -1);
}

// printf (format, ...): cdecl. The game's own output stays inside the game: the text is formatted
// and counted but written nowhere. EAX = its length.
GX_FN_GEN(0013F8E5, 0) { f.ret(crt::format(0, 0, f.arg(0), f.arg_va(1))); }
