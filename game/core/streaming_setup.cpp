// The streaming-library set-up object: starts the library at start-up (print hook, work buffer,
// start-up steps, memory callbacks and settings, message callback) and services it.
#include "console/crt.h"
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kInstance = 0x38BA5C, kPrintHook = 0x307BC4;
constexpr u32 kVtable = 0x2E2EFC, kBaseVtable = 0x2E32B4;
constexpr u32 kBufferSize = 20480;
}  // namespace

GX_DECL(001A6D30);
GX_DECL(001A6DA0);
GX_DECL(001A89F0);
GX_DECL(001A8A10);
GX_DECL(001A8A20);
GX_DECL(001A8A60);
GX_DECL(001A8AB0);
GX_DECL(001A8AF0);
GX_DECL(001A8A90);
GX_DECL(001A8B30);
GX_DECL(001A8B40);
GX_DECL(0001A530);  // operator new on the default heap
GX_DECL(0001A4F0);  // operator new
GX_DECL(0001A510);  // operator delete
GX_DECL(001A6CB0);  // heap 11 getter
GX_DECL(00147C70);  // library message output
GX_DECL(00222D00);
GX_DECL(00222D30);
GX_DECL(00147D30);
GX_DECL(00222C40);
GX_DECL(001480E0);
GX_DECL(001480A0);
GX_DECL(00222A70);
GX_DECL(00147A40);
GX_DECL(00148080);
GX_DECL(00222AB0);
GX_DECL(00147D50);
GX_DECL(0014B020);
GX_DECL(0014B220);
GX_DECL(00220260);
GX_DECL(00220270);
GX_DECL(000F3BC0);
GX_DECL(00147BC0);
GX_DECL(00147D80);

// The instance, created on first use: EAX = it or 0.
GX_FN(001A6E00, 0) {
  if (!ld<u32>(kInstance)) {
    f.frame();
    f.seh_push(0x25482B, 0, 0);
    va o = f.call<sub_0001A530>(8u);
    if (o) o = f.thiscall<sub_001A6D30>(o);
    st<u32>(kInstance, o);
    f.seh_pop();
  }
  f.ret(ld<u32>(kInstance));
}
GX_FN(001A6E70, 0) { f.jump<sub_001A6E00>(); }

// Constructor.
GX_FN(001A6D30, 0) {
  va self = f.self();
  f.frame();
  f.seh_push(0x254808, 0, 0);
  f.thiscall<sub_001A89F0>(self);
  st<u32>(self, kVtable);
  f.thiscall<sub_001A8A20>(self);
  f.call<sub_001A8AB0>();
  f.thiscall<sub_001A8B40>(f.call<sub_001A8B30>());
  f.thiscall<sub_001A8A90>(self);
  f.thiscall<sub_00220260>(f.call<sub_00220270>());
  f.seh_pop();
  f.ret(self);
}

// Destructor.
GX_FN(001A6DA0, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  f.call<sub_000F3BC0>();
  f.call<sub_001A8AF0>();
  f.thiscall<sub_001A8A60>(self);
  f.thiscall<sub_001A8A10>(self);
}

// Deleting destructor (flags).
GX_FN(001A6E80, 4) {
  va self = f.self();
  f.thiscall<sub_001A6DA0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Base constructor: installs the print hook.
GX_FN(001A89F0, 0) {
  st<u32>(f.self(), kBaseVtable);
  st<u32>(kPrintHook, 0x001A89C0u);
  f.ret(f.self());
}
GX_FN(001A8A10, 0) { st<u32>(f.self(), kBaseVtable); }
GX_FN(001A8B00, 4) {
  va self = f.self();
  st<u32>(self, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// The print hook (format, ...): cdecl; the text is cut to the 256-byte buffer.
GX_FN(001A89C0, 0) {
  va buf = f.local(256);
  crt::format(buf, 256, f.arg(0), f.arg_va(1));
  f.call<sub_00147C70>(buf);
}

// The work buffer.
GX_FN(001A8A20, 0) {
  va self = f.self();
  if (ld<u32>(self + 4)) return;
  va ref = f.local(8);
  f.call<sub_001A6CB0>(ref, 1u);
  va buf = f.call<sub_0001A4F0>(kBufferSize, ref);
  st<u32>(self + 4, buf);
  f.call<sub_00222D00>(buf, kBufferSize);
}
GX_FN(001A8A60, 0) {
  va self = f.self();
  if (!ld<u32>(self + 4)) return;
  f.call<sub_00222D30>();
  f.call<sub_0001A510>(ld<u32>(self + 4));
  st<u32>(self + 4, 0);
}

// Library start-up and shut-down.
GX_FN(001A8AB0, 0) {
  f.call<sub_00147D30>();
  st<u32>(0x3836BC, 100);
  f.call<sub_00222C40>(100u);
  f.call<sub_001480E0>();
  f.call<sub_001480A0>(1u, 0u);
  f.call<sub_00222A70>();
  f.call<sub_00147A40>();
}
GX_FN(001A8AF0, 0) {
  f.call<sub_00148080>();
  f.call<sub_00222AB0>();
  f.call<sub_00147D50>();
}

// Memory callbacks and settings.
GX_FN(001A8A90, 0) {
  f.call<sub_0014B020>(0x001A8980u, 0x001A89A0u);
  f.call<sub_0014B220>(30u, 100u, 32u);
}

GX_FN(001A8B30, 0) { f.ret(0x38C408); }

// Clears the memory manager's error text.
GX_FN(001A8B40, 0) {
  va text = ld<u32>(0x30BF30);
  st<u8>(text, 0);
  f.ret(text);
}

// Services the library once.
GX_FN(001A7A70, 0) {
  f.call<sub_00147BC0>(0u);
  f.call<sub_00147D80>(0u);
}
