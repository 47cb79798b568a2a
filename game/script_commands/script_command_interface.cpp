// The ScriptCommandInterface component (type 36) through which a scripted object receives script
// commands: its creation, construction and deletion, and the members its command classes share
// (deleting destructors and out-of-line constructors).
#include "guest/gx.h"

using namespace gx;

GX_DECL(0011B760);  // game-object heap: heap handle for a tag
GX_DECL(0001A4F0);  // operator new on a heap handle
GX_DECL(0001A510);  // operator delete
GX_DECL(002131F0);  // common component base constructor (creation record)
GX_DECL(00213D50);  // CommandTable: default construction
GX_DECL(001A8C30);  // TypedValue: int getter
GX_DECL(00064B70);  // TypedValue: name getter
GX_DECL(001AD2D0);  // the shared empty function
GX_DECL(001E57B0);  // interface: set up the CommandTable (capacity, second word)
GX_DECL(001E56A0);  // interface destructor
GX_DECL(001D1D70);  // constructor (below)
GX_DECL(001D1E10);  // deleting destructor (below)

namespace {
constexpr u32 kSize = 76, kHeapTag = 40, kTable = 44;
constexpr va kVtable = 0x2E8784, kSecondVtable = 0x2E8778;
constexpr u32 kSecondBase = 16;  // the second vtable's part of the object
constexpr va kCreateHandler = 0x255D21, kCtorHandler = 0x255D03;
constexpr u32 kRecordArgs = 20;  // creation record: its argument list

// A command class's deleting destructor (flags): its own vtable, then the block when bit 0 is set.
void delete_command(Fn& f, va vtable) {
  va s = f.self();
  st<u32>(s, vtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(s);
  f.ret(s);
}
}  // namespace

// Create function of the type factory: cdecl (creation record); the new interface, or 0.
GX_FN(001D1E50, 0) {
  f.frame();
  f.seh_push(kCreateHandler, 0, -1);
  va handle = f.local(8);
  va obj = f.call<sub_0001A4F0>(kSize, f.call<sub_0011B760>(handle, kHeapTag));
  f.seh_level(0);
  if (obj) obj = f.thiscall<sub_001D1D70>(obj, f.arg(0));
  f.seh_level(-1);
  f.seh_pop();
  f.ret(obj);
}

// Constructor (creation record): the component base, the two vtables, the command table sized by
// creation argument 1.
GX_FN(001D1D70, 4) {
  va s = f.self(), record = f.arg(0);
  f.frame();
  f.seh_push(kCtorHandler, 0, -1);
  f.thiscall<sub_002131F0>(s, record);
  f.seh_level(0);
  st<u32>(s, kVtable);
  st<u32>(s + kSecondBase, kSecondVtable);
  f.thiscall<sub_00213D50>(s + kTable);
  f.seh_level(1);
  va args = ld<u32>(record + kRecordArgs);
  u32 capacity = f.thiscall<sub_001A8C30>(ld<u32>(args + 4));
  u32 second = f.thiscall<sub_00064B70>(ld<u32>(args + 8));
  f.thiscall<sub_001AD2D0>(s);
  f.thiscall<sub_001E57B0>(s, capacity, second);
  f.seh_pop();
  f.ret(s);
}

// Type operation: 36.
GX_FN(001D1E00, 0) { f.ret(36); }

// Deleting destructor (flags).
GX_FN(001D1E10, 4) {
  va s = f.self();
  f.thiscall<sub_001E56A0>(s);
  if (f.arg(0) & 1) f.call<sub_0001A510>(s);
  f.ret(s);
}

// The same through the second vtable.
GX_FN(001D1E40, 4) {
  f.r.ecx = f.self() - kSecondBase;
  f.jump<sub_001D1E10>();
}

// Deleting destructors of command classes.
GX_FN(001CE080, 4) { delete_command(f, 0x2E7A34); }
GX_FN(001CE0B0, 4) { delete_command(f, 0x2E7A48); }
GX_FN(001CE0E0, 4) { delete_command(f, 0x2E7A5C); }
GX_FN(001CE180, 4) { delete_command(f, 0x2E7A70); }
GX_FN(001CE1B0, 4) { delete_command(f, 0x2E7AC8); }
GX_FN(001CE250, 4) { delete_command(f, 0x2E7D7C); }
GX_FN(001D1D40, 4) { delete_command(f, 0x2E8764); }

// Constructor of the command 0x2E7A70 (three words at p1, w2, byte b3, w4 ... w10).
GX_FN(001CE110, 40) {
  va s = f.self(), p = f.arg(0);
  st<u32>(s, 0x2E7A70);
  for (u32 i = 0; i < 3; i++) st<u32>(s + 4 + 4 * i, ld<u32>(p + 4 * i));
  st<u32>(s + 16, f.arg(1));
  st<u32>(s + 20, (f.arg(2) & 0xFF) == 1 ? 1u : 0u);
  for (u32 i = 0; i < 7; i++) st<u32>(s + 24 + 4 * i, f.arg(3 + i));
  f.ret(s);
}

// Constructor of the command 0x2E7B5C (byte b1, byte b2, three words at p3, w4, w5): the mode is 1
// for a w4 other than -1, else 2 when b2 is set, else 0 when b1 is set, else 3.
GX_FN(001CE1E0, 20) {
  va s = f.self(), p = f.arg(2);
  u8 b1 = f.arg(0) & 0xFF, b2 = f.arg(1) & 0xFF;
  st<u32>(s, 0x2E7B5C);
  st<u32>(s + 4, 0);
  for (u32 i = 0; i < 3; i++) st<u32>(s + 8 + 4 * i, ld<u32>(p + 4 * i));
  st<u32>(s + 20, f.arg(3));
  st<u32>(s + 24, f.arg(4));
  u32 mode = f.argi(3) != -1 ? 1u : b2 ? 2u : b1 ? 0u : 3u;
  st<u32>(s + 4, mode);
  f.ret(s);
}
