// The room streamer: the level's folder, name and SceneObject, its streaming manifest with the table
// of resident packages, and the queue of objects whose destruction waits a few frames. The manifest
// is game data: every read of it stays inside the loaded text, and every name built from it or from
// a script must fit its buffer whole or is refused.
#include <cstring>

#include "console/crt.h"
#include "game/renderer_core/render_objects.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0013A060);  // file system: load a file whole (path, record, data out, size out, 0, 0), cdecl
GX_DECL(00139FA0);  // file system: trace request by name, cdecl
GX_DECL(0003EFB0);  // registered types: file-system request by name (name), stdcall
GX_DECL(0003FB80);  // registered types: destroy the objects of type 23
GX_DECL(001A71D0);  // start-up switch lookup (name, buffer, size), cdecl
GX_DECL(0002BFF0);  // world core: new SceneObject
GX_DECL(000280F0);  // SceneObject: set its node
GX_DECL(00028940);  // SceneObject: world-core step
GX_DECL(00027F50);  // SceneObject: set its name
GX_DECL(0002B420);  // SceneObject: world-core step
GX_DECL(00042E50);  // new SceneNode
GX_DECL(000429F0);  // SceneNode: set its name
GX_DECL(000514A0);  // room registry: register a room item
GX_DECL(000514D0);  // room registry: unregister a room item
GX_DECL(00041300);  // RenderList: render object by name
GX_DECL(00036480);  // render object release
GX_DECL(000364B0);  // destroy the renderer-owned chain
GX_DECL(00129780);  // owned pointer cell release
GX_DECL(00035130);
GX_DECL(00035220);
GX_DECL(00035260);
GX_DECL(00035350);
GX_DECL(00035540);
GX_DECL(00035580);
GX_DECL(00035700);
GX_DECL(00035EB0);

namespace {
constexpr va kEmptyLabel = 0x2C81CC, kPathSeparator = 0x2CBAC8, kManifestSuffix = 0x2CBACC;
constexpr va kManifestPrefix = 0x2CBAD4, kSwitchName = 0x2CBADC, kLevelObjectName = 0x2CBAE8;
constexpr va kLevelNodeName = 0x2CBAF4, kLabelFormat = 0x2CBB64, kTraceFormat = 0x2CBB74;
constexpr va kFixedFolder = 0x2CBB9C, kFixedSeparator = 0x2CBB98;
constexpr va kCommonPrefix = 0x2CBB5C, kCommitName = 0x2CBB44, kReleaseSuffix = 0x2CBB40;
constexpr va kSwitchByte = 0x31115C, kSwitchGuard = 0x311160, kLevelRoomItemHolder = 0x311850;
constexpr u32 kManifestTag = 192, kLine = 256, kCommonBytes = 7;

std::string text(va a) { return ldstr(a, 0x1000); }

// Empties the resident table: the names are copies owned by their entries.
void clear_table(Fn& f, va self) {
  for (u32 i = 0; i < kTableSize; i++) {
    if (va name = ld<u32>(self + kTable + 4 * i)) f.call<sub_0001A510>(name);
    st<u32>(self + kTable + 4 * i, 0);
    st<u8>(self + kListed + i, 0);
  }
}

void clear_queue(va self) {
  for (u32 i = 0; i < kQueueSlots; i++) st<u32>(self + kQueue + 4 * i, 0);
  st<u32>(self + kQueued, 0);
}

void free_manifest(Fn& f, va self) {
  if (va t = ld<u32>(self + kText)) f.call<sub_0001A510>(t);
  st<u32>(self + kText, 0);
}

// The fields both level starts reset.
void reset_level_fields(Fn& f, va self) {
  st<u32>(self + kRoom, 0);
  st<u8>(self + kResetPending, 0);
  st<u8>(self + kRestarted, 0);
  for (u32 o = kRemovedObj; o <= kTextEnd; o += 4) st<u32>(self + o, 0);
  st<u32>(self + 1532, 0);
  st<u8>(self + kFinalDone, 0);
  clear_table(f, self);
  clear_queue(self);
  st<u8>(self + kBlocked, 0);
  st<u8>(self + kDoorLoading, 0);
  st<u32>(self + 1560, 0);
  st<u8>(self + kPause, 0);
  st<u8>(self + kRoomWait, 0);
  st<u8>(self + kFsWait, 0);
  st<u8>(kCombinedPause, 0);
  st<u8>(self + kLabel, 0);
  st<u8>(self + kLastView, 0);
  for (u32 k = 0; k < 3; k++) st<u32>(self + kPos + 4 * k, 0);
  st<u8>(self + kHold, 1);
}

// Steps 1 to 4 of leaving a streamed level, shared with the restart.
void leave_common(Fn& f, va self) {
  st<u8>(self + kPause, 0);
  st<u8>(self + kFinalDone, 0);
  f.thiscall<sub_00035540>(self);
  f.thiscall<sub_0003FB80>(ld<u32>(kFileSystemHolder));
  if (va reg = ld<u32>(self + kRegistry)) {
    f.thiscall<sub_000514D0>(reg, ld<u32>(self + kRoomItem));
    st<u32>(self + kRegistry, 0);
  }
}

// The manifest walk over the text [start, end): every read stays below the end.
struct Walk {
  Fn& f;
  va self, end;

