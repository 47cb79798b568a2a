// Shared by the mixer's files: voice helpers, the frame-by-frame fetch, gain targets and the switches
// between instruction sets.
#pragma once
#include <cstdint>

#include "audio/mixer.h"

namespace audio::detail {

inline bool Adpcm(const HostVoice& v) { return v.tag == kTagXboxAdpcm; }
inline uint32_t Channels(const HostVoice& v) { return v.channels ? v.channels : 1; }
inline uint32_t Align(const HostVoice& v) { return v.block_align ? v.block_align : 1; }

// The gains a voice's bins ask for on stereo (2 x 2 cells) and 5.1 output (6 x 6 cells); `t` starts
// cleared.
void StereoTargets(const HostVoice& v, float* t);
void SurroundTargets(const HostVoice& v, float* t);
// Channels 0 to n - 1 of frame i (a channel beyond the voice's last reads the last), 0 where the
// frame lies outside the voice's data; ADPCM through the voice's one-block cache.
void FetchFrame(HostVoice& v, uint32_t i, float* out, uint32_t n, bool data_ok);
// The voice stops: not playing, position 0.
void Stop(HostVoice& v);

// The loops that need more than the baseline are compiled for AVX2 and AVX-512 too (the same
// operations in the same order: the same bits) and chosen at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KX_MIX_AVX2 1
#define KX_MIX_AVX512 1
extern bool g_allow_avx2, g_allow_avx512;
bool HaveAvx2();
// AVX-512 F, BW, VL and DQ.
bool HaveAvx512();
#endif

}  // namespace audio::detail
