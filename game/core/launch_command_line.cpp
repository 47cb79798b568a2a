// LaunchCommandLine: the command line of the console launch data split into arguments.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kObject = 0x38C410, kGuard = 0x38C598;
constexpr u32 kVtable = 0x2E32D8, kProgramName = 0x2E32C8;
constexpr u32 kCount = 4, kTexts = 8, kTextsSize = 256, kArgs = 264, kMaxArgs = 32;
}  // namespace

GX_DECL(001A8C60);
GX_DECL(001A8B50);
GX_DECL(000120C9);  // XGetLaunchInfo
GX_DECL(0013FAB0);  // isspace

// Getter.
GX_FN(001A8CC0, 0) {
  if (guard_once8(kGuard)) f.thiscall<sub_001A8C60>(kObject);
  f.ret(kObject);
}

// Constructor.
GX_FN(001A8C60, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  st<u32>(self + kCount, 0);
  for (u32 i = 0; i < kMaxArgs; i++) st<u32>(self + kArgs + 4 * i, 0);
  va type = f.local(4);
  va data = f.local(3072);
  u32 r = f.stdcall<sub_000120C9>(type, data);
  if (r == 0 && ld<u32>(type) == 3) f.thiscall<sub_001A8B50>(self, data);
  f.ret(self);
}

// Parse (text): arguments split at blanks, double quotes group and are dropped. The texts share
// 256 bytes and the vector holds 32 entries: an argument that does not fit either is dropped, and
// parsing stops there.
GX_FN(001A8B50, 4) {
  va self = f.self();
  va p = f.arg(0);
  if (!p) return;
  st<u32>(self + kArgs, kProgramName);
  st<u32>(self + kCount, 1);
  va out = self + kTexts;
  const va out_end = self + kTexts + kTextsSize;
  bool quoted = false;
  auto space = [&](u8 c) { return f.call<sub_0013FAB0>(static_cast<u32>(c)) != 0; };
  while (ld<u8>(p)) {
    while (ld<u8>(p) && space(ld<u8>(p))) p++;
    if (ld<u8>(p) == '"') {
      quoted = !quoted;
      p++;
    }
    va start = out;
    if (!ld<u8>(p)) break;
    u32 copied = 0;
    bool overflow = false;
    for (u8 c; (c = ld<u8>(p)) != 0; p++) {
      if (!quoted && space(c)) break;
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (out + 1 >= out_end) {  // keep room for the terminator
        overflow = true;
        continue;
      }
      st<u8>(out++, c);
      copied++;
    }
    if (overflow || ld<u32>(self + kCount) >= kMaxArgs) {
      st<u8>(start, 0);
      break;
    }
    if (copied) {
      u32 n = ld<u32>(self + kCount);
      st<u32>(self + kArgs + 4 * n, start);
      st<u8>(out++, 0);
      st<u32>(self + kCount, n + 1);
    }
  }
}

// GetArg (index).
GX_FN(001A8C40, 4) { f.ret(ld<u32>(f.self() + kArgs + 4 * f.arg(0))); }
