// Following the camera from room to room: the per-frame update, doorway crossings and the views they
// load; the scripts' scene model and view commands; and the three-line streaming report.
#include "console/crt.h"
#include "game/renderer_core/render_objects.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(00051510);  // room registry: room containing a position
GX_DECL(000519C0);  // room registry: request a doorway's or entry's view
GX_DECL(00052700);  // room: containment test (position)
GX_DECL(0003F190);  // registered types: file-system query (AL)
GX_DECL(0003F180);  // registered types: file-system count
GX_DECL(0003EFB0);  // registered types: file-system request by name (name), stdcall
GX_DECL(00028670);  // SceneObject: entry by name (name, entry out, index out)
GX_DECL(0002BFF0);  // world core: new SceneObject
GX_DECL(00027F50);  // SceneObject: set its name
GX_DECL(00041300);  // RenderList: render object by name
GX_DECL(00147910);  // streaming clock: tick count
GX_DECL(00036D50);  // SceneRenderObject around a SceneObject, cdecl
GX_DECL(000363B0);  // append to the renderer-owned chain
GX_DECL(00036480);  // render object release
GX_DECL(00031B00);  // ViewObject: print text (x, y, text, colour)
GX_DECL(00034FF0);  // doorway crossing, through its host entry (from, to)
GX_DECL(000354B0);  // destruction queue step
GX_DECL(00035580);  // start-up switch
GX_DECL(00035220);  // manifest walk reset
GX_DECL(00035950);  // manifest walk
GX_DECL(00034F70);

namespace {
constexpr va kViewSuffix = 0x2CBA88, kModelLoadFormat = 0x2CBA90, kModelRemoveFormat = 0x2CBAAC;
constexpr va kReportFormat = 0x2CBB10, kRoomFormat = 0x2CBB2C, kNoticeText = 0x2CBB34;
constexpr va kQueryWas = 0x2FA6F4, kQueryOffTicks = 0x311158, kTickRate = 0x3836BC;
constexpr va kViewLoadedHolder = 0x311598;
constexpr u32 kReportLine = 64, kReportColour = 0xFF7F7F7F;

std::string text(va a) { return ldstr(a, 0x1000); }

// A view load of a doorway or entry: the notice, and the rooms code's request while a streamed
// level runs.
void view_load(Fn& f, va self, va entry) {
  st<u32>(kDoorNotice, 50);
  if (va reg = ld<u32>(self + kRegistry)) {
    st<u8>(self + kDoorLoading, 1);
    f.thiscall<sub_000519C0>(reg, entry);
  }
  st<u8>(self + kViewSeen, 1);
}

// The first doorway of `from` whose other room is `to`, or 0.
va doorway_to(va from, va to) {
  for (va d = ld<u32>(from + kRoomDoorways); d; d = ld<u32>(d + kDoorNext))
    if (ld<u32>(d + kDoorOther) == to) return d;
  return 0;
}

// A model file name without its four-character extension at `cut`, and the request formatted from
// it (and the full name) into `buf`; false (reported) when the name has no extension to cut, or a
// name or the request does not fit its buffer.
bool model_request(va buf, va cut, va argv, va name, va fmt, const char* what) {
  std::string n = text(name);
  if (n.size() < 4 || n.size() + 1 > kNameBuffer) {
    xbox_log(kLogWarn, "stream", "%s: model name \"%s\" has no four-character extension or is too long: ignored",
             what, n.c_str());
    return false;
  }
  ststr(cut, n.substr(0, n.size() - 4));
  st<u32>(argv, cut);
  st<u32>(argv + 4, name);
  u32 len = crt::format(buf, kNameBuffer, fmt, argv);
  if (len >= kNameBuffer) {
    xbox_log(kLogWarn, "stream", "%s: request for \"%s\" of %u characters does not fit %u bytes: refused", what,
             n.c_str(), len, kNameBuffer);
    return false;
  }
  return true;
}
}  // namespace

