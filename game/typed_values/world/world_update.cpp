// The game world's frame: advancing its time, driving its objects, pruning dead render references,
// switching objects off and on by view, handing out elapsed time, and the drawing passes.
#include "game/typed_values/world/game_world.h"

using namespace gx;
using namespace game::world;

GX_DECL(000829B0);  // placement table object: per-frame routine
GX_DECL(00211C80);  // ComponentTable: broadcast (message bit, argument)
GX_DECL(00211AA0);  // object-system timer object: per-frame routine
GX_DECL(001A78D0);  // event recorder (text)
GX_DECL(00041470);  // render list: holds the object (object): AL
GX_DECL(00041290);  // render list: routine before the component draw broadcast
GX_DECL(000411E0);  // render list: per-frame routine
GX_DECL(0006B2B0);  // GameObject: set the model (model)
GX_DECL(0001A770);  // party manager
GX_DECL(0013E2F0);  // memmove (destination, source, count)
GX_DECL(0006AC80);  // GameObject: position
GX_DECL(000350E0);  // view object: is the position in view (position): AL
GX_DECL(001198B0);  // draw an object marker (position, owner key, scale)
GX_DECL(00087C60);  // GameObject: model draw mode (mode, extra)
GX_DECL(00030060);  // screen view object: render-state byte (value)
GX_DECL(0002DB50);  // screen view object: clear the surfaces (colour*, 0, 0, 1)
GX_DECL(000650C0);  // GameWorld: refresh bindings
GX_DECL(00065200);

namespace {
constexpr va kPlacementTable = 0x3674F0, kTimerObject = 0x3C1CF8;
constexpr va kPruneRequest = 0x310132, kUpdateGate = 0x31014C;
constexpr va kViewPassA = 0x2FB0AC, kViewPassB = 0x310131, kViewPassRequest = 0x365FD1;
constexpr va kViewPassEvent = 0x2CF700;
constexpr va kRenderList = 0x3119B0, kView = 0x30FB30, kScreenView = 0x30F948;
constexpr va kDrawMode = 0x2FB094, kDrawScales = 0x366E70;
constexpr u32 kDrawScaleStride = 44, kType13 = 13;

u32 state_of(va o) { return ld<u8>(o + obj::kState); }
bool driven(va o) { return (state_of(o) & 3) == 2; }
bool in_render_list(Fn& f, va model) { return f.thiscall<sub_00041470>(kRenderList, model) & 0xFF; }
void broadcast(Fn& f, va o, u32 bit) { f.thiscall<sub_00211C80>(ld<u32>(o + obj::kComponents), bit, 0u); }

// Drops model references the render list no longer holds, in the world's objects and in the current
// party member's render-object list (entries kept in order).
void prune(Fn& f, va world) {
  each_object(world, [&](va o) {
    va model = ld<u32>(o + obj::kModel);
    if (model && !in_render_list(f, model)) f.thiscall<sub_0006B2B0>(o, 0u);
  });
  va pm = f.call<sub_0001A770>();
  va member = ld<u32>(ld<u32>(pm + 168) + 80 * ld<u32>(pm + 196) + 28);
  if (!member) return;
  va data = ld<u32>(member + 16);
  u32 count = ld<u32>(member + 20);
  for (u32 i = 0; i < count;) {
    if (in_render_list(f, ld<u32>(data + 4 * i))) {
      i++;
      continue;
    }
    f.call<sub_0013E2F0>(data + 4 * i, data + 4 * (i + 1), 4 * (count - i - 1));
    count--;
    st<u32>(member + 20, count);
  }
}

// Switches objects off as they leave the view and on again as they come back.
void view_pass(Fn& f, va world) {
  each_object(world, [&](va o) {
    bool in_view = f.thiscall<sub_000350E0>(kView, f.thiscall<sub_0006AC80>(o)) & 0xFF;
    u32 s = state_of(o);
    if (in_view) {
      if (!(s & 2) && (s & 8)) f.vcall(o, obj::kSlotSwitch, 1u);
    } else if ((s & 6) == 6) {
      f.vcall(o, obj::kSlotSwitch, 0u);
      st<u8>(o + obj::kState, state_of(o) | 8);
    }
  });
}

void draw_marker(Fn& f, va o, float scale) {
  f.call<sub_001198B0>(f.thiscall<sub_0006AC80>(o), ld<u32>(o + obj::kOwner), fbits(scale));
}
}  // namespace