  // The next line: after the zero byte that ends this one, or 256 bytes on when none of its first
  // 256 bytes (those inside the text) is zero.
  va next(va c) const {
    va lim = end > c ? (end - c > kLine ? c + kLine : end) : c;
    for (va p = c; p < lim; p++)
      if (!ld<u8>(p)) return p + 1;
    return c + kLine;
  }
  bool header(va c) const { return c < end && ld<u8>(c) == '@'; }
  // The line's text, when a zero byte ends it inside the text.
  bool line(va c, std::string& out) const {
    if (c >= end) return false;
    const u8* p = hp(c);
    const void* z = std::memchr(p, 0, end - c);
    if (!z) return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<const u8*>(z) - p);
    return true;
  }
  bool common(va c) const { return c < end && end - c >= kCommonBytes && std::memcmp(hp(c), hp(kCommonPrefix), kCommonBytes) == 0; }
  bool room_section(va c) const {
    std::string name;
    return line(c, name) && name == text(ld<u32>(ld<u32>(self + kRoom) + kRoomName));
  }
  bool commit_allowed() const {
    return ld<u32>(self + kRoom) && !ld<u8>(self + kFinalDone) && !ld<u8>(self + kPause);
  }

  void handle(va c) {
    if (ld<u8>(c) == '!') {
      if (commit_allowed()) fs_request(f, kCommitName);
      return;
    }
    std::string name;
    if (!line(c, name)) {
      xbox_log(kLogWarn, "stream", "manifest line at +%u runs to the end of the text: not requested",
               c - ld<u32>(self + kText));
      return;
    }
    for (u32 i = 0; i < kTableSize; i++) {
      va e = ld<u32>(self + kTable + 4 * i);
      if (e && (e == c || text(e) == name)) {
        st<u8>(self + kListed + i, 1);
        return;
      }
    }
    f.thiscall<sub_00035260>(self, c);
  }

  // One phase over the sections the predicate picks: false when the search budget ended the call.
  template <class Pick>
  bool phase(u32 cursor, Pick pick) {
    va cur = ld<u32>(self + cursor);
    u32 steps = 0;
    for (;;) {
      if (header(cur)) {
        cur = next(cur);
        steps++;
        if (pick(cur)) break;
      }
      cur = next(cur);
      steps++;
      st<u32>(self + cursor, cur);
      if (steps > 3) return false;
      if (cur >= end) return true;
    }
    cur = next(cur);
    while (cur < end && !header(cur)) {
      st<u32>(self + cursor, cur);
      handle(cur);
      cur = next(cur);
    }
    st<u32>(self + cursor, cur);
    return true;
  }
};
}  // namespace

