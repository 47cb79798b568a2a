// The part layer manager's working operations: parts found by node name, elements attached to
// every part of a name, layers switched with clock stamps for timed transitions, layer parameters,
// and layer files run as scripts for a model.
#include <string>

#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(0013E041);  // _stricmp (a, b)
GX_DECL(0004DEA0);  // part lookup (model, name, cursor pointer)
GX_DECL(0004DA90);  // container list: append for a model
GX_DECL(0004E480);  // container: create the element of an entry
GX_DECL(00039A40);  // the material system's clock object
GX_DECL(0013A060);  // read a whole file (path, descriptor, data out, size out, 0, 0)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(0001A510);  // game heap free
GX_DECL(0005BC60);  // the layer-script interpreter
GX_DECL(0005BCC0);  // interpreter: run a text (text, size, 1, model)

namespace {
constexpr va kNoNodes = 0x3118A4, kThreshold = 0x2C8738, kPathPrefix = 0x2CD168, kPathSuffix = 0x2CD160;
constexpr u32 kList = 4, kText = 12, kTextMax = 8191, kPathBytes = 128;
constexpr u32 kNext = 0, kModel = 8, kElements = 12, kCount = 16;
constexpr u32 kModelParts = 196, kModelPartCount = 200, kModelContainer = 520;
constexpr u32 kPartNode = 8, kNodeName = 28;
constexpr u32 kElemRefs = 4, kElemMask = 40, kElemLayers = 104, kLayerRecord = 432;
constexpr u32 kRecObject = 84, kRecWords = 88, kRecFlags = 408, kRecIn = 420, kRecOut = 424;
constexpr u32 kSlotRelease = 4;
constexpr u32 kNone = 0xFFFFFFFF;
constexpr i32 kFileTag = 0;

bool g_running_layer_file = false;

va container_of(va mgr, va model) {
  va list = ld<u32>(mgr + kList);
  for (va c = list ? ld<u32>(list) : 0; c; c = ld<u32>(c + kNext))
    if (ld<u32>(c + kModel) == model) return c;
  return 0;
}

// The name part i answers to, as the lookup compares it (0 when it has no node).
va part_name(va model, u32 i) {
  va part = ld<u32>(ld<u32>(model + kModelParts) + 4 * i);
  va node = ld<u8>(kNoNodes) ? 0 : ld<u32>(part + kPartNode);
  if (!node) return 0;
  va s = ld<u32>(node + kNodeName);
  if (ld<u8>(s) == '@') {
    while (ld<u8>(s) && ld<u8>(s) != '/') s++;
    if (ld<u8>(s) == '/') s++;
  }
  return s;
}

// The lookup's index, or kNone when no part has the name.
u32 find(Fn& f, va model, va name, va cursor) {
  u32 i = f.stdcall<sub_0004DEA0>(model, name, cursor);
  if (i != 0 || !ld<u16>(model + kModelPartCount)) return i ? i : kNone;
  va s = part_name(model, 0);
  return s && f.call<sub_0013E041>(s, name) == 0 ? 0 : kNone;
}

// The element of the first part of a name (0 for none, or for an unknown name).
va element_named(Fn& f, va c, va model, va name) {
  va cursor = f.local(4);
  st<u32>(cursor, 0);
  u32 i = find(f, model, name, cursor);
  if (i == kNone || i >= ld<u32>(c + kCount)) return 0;
  return ld<u32>(ld<u32>(c + kElements) + 4 * i);
}

u32 clock(Fn& f) { return ld<u32>(f.call<sub_00039A40>() + 4); }
va layer(va e, u32 n) { return e + kElemLayers + kLayerRecord * (n - 1); }
bool over_threshold(va a) { return ldf(a) > ldf(kThreshold); }

void enable_all(va e, bool enable, u32 t) {
  st<u32>(e + kElemMask, 0);
  if (!enable) return;
  for (u32 k = 0; k < 4; k++) {
    st<u32>(e + kElemMask, ld<u32>(e + kElemMask) | (1u << k));
    st<u32>(e + 60 + 4 * k, t);
    if (over_threshold(layer(e, k + 1) + kRecIn)) st<u32>(e + 44 + 4 * k, t);
  }
}

void enable_one(va e, u32 n, bool enable, u32 t) {
  const u32 bit = 1u << (n - 1);
  if (enable) {
    st<u32>(e + kElemMask, ld<u32>(e + kElemMask) | bit);
    st<u32>(e + 56 + 4 * n, t);
    if (over_threshold(layer(e, n) + kRecIn)) st<u32>(e + 40 + 4 * n, t);
  } else if (over_threshold(layer(e, n) + kRecOut)) {
    st<u32>(e + 40 + 4 * n, 0u - t);
  } else {
    st<u32>(e + kElemMask, ld<u32>(e + kElemMask) & ~bit);
  }
}
}  // namespace

// Part lookup (model, name, cursor): the index of the next part whose node has the name.
GX_FN(0004DEA0, 12) {
  va model = f.arg(0), name = f.arg(1), cursor = f.arg(2);
  const u32 n = ld<u16>(model + kModelPartCount);
  for (u32 i = ld<u32>(cursor); i < n; i++) {
    va s = part_name(model, i);
    if (s && f.call<sub_0013E041>(s, name) == 0) {
      st<u32>(cursor, i + 1 == n ? kNone : i + 1);
      return f.ret(i);
    }
  }
  st<u32>(cursor, kNone);
  f.ret(0);
}

