// Drawable objects of the render list: the RenderObject base with its re-ordering, release and the
// renderer-owned chain; the SceneRenderObject that puts one world SceneObject into the list, with
// its node forwarders, per-frame animation step and attachment list; and the scene object the
// light system builds around generated geometry.
#include "game/renderer_core/render_objects.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(0001A4F0);  // game heap: allocate (size, record)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(000414B0);  // RenderList: guarded insertion (object)
GX_DECL(000414F0);  // RenderList: removal, calls slot 0 (object)
GX_DECL(00040EF0);  // RenderList: raw insertion (object)
GX_DECL(00040F20);  // RenderList: raw removal (object)
GX_DECL(00040EC0);  // RenderList: put on the marked list (object)
GX_DECL(00040F80);  // RenderList: take off the marked list (object)
GX_DECL(000514A0);  // room registry: register a room item (item)
GX_DECL(000514D0);  // room registry: unregister a room item (item)
GX_DECL(0002CC60);  // world core: find or load a SceneObject by name (name, flags, 0), cdecl
GX_DECL(0002BFF0);  // world core: new SceneObject
GX_DECL(00028CC0);  // SceneObject: entry table of n entries (n)
GX_DECL(00027F50);  // SceneObject: set its name (text)
GX_DECL(000280F0);  // SceneObject: set its node (node)
GX_DECL(0002A4B0);  // SceneObject: position vector (pointer or 0)
GX_DECL(0002A670);  // SceneObject: scalar parameter (float, word, word, word)
GX_DECL(0002A510);  // SceneObject: node translation from three floats
GX_DECL(0002A540);  // SceneObject: address of the node translation
GX_DECL(0002A550);  // SceneObject: address of the node local matrix
GX_DECL(0002A560);  // SceneObject: node local matrix from a Matrix4 (matrix, word)
GX_DECL(0002A870);  // SceneObject: text and byte (text, byte)
GX_DECL(00028B80);  // SceneObject: world-core step
GX_DECL(00027D00);  // SceneObject: node query (word, word)
GX_DECL(0002C950);  // SceneObject: per-frame pass (byte)
GX_DECL(0002B040);  // SceneObject: draw-matrix set-up
GX_DECL(000426B0);  // SceneNode: copy its attached record (buffer, word)
GX_DECL(00044430);  // SceneNode for a geometry object, cdecl (geometry)
GX_DECL(000429F0);  // SceneNode: set its name (text)
GX_DECL(0001AF10);  // Matrix4: rotation from three angles
GX_DECL(001271E0);  // animation controller: advance and evaluate (seven arguments)
GX_DECL(00125A00);  // animation events: evaluate (SceneObject, 1)
GX_DECL(000476D0);  // effects: new geometry object
GX_DECL(00046B10);  // geometry: record (word)
GX_DECL(00047770);  // geometry: words (word, word)
GX_DECL(000470C0);  // geometry: binding (word, object, word)
GX_DECL(00046CA0);  // geometry: append a pointer to its table
GX_DECL(0005C070);  // light nodes: new immediate-draw object
GX_DECL(0003D450);  // registered types: resource by composed name (text, number)
GX_DECL(00036340);
GX_DECL(000363E0);
GX_DECL(00036450);
GX_DECL(00036480);
GX_DECL(00036540);
GX_DECL(00036570);
GX_DECL(000365F0);
GX_DECL(000369A0);
GX_DECL(00036A60);
GX_DECL(00036B10);
GX_DECL(00036B70);
GX_DECL(00036D50);

