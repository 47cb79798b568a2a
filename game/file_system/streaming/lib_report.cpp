// The streaming library's diagnostics: the error report and its replaceable handler, the fatal stop
// that leaves for the dashboard, print categories and sinks, and the exit handlers.
#include "console/crt.h"
#include "game/file_system/streaming/streaming.h"

using namespace gx;
using namespace game::streaming;

GX_DECL(0013F8E5);  // printf (format, ...)
GX_DECL(00194F14);  // OutputDebugStringA (text): stdcall
GX_DECL(00015C6F);  // WriteFile (handle, buffer, bytes, written out, overlapped): stdcall
GX_DECL(00011FA6);  // XLaunchNewImage (image path, launch data): stdcall
GX_DECL(002236B0);  // library service slot: always 0
GX_DECL(001480E0);
GX_DECL(001481C0);
GX_DECL(00148000);
GX_DECL(00148240);

namespace {
constexpr va kTextFormat = 0x2C96B4;    // "%s"-style format of a passed text
constexpr va kFatalFormat = 0x2DCB9C;   // format of the fatal stop's message
constexpr va kLogWarning = 0x2DCC48;    // warning of a failed log write
constexpr u32 kReportBuffer = 512, kPrintBuffer = 8192;

va category(u32 c) { return kPrintCategories + 8 * c; }
va sink(u32 s) { return kPrintSinks + 12 * s; }

// Formats (format, argument words at args) into a new stack buffer of `cap` bytes, cut to fit;
// a null format gives an empty text.
va format_local(Fn& f, u32 cap, va fmt, va args) {
  va buf = f.local(cap);
  st<u8>(buf, 0);
  if (fmt) crt::format(buf, cap, fmt, args);
  return buf;
}
}  // namespace

// Error report (format, ...): handed to the installed handler as (text format, text).
GX_FN(00147C30, 0) {
  va buf = format_local(f, kReportBuffer, f.arg(0), f.arg_va(1));
  f.icall_cdecl(ld<u32>(kErrorHandler), kTextFormat, buf);
}

// Fatal stop (format, ...): printed in category 2, then the exit handlers and the dashboard.
GX_FN(00147C70, 0) {
  va buf = format_local(f, kReportBuffer, f.arg(0), f.arg_va(1));
  f.call<sub_00148240>(2u, kFatalFormat, buf);
  f.call<sub_00148000>();
}

// Print (category, format, ...).
GX_FN(00148240, 0) { f.call<sub_001481C0>(f.arg(0), f.arg(1), f.arg_va(2)); }

// Print with an argument list (category, format, argument list).
GX_FN(001481C0, 0) {
  va buf = f.local(kPrintBuffer);
  if (!ld<u32>(kPrintSetUp)) f.call<sub_001480E0>();
  u32 c = f.arg(0);
  if (!(ld<u32>(category(c) + 4) & 1)) return;
  st<u8>(buf, 0);
  if (f.arg(1)) crt::format(buf, kPrintBuffer, f.arg(1), f.arg(2));
  for (u32 s = 0; s < kSinkCount; s++) {
    u32 out = ld<u32>(sink(s) + 4);
    if ((ld<u32>(sink(s) + 8) & 1) && out) f.icall_cdecl(out, c, buf);
  }
}

// Set up the print channels, once.
GX_FN(001480E0, 0) {
  if (ld<u32>(kPrintSetUp)) return;
  for (u32 s = 0; s < kSinkCount; s++) st<u32>(sink(s) + 8, ld<u32>(sink(s) + 8) & ~1u);
  for (u32 c = 0; c < kCategoryCount; c++) st<u32>(category(c) + 4, ld<u32>(category(c) + 4) & ~1u);
  st<u32>(kPrintSetUp, 1);
  for (u32 c = 14; c < kCategoryCount; c++) {
    st<u32>(category(c), 0);
    st<u32>(category(c) + 4, ld<u32>(category(c) + 4) & ~2u);
  }
  for (u32 s = 4; s < kSinkCount; s++) {
    st<u32>(sink(s), 0);
    st<u32>(sink(s) + 4, 0);
  }
  st<u32>(category(2) + 4, ld<u32>(category(2) + 4) | 1);
  if (ld<u32>(sink(2) + 4)) st<u32>(sink(2) + 8, ld<u32>(sink(2) + 8) | 1);
}

// Enable or disable a sink (sink, on).
GX_FN(001480A0, 0) {
  va s = sink(f.arg(0));
  if (!ld<u32>(s + 4)) return;
  if (!ld<u32>(kPrintSetUp)) f.call<sub_001480E0>();
  st<u32>(s + 8, (ld<u32>(s + 8) & ~1u) | (f.arg(1) & 1));
}

// EAX = whether the channels were set up; cleared so that the next print sets them up again.
GX_FN(00148080, 0) {
  u32 was = ld<u32>(kPrintSetUp);
  if (was) st<u32>(kPrintSetUp, 0);
  f.ret(was);
}

// Add an exit handler (handler): once; dropped when the table is full.
GX_FN(00148040, 0) {
  u32 h = f.arg(0);
  for (u32 i = 0; i < kExitHandlerCount; i++)
    if (ld<u32>(kExitHandlers + 4 * i) == h) return;
  for (u32 i = 0; i < kExitHandlerCount; i++) {
    if (!ld<u32>(kExitHandlers + 4 * i)) {
      st<u32>(kExitHandlers + 4 * i, h);
      return;
    }
  }
}

// Run the exit handlers, last word first, and leave for the dashboard.
GX_FN(00148000, 0) {
  for (u32 i = kExitHandlerCount; i > 0; i--) {
    va w = kExitHandlers + 4 * (i - 1);
    if (u32 h = ld<u32>(w)) {
      f.icall_cdecl(h);
      st<u32>(w, 0);
    }
  }
  if (f.call<sub_002236B0>() == 0) f.stdcall<sub_00011FA6>(0u, 0u);
}

// ---- sink outputs (category, text) --------------------------------------------------------------------

GX_FN(00148280, 0) { f.call<sub_0013F8E5>(kTextFormat, f.arg(1)); }

GX_FN(00148290, 0) { f.stdcall<sub_00194F14>(f.arg(1)); }

GX_FN(001482A0, 0) {
  u32 h = ld<u32>(kLogFileHandle);
  if (h == 0xFFFFFFFFu) return;
  va text = f.arg(1);
  u32 len = strlen_g(text);
  va written = f.local(4);
  st<u32>(written, 0);
  u32 ok = f.stdcall<sub_00015C6F>(h, text, len, written, 0u);
  if (!ok || ld<u32>(written) < len) f.stdcall<sub_00194F14>(kLogWarning);
}