namespace rc {
bool join_texts(va buf, u32 cap, std::initializer_list<std::string> parts, const char* what) {
  std::string s;
  for (const std::string& p : parts) s += p;
  if (s.size() + 1 > cap) {
    xbox_log(kLogWarn, "stream", "%s of %zu characters does not fit %u bytes: refused", what, s.size(), cap);
    return false;
  }
  ststr(buf, s);
  return true;
}

void fs_request(Fn& f, va name) { f.thiscall<sub_0003EFB0>(ld<u32>(kFileSystemHolder), name); }
}  // namespace rc

// ---- the object and level set-up -------------------------------------------------------------------

GX_FN(00034B20, 0) {
  va self = f.self();
  st<u8>(self + kStreamedLevel, 1);
  st<u8>(self + kHold, 1);
  for (u32 o : {kPos, kPos + 4, kPos + 8, kRoom, kRegistry}) st<u32>(self + o, 0);
  for (u32 o = kSceneObj; o <= kTextEnd; o += 4) st<u32>(self + o, 0);
  st<u32>(self + 1532, 0);
  for (u32 o = kFinalDone; o <= kBlocked; o++) st<u8>(self + o, 0);
  st<u8>(self + kSwitchCopy, 0);
  st<u8>(self + kDoorLoading, 0);
  st<u32>(self + kInterval, 0);
  st<u8>(self + kSessionA, 0);
  st<u8>(self + kSessionB, 0);
  st<u32>(self + 1556, 0);
  st<u32>(self + 1560, 0);
  for (u32 o = kPause; o <= kFsWait; o++) st<u8>(self + o, 0);
  st<u32>(self + kCountdown, 0);
  st<u32>(self + kQueued, 0);
  for (u32 i = 0; i < kTableSize; i++) {
    st<u32>(self + kTable + 4 * i, 0);
    st<u8>(self + kListed + i, 0);
  }
  for (u32 i = 0; i < kQueueSlots; i++) st<u32>(self + kQueue + 4 * i, 0);
  st<u8>(self + kLabel, 0);
  st<u8>(self + kLastView, 0);
  for (u32 k = 0; k < 3; k++) st<u32>(self + kPos + 4 * k, 0);
}

// Plain level start (SceneObject).
GX_FN(00035600, 4) {
  va self = f.self(), s = f.arg(0);
  st<u32>(self + kRegistry, 0);
  reset_level_fields(f, self);
  st<u8>(self + kStreamedLevel, 0);
  st<u32>(self + kSceneObj, s);
  st<u32>(self + kRoomItem, ld<u32>(s + 296));
  if (f.call<sub_00035580>() & 0xFF) st<u8>(self + kSwitchCopy, 1);
}

// Streamed level start.
GX_FN(00035EB0, 0) {
  va self = f.self();
  st<u32>(self + kRegistry, kRoomRegistry);
  reset_level_fields(f, self);
  st<u8>(self + kStreamedLevel, 1);
  f.thiscall<sub_00035700>(self);
  if (f.call<sub_00035580>() & 0xFF) st<u8>(self + kSwitchCopy, 1);
}

// The streamed level's SceneObject with its node and room item.
GX_FN(00035700, 0) {
  va self = f.self();
  va s = f.call<sub_0002BFF0>();
  st<u32>(self + kSceneObj, s);
  if (!s) {
    xbox_log(kLogWarn, "stream", "no SceneObject for the streamed level: the level has no rooms");
    return;
  }
  st<u32>(s + 184, ld<u32>(s + 184) | 0x20000000);
  st<u32>(self + kRemovedObj, 0);
  st<u32>(self + 1312, 0);
  va node = f.call<sub_00042E50>();
  f.thiscall<sub_000429F0>(node, kLevelNodeName);
  ststr(self + kLabel, text(kEmptyLabel).substr(0, kNameBuffer - 1));
  f.thiscall<sub_000280F0>(s, node);
  f.thiscall<sub_00028940>(s);
  f.thiscall<sub_00027F50>(s, kLevelObjectName);
  st<u32>(s + 184, ld<u32>(s + 184) | 0x3C00);
  st<u32>(self + kRoomItem, ld<u32>(s + 296));
  f.thiscall<sub_000514A0>(ld<u32>(self + kRegistry), ld<u32>(self + kRoomItem));
  st<u32>(ld<u32>(kLevelRoomItemHolder) + 4, ld<u32>(self + kRoomItem));
}