namespace {
constexpr va kBaseTable = 0x2CBBF8, kSceneTable = 0x2CBC48, kAttachTable = 0x2CBCA0;
constexpr va kChainHead = 0x311164, kChainTail = 0x311168;
constexpr va kDefaultSceneObject = 0x31004C, kNotifyOff = 0x310138;
constexpr va kFrameStep = 0x362440, kStepThreshold = 0x2C8738;
constexpr va kNodeText = 0x2CBC90;
constexpr va kResourceText = 0x2CBD04, kGeometryNodeName = 0x2CBCEC, kDefaultVector = 0x3770FC;
constexpr va kResourceHolder = 0x3113E8;

// SceneObject fields.
constexpr u32 soFlags = 184, soEntries = 196, soNode = 216, soMarkByte = 228, soRoomItem = 296;

// Attachment nodes: next, previous, item.
constexpr u32 anNext = 0, anPrev = 4, anItem = 8;
constexpr u32 aFirst = 36, aLast = 40;

va node_of(va obj) {
  va s = ld<u32>(obj + roScene);
  return s ? ld<u32>(s + soNode) : 0;
}

// Takes a node out of an attachment list, clears its links and frees it.
void unlink_attachment(Fn& f, va obj, va node) {
  va next = ld<u32>(node + anNext), prev = ld<u32>(node + anPrev);
  if (prev) st<u32>(prev + anNext, next);
  else st<u32>(obj + aFirst, next);
  if (next) st<u32>(next + anPrev, prev);
  else st<u32>(obj + aLast, prev);
  st<u32>(node + anNext, 0);
  st<u32>(node + anPrev, 0);
  f.call<sub_0001A510>(node);
}

// Per-frame tail shared by both updates: draw matrix, then the animation events when the object
// passed its visibility test and has events. Returns whether the events ran.
bool matrix_and_events(Fn& f, va s) {
  f.thiscall<sub_0002B040>(s);
  u32 flags = ld<u32>(s + soFlags);
  if (!(flags & 0x00200000) || (flags & 0x01000000)) return false;
  f.thiscall<sub_00125A00>(s + 8, s, 1u);
  return true;
}

// Only a step strictly greater than the threshold animates (a NaN does not).
bool step_animates(float step) { return step > ldf(kStepThreshold); }

void attach_step(Fn& f, va self) {
  va s = ld<u32>(self + roScene);
  if (!s) return;
  if (ld<u8>(s + soMarkByte) & 4) {
    f.thiscall<sub_00040EC0>(kRenderList, self);
    f.thiscall<sub_00036450>(self, 12u);
  }
  if (va item = ld<u32>(s + soRoomItem)) {
    st<u32>(self + roFlags, ld<u32>(self + roFlags) | 0x10);
    f.thiscall<sub_000514A0>(kRoomRegistry, item);
  }
}
}  // namespace

namespace rc {
va scene_alloc(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}
}  // namespace rc

// ---- RenderObject --------------------------------------------------------------------------------

// Base constructor (kind): links the new object into bucket 0 of the render list at once.
GX_FN(00036340, 4) {
  va self = f.self();
  st<u32>(self + roKind, f.arg(0));
  st<u32>(self + 0, kBaseTable);
  st<u8>(self + roOrder, 0);
  st<u32>(self + roBucketNext, 0);
  st<u32>(self + roMarkedNext, 0);
  st<u32>(self + roChainNext, 0);
  st<u32>(self + roFlags, 0);
  f.thiscall<sub_000414B0>(kRenderList, self);
  f.ret(self);
}

