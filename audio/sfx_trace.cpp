// Watching the game's own sound classes: the prepare and play methods of a sound object are reported
// while the DirectSound trace is on, and the sound source's format check reports its outcomes with
// limits of its own. Each wrapper runs the game's translation unchanged and reports afterwards.
#include <cstdio>
#include <mutex>

#include "audio/audio.h"
#include "audio/voice.h"
#include "guest/gx.h"
#include "host/desktop.h"

using namespace gx;

GX_DECL_GEN(00162670);  // sound object: prepare (thiscall, three words)
GX_DECL_GEN(001629B0);  // sound object: play, first form (thiscall, one word)
GX_DECL_GEN(00162C10);  // sound object: play, second form (thiscall, one word)
GX_DECL_GEN(001624A0);  // sound source: stream format check

uint32_t g_sfx_fmt = 0;

namespace audio {

SfxTranslations& SfxTranslation() {
  static SfxTranslations t{&sub_00162670_gen, &sub_001629B0_gen, &sub_00162C10_gen, &sub_001624A0_gen};
  return t;
}

namespace {

constexpr va kCodeLo = 0x11005, kCodeHi = 0x264C63;

struct FmtEntry {
  u32 source, index, fails, oks;
};
FmtEntry s_fmt[64];

bool faked(va addr) { return g_recomp_override_hook && g_recomp_override_hook(addr); }
u32 Tick() { return u32(kx::desktop::tick_ms()); }

// Prints up to `max` words of the stack from `esp` up that look like return addresses into the game's
// code: a call (E8 five bytes back, or FF two, three or six bytes back) precedes them.
void PrintChain(va esp, int max) {
  int shown = 0;
  for (int k = 0; k < 256 && shown < max; k++) {
    u32 w = ld<u32>(esp + 4 * k);
    if (w < kCodeLo || w > kCodeHi) continue;
    if (ld<u8>(w - 5) == 0xE8 || ld<u8>(w - 2) == 0xFF || ld<u8>(w - 3) == 0xFF || ld<u8>(w - 6) == 0xFF) {
      fprintf(stderr, " %08X", w);
      shown++;
    }
  }
}

void ObjectCall(const char* name, void (*translation)(), int nargs) {
  u32 obj = g_ecx, esp = g_esp;
  translation();
  if (!g_trace && !g_trace_ui) return;
  fprintf(stderr, "[SFX] %u ms %s obj %08X vt %08X flags %08X +8 %08X -> AL %u args", Tick(), name, obj, ld<u32>(obj),
          ld<u32>(obj + 64), ld<u32>(obj + 8), g_eax & 0xFF);
  for (int k = 0; k < nargs; k++) fprintf(stderr, " %08X", ld<u32>(esp + 4 + 4 * k));
  fprintf(stderr, " from");
  PrintChain(esp, 8);
  fprintf(stderr, "\n");
}

}  // namespace

void ResetSfxForTests() {
  for (FmtEntry& e : s_fmt) e = FmtEntry{};
  g_sfx_fmt = 0;
  SfxTranslation() = SfxTranslations{&sub_00162670_gen, &sub_001629B0_gen, &sub_00162C10_gen, &sub_001624A0_gen};
}

}  // namespace audio

using namespace audio;

extern "C" void sub_00162670() {
  if (faked(0x00162670)) return;
  ObjectCall("prepare", SfxTranslation().prepare, 3);
}
extern "C" void sub_001629B0() {
  if (faked(0x001629B0)) return;
  ObjectCall("play A", SfxTranslation().play_a, 1);
}
extern "C" void sub_00162C10() {
  if (faked(0x00162C10)) return;
  ObjectCall("play B", SfxTranslation().play_b, 1);
}

// The format check (source in ECX, stream in ESI; index, format record) -> accepted.
extern "C" void sub_001624A0() {
  if (faked(0x001624A0)) return;
  u32 source = g_ecx, stream = g_esi, esp = g_esp;
  u32 index = ld<u32>(esp + 4), rec = ld<u32>(esp + 8);
  g_sfx_fmt = 0;
  SfxTranslation().format_check();
  bool ok = g_eax != 0;
  FmtEntry* e = nullptr;
  for (FmtEntry& x : s_fmt) {
    if (!x.source || (x.source == source && x.index == index)) {
      e = &x;
      break;
    }
  }
  if (!e) return;
  e->source = source, e->index = index;
  bool report;
  if (ok) report = e->oks++ == 0;
  else {
    u32 n = ++e->fails;
    report = n <= 3 || n % 600 == 0;
  }
  if (!report) return;
  fprintf(stderr,
          "[SNDFMT] %u ms %s source %08X vt %08X index %08X stream %08X vt %08X bits %08X rate %u ch %u type %u fails %u "
          "from",
          Tick(), ok ? "ok" : "BAD", source, ld<u32>(source), index, stream, ld<u32>(stream), g_sfx_fmt, ld<u16>(rec),
          ld<u8>(rec + 2), ld<u8>(rec + 3), e->fails);
  PrintChain(esp, 6);
  fprintf(stderr, "\n");
}
