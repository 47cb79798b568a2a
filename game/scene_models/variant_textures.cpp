// Variant textures: a one-shot selection armed before a load rewrites known name tokens of each
// material's texture name, and a material of the same model whose texture carries the rewritten
// name exchanges textures with it.
#include <string>

#include "game/scene_models/scene_models.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(002202A0);  // console runtime: _strlwr
GX_DECL(000273A0);
GX_DECL(00027460);

namespace {
constexpr va kArmed = 0x30F6D3, kSelA = 0x30F6D4, kSelB = 0x30F6D8, kSelD = 0x30F6DC, kSelC = 0x30F6E0;
constexpr va kTokD = 0x2FA570, kTokC = 0x2FA500, kTokB3 = 0x2FA540, kTokB4 = 0x2FA560,
             kTokA1 = 0x2FA510, kTokA2 = 0x2FA530, kTokA3 = 0x2FA520;
constexpr va kMark2 = 0x2CA790, kMark4a = 0x2CA788, kMark4b = 0x2CA780;
constexpr u32 kWorkSize = 512, kSuffixSize = 256, kTexNameSize = 260;

std::string text(va a) { return ldstr(a, 0x1000); }

// Entry `i` of a token table of `entries`, or "" (with a report) for an index outside it.
bool token(va table, u32 entries, u32 i, std::string& out) {
  if (i >= entries) {
    xbox_log(kLogWarn, "SCENE", "variant selection %u outside its table of %u", i, entries);
    return false;
  }
  out = text(ld<u32>(table + 4 * i));
  return true;
}
}  // namespace

GX_FN(00027A50, 0) {  // variant pass over the materials, last to first
  va m = f.self();
  if (!ld<u8>(kArmed)) return;
  va outs = f.local(8);
  for (i32 i = static_cast<i32>(ld<u16>(m + kMatCount)) - 1; i >= 0; i--) {
    va mat = ld<u32>(ld<u32>(m + kMatTable) + 4 * i);
    va tex = ld<u32>(mat + 8);
    st<u32>(outs, 0);
    st<u32>(outs + 4, 0);
    if (!tex) continue;
    if ((f.thiscall<sub_00027460>(m, ld<u32>(tex + 28), outs, outs + 4) & 0xFF) && ld<u32>(outs)) {
      st<u32>(mat + 8, ld<u32>(outs));
      st<u32>(ld<u32>(outs + 4) + 8, tex);
    }
  }
}

GX_FN(000273A0, 12) {  // material whose lower-cased texture name contains a fragment
  va m = f.self();
  va outTex = f.arg(1), outMat = f.arg(2);
  std::string frag = text(f.arg(0));
  va buf = f.local(kTexNameSize);
  for (u32 i = 0; i < ld<u16>(m + kMatCount); i++) {
    va mat = ld<u32>(ld<u32>(m + kMatTable) + 4 * i);
    va tex = ld<u32>(mat + 8);
    if (!tex) continue;
    va name = ld<u32>(tex + 28);
    if (strlen_g(name, kTexNameSize) >= kTexNameSize) continue;  // too long for the buffer
    ststr(buf, text(name));
    f.call<sub_002202A0>(buf);
    if (text(buf).find(frag) != std::string::npos) {
      if (outTex) st<u32>(outTex, tex);
      if (outMat) st<u32>(outMat, mat);
      f.retb(1);
      return;
    }
  }
  if (outTex) st<u32>(outTex, 0);
  if (outMat) st<u32>(outMat, 0);
  f.retb(0);
}

GX_FN(00027460, 12) {  // variant search for one texture name
  va m = f.self();
  va outTex = f.arg(1), outMat = f.arg(2);
  va name = f.arg(0);
  va work = f.local(kWorkSize);
  std::string full = text(name);
  size_t cut = full.find_last_of("\\/>");
  std::string base = cut == std::string::npos ? full : full.substr(cut + 1);
  if (base.size() >= kWorkSize) {
    xbox_log(kLogWarn, "SCENE", "texture name too long for a variant: %s", full.c_str());
    f.retb(0);
    return;
  }
  ststr(work, base);
  f.call<sub_002202A0>(work);
  std::string buf = text(work);
  // Searches with the working name (from `from` on) as the fragment.
  auto search = [&](size_t from) -> bool {
    if (buf.size() >= kWorkSize) return false;
    ststr(work, buf);
    return (f.thiscall<sub_000273A0>(m, work + static_cast<u32>(from), outTex, outMat) & 0xFF) != 0;
  };
  auto truncate_at = [&](size_t p, const std::string& tok) -> bool {
    if (p + tok.size() >= kWorkSize) return false;
    buf = buf.substr(0, p) + tok;
    return true;
  };
  auto replace_at = [&](size_t p, size_t len, const std::string& tok) -> bool {
    std::string rest = buf.substr(p + len);
    if (rest.size() >= kSuffixSize || p + tok.size() + rest.size() >= kWorkSize) return false;
    buf = buf.substr(0, p) + tok + rest;
    return true;
  };
  auto hit = [&] { f.retb(1); };
  std::string pick, t;
  // Group 1: the picked token alone is the fragment.
  for (u32 i = 0; i < 3; i++) {
    t = text(ld<u32>(kTokD + 4 * i));
    size_t p = buf.find(t);
    if (p == std::string::npos || !token(kTokD, 3, ld<u32>(kSelD), pick)) continue;
    if (truncate_at(p, pick) && search(p)) return hit();
  }
  // Group 2.
  for (u32 i = 0; i < 4; i++) {
    t = text(ld<u32>(kTokC + 4 * i));
    size_t p = buf.find(t);
    if (p == std::string::npos || buf.find(text(kMark2)) == std::string::npos) continue;
    if (token(kTokC, 4, ld<u32>(kSelC), pick) && truncate_at(p, pick) && search(0)) return hit();
  }
  // Group 3.
  for (u32 i = 0; i < 8; i++) {
    t = text(ld<u32>(kTokB3 + 4 * i));
    size_t p = buf.find(t);
    if (p == std::string::npos) continue;
    if (token(kTokB3, 8, ld<u32>(kSelB), pick) && truncate_at(p, pick) && search(0)) return hit();
  }
  // Group 4.
  for (u32 i = 0; i < 4; i++) {
    t = text(ld<u32>(kTokB4 + 4 * i));
    size_t p = buf.find(t);
    if (p == std::string::npos || !token(kTokB4, 4, ld<u32>(kSelB), pick)) continue;
    if (buf.find(text(kMark4a)) != std::string::npos && truncate_at(p, pick) && search(0)) return hit();
    if (buf.find(text(kMark4b)) != std::string::npos && truncate_at(p, pick) && search(0)) return hit();
  }
  // Group 5.
  for (u32 i = 0; i < 4; i++) {
    t = text(ld<u32>(kTokA1 + 4 * i));
    size_t p = buf.find(t);
    if (p != std::string::npos && token(kTokA1, 4, ld<u32>(kSelA), pick) && truncate_at(p, pick) && search(0))
      return hit();
    t = text(ld<u32>(kTokA2 + 4 * i));
    p = buf.find(t);
    if (p != std::string::npos && token(kTokA2, 4, ld<u32>(kSelA), pick) && replace_at(p, t.size(), pick) &&
        search(0))
      return hit();
    t = text(ld<u32>(kTokA3 + 4 * i));
    p = buf.find(t);
    if (p != std::string::npos && token(kTokA3, 4, ld<u32>(kSelA), pick) && replace_at(p, t.size(), pick) &&
        search(0))
      return hit();
  }
  f.retb(0);
}
