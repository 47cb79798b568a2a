// The part layer manager: the singleton, its list of per-model containers with one element entry
// per part, the layer elements, and the release, bind and fetch operations.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(0001A510);  // game heap free
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(0013D945);  // atexit (handler)
GX_DECL(00011000);  // vector constructor iterator (array, size, count, constructor)
GX_DECL(0005AAB0);  // layer element base initialiser
GX_DECL(0005AB20);  // layer element: drop one reference
GX_DECL(0004DBF0);
GX_DECL(0004E420);
GX_DECL(0004D9E0);
GX_DECL(0004DB70);
GX_DECL(0004DA50);
GX_DECL(0004E010);
GX_DECL(0004E390);
GX_DECL(0004E410);
GX_DECL(0004DE10);

namespace {
constexpr va kManager = 0x35DE10, kManagerGuard = 0x35FE1C, kTearDown = 0x264310;
constexpr va kManagerVtable = 0x2CD13C, kManagerBaseVtable = 0x2CD118, kElementVtable = 0x2CD174,
             kRootVtable = 0x2CA768;
constexpr u32 kList = 4, kBound = 8;
constexpr u32 kFirst = 0, kLast = 4;
constexpr u32 kNext = 0, kPrev = 4, kModel = 8, kElements = 12, kCount = 16;
constexpr u32 kModelPartCount = 200, kModelContainer = 520;
constexpr u32 kElemRefs = 4, kElemRecord = 8, kElemMask = 40, kElemLayers = 104, kElementSize = 1928;
constexpr u32 kLayerRecord = 432;
// Allocation tag of the manager's blocks.
constexpr i32 kLayerTag = 0;

va allocate(Fn& f, u32 bytes) {
  va desc = f.local(8);
  return f.call<sub_0001A4F0>(bytes, f.call<sub_00041530>(desc, kLayerTag));
}

// Releases the entries of a container, frees its array and the container.
void drop_container(Fn& f, va c) {
  f.thiscall<sub_0004DA50>(c);
  f.call<sub_0001A510>(ld<u32>(c + kElements));
  f.call<sub_0001A510>(c);
}
}  // namespace

// The manager, constructed on first use.
GX_FN(0004E5F0, 0) {
  f.frame(16);
  if (guard_once(kManagerGuard)) {
    f.seh_push(0x24CF3E, 0, 0);
    f.thiscall<sub_0004DBF0>(kManager);
    f.call<sub_0013D945>(kTearDown);
    f.seh_pop();
  }
  f.ret(kManager);
}

// Constructor.
GX_FN(0004DBF0, 0) {
  va m = f.self();
  f.frame(16);
  f.seh_push(0x24CED8, 0, -1);
  st<u32>(m, kManagerVtable);
  f.seh_level(0);
  st<u32>(m + kBound, 0);
  va list = allocate(f, 8);
  if (list) {
    st<u32>(list + kFirst, 0);
    st<u32>(list + kLast, 0);
  }
  st<u32>(m + kList, list);
  f.seh_pop();
  f.ret(m);
}

// Destructor.
GX_FN(0004E420, 0) {
  va m = f.self();
  f.frame(8);
  f.seh_push(0x24CED8, 0, 0);
  st<u32>(m, kManagerVtable);
  if (va list = ld<u32>(m + kList)) {
    f.thiscall<sub_0004E010>(list);
    f.call<sub_0001A510>(list);
  }
  f.seh_pop();
  st<u32>(m, kManagerBaseVtable);
}

GX_FN(0004E510, 4) {
  va m = f.self();
  f.thiscall<sub_0004E420>(m);
  if (f.arg(0) & 1) f.call<sub_0001A510>(m);
  f.ret(m);
}

GX_FN(0004D9A0, 0) { st<u32>(f.self(), kManagerBaseVtable); }