// Update (time t).
GX_FN(00065570, 4) {
  va self = f.self();
  u32 t = f.arg(0);
  f.thiscall<sub_000829B0>(kPlacementTable);
  if (ld<u8>(kPruneRequest)) prune(f, self);
  st<u32>(self + kFrames, ld<u32>(self + kFrames) + 1);
  u32 old = ld<u32>(self + kNow);
  st<u32>(self + kPrevious, old);
  st<u32>(self + kNow, t);
  if (t < old) st<u32>(self + kPrevious, t);
  st<u32>(self + kElapsedTotal, ld<u32>(self + kElapsedTotal) + ld<u32>(self + kNow) - ld<u32>(self + kPrevious));
  if (ld<u8>(kUpdateGate)) {
    each_object(self, [&](va o) {
      if (!driven(o)) return;
      broadcast(f, o, 0);
      f.vcall(o, obj::kSlotUpdate);
      broadcast(f, o, 1);
    });
  }
  if (ld<u8>(kPruneRequest)) {
    prune(f, self);
    st<u8>(kPruneRequest, 0);
  }
  f.thiscall<sub_000650C0>(self);
  if (ld<u8>(kViewPassA) && ld<u8>(kViewPassB)) st<u8>(kViewPassRequest, 1);
  if (ld<u8>(kViewPassRequest) && ld<u8>(kUpdateGate)) {
    st<u8>(kViewPassRequest, 0);
    f.call<sub_001A78D0>(kViewPassEvent);
    view_pass(f, self);
  }
  f.thiscall<sub_00065200>(self, t);
  f.thiscall<sub_00211AA0>(kTimerObject);
}

// Deliver elapsed time (time t): t - lastTick to every driven object.
GX_FN(00065200, 4) {
  va self = f.self();
  u32 t = f.arg(0), d = t - ld<u32>(self + kLastTick);
  each_object(self, [&](va o) {
    if (driven(o)) f.vcall(o, obj::kSlotElapsed, d);
  });
  st<u32>(self + kLastTick, t);
}

// Object draw pass: the model draw mode of every shown object by the global draw mode.
GX_FN(000652C0, 0) {
  each_object(f.self(), [&](va o) {
    if (!(f.vcall(o, obj::kSlotQuery) & 0xFF) || !(state_of(o) & 2)) return;
    u32 mode = 0, extra = 0;
    switch (ld<u32>(kDrawMode)) {
      case 1:
        if (f.vcall(o, obj::kSlotType) == kType13) mode = 0, extra = 1024;
        else mode = 1024, extra = 2048;
        break;
      case 2:
        draw_marker(f, o, 1.0f);
        mode = extra = 3072;
        break;
      case 3:
        if (f.vcall(o, obj::kSlotType) == kType13) {
          u32 b = ld<u8>(o + obj::kType13Flags);
          if ((b & 0x10) && !(b & 0x20)) mode = extra = 3072;
          else mode = 0, extra = 1024;
        } else {
          u32 idx = ld<u32>(o + obj::kScaleIndex);
          bool scaled = (f.vcall(o, obj::kSlotQuery) & 0xFF) && idx != 0;
          draw_marker(f, o, scaled ? ldf(kDrawScales + kDrawScaleStride * idx) : 1.0f);
          mode = extra = 3072;
        }
        break;
      default:
        return;
    }
    f.thiscall<sub_00087C60>(o, mode, extra);
  });
}

// Component draw broadcast: the render list's routine, then message bit 4 to every component table.
GX_FN(00065270, 0) {
  f.thiscall<sub_00041290>(kRenderList);
  each_object(f.self(), [&](va o) {
    if (ld<u32>(o + obj::kComponents)) broadcast(f, o, 4);
  });
}

// Render-list pass: continues into the render list's per-frame routine.
GX_FN(00065440, 0) {
  f.r.ecx = kRenderList;
  f.jump<sub_000411E0>();
}

// Clear the screen to opaque black with the view's render-state byte cleared meanwhile.
GX_FN(000653E0, 0) {
  va view = ld<u32>(kScreenView);
  u32 saved = ld<u8>(view + 90);
  f.thiscall<sub_00030060>(view, 0u);
  va colour = f.local(4);
  st<u32>(colour, 0xFF000000u);
  f.thiscall<sub_0002DB50>(view, colour, 0u, 0u, 1u);
  f.thiscall<sub_00030060>(view, saved);
}
