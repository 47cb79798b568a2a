// The system registry's layout: the table in which the game's managers enter themselves by slot,
// the script handlers, the running script threads and the script time.
#pragma once
#include "guest/gx.h"

namespace game::registry {
constexpr gx::va kRegistry = 0x3BA3D0, kGuard = 0x3BA434;
constexpr gx::u32 kPrimary = 0, kSecondary = 4, kSlots = 8, kThreads = 32, kTime = 96;
constexpr gx::u32 kThreadEntries = 16, kSlotTag = 23, kInitialSlots = 32;
}  // namespace game::registry

GX_DECL(001B3640);  // SystemRegistry singleton
