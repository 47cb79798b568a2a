// Controller input: the slots of the pad source, pad device, code queue and pad listener interfaces,
// and the statics of the controller manager. Shared by the manager, the sources and the listeners.
#pragma once
#include "game/objects/objects.h"

namespace game::objects {

// PadSource slots (byte offsets).
constexpr u32 kSrcDelete = 0, kSrcGetPad = 4, kSrcPortStatus = 8, kSrcQueue = 12, kSrcPoll = 16;
// PadDevice slots.
constexpr u32 kPadStatus = 0, kPadValue = 4, kPadKind = 8, kPadHandle = 12, kPadSetOutput = 16,
              kPadGetOutput = 20;
// InputCodeQueue slots.
constexpr u32 kQueuePeek = 0, kQueueTake = 4, kQueueDelete = 8;
// PadListener slots.
constexpr u32 kLsValue = 0, kLsVector = 4, kLsUpdate = 8, kLsResync = 12, kLsLock = 16, kLsGetProperty = 28,
              kLsSlot9 = 36;

// Interface base vtables.
constexpr va kPadSourceVtable = 0x2EA29C, kCodeQueueVtable = 0x2EA2B0, kPadDeviceVtable = 0x2EA254;

// The controller manager and its statics.
constexpr va kPadManager = 0x3BDCC0, kPadManagerGuard = 0x3BDCD4, kPadManagerVtable = 0x2EA250;
constexpr u32 kPmTime = 4, kPmCount = 8, kPmReserved = 12, kPmSource = 16;
constexpr va kRemapFlag = 0x3BDCBC, kRemappedPad = 0x3BDCD8, kRemappedGuard = 0x3BDCE0,
             kRemappedVtable = 0x2EA26C, kRemapTable = 0x30CF70;
constexpr va kNullPad = 0x3BDCE4, kNullPadGuard = 0x3BDCEC, kNullPadVtable = 0x2EA284;

// Control table of the image: 8 bytes an id (kind, 16-bit parameter).
constexpr va kControlTable = 0x30CFC8;
// Pad layer per-port records (144 bytes a port).
constexpr va kPortRecords = 0x3C5BC0;
constexpr u32 kPortRecordSize = 144, kPrButtons = 0x10, kPrAnalog = 0x12, kPrFeedback = 0x28,
              kPrMotorA = 0x6A, kPrMotorB = 0x6C, kPrHandle = 0x88;
constexpr u32 kFeedbackPending = 997;

inline va port_record(u32 port) { return kPortRecords + kPortRecordSize * port; }

// A virtual call whose result is on the x87 stack: pops it.
template <class... A>
double vcall_f(gx::Fn& f, va obj, u32 slot, A... a) {
  f.vcall(obj, slot, a...);
  return gx::x87::pop();
}

}  // namespace game::objects
