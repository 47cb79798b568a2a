// SavedStateTable layout and functions.
#pragma once
#include "guest/gx.h"

namespace game::sst {
constexpr gx::u32 kSizeof = 80;
constexpr gx::va kVtable = 0x2C8250;
constexpr gx::u32 kEntries = 56;
}  // namespace game::sst

GX_DECL(00017AC0);  // destroy n entries (first, n): cdecl
GX_DECL(00017C70);  // entry array resize (newCount, step)
GX_DECL(00017E30);  // entry array destructor
GX_DECL(00017EA0);  // constructor
GX_DECL(00017F20);  // destructor body
GX_DECL(00018090);  // deleting destructor
GX_DECL(00017930);  // state block for a slot (slot, size)
GX_DECL(00017B80);  // attach (slot, object)
GX_DECL(00017BD0);  // detach (slot)
GX_DECL(00017C30);  // write (stream)
GX_DECL(00017980);  // read the value list
GX_DECL(00017A10);  // read the state blocks
GX_DECL(00017830);  // read the payloads
GX_DECL(00017870);  // write the value list
GX_DECL(00017AF0);  // write the state blocks
GX_DECL(000178F0);  // write the payloads
GX_DECL(00017FE0);  // read a complete table (stream, out): cdecl
GX_DECL(00017F40);  // read slot count and value list (stream, out): cdecl