// Base scalar deleting destructor (flags); does not touch the lists.
GX_FN(00036380, 4) {
  va self = f.self();
  st<u32>(self, kBaseTable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(00036430, 0) { f.thiscall<sub_000414F0>(kRenderList, f.self()); }
GX_FN(00036440, 0) { f.thiscall<sub_000414B0>(kRenderList, f.self()); }

// Re-order (order byte): raw removal from the old bucket, raw insertion at the head of the new one.
GX_FN(00036450, 4) {
  va self = f.self();
  f.thiscall<sub_00040F20>(kRenderList, self);
  st<u8>(self + roOrder, static_cast<u8>(f.arg(0)));
  f.thiscall<sub_00040EF0>(kRenderList, self);
}

// Release: leave the list and the chain, then the deleting destructor.
GX_FN(00036480, 0) {
  va self = f.self();
  if (ld<u32>(self + roFlags) & 1) f.thiscall<sub_000414F0>(kRenderList, self);
  f.thiscall<sub_000363E0>(self);
  f.vcall(self, 15 * 4, 1u);
}

// Append to the renderer-owned chain.
GX_FN(000363B0, 0) {
  va self = f.self();
  if (va tail = ld<u32>(kChainTail)) st<u32>(tail + roChainNext, self);
  else st<u32>(kChainHead, self);
  st<u32>(kChainTail, self);
  st<u32>(self + roChainNext, 0);
}

// Unlink from the chain; the object's own link is left as it is.
GX_FN(000363E0, 0) {
  va self = f.self(), prev = 0;
  va o = ld<u32>(kChainHead);
  while (o && o != self) {
    prev = o;
    o = ld<u32>(o + roChainNext);
  }
  if (!o) return;
  if (prev) st<u32>(prev + roChainNext, ld<u32>(self + roChainNext));
  else st<u32>(kChainHead, ld<u32>(self + roChainNext));
  if (ld<u32>(kChainTail) == self) st<u32>(kChainTail, prev);
}

// Destroys every object of the chain.
GX_FN(000364B0, 0) {
  va o = ld<u32>(kChainHead);
  while (o) {
    va next = ld<u32>(o + roChainNext);
    if (ld<u32>(o + roFlags) & 1) f.thiscall<sub_000414F0>(kRenderList, o);
    f.thiscall<sub_000363E0>(o);
    f.vcall(o, 15 * 4, 1u);
    o = next;
  }
  st<u32>(kChainHead, 0);
  st<u32>(kChainTail, 0);
}

// ---- SceneRenderObject -----------------------------------------------------------------------------

GX_FN(00036570, 0) {
  va self = f.self();
  f.thiscall<sub_00036340>(self, 1u);
  st<u32>(self, kSceneTable);
  st<u32>(self + roScene, 0);
  st<u32>(self + 28, 0);
  f.ret(self);
}

GX_FN(000369A0, 0) {
  va p = scene_alloc(f, kSceneRenderObjectSize, 19);
  if (p) f.thiscall<sub_00036570>(p);
  f.ret(p);
}

// Constructor around a SceneObject (s): binds it and runs the attach step.
GX_FN(00036B10, 4) {
  va self = f.self(), s = f.arg(0);
  f.thiscall<sub_00036340>(self, 1u);
  st<u32>(self, kSceneTable);
  st<u32>(self + roScene, s);
  if (s) f.thiscall<sub_00036A60>(self);
  st<u32>(self + 28, 0);
  f.ret(self);
}

GX_FN(00036D50, 0) {
  va p = scene_alloc(f, kSceneRenderObjectSize, 19);
  if (p) f.thiscall<sub_00036B10>(p, f.arg(0));
  f.ret(p);
}

// Create by name (name, a, b): a asks the world core with flag 4, b with flag 1.
GX_FN(00036AC0, 0) {
  va o = f.call<sub_000369A0>();
  if (!o) {
    xbox_log(kLogWarn, "render", "scene heap exhausted: no render object for \"%s\"", ldstr(f.arg(0), 256).c_str());
    f.ret(0);
    return;
  }
  u32 flags = ((f.arg(1) & 0xFF) ? 4u : 0u) | ((f.arg(2) & 0xFF) ? 1u : 0u);
  st<u32>(o + roScene, f.call<sub_0002CC60>(f.arg(0), flags, 0u));
  if (ld<u32>(o + roScene)) {
    f.vcall(o, 1 * 4);
    f.ret(o);
    return;
  }
  f.thiscall<sub_00036480>(o);
  f.ret(0);
}

// Bind by name (name, flags): AL = 1 when the world core knows the name.
GX_FN(00036660, 8) {
  va self = f.self();
  st<u32>(self + roScene, f.call<sub_0002CC60>(f.arg(0), f.arg(1), 0u));
  bool bound = ld<u32>(self + roScene) != 0;
  if (bound) f.vcall(self, 1 * 4);
  f.retb(bound ? 1 : 0);
}

// Destructor: gives back the bound SceneObject's reference unless it is the default one.
GX_FN(000365F0, 0) {
  va self = f.self();
  st<u32>(self, kSceneTable);
  va s = ld<u32>(self + roScene);
  if (s && s != ld<u32>(kDefaultSceneObject)) {
    f.vcall(s + 176, 0);
    st<u32>(self + roScene, 0);
  }
  st<u32>(self, kBaseTable);
  f.ret(self);
}

GX_FN(00036A30, 4) {
  va self = f.self();
  f.thiscall<sub_000365F0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(00036A60, 0) { attach_step(f, f.self()); }
GX_FN(00036AB0, 0) { attach_step(f, f.self()); }

// Detach step: off the marked list, room item unregistered (bit 4 stays).
GX_FN(00036960, 0) {
  va self = f.self();
  if (ld<u32>(self + roFlags) & 2) f.thiscall<sub_00040F80>(kRenderList, self);
  va s = ld<u32>(self + roScene);
  if (s && ld<u32>(s + soRoomItem)) f.thiscall<sub_000514D0>(kRoomRegistry, ld<u32>(s + soRoomItem));
}

// ---- forwarders to the SceneObject and its node ------------------------------------------------------

GX_FN(00036590, 4) {
  f.r.ecx = ld<u32>(f.self() + roScene);
  f.jump<sub_0002A510>();
}
GX_FN(000365A0, 0) {
  f.r.ecx = ld<u32>(f.self() + roScene);
  f.jump<sub_0002A540>();
}
GX_FN(000365B0, 8) {
  va s = ld<u32>(f.self() + roScene);
  if (!s) return;
  f.r.ecx = s;
  f.jump<sub_0002A560>();
}
GX_FN(000365D0, 0) {
  f.r.ecx = ld<u32>(f.self() + roScene);
  f.jump<sub_0002A550>();
}
GX_FN(000365E0, 0) {
  f.r.ecx = ld<u32>(f.self() + roScene);
  f.jump<sub_00028B80>();
}
GX_FN(000367D0, 8) {
  va n = node_of(f.self());
  if (!n) {
    f.ret(0);
    return;
  }
  f.r.ecx = n;
  f.jump<sub_000426B0>();
}
GX_FN(00036800, 8) {
  va s = ld<u32>(f.self() + roScene);
  if (!s || !ld<u32>(s + soNode)) {
    f.retb(0);
    return;
  }
  f.r.ecx = s;
  f.jump<sub_00027D00>();
}
GX_FN(00036880, 4) {
  va s = ld<u32>(f.self() + roScene);
  va n = ld<u32>(s + soNode);
  if (n) {
    f.r.ecx = n;
    f.jump(ld<u32>(ld<u32>(n) + 7 * 4));
    return;
  }
  f.thiscall<sub_0002A870>(s, kNodeText, f.arg(0));
}

// Rotation (angles): the node's local matrix gets the rotation part of the three angles.
GX_FN(00036820, 4) {
  va self = f.self(), angles = f.arg(0);
  va m = f.local(64);
  copy(m, node_of(self) + 16, 64);
  f.thiscall<sub_0001AF10>(m, ld<u32>(angles + 4), ld<u32>(angles), ld<u32>(angles + 8));
  copy(node_of(self) + 16, m, 64);
}

GX_FN(000368B0, 0) {
  va n = node_of(f.self());
  if (!n) {
    f.ret(0);
    return;
  }
  f.retb((ld<u8>(n + 88) & 1) ? 0 : 1);
}

GX_FN(00036720, 4) {
  va s = ld<u32>(f.self() + roScene);
  if (s && !ld<u32>(s + soRoomItem)) f.thiscall<sub_0002C950>(s, (f.arg(0) & 0xFF) ? 1u : 0u);
}

// ---- per-frame updates ------------------------------------------------------------------------------

// Animation step (step) on a SceneObject.
GX_FN(00036540, 4) {
  va s = f.self();
  f.thiscall<sub_001271E0>(s + 64, s, s + 48, ld<u32>(s + 44), f.arg(0), ld<u32>(s + 148), s + 152, ld<u32>(s + 40));
}

// With the slot-12 gate.
GX_FN(000366A0, 0) {
  va self = f.self();
  va s = ld<u32>(self + roScene);
  if (!s || !ld<u32>(s + 192)) return;
  float step = ldf(kFrameStep);
  if (step_animates(step) && (f.vcall(self, 12 * 4) & 0xFF)) f.thiscall<sub_00036540>(s, step);
  matrix_and_events(f, s);
}

// Without the gate; slot 18 after the events.
GX_FN(000368D0, 0) {
  va self = f.self();
  va s = ld<u32>(self + roScene);
  if (!s) return;
  float step = ldf(kFrameStep);
  if (step_animates(step)) f.thiscall<sub_00036540>(s, step);
  if (matrix_and_events(f, s)) f.vcall(self, 18 * 4);
}

// ---- AttachmentRenderObject ---------------------------------------------------------------------------

GX_FN(00036C10, 4) {
  va self = f.self();
  va node = scene_alloc(f, 12, 19);
  if (!node) {
    xbox_log(kLogWarn, "render", "scene heap exhausted: attachment %08X not added", f.arg(0));
    return;
  }
  va last = ld<u32>(self + aLast);
  st<u32>(node + anItem, f.arg(0));
  st<u32>(node + anNext, 0);
  st<u32>(node + anPrev, last);
  if (last) st<u32>(last + anNext, node);
  else st<u32>(self + aFirst, node);
  st<u32>(self + aLast, node);
}

GX_FN(00036C80, 4) {
  va self = f.self();
  for (va n = ld<u32>(self + aFirst); n; n = ld<u32>(n + anNext)) {
    if (ld<u32>(n + anItem) == f.arg(0)) {
      unlink_attachment(f, self, n);
      return;
    }
  }
}

GX_FN(00036CF0, 0) {
  va self = f.self();
  if (ld<u8>(kNotifyOff)) return;
  for (va n = ld<u32>(self + aFirst); n; n = ld<u32>(n + anNext)) f.vcall(ld<u32>(n + anItem), 0, self);
}

GX_FN(00036B70, 0) {
  va self = f.self();
  st<u32>(self, kAttachTable);
  while (va n = ld<u32>(self + aFirst)) unlink_attachment(f, self, n);
  f.thiscall<sub_000365F0>(self);
  f.ret(self);
}

GX_FN(00036D20, 4) {
  va self = f.self();
  f.thiscall<sub_00036B70>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- a scene object around generated geometry --------------------------------------------------------

// cdecl (name, placement[4], vector A, vector B, object name): EAX = the new SceneRenderObject.
GX_FN(00036DC0, 0) {
  va name = f.arg(0), place = f.arg(1), vec_a = f.arg(2), vec_b = f.arg(3), object_name = f.arg(4);
  va pos = f.local(12);
  va s = f.call<sub_0002BFF0>();
  va g = f.call<sub_000476D0>();
  if (!s || !g) {
    xbox_log(kLogWarn, "render", "scene heap exhausted: geometry object not built");
    f.ret(0);
    return;
  }
  st<u32>(s + 248, 1);
  f.thiscall<sub_00028CC0>(s, 1u);
  if (object_name) f.thiscall<sub_00027F50>(s, object_name);
  va y = ld<u32>(ld<u32>(s + soEntries));
  f.vcall(y, 4 * 4);
  st<u32>(y + 8, f.thiscall<sub_0003D450>(ld<u32>(kResourceHolder), kResourceText, 7u));
  f.thiscall<sub_00046B10>(g, 1u);
  f.thiscall<sub_00047770>(g, 1u, 0u);
  f.thiscall<sub_000470C0>(g, 0u, y, 0u);
  if (object_name) f.thiscall<sub_00027F50>(s, object_name);
  va d = f.call<sub_0005C070>();
  if (!d) {
    xbox_log(kLogWarn, "render", "scene heap exhausted: immediate-draw object not built");
    f.ret(0);
    return;
  }
  f.vcall(d, 2 * 4, name, kDefaultVector, 0u);
  f.thiscall<sub_00046CA0>(g, d);
  copy(g + 20, vec_a, 12);
  copy(g + 32, vec_b, 12);
  st<u32>(s + soFlags, ld<u32>(s + soFlags) | 0x20);
  va w = f.call<sub_00044430>(g);
  if (!w) {
    xbox_log(kLogWarn, "render", "scene heap exhausted: geometry node not built");
    f.ret(0);
    return;
  }
  f.thiscall<sub_000429F0>(w, kGeometryNodeName);
  f.vcall(g, 0);
  f.thiscall<sub_000280F0>(s, w);
  va r = f.call<sub_00036D50>(s);
  if (!r) {
    xbox_log(kLogWarn, "render", "scene heap exhausted: no render object for the geometry");
    f.ret(0);
    return;
  }
  copy(pos, place, 12);
  f.thiscall<sub_0002A4B0>(ld<u32>(r + roScene), pos);
  f.thiscall<sub_0002A670>(ld<u32>(r + roScene), ld<u32>(place + 12), 0u, 0u, 0u);
  f.ret(r);
}
