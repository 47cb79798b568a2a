// RingEffectSystem layout shared by the ring slots and the ring drawing pass.
#pragma once
#include "guest/gx.h"

namespace game::rings {
using gx::u32;
using gx::va;

constexpr va kSystem = 0x377230;  // the one function-local static system
// System fields.
constexpr u32 kLive = 4, kSlots = 16, kSlotSize = 116, kSlotCount = 10;
constexpr u32 kDefaultFrame = 1176, kFrames = 1180, kFrameCount = 8;
constexpr u32 kVertexCount = 1212, kPositions = 1216, kReserved12 = 4120, kTexCoords = 7992, kVertexFlags = 8960;
constexpr u32 kMatrix = 9204, kPreset = 9268, kVertexCapacity = 242;
// Slot fields.
constexpr u32 kDesc = 8, kInUse = 68, kStartTime = 72, kRadius = 76, kHeight = 80, kFade = 84;
constexpr u32 kPos = 88, kAxisScale = 100, kFrame = 112;
// Description fields (add kDesc for a slot).
constexpr u32 kDStartRadius = 12, kDStartHeight = 16, kDPeakRadius = 20, kDPeakHeight = 24, kDDuration = 28;
constexpr u32 kDRise1 = 32, kDFall1 = 36, kDRise2 = 40, kDFall2 = 44, kDLift = 48, kDKind = 52, kDColour = 56;

constexpr va kOne = 0x2C87D4;

// Game time in seconds: the clock's unsigned integer time scaled (rounded per the control word).
double game_seconds(gx::Fn& f);
}  // namespace game::rings
