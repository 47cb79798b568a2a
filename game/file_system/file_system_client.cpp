// The FileSystem: the game's client of the file links. It requests whole files, polls its link on
// every library tick while it has work, assembles each announced item from the file messages and
// hands it to the handler registered for the item's type; it can be paused and resumed.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(0001A510);  // the game's delete
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013E0E0);  // strncpy
GX_DECL(00147A60);  // poll timers: set
GX_DECL(00147B60);  // poll timers: free
GX_DECL(00147C30);  // library error report
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(0013B090);  // path mapping
GX_DECL(0013B410);  // short path form
GX_DECL(0013BED0);  // packed chunk: size peek (EAX)
GX_DECL(0013BE20);
GX_DECL(0013C270);
GX_DECL(0013C340);

namespace {
constexpr va kPrimary = 0x2DB9C0, kReceiverTable = 0x2DB9BC, kReceiverBase = 0x2DCAD8, kInstance = 0x38342C;
constexpr va kTicks = 0x3836C0, kTickRate = 0x3836BC, kPollCallback = 0x0013C2E0;
constexpr va kSecondInstance = 0x2DB9E8, kHeaderEarly = 0x2DBAA0, kDataUnexpected = 0x2DBA80;
constexpr va kChunkTooLarge = 0x2DBA4C, kEndEarly = 0x2DBA20;
constexpr va kHeaderId = 0x2DBBFC, kDataId = 0x2DBC00, kPackedId = 0x2DBC04, kLanguageId = 0x2DBC08;
constexpr va kCallId = 0x2DBC0C, kReloadId = 0x2DBC10, kEndId = 0x2DBC14;
// FileSystem (332 bytes).
constexpr u32 kReceiver = 4, kPeriod = 8, kState = 12, kStarted = 16, kBusyTicks = 20, kAmount = 24, kName = 28;
constexpr u32 kItem = 284, kItemName = 288, kItemSize = 292, kDest = 296, kSpare = 300, kExpected = 304;
constexpr u32 kNode = 308, kFirstNode = 312, kLink = 316, kPolling = 320, kLanguage = 324, kCode = 328;
// Handler node (12 bytes); ItemHandler slots.
constexpr u32 kNodeType = 0, kNodeHandler = 4, kNodeNext = 8;
constexpr u32 kAnnounce = 0, kComplete = 8, kCall = 12;
// FileLink slots.
constexpr u32 kLinkRequest = 0, kLinkPoll = 8, kLinkReset = 12, kLinkIdle = 16, kLinkReading = 20;

void start_polling(Fn& f, va fs) {
  if (ld<u8>(fs + kPolling)) return;
  f.call<sub_00147A60>(kPollCallback, ld<u32>(fs + kPeriod), 0u);
  st<u8>(fs + kPolling, 1);
  st<u32>(fs + kStarted, game::file_system::ld_ticks());
}
void stop_polling(Fn& f, va fs) {
  if (!ld<u8>(fs + kPolling)) return;
  st<u8>(fs + kPolling, 0);
  f.call<sub_00147B60>(kPollCallback);
  st<u32>(fs + kBusyTicks, ld<u32>(fs + kBusyTicks) + game::file_system::ld_ticks() - ld<u32>(fs + kStarted));
}
void complete(Fn& f, va fs) {
  if (va node = ld<u32>(fs + kNode)) f.vcall(ld<u32>(node + kNodeHandler), kComplete, fs + kItem, fs + kDest);
  st<u32>(fs + kNode, 0);
  st<u32>(fs + kLanguage, 0);
}
// The destination of the next bytes of the current item.
va destination(va fs) { return ld<u32>(fs + kDest) + ld<u32>(fs + kItemSize) - ld<u32>(fs + kExpected); }
}  // namespace

u32 game::file_system::ld_ticks() { return __atomic_load_n(reinterpret_cast<u32*>(hp(kTicks)), __ATOMIC_ACQUIRE); }

// Constructor (link).
GX_FN(0013C110, 4) {
  va fs = f.self();
  st<u32>(fs + kReceiver, kReceiverBase);
  st<u32>(fs, kPrimary);
  st<u32>(fs + kReceiver, kReceiverTable);
  st<u32>(fs + kLink, f.arg(0));
  for (u32 o : {kState, kBusyTicks, kAmount, kItem, kItemName, kItemSize, kExpected, kNode, kFirstNode}) st<u32>(fs + o, 0);
  st<u8>(fs + kPolling, 0);
  st<u32>(fs + kLanguage, 0);
  ststr(fs + kCode, "ENG");
  st<u32>(fs + kPeriod, 1);
  if (ld<u32>(kInstance)) f.call<sub_00147C30>(kSecondInstance);
  st<u32>(kInstance, fs);
  f.ret(fs);
}

