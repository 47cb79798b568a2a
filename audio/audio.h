// What other parts of the program call in audio: the lip-sync queries and the sound-class traces.
#pragma once
#include <cstdint>

extern "C" {
// A speech line starts: look for the voice that becomes loud next.
void kestr_SpeechArm();
// Milliseconds the line's voice has been quiet; -1 while no voice was chosen since the last arm.
int32_t kestr_SpeechSilentMs();
}

// The flag word the sound-format check's inner call returned (0 when its target was no code); the
// translation of the check stores it, the check's wrapper reports it.
extern uint32_t g_sfx_fmt;

namespace audio {
// The translations the sound-class wrappers run (the game's own functions by default; tests may
// put their own in).
struct SfxTranslations {
  void (*prepare)();
  void (*play_a)();
  void (*play_b)();
  void (*format_check)();
};
SfxTranslations& SfxTranslation();
void ResetSfxForTests();
}  // namespace audio
