// This game's draw fixes. Each recognises its draws by console state, texture shapes, screen
// rectangles or a content hash and then leaves the draw out or draws a fixed copy of the state.
#include "gpu/draw_fixes.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "gpu/d3d12_backend.h"
#include "gpu/draw_host.h"
#include "gpu/guest_range.h"
#include "gpu/hd_textures.h"
#include "gpu/screen_layout.h"
#include "guest/gx.h"

namespace gpu {

namespace {

using namespace tss;

struct FixMessages {
  std::set<u64> lever_reported;  // panel << 2 | case, at most 64
  int lever_budget[2] = {40, 40};
  bool skin = false, light = false;
  int bloom_reported = -1;
  u32 paused_address = 0;
  u32 paused_hash = 0;
  bool paused_cached = false;
};
FixMessages& Msg() {
  static FixMessages m;
  return m;
}

u32 Op(const State& s, u32 stage) { return s.stage_states[stage][kColorOp]; }

}  // namespace

const State& LeverPanelFade(DrawFixes& fixes, const State& state, u32 count) {
  if (!state.textures[0] || state.nv2a[Nv2aSlot(0x304)] != 0) return state;
  FixMessages& msg = Msg();
  const u32(&st)[4][32] = state.stage_states;
  TextureDesc panel;
  // 1. The finished lever: grey texture under the panel.
  if (state.textures[1] && Describe(state.textures[1], panel) && st[0][kColorOp] == 5 && st[1][kColorOp] == 23 &&
      (st[1][kColorArg1] & 0x3F) == 2 && (st[1][kColorArg2] & 0x3F) == 3) {
    u64 key = u64(panel.address) << 32 | count;
    auto it = fixes.lever_panels.find(key);
    if (it == fixes.lever_panels.end() || it->second != state.textures[0]) {
      fixes.lever_panels[key] = state.textures[0];
      if (msg.lever_budget[0] > 0) {
        msg.lever_budget[0]--;
        LogQrvt("[LEVER] panel %08X (%ux%u fmt %X), %u vertices, seen over grey texture %08X", panel.address,
                panel.width, panel.height, panel.format, count, state.textures[0]);
      }
    }
    fixes.last_grey = state.textures[0];
    return state;
  }
  // 2. A lit panel: one seen as a finished lever, or the grey picture itself.
  TextureDesc t0;
  if ((fixes.lever_panels.empty() && fixes.grey_pictures.empty()) || !Describe(state.textures[0], t0)) return state;
  u32 c = t0.address;
  u32 own_grey = 0;
  bool known = false;
  auto it = fixes.lever_panels.find(u64(c) << 32 | count);
  if (it != fixes.lever_panels.end()) {
    known = true;
    own_grey = it->second;
  } else if (fixes.grey_pictures.count(c)) {
    known = true;
  } else {
    for (const auto& e : fixes.lever_panels)
      if (u32(e.first >> 32) == c) {
        known = true;
        break;
      }
  }
  if (!known) return state;
  // 3. Drawn lit: give it its finished lever's look.
  if (state.render_states[rs::kLighting] && st[0][kColorOp] == 4 && st[0][kColorArg1] == 2 && st[0][kColorArg2] == 3 &&
      st[1][kColorOp] <= 1) {
    u32 grey = own_grey;
    int kind = 0;
    if (!grey) {
      TextureDesc g;
      if (fixes.last_grey && Describe(fixes.last_grey, g) && g.address != c) {
        grey = fixes.last_grey;
        kind = 1;
      } else {
        kind = 2;
      }
    }
    static const char* const kCase[3] = {"its finished lever's grey texture",
                                         "the last grey texture seen (its own finished lever not seen yet)",
                                         "its lit colour (no finished lever seen yet)"};
    u64 report = u64(c) << 2 | u64(kind);
    if (msg.lever_reported.size() < 64 && msg.lever_reported.insert(report).second)
      LogQrvt("[LEVER] panel %08X drawn over %s, not black", c, kCase[kind]);
    State& s = *fixes.lever_state;
    s = state;
    if (grey) {
      std::memcpy(s.stage_states[1], state.stage_states[0], sizeof s.stage_states[1]);
      s.stage_states[0][kColorOp] = 5;
      s.stage_states[0][kColorArg1] = 2;
      s.textures[0] = grey;
      s.stage_states[1][kColorOp] = 23;
      s.stage_states[1][kColorArg0] = 1;
      s.stage_states[1][kColorArg1] = 2;
      s.stage_states[1][kColorArg2] = 3;
      s.textures[1] = state.textures[0];
      s.stage_states[1][kAlphaOp] = 1;
      std::memcpy(s.transforms[17], state.transforms[16], sizeof s.transforms[17]);
    } else {
      s.stage_states[0][kColorOp] = 23;
      s.stage_states[0][kColorArg0] = 0;
      s.stage_states[0][kColorArg1] = 2;
      s.stage_states[0][kColorArg2] = 3;
    }
    return s;
  }
  // 4. Drawn some other way: left as it is.
  bool blend = state.nv2a[Nv2aSlot(0x304)] != 0;
  if (msg.lever_budget[1] > 0 && !(blend && st[0][kColorOp] == 4 && st[0][kColorArg2] == 3)) {
    msg.lever_budget[1]--;
    LogQrvt("[LEVER] panel draw left as is: lighting %u, stage 0 op %u args %X %X %X alpha op %u, stage 1 op %u, "
            "tfactor %08X, blend %u",
            state.render_states[rs::kLighting], st[0][kColorOp], st[0][kColorArg0], st[0][kColorArg1],
            st[0][kColorArg2], st[0][kAlphaOp], st[1][kColorOp], state.render_states[148], u32(blend));
  }
  return state;
}

const State& NoSecondSkinPass(DrawFixes& fixes, const State& state) {
  if (!state.textures[0]) return state;
  for (u32 s = 1; s < 4; s++) {
    if (s > 1 && Op(state, s - 1) <= 1) break;
    if (Op(state, s) == 5 && state.textures[s] == state.textures[0] &&
        state.stage_states[s][kTexCoordIndex] == state.stage_states[0][kTexCoordIndex]) {
      State& out = *fixes.skin_state;
      out = state;
      out.stage_states[s][kColorOp] = 3;
      out.stage_states[s][kColorArg2] = 1;
      out.stage_states[s][kAlphaOp] = 3;
      out.stage_states[s][kAlphaArg2] = 1;
      if (!Msg().skin) {
        Msg().skin = true;
        LogQrvt("[SKIN] a character's second pass of its own texture left out (as in play)");
      }
      return out;
    }
  }
  return state;
}

const State& WindowLightOnCharacters(DrawFixes& fixes, const State& state) {
  const DrawHost& host = Draws();
  for (u32 s = 1; s < 4; s++) {
    if (s > 1 && Op(state, s - 1) <= 1) break;
    if (Op(state, s) == 7 && (state.stage_states[s][kTexCoordIndex] >> 16) == 2 && state.textures[s]) {
      WindowLight& w = fixes.window_light;
      w.texture = state.textures[s];
      std::memcpy(w.stage, state.stage_states[s], sizeof w.stage);
      std::memcpy(w.transform, state.transforms[16 + s], sizeof w.transform);
      w.seen_ms = host.ticks_ms();
      return state;
    }
  }
  const WindowLight& w = fixes.window_light;
  if (!w.texture || !state.textures[0]) return state;
  u64 now = host.ticks_ms();
  if (now < w.seen_ms || now - w.seen_ms > 200 || !host.cutscene()) return state;
  bool fvf_without_diffuse = (state.vertex_shader & 1) == 0 && (state.vertex_shader & 0x40) == 0;
  if (!state.render_states[rs::kLighting] && !fvf_without_diffuse) return state;
  u32 v = 1;
  while (v < 4 && Op(state, v) > 1) v++;
  if (v == 4) return state;
  State& out = *fixes.light_state;
  out = state;
  std::memcpy(out.stage_states[v], w.stage, sizeof w.stage);
  out.stage_states[v][kAlphaOp] = 3;
  out.stage_states[v][kAlphaArg2] = 1;
  out.textures[v] = w.texture;
  std::memcpy(out.transforms[16 + v], w.transform, sizeof w.transform);
  if (v < 3) {
    out.stage_states[v + 1][kColorOp] = 1;
    out.stage_states[v + 1][kAlphaOp] = 1;
  }
  if (!Msg().light) {
    Msg().light = true;
    LogQrvt("[TRAIN] cutscene: the window light added to the characters");
  }
  return out;
}

Bloom GameBloom(const Assembled& as, const BloomInputs& in, float& scale) {
  if (in.vertices != 4 || !in.pretransformed || !in.blend || in.src_blend != 1 || in.dest_blend != 1 ||
      !in.guest_size_target)
    return Bloom::kNotBloom;
  float r[4];
  float W = float(in.width), H = float(in.height);
  if (!RegisterRect(as, 0, r) || r[0] > 0.5f || r[1] > 0.5f || r[2] < W - 1 || r[3] < H - 1) return Bloom::kNotBloom;
  int targets = 0;
  for (u32 s = 0; s < 4; s++) {
    u32 tw = in.stage_target_width[s];
    if (tw == 0) continue;
    if (tw == ~0u || tw >= in.width) return Bloom::kNotBloom;
    targets++;
  }
  if (targets < 2) return Bloom::kNotBloom;
  u32 p = std::min(Draws().game_bloom(), 200u);
  if (Msg().bloom_reported != int(p)) {
    Msg().bloom_reported = int(p);
    LogQrvt("[BLOOM] the game's bloom at %u %%", p);
  }
  if (p == 0) return Bloom::kLeaveOut;
  scale = float(p) / 100.0f;
  return Bloom::kDraw;
}

bool HiddenDraw(const State& state, const Assembled& as, u32 width, u32 height) {
  const DrawHost& host = Draws();
  float W = float(width), H = float(height);
  bool wide = host.boot_aspect() == 1;
  TextureDesc t0;
  bool t0_described = state.textures[0] && Describe(state.textures[0], t0);
  float r[4];
  bool rect = as.pretransformed && RegisterRect(as, 0, r);
  // 1. Letterbox bars while the cutscene bars are hidden.
  if (state.cutscene_bars && wide && rect && width && height &&
      (!state.textures[0] || (t0_described && t0.width <= 8 && t0.height <= 8)) && r[0] <= 0.5f && r[2] >= W - 1 &&
      r[3] - r[1] <= H / 3 && (r[1] <= 0.5f || r[3] >= H - 1)) {
    NoteLetterbox(as, width);
    return true;
  }
  // 2. The save icon.
  if (host.hide_save_icon() && rect && t0_described && t0.width == 64 && t0.height == 64) {
    const float want[4] = {63.5f, 63.5f, 127.5f, 127.5f};
    bool near = true;
    for (int i = 0; i < 4; i++) near = near && std::abs(r[i] - want[i]) <= 2.0f;
    if (near) return true;
  }
  // 3. Elements at the 16:9 screen edge.
  if (wide && rect && state.textures[0] && width && (r[2] <= 4 || r[0] >= W - 4)) return true;
  // 4. One paused-screen picture.
  if (host.paused() && t0_described && t0.format == 15 && t0.width == 128 && t0.height == 256) {
    FixMessages& m = Msg();
    if (!m.paused_cached || m.paused_address != t0.address) {
      u32 n = std::min<u32>(LevelSize(t0, 0), 4u << 20);
      m.paused_hash = t0.address && GuestRangeOk(t0.address, n) ? Fnv1a32(gx::hp(t0.address), n) : 0x811C9DC5u;
      m.paused_address = t0.address;
      m.paused_cached = true;
    }
    if (m.paused_hash == 0x073195DDu) return true;
  }
  return false;
}

void ResetDrawFixMessages() { Msg() = FixMessages{}; }

}  // namespace gpu