// Attach, slot 0 (name, model): the new element, shared by every part of the name; nothing for an
// unknown name.
GX_FN(0004E540, 8) {
  va mgr = f.self(), name = f.arg(0), model = f.arg(1);
  va cursor = f.local(4);
  st<u32>(cursor, 0);
  u32 i = find(f, model, name, cursor);
  if (i == kNone) return f.ret(0);
  if (!container_of(mgr, model)) {
    if (!ld<u32>(mgr + kList)) return f.ret(0);
    st<u32>(model + kModelContainer, f.thiscall<sub_0004DA90>(ld<u32>(mgr + kList), model));
  }
  va c = container_of(mgr, model);
  if (!c) return f.ret(0);
  va e = f.thiscall<sub_0004E480>(c, i);
  while (e && ld<u32>(cursor) != kNone) {
    i = f.stdcall<sub_0004DEA0>(model, name, cursor);
    if (ld<u32>(cursor) == kNone) break;
    c = container_of(mgr, model);
    if (i >= ld<u32>(c + kCount)) i = 0;
    va slot = ld<u32>(c + kElements) + 4 * i;
    st<u32>(slot, e);
    st<u32>(e + kElemRefs, ld<u32>(e + kElemRefs) + 1);
  }
  f.ret(e);
}

// All layers on or off, slot 2 (model, enable, name or 0).
GX_FN(0004E070, 12) {
  va model = f.arg(0), name = f.arg(2);
  const bool enable = (f.arg(1) & 0xFF) != 0;
  va c = container_of(f.self(), model);
  if (!c) return;
  if (name) {
    va e = element_named(f, c, model, name);
    if (!e) return;
    enable_all(e, enable, enable ? clock(f) : 0);
    return;
  }
  u32 t = clock(f);
  for (u32 i = 0; i < ld<u32>(c + kCount); i++)
    if (va e = ld<u32>(ld<u32>(c + kElements) + 4 * i)) enable_all(e, enable, t);
}

// One layer on or off, slot 3 (model, layer 1..4, enable, name or 0).
GX_FN(0004E1F0, 16) {
  va model = f.arg(0), name = f.arg(3);
  u32 n = f.arg(1);
  const bool enable = (f.arg(2) & 0xFF) != 0;
  if (n < 1 || n > 4) return;
  va c = container_of(f.self(), model);
  if (!c) return;
  if (name) {
    va e = element_named(f, c, model, name);
    if (e) enable_one(e, n, enable, clock(f));
    return;
  }
  u32 t = clock(f);
  for (u32 i = 0; i < ld<u32>(c + kCount); i++)
    if (va e = ld<u32>(ld<u32>(c + kElements) + 4 * i)) enable_one(e, n, enable, t);
}

// Layer parameters, slot 4 (model, object, name, layer, words, b1, b2, b4, enable).
GX_FN(0004DF50, 36) {
  va model = f.arg(0), object = f.arg(1), name = f.arg(2), words = f.arg(4);
  u32 n = f.arg(3);
  if (n < 1 || n > 4) return;
  va c = container_of(f.self(), model);
  if (!c) return;
  va e = element_named(f, c, model, name);
  if (!e) return;
  va r = layer(e, n);
  if (f.arg(8) & 0xFF) {
    st<u32>(r + kRecObject, object);
    if (f.arg(5) & 0xFF) st<u32>(r + kRecFlags, 1);
    if (f.arg(6) & 0xFF) st<u32>(r + kRecFlags, ld<u32>(r + kRecFlags) | 2);
    if (f.arg(7) & 0xFF) st<u32>(r + kRecFlags, ld<u32>(r + kRecFlags) | 4);
  } else {
    st<u32>(r + kRecObject, 0);
    st<u32>(r + kRecFlags, 0);
  }
  for (u32 k = 0; k < 3; k++) st<u32>(r + kRecWords + 4 * k, ld<u32>(words + 4 * k));
}

// Layer file, slot 7 (file name, model): the file's text run as a layer script for the model. A
// path past 128 bytes, a file larger than the buffer (or of a negative size), and a load from
// inside a running layer file are refused.
GX_FN(0004DC80, 8) {
  va mgr = f.self(), file = f.arg(0), model = f.arg(1);
  if (g_running_layer_file) return;
  std::string path = ldstr(kPathPrefix, kPathBytes) + ldstr(file, kPathBytes);
  if (path.size() + 5 > kPathBytes) return;
  va buf = f.local(kPathBytes);
  ststr(buf, path);
  copy(buf + static_cast<u32>(path.size()), kPathSuffix, 5);
  if (ld<u32>(model + kModelContainer)) f.vcall(mgr, kSlotRelease, model);
  va data = f.local(4), size = f.local(4), desc = f.local(8);
  st<u32>(data, 0);
  st<u32>(size, 0);
  f.call<sub_0013A060>(buf, f.call<sub_00041530>(desc, kFileTag), data, size, 0u, 0u);
  va text = ld<u32>(data);
  if (!text) return;
  const i32 n = ld<i32>(size);
  if (n > static_cast<i32>(kTextMax) || n < 0) {
    f.call<sub_0001A510>(text);
    return;
  }
  copy(mgr + kText, text, static_cast<u32>(n));
  f.call<sub_0001A510>(text);
  va vm = f.call<sub_0005BC60>();
  g_running_layer_file = true;
  f.thiscall<sub_0005BCC0>(vm, mgr + kText, static_cast<u32>(n), 1u, model);
  g_running_layer_file = false;
}
