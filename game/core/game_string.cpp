// GameString: an owned text pointer, the shared empty text, formatting sets and range clears.
#include "console/crt.h"
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kEmptyText = 0x2FA120;  // word: the shared empty text
constexpr va kFormatBuffer = 0x30E098;
constexpr u32 kFormatBufferSize = 512;
}  // namespace

GX_DECL(00016E30);
GX_DECL(00016ED0);  // allocate on a heap reference
GX_DECL(00016F30);  // free on a heap reference
GX_DECL(000644C0);  // general heap getter
GX_DECL(0013E7EC);  // vsprintf

namespace {
// The release rule: free an owned text through the heap reference, leave the shared empty text.
void release(Fn& f, va self, va heap) {
  va text = ld<u32>(self);
  if (text && text != ld<u32>(kEmptyText)) {
    f.thiscall<sub_00016F30>(heap, text);
    st<u32>(self, ld<u32>(kEmptyText));
  }
}
}  // namespace

// Construct.
GX_FN(00016DD0, 0) {
  st<u32>(f.self(), ld<u32>(kEmptyText));
  f.ret(f.self());
}

// Reserve (size, HeapRef*).
GX_FN(00016DE0, 8) {
  va self = f.self();
  release(f, self, f.arg(1));
  if (f.arg(0)) st<u32>(self, f.thiscall<sub_00016ED0>(f.arg(1), f.arg(0), 0u, 0u));
}

// Set (source, HeapRef*, va_list* or 0). The formatted text is bounded by the 512-byte buffer.
GX_FN(00016E30, 12) {
  va self = f.self();
  va src = f.arg(0);
  va heap = f.arg(1);
  if (f.arg(2)) {
    crt::format(kFormatBuffer, kFormatBufferSize, src, ld<u32>(f.arg(2)));
    src = kFormatBuffer;
  }
  release(f, self, heap);
  if (src && ld<u8>(src)) {
    u32 n = strlen_g(src) + 1;
    va block = f.thiscall<sub_00016ED0>(heap, n, 0u, 0u);
    if (block) {
      copy(block, src, n);
      st<u32>(self, block);
    }
  }
}

// Clears a run of strings (strings, count): cdecl.
GX_FN(000174C0, 0) {
  va s = f.arg(0);
  i32 n = f.argi(1);
  va ref = f.local(8);
  for (i32 i = 0; i < n; i++) {
    f.call<sub_000644C0>(ref, 2u);
    f.thiscall<sub_00016E30>(s + 4 * static_cast<u32>(i), 0u, ref, 0u);
  }
}