// Deleting destructor (flags).
GX_FN(0013C1B0, 4) {
  va fs = f.self();
  st<u32>(fs, kPrimary);
  st<u32>(fs + kReceiver, kReceiverBase);
  st<u32>(kInstance, 0);
  if (f.arg(0) & 1) f.call<sub_0001A510>(fs);
  f.ret(fs);
}

// Register (type, handler): the previous handler of the type, or 0.
GX_FN(0013C1F0, 8) {
  va fs = f.self();
  if (va node = f.thiscall<sub_0013BE20>(fs, f.arg(0))) {
    u32 old = ld<u32>(node + kNodeHandler);
    st<u32>(node + kNodeHandler, f.arg(1));
    f.ret(old);
    return;
  }
  va ref = f.local(8);
  f.call<sub_0013B7B0>(ref, 1u);
  va node = f.call<sub_0001A4F0>(12u, ref, 0u, 0u);
  if (node) {
    st<u32>(node + kNodeType, f.arg(0));
    st<u32>(node + kNodeHandler, f.arg(1));
    st<u32>(node + kNodeNext, ld<u32>(fs + kFirstNode));
    st<u32>(fs + kFirstNode, node);
  }
  f.ret(0);
}

// Find (type): the node.
GX_FN(0013BE20, 4) {
  va n = ld<u32>(f.self() + kFirstNode);
  while (n && ld<u32>(n + kNodeType) != f.arg(0)) n = ld<u32>(n + kNodeNext);
  f.ret(n);
}

// Request (name, urgent).
GX_FN(0013C340, 8) {
  va fs = f.self();
  va path = f.local(256);
  if (ld<u8>(kShortNames)) f.call<sub_0013B410>(f.arg(0), path, 256u);
  else f.call<sub_0013B090>(f.arg(0), path, 256u);
  f.vcall(ld<u32>(fs + kLink), kLinkRequest, path, ld<u32>(kEndId), f.arg(1) & 0xFF);
  u32 state = ld<u32>(fs + kState);
  if (state == 0) {
    start_polling(f, fs);
    st<u32>(fs + kState, 3);
  } else if (state == 1) {
    st<u32>(fs + kState, 2);
  }
}
GX_FN(0013C730, 4) { f.thiscall<sub_0013C340>(f.self(), f.arg(0), 0u); }
GX_FN(0013C750, 4) { f.thiscall<sub_0013C340>(f.self(), f.arg(0), 1u); }

// Pause and resume.
GX_FN(0013C0B0, 0) {
  va fs = f.self();
  u32 state = ld<u32>(fs + kState);
  if (state == 3) {
    stop_polling(f, fs);
    st<u32>(fs + kState, 2);
  } else if (state == 0) {
    st<u32>(fs + kState, 1);
  }
}
GX_FN(0013C2F0, 0) {
  va fs = f.self();
  u32 state = ld<u32>(fs + kState);
  if (state == 1) {
    st<u32>(fs + kState, 0);
  } else if (state == 2) {
    start_polling(f, fs);
    st<u32>(fs + kState, 3);
  }
}

// Poll step: the link polled until it is idle. EAX = 0.
GX_FN(0013C270, 0) {
  va fs = f.self();
  if (ld<u8>(fs + kPolling)) {
    va link = ld<u32>(fs + kLink);
    if (f.vcall(link, kLinkIdle) & 0xFF) {
      stop_polling(f, fs);
      st<u32>(fs + kState, 0);
    } else {
      f.vcall(link, kLinkPoll, fs + kReceiver);
    }
  }
  f.ret(0);
}
// The library's callback: the instance's poll step.
GX_FN(0013C2E0, 0) { f.ret(f.thiscall<sub_0013C270>(ld<u32>(kInstance))); }

// Idle test, link quiet test, rate.
GX_FN(0013BE00, 0) { f.ret(ld<u32>(f.self() + kState) < 2 ? 1 : 0); }
GX_FN(0013BEB0, 0) {
  va fs = f.self();
  u32 state = ld<u32>(fs + kState);
  f.retb(state == 1 || state == 2 ? f.vcall(ld<u32>(fs + kLink), kLinkReading) & 0xFF : 0);
}
GX_FN(0013BE90, 0) {
  va fs = f.self();
  u32 ticks = ld<u32>(fs + kBusyTicks);
  f.ret(ld<u32>(fs + kAmount) * ld<u32>(kTickRate) / (ticks ? ticks : 1));
}