// Per-frame update (position): destruction step, pause flag, room tracking, crossings, manifest walk.
GX_FN(00036010, 4) {
  va self = f.self(), pos = f.arg(0);
  f.thiscall<sub_000354B0>(self);
  bool paused = (f.call<sub_00035580>() & 0xFF) || ld<u8>(self + kSwitchCopy) || ld<u8>(self + kPause) ||
                ld<u8>(self + kSessionA) || ld<u8>(self + kSessionB);
  st<u8>(kCombinedPause, paused ? 1 : 0);
  u32 old_pos[3] = {ld<u32>(self + kPos), ld<u32>(self + kPos + 4), ld<u32>(self + kPos + 8)};
  va old_room = ld<u32>(self + kRoom);
  if (va reg = ld<u32>(self + kRegistry)) {
    va room = f.thiscall<sub_00051510>(reg, pos);
    u8 wait = 0;
    if (!room) wait = 1;
    else if (ld<u8>(self + kFsWait)) wait = (f.call<sub_0003F190>() & 0xFF) == 0 ? 1 : 0;
    st<u8>(self + kRoomWait, wait);
    if (!ld<u8>(self + kBlocked) && !ld<u8>(self + kHold) && room) {
      st<u32>(self + kRoom, room);
      copy(self + kPos, pos, 12);
    }
    if (ld<u8>(self + kPause)) st<u8>(self + kHold, 0);
    else if (room && !ld<u8>(self + kFinalDone)) st<u32>(self + kRoom, room);
  }
  va room = ld<u32>(self + kRoom);
  if (room && room != old_room && !ld<u8>(self + kSessionA)) {
    if (ld<u8>(self + kDoorLoading)) {
      va name = ld<u32>(room + kRoomName);
      u8 c = ld<u8>(name + 16);
      if ((c == 0x43 || c == 0x45) && ld<u32>(name + 8) != 0x5F4C4637) st<u8>(self + kBlocked, 1);
      st<u32>(self + kRoom, old_room);
      f.retb(1);
      return;
    }
    if (!(f.thiscall<sub_00034FF0>(self, old_room, room) & 0xFF)) {
      for (u32 k = 0; k < 3; k++) {
        st<u32>(pos + 4 * k, old_pos[k]);
        st<u32>(self + kPos + 4 * k, old_pos[k]);
      }
      f.retb(1);
      return;
    }
  }
  if (ld<u8>(self + kResetPending)) f.thiscall<sub_00035220>(self);
  f.thiscall<sub_00035950>(self);
  if (ld<u8>(self + kViewSeen)) {
    if (ld<u8>(self + kResetPending)) {
      st<u8>(self + kViewSeen, 0);
      st<u8>(self + kResetPending, 0);
    } else {
      st<u8>(self + kResetPending, 1);
    }
  }
  f.retb(0);
}

// Doorway crossing (from, to): the view of one doorway, or of two in a row; AL = 0 with no path.
GX_FN_GEN(00034FF0, 8) {
  va self = f.self(), from = f.arg(0), to = f.arg(1);
  if (!from) {
    f.retb(1);
    return;
  }
  if (va d = doorway_to(from, to)) {
    view_load(f, self, d);
    f.retb(1);
    return;
  }
  for (va d = ld<u32>(from + kRoomDoorways); d; d = ld<u32>(d + kDoorNext)) {
    va r = ld<u32>(d + kDoorOther);
    if (!r) continue;
    if (va e = doorway_to(r, to)) {
      view_load(f, self, d);
      view_load(f, self, e);
      f.retb(1);
      return;
    }
  }
  f.retb(0);
}

// View load of a named entry of the level's SceneObject.
GX_FN(00034C30, 4) {
  va self = f.self();
  if (!ld<u32>(self + kRegistry)) return;
  va entry = f.local(4);
  st<u32>(entry, 0);
  if ((f.thiscall<sub_00028670>(ld<u32>(self + kSceneObj), f.arg(0), entry, 0u) & 0xFF) == 1)
    view_load(f, self, ld<u32>(entry));
}

// A view loader reports completion.
GX_FN(000352F0, 0) {
  va self = f.self();
  st<u8>(ld<u32>(kViewLoadedHolder) + 572, 1);
  if (ld<u8>(self + kDoorLoading)) {
    st<u8>(self + kDoorLoading, 0);
    st<u8>(self + kBlocked, 0);
  }
  f.retb(0);
}

// Whether a position lies in a room of the level (1 without a room item or a current room).
GX_FN(000350E0, 4) {
  va self = f.self();
  va item = ld<u32>(self + kRoomItem);
  if (!item || !ld<u32>(self + kRoom)) {
    f.retb(1);
    return;
  }
  for (va room = ld<u32>(item + kItemRooms); room; room = ld<u32>(room + kRoomNext)) {
    if (f.thiscall<sub_00052700>(room, f.arg(0)) & 0xFF) {
      f.retb(1);
      return;
    }
  }
  f.retb(0);
}

// ---- scene model and view commands ------------------------------------------------------------------

// File request (name): AL = 1.
GX_FN(00034C90, 4) {
  f.r.ecx = ld<u32>(kFileSystemHolder);
  f.jump<sub_0003EFB0>();
}