// Level folder path (path): the path with its separator, and its last component as level name.
GX_FN(00034ED0, 4) {
  va self = f.self();
  std::string path = text(f.arg(0));
  std::string sep = text(kPathSeparator);
  if (path.size() + sep.size() + 1 > kNameBuffer) {
    xbox_log(kLogWarn, "stream", "level path of %zu characters does not fit its buffer: refused", path.size());
    return;
  }
  size_t m = 0;
  for (size_t i = path.empty() ? 0 : path.size() - 1; i >= 1; i--) {
    if (path[i] == '\\' || path[i] == '/') {
      m = i;
      break;
    }
  }
  ststr(self + kLevelName, path.size() > m + 1 ? path.substr(m + 1) : std::string());
  ststr(self + kPath, path + sep);
}

// Manifest load (level name): prefix, name and suffix; cursors past the end until a reset.
GX_FN(00035130, 4) {
  va self = f.self();
  va buf = f.local(kNameBuffer);
  va rec = f.local(8), data = f.local(4), size = f.local(4);
  if (!join_texts(buf, kNameBuffer, {text(kManifestPrefix), text(f.arg(0)), text(kManifestSuffix)}, "manifest path"))
    return;
  st<u32>(data, 0);
  st<u32>(size, 0);
  f.call<sub_00041530>(rec, kManifestTag);
  i32 hr = static_cast<i32>(f.call<sub_0013A060>(buf, rec, data, size, 0u, 0u));
  if (hr < 0) return;
  va t = ld<u32>(data);
  u32 n = ld<u32>(size);
  st<u32>(self + kText, t);
  st<u32>(self + kTextEnd, t + n);
  st<u32>(self + kCommonCursor, t + n + 1);
  st<u32>(self + kRoomCursor, t + n + 1);
}

// Manifest load by name: forgets the resident table (no release requests) and walks afresh.
GX_FN(00035400, 4) {
  va self = f.self();
  free_manifest(f, self);
  clear_table(f, self);
  f.thiscall<sub_00035130>(self, f.arg(0));
  f.thiscall<sub_00035220>(self);
}

// Manifest reload: the level name is the last component of the folder path.
GX_FN(00035350, 0) {
  va self = f.self();
  va buf = f.local(kNameBuffer);
  free_manifest(f, self);
  std::string path = text(self + kPath).substr(0, kNameBuffer - 1);
  if (path.size() < 2) {
    xbox_log(kLogWarn, "stream", "manifest reload without a level path: nothing loaded");
    return;
  }
  size_t u = 0;
  if (path.size() != 2) {
    for (size_t i = path.size() - 2; i >= 1; i--) {
      if (path[i] == '\\' || path[i] == '/' || path[i] == '>') {
        u = i;
        break;
      }
    }
  }
  std::string name = path.substr(u + 1);
  name.pop_back();
  ststr(buf, name);
  f.thiscall<sub_00035130>(self, buf);
  f.thiscall<sub_00035220>(self);
}