// Set the language code (text): at most 3 characters; the link reset.
GX_FN(0013BE50, 4) {
  va fs = f.self();
  f.call<sub_0013E0E0>(fs + kCode, f.arg(0), 4u);
  st<u8>(fs + kCode + 3, 0);
  if (va link = ld<u32>(fs + kLink)) f.ret(f.vcall(link, kLinkReset));
}

// Receive (id, message); this = the object's +4.
GX_FN(0013C3F0, 8) {
  va fs = f.self() - kReceiver;
  u32 id = f.arg(0);
  va m = f.arg(1);
  u32 msize = ld<u32>(m + 4) & 0xFFFFFF;
  if (id == ld<u32>(kHeaderId)) {
    if (ld<u32>(fs + kExpected)) f.call<sub_00147C30>(kHeaderEarly);
    u32 room = msize > 17 ? msize - 17 : 0;
    u32 n = strlen_g(m + 16, room < 255 ? room : 255);  // cut to the message and the buffer
    copy(fs + kName, m + 16, n);
    st<u8>(fs + kName + n, 0);
    st<u32>(fs + kItemName, fs + kName);
    st<u32>(fs + kItemSize, ld<u32>(m + 12));
    st<u32>(fs + kItem, ld<u32>(m + 8));
    st<u32>(fs + kDest, 0);
    st<u32>(fs + kSpare, 0);
    if (ld<u32>(fs + kLanguage) != 1) {
      va node = f.thiscall<sub_0013BE20>(fs, ld<u32>(m + 8));
      st<u32>(fs + kNode, node);
      if (node) f.vcall(ld<u32>(node + kNodeHandler), kAnnounce, fs + kItem, fs + kDest);
    }
    st<u32>(fs + kExpected, ld<u32>(m + 12));
    if (!ld<u32>(m + 12)) complete(f, fs);
  } else if (id == ld<u32>(kDataId)) {
    i32 left = ld<i32>(fs + kExpected);
    if (!left) {
      if (msize != 8) f.call<sub_00147C30>(kDataUnexpected);
      return;
    }
    i32 n = static_cast<i32>(msize) - 8 < left ? static_cast<i32>(msize) - 8 : left;
    if (n < 0) n = 0;
    if (ld<u32>(fs + kDest)) copy(destination(fs), m + 8, static_cast<u32>(n));
    st<i32>(fs + kExpected, left - n);
    if (left - n == 0) complete(f, fs);
  } else if (id == ld<u32>(kPackedId)) {
    u32 left = ld<u32>(fs + kExpected);
    if (!left) {
      if (msize != 8) f.call<sub_00147C30>(kDataUnexpected);
      return;
    }
    u32 eax = f.r.eax;
    f.r.eax = m + 8;
    u32 n = f.call<sub_0013BED0>();
    f.r.eax = eax;
    if (n > left) {
      f.call<sub_00147C30>(kChunkTooLarge);
      return;
    }
    if (ld<u32>(fs + kDest)) {
      // Bounded by the message and by the item's buffer.
      u32 written = 0;
      decode_chunk(m + 8, msize > 8 ? msize - 8 : 0, destination(fs), n, ld<u32>(fs + kDest), &written);
    }
    st<u32>(fs + kExpected, left - n);
    if (left - n == 0) complete(f, fs);
  } else if (id == ld<u32>(kLanguageId)) {
    if (f.call<sub_0013E041>(m + 8, fs + kCode) == 0) st<u32>(fs + kLanguage, 2);
    else if (ld<u32>(fs + kLanguage) == 0) st<u32>(fs + kLanguage, 1);
  } else if (id == ld<u32>(kEndId)) {
    if (ld<u32>(fs + kExpected)) f.call<sub_00147C30>(kEndEarly);
  } else if (id == ld<u32>(kCallId)) {
    if (va node = f.thiscall<sub_0013BE20>(fs, ld<u32>(m + 8))) f.vcall(ld<u32>(node + kNodeHandler), kCall, ld<u32>(m + 8), m + 12);
  } else if (id == ld<u32>(kReloadId)) {
    f.thiscall<sub_0013C340>(fs, m + 8, 0u);
  }
}