// View request (view name): once per name, while a streamed level runs.
GX_FN(00034CA0, 4) {
  va self = f.self(), name = f.arg(0);
  if (!ld<u32>(self + kRegistry)) return;
  std::string n = text(name);
  if (n == text(self + kLastView)) return;
  va buf = f.local(kNameBuffer);
  if (n.size() + 1 > kNameBuffer ||
      !join_texts(buf, kNameBuffer, {text(self + kPath), n, text(kViewSuffix)}, "view request"))
    return;
  ststr(self + kLastView, n);
  fs_request(f, buf);
  st<u8>(self + kPause, 0);
}

// Scene model load (model file name): a SceneObject shown by a render object of the owned chain.
GX_FN(00034D90, 4) {
  va name = f.arg(0);
  va cut = f.local(kNameBuffer), buf = f.local(kNameBuffer), argv = f.local(8);
  if (!model_request(buf, cut, argv, name, kModelLoadFormat, "scene model load")) return;
  va s = f.call<sub_0002BFF0>();
  if (!s) {
    xbox_log(kLogWarn, "stream", "no SceneObject for scene model \"%s\"", text(name).c_str());
    return;
  }
  st<u32>(s + 184, ld<u32>(s + 184) | 0x20000000);
  f.thiscall<sub_00027F50>(s, name);
  st<u32>(s + 184, ld<u32>(s + 184) | 0x3C00);
  va r = f.call<sub_00036D50>(s);
  fs_request(f, buf);
  if (!r) {
    xbox_log(kLogWarn, "stream", "no render object for scene model \"%s\"", text(name).c_str());
    return;
  }
  f.thiscall<sub_000363B0>(r);
}

// Scene model removal (model file name).
GX_FN(00034E40, 4) {
  va self = f.self(), name = f.arg(0);
  va cut = f.local(kNameBuffer), buf = f.local(kNameBuffer), argv = f.local(8);
  if (!model_request(buf, cut, argv, name, kModelRemoveFormat, "scene model removal")) return;
  va r = f.thiscall<sub_00041300>(kRenderList, name);
  if (!r) {
    xbox_log(kLogWarn, "stream", "scene model removal: no render object carries \"%s\"", text(name).c_str());
    return;
  }
  st<u32>(self + kRemovedObj, ld<u32>(r + roScene));
  f.thiscall<sub_00036480>(r);
  fs_request(f, buf);
}

// File-system interval: seconds from the query last turning false to its turning true again.
GX_FN(00034F70, 0) {
  va self = f.self();
  u8 was = ld<u8>(kQueryWas);
  u8 now = f.call<sub_0003F190>() & 0xFF;
  if (was && !now) {
    st<u32>(kQueryOffTicks, f.call<sub_00147910>());
    st<u8>(kQueryWas, 0);
  } else if (!was && now) {
    i32 d = static_cast<i32>(f.call<sub_00147910>() - ld<u32>(kQueryOffTicks));
    double v = fild_i32(d);
    if (d < 0) v = x87::add(v, ldf(kTwoTo32));
    v = x87::div(v, fild_i32(ld<i32>(kTickRate)));
    stf(self + kInterval, static_cast<float>(v));
    st<u8>(kQueryWas, 1);
  }
  f.retf(ldf(self + kInterval));
}

// The streaming report: the doorway-load notice, the current room and the file-system figures.
GX_FN(00035830, 0) {
  va self = f.self();
  va view = ld<u32>(kViewPtr);
  if (u32 n = ld<u32>(kDoorNotice)) {
    f.thiscall<sub_00031B00>(view, 100.0f, 100.0f, kNoticeText, kReportColour);
    st<u32>(kDoorNotice, n - 1);
  }
  va room = ld<u32>(self + kRoom);
  if (!room) return;
  va line = f.local(kReportLine);
  va args = f.local(16);
  st<u32>(args, ld<u32>(room + kRoomName));
  if (crt::format(line, kReportLine, kRoomFormat, args) >= kReportLine) {
    xbox_log(kLogWarn, "stream", "room report line does not fit %u bytes: not drawn", kReportLine);
  } else {
    f.thiscall<sub_00031B00>(view, 20.0f, 20.0f, line, kReportColour);
  }
  u32 v = ld<u32>(self + kRegistry) ? f.call<sub_0003F180>() : 0u;
  f.thiscall<sub_00034F70>(self);
  double interval = x87::pop();
  u32 query = f.call<sub_0003F190>() & 0xFF;
  st<u32>(args, query);
  st<u32>(args + 4, v / 1000);
  std_(args + 8, interval);
  if (crt::format(line, kReportLine, kReportFormat, args) >= kReportLine) {
    xbox_log(kLogWarn, "stream", "streaming report line does not fit %u bytes: not drawn", kReportLine);
    return;
  }
  f.thiscall<sub_00031B00>(view, 20.0f, 40.0f, line, kReportColour);
}