// Level folder switch (name): the fixed folder plus the name.
GX_FN(00035DC0, 4) {
  va self = f.self();
  va name = f.arg(0);
  va buf = f.local(kNameBuffer);
  va arg = f.local(4);
  va label = f.local(kNameBuffer);
  st<u32>(arg, name);
  u32 trace_len = crt::format(buf, kNameBuffer, kTraceFormat, arg);
  u32 label_len = crt::format(label, kNameBuffer, kLabelFormat, arg);
  if (trace_len >= kNameBuffer || label_len >= kNameBuffer) {
    xbox_log(kLogWarn, "stream", "level folder name \"%s\" does not fit its buffers: refused", text(name).c_str());
    return;
  }
  if (!join_texts(self + kPath, kNameBuffer, {text(kFixedFolder), text(name), text(kFixedSeparator)}, "level folder"))
    return;
  f.call<sub_00139FA0>(buf);
  f.thiscall<sub_00035350>(self);
  copy(self + kLabel, label, label_len + 1);
  if (va s = ld<u32>(self + kSceneObj)) f.thiscall<sub_0002B420>(s);
}

// Leave the streamed level.
GX_FN(000357D0, 0) {
  va self = f.self();
  leave_common(f, self);
  f.call<sub_000364B0>();
  free_manifest(f, self);
}

// Restart the streamed level: the level's render object goes, the start runs again.
GX_FN(00035FA0, 0) {
  va self = f.self();
  leave_common(f, self);
  if (va r = f.thiscall<sub_00041300>(kRenderList, kLevelObjectName)) f.thiscall<sub_00036480>(r);
  f.call<sub_000364B0>();
  f.thiscall<sub_00035EB0>(self);
  st<u8>(self + kRestarted, 1);
}

GX_FN(00035320, 4) { join_texts(f.self() + kPartyName, kNameBuffer, {text(f.arg(0))}, "party name"); }

GX_FN(00035340, 0) {
  if (va s = ld<u32>(f.self() + kSceneObj)) f.thiscall<sub_0002B420>(s);
}

// The start-up switch, read once.
GX_FN(00035580, 0) {
  if (guard_once(kSwitchGuard)) st<u8>(kSwitchByte, f.call<sub_001A71D0>(kSwitchName, 0u, 0xFFFFFFFFu) & 0xFF);
  f.retb(ld<u8>(kSwitchByte));
}

// ---- the manifest walk and the resident table ---------------------------------------------------------

GX_FN(00035950, 0) {
  va self = f.self();
  if (!ld<u32>(self + kText)) return;  // no manifest: the cursors may still point into a freed text
  Walk w{f, self, ld<u32>(self + kTextEnd)};
  if (ld<u32>(self + kCommonCursor) < w.end && !w.phase(kCommonCursor, [&](va c) { return w.common(c); })) return;
  if (ld<u32>(self + kRoomCursor) < w.end && ld<u32>(self + kRoom) &&
      !w.phase(kRoomCursor, [&](va c) { return w.room_section(c); }))
    return;
  if (!ld<u32>(self + kRoomItem) || ld<u32>(self + kCommonCursor) != w.end || ld<u32>(self + kRoomCursor) != w.end)
    return;
  if (w.commit_allowed()) {
    fs_request(f, kCommitName);
    st<u8>(self + kFinalDone, 1);
  }
  va buf = f.local(kNameBuffer);
  for (u32 i = 0; i < kTableSize; i++) {
    va e = ld<u32>(self + kTable + 4 * i);
    if (!e || ld<u8>(self + kListed + i)) continue;
    if (join_texts(buf, kNameBuffer, {text(e), text(kReleaseSuffix)}, "package release name")) fs_request(f, buf);
    f.call<sub_0001A510>(e);
    st<u32>(self + kTable + 4 * i, 0);
  }
}

// Reset: both cursors to the top, nothing listed.
GX_FN(00035220, 0) {
  va self = f.self();
  if (!ld<u32>(self + kRoomItem) || !ld<u32>(self + kText)) return;
  st<u32>(self + kCommonCursor, ld<u32>(self + kText));
  st<u32>(self + kRoomCursor, ld<u32>(self + kText));
  for (u32 i = 0; i < kTableSize; i++) st<u8>(self + kListed + i, 0);
}