GX_FN(0004D9B0, 4) {
  va m = f.self();
  st<u32>(m, kManagerBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(m);
  f.ret(m);
}

// Append a container for a model (model): the container, or 0 when none could be made.
GX_FN(0004DA90, 4) {
  va list = f.self(), model = f.arg(0);
  f.frame(16);
  f.seh_push(0x24CEC2, 0, ld<u32>(list + kFirst) ? 1 : 0);
  va c = allocate(f, 20);
  if (c) c = f.thiscall<sub_0004D9E0>(c, model);
  f.seh_pop();
  if (!c) return f.ret(0);
  if (!ld<u32>(list + kFirst)) {
    st<u32>(list + kFirst, c);
    st<u32>(list + kLast, c);
    st<u32>(c + kNext, 0);
    st<u32>(c + kPrev, 0);
  } else {
    va last = ld<u32>(list + kLast);
    st<u32>(last + kNext, c);
    st<u32>(c + kPrev, last);
    st<u32>(c + kNext, 0);
    st<u32>(list + kLast, c);
  }
  f.ret(c);
}

// Container constructor (model). An element array that cannot be allocated leaves no entries.
GX_FN(0004D9E0, 4) {
  va c = f.self(), model = f.arg(0);
  st<u32>(c + kNext, 0);
  st<u32>(c + kPrev, 0);
  st<u32>(c + kModel, model);
  u32 count = ld<u16>(model + kModelPartCount);
  st<u32>(c + kCount, count);
  va elems = allocate(f, count * 4);
  st<u32>(c + kElements, elems);
  if (!elems) st<u32>(c + kCount, 0);
  for (u32 i = 0; i < ld<u32>(c + kCount); i++) st<u32>(elems + 4 * i, 0);
  f.ret(c);
}

// Unlink the container of a model (model): the container or 0.
GX_FN(0004DB70, 4) {
  va list = f.self(), model = f.arg(0);
  va c = ld<u32>(list + kFirst);
  while (c && ld<u32>(c + kModel) != model) c = ld<u32>(c + kNext);
  if (!c) return f.ret(0);
  va n = ld<u32>(c + kNext), p = ld<u32>(c + kPrev);
  if (n && p) {
    st<u32>(p + kNext, n);
    st<u32>(n + kPrev, p);
  } else if (n) {
    st<u32>(list + kFirst, n);
    st<u32>(n + kPrev, 0);
  } else if (p) {
    st<u32>(list + kLast, p);
    st<u32>(p + kNext, 0);
  } else {
    st<u32>(list + kFirst, 0);
    st<u32>(list + kLast, 0);
  }
  f.ret(c);
}

// Release every element entry of a container.
GX_FN(0004DA50, 0) {
  va c = f.self();
  va elems = ld<u32>(c + kElements);
  for (u32 i = 0; elems && i < ld<u32>(c + kCount); i++) {
    if (va e = ld<u32>(elems + 4 * i)) {
      f.thiscall<sub_0005AB20>(e);
      st<u32>(elems + 4 * i, 0);
    }
  }
}

// Release, empty and free every container of the list.
GX_FN(0004E010, 0) {
  va list = f.self();
  for (va c = ld<u32>(list + kFirst); c;) {
    va next = ld<u32>(c + kNext);
    drop_container(f, c);
    c = next;
  }
}

// Release a model (model): its container and its elements; a bound container that goes is unbound.
GX_FN(0004DE60, 4) {
  va m = f.self(), model = f.arg(0);
  st<u32>(model + kModelContainer, 0);
  va list = ld<u32>(m + kList);
  va c = list ? f.thiscall<sub_0004DB70>(list, model) : 0;
  if (!c) return;
  if (ld<u32>(m + kBound) == c) st<u32>(m + kBound, 0);
  drop_container(f, c);
}

// Bind a model (model).
GX_FN(0004DDB0, 4) { st<u32>(f.self() + kBound, ld<u32>(f.arg(0) + kModelContainer)); }

// Fetch the element of part i of the bound model (i, out): its layer set while a layer is active.
GX_FN(0004DDD0, 8) {
  va c = ld<u32>(f.self() + kBound);
  u32 i = f.arg(0);
  if (!c || i >= ld<u32>(c + kCount) || !ld<u32>(c + kElements)) return f.ret(0);
  va e = ld<u32>(ld<u32>(c + kElements) + 4 * i);
  if (!e) return f.ret(0);
  st<u32>(f.arg(1), e + kElemRecord);
  f.ret(ld<u32>(e + kElemMask) ? e + kElemLayers : 0);
}

// Create the element of one entry (part index): the element, or 0 when none could be made.
GX_FN(0004E480, 4) {
  va c = f.self();
  u32 i = f.arg(0);
  if (i >= ld<u32>(c + kCount)) i = 0;
  va elems = ld<u32>(c + kElements);
  if (!elems || !ld<u32>(c + kCount)) return f.ret(0);
  f.frame(16);
  f.seh_push(0x24CF21, 0, -1);
  va e = allocate(f, kElementSize);
  if (e) {
    f.seh_level(0);
    e = f.thiscall<sub_0004E390>(e);
  }
  st<u32>(elems + 4 * i, e);
  f.seh_level(-1);
  if (e) f.thiscall<sub_0005AAB0>(ld<u32>(elems + 4 * i));
  f.seh_pop();
  f.ret(ld<u32>(elems + 4 * i));
}

// Element constructor.
GX_FN(0004E390, 0) {
  va e = f.self();
  f.frame(8);
  f.seh_push(0x24CEF8, 0, -1);
  st<u32>(e + kElemRefs, 1);
  st<u32>(e, kElementVtable);
  f.seh_level(0);
  f.thiscall<sub_0004DE10>(e + kElemLayers);
  f.seh_pop();
  f.ret(e);
}

// Draw layer set constructor: each record's four vectors (0, 0, 0, 1) and its vector at +88 cleared.
GX_FN(0004DE10, 0) {
  va set = f.self();
  for (u32 k = 0; k < 4; k++) {
    va r = set + kLayerRecord * k;
    f.stdcall<sub_00011000>(r, 16u, 4u, 0x1ACF0u);
    st<u32>(r + 88, 0);
    st<u32>(r + 92, 0);
    st<u32>(r + 96, 0);
  }
  f.ret(set);
}

GX_FN(0004E3E0, 4) {
  va e = f.self();
  f.thiscall<sub_0004E410>(e);
  if (f.arg(0) & 1) f.call<sub_0001A510>(e);
  f.ret(e);
}

GX_FN(0004E410, 0) { st<u32>(f.self(), kRootVtable); }
