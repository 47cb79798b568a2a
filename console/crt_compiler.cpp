// The compiler support routines of the console runtime library: the stack probe and the array
// construction and destruction iterators, which destroy what they built when an unwind passes them.
#include "console/crt.h"

using namespace gx;

namespace {
// The iterators keep an exception record on the guest stack whose handler is kUnwindHandler, with
// their unwind state in the four words just above it:
//   +16 the address just past the last element to destroy, +20 the element size,
//   +24 the number of elements to destroy, +28 the element destructor, +32 set once unwound.
// The handler stands one byte into the constructor iterator, where no other routine starts.
constexpr va kUnwindHandler = 0x0013F0CF;
constexpr u32 kUnwinding = 0x6;         // exception flags: unwinding, exit unwinding
constexpr u32 kContinueSearch = 1;

struct Guard {
  va rec = 0;
  va state() const { return rec + 16; }
  void set(va end, u32 size, u32 n, va dtor) {
    st<u32>(state(), end);
    st<u32>(state() + 4, size);
    st<u32>(state() + 8, n);
    st<u32>(state() + 12, dtor);
  }
  void step(va end, u32 n) {
    st<u32>(state(), end);
    st<u32>(state() + 8, n);
  }
  bool unwound() const { return ld<u32>(state() + 16) != 0; }
};

Guard enter(Fn& f) {
  f.frame();
  f.local(20);
  Guard g;
  g.rec = f.seh_push(kUnwindHandler, 0, 0);
  st<u32>(g.state() + 16, 0);
  return g;
}

// Destroys n elements of `size` bytes ending just below `end`, the last first.
void destroy_below(Fn& f, va end, u32 size, u32 n, va dtor) {
  while (n--) {
    end -= size;
    f.r.ecx = end;
    f.icall(dtor);
  }
}
}  // namespace

// The unwind handler of the iterators: cdecl (exception record, frame, context, dispatcher). While
// an unwind passes the frame, destroys the elements the state names; EAX = continue the search.
GX_FN(0013F0CF, 0) {
  va record = f.arg(0), frame = f.arg(1);
  f.ret(kContinueSearch);
  if (!record || !(ld<u32>(record + 4) & kUnwinding)) return;
  va state = frame + 16;
  if (ld<u32>(state + 16)) return;
  st<u32>(state + 16, 1);
  u32 n = ld<u32>(state + 8);
  st<u32>(state + 8, 0);
  destroy_below(f, ld<u32>(state), ld<u32>(state + 4), n, ld<u32>(state + 12));
  f.ret(kContinueSearch);  // the destructors leave their own EAX
}

// _chkstk: the stack probe; lowers ESP by EAX bytes (EAX and the other registers unchanged).
GX_FN(0013E260, 0) { f.set_pops(0u - f.r.eax); }

// The eh vector destructor iterator (array, element size, count, destructor): stdcall, pops 16.
// Destroys the elements from the last to the first, each as a member call without arguments; when
// an unwind passes it, the elements not yet destroyed are destroyed.
GX_FN(0013E998, 16) {
  va array = f.arg(0), dtor = f.arg(3);
  u32 size = f.arg(1);
  i32 count = f.argi(2);
  Guard g = enter(f);
  va p = array + size * static_cast<u32>(count > 0 ? count : 0);
  g.set(p, size, 0, dtor);
  for (i32 i = count; i-- > 0;) {
    p -= size;
    g.step(p, static_cast<u32>(i));
    f.r.ecx = p;
    f.icall(dtor);
    if (g.unwound()) return;
  }
  f.seh_pop();
}

// The eh vector constructor iterator (array, element size, count, constructor, destructor):
// stdcall, pops 20. Constructs the elements in ascending order, each as a member call without
// arguments; when an unwind passes it (a constructor raised), the elements already built are
// destroyed from the last to the first and no further element is built.
GX_FN(0013F0CE, 20) {
  va array = f.arg(0), ctor = f.arg(3), dtor = f.arg(4);
  u32 size = f.arg(1);
  i32 count = f.argi(2);
  Guard g = enter(f);
  g.set(array, size, 0, dtor);
  va p = array;
  for (i32 i = 0; i < count; i++) {
    f.r.ecx = p;
    f.icall(ctor);
    if (g.unwound()) return;
    p += size;
    g.step(p, static_cast<u32>(i + 1));
  }
  f.seh_pop();
}