// Requests a package (name) and keeps a copy of its name in the first free entry.
GX_FN(00035260, 4) {
  static bool reported_full = false;
  va self = f.self(), name = f.arg(0);
  fs_request(f, name);
  for (u32 i = 0; i < kTableSize; i++) {
    if (ld<u32>(self + kTable + 4 * i)) continue;
    u32 n = strlen_g(name);
    va copy_ = scene_alloc(f, n + 1, kManifestTag);
    if (!copy_) {
      xbox_log(kLogWarn, "stream", "scene heap exhausted: package \"%s\" not kept resident", text(name).c_str());
      return;
    }
    copy(copy_, name, n + 1);
    st<u32>(self + kTable + 4 * i, copy_);
    st<u8>(self + kListed + i, 1);
    return;
  }
  if (!reported_full) {
    reported_full = true;
    xbox_log(kLogWarn, "stream", "resident package table full (%u): \"%s\" is never released", kTableSize,
             text(name).c_str());
  }
}

// Next-string step (s): after the zero byte that ends s, or s + 256.
GX_FN(000352B0, 0) {
  va s = f.arg(0);
  u32 i = 0;
  while (i < 255 && ld<u8>(s + i)) i++;
  if (ld<u8>(s + i)) {
    f.ret(s + 256);
  } else {
    f.ret(s + i + 1);
  }
  f.r.ecx = 255 - i;
}

// Byte copy (dst, src, n), ascending; EAX = src + n.
GX_FN(000352D0, 0) {
  va dst = f.arg(0), src = f.arg(1);
  u32 n = f.arg(2);
  for (u32 i = 0; i < n; i++) st<u8>(dst + i, ld<u8>(src + i));
  f.ret(src + n);
}

GX_FN(000355F0, 0) { f.thiscall<sub_00129780>(f.self() + 12); }

// ---- the deferred destruction queue -------------------------------------------------------------------

// Queue (object): the highest free slot; a full queue destroys the object at once.
GX_FN(00035460, 4) {
  va self = f.self(), obj = f.arg(0);
  for (u32 i = kQueueSlots; i-- > 0;) {
    if (ld<u32>(self + kQueue + 4 * i)) continue;
    st<u32>(self + kQueue + 4 * i, obj);
    st<u32>(self + kCountdown, 2);
    st<u32>(self + kQueued, ld<u32>(self + kQueued) + 1);
    return;
  }
  xbox_log(kLogWarn, "stream", "destruction queue full (%u): object %08X destroyed at once", kQueueSlots, obj);
  f.vcall(obj, 0, 1u);
}

// One step: after the countdown, up to 17 objects, and none after one of type id 6.
GX_FN(000354B0, 0) {
  va self = f.self();
  if (u32 c = ld<u32>(self + kCountdown)) {
    st<u32>(self + kCountdown, c - 1);
    return;
  }
  u32 destroyed = 0;
  for (u32 i = kQueueSlots; i-- > 0;) {
    va obj = ld<u32>(self + kQueue + 4 * i);
    if (!obj) continue;
    u32 type = f.vcall(obj, 8 * 4);
    f.vcall(obj, 0, 1u);
    st<u32>(self + kQueue + 4 * i, 0);
    st<u32>(self + kQueued, ld<u32>(self + kQueued) - 1);
    destroyed++;
    if (type == 6 || destroyed > 16) break;
  }
  st<u32>(self + kCountdown, 1);
}

// Flush: every queued object destroyed now.
GX_FN(00035540, 0) {
  va self = f.self();
  for (u32 i = kQueueSlots; i-- > 0;) {
    va obj = ld<u32>(self + kQueue + 4 * i);
    if (!obj) continue;
    f.vcall(obj, 0, 1u);
    st<u32>(self + kQueue + 4 * i, 0);
    st<u32>(self + kQueued, ld<u32>(self + kQueued) - 1);
  }
}
