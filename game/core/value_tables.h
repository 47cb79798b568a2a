// ValueTable / StreamValueTable layout and functions.
#pragma once
#include "guest/gx.h"

namespace game::vtab {
constexpr gx::u32 kSizeof = 56;
constexpr gx::va kVtable = 0x2C83BC, kStreamVtable = 0x2C8468, kBaseVtable = 0x2C8394;
constexpr gx::u32 kOwner = 4, kSlots = 8, kValues = 32;
}  // namespace game::vtab

GX_DECL(00019460);  // constructor (owner)
GX_DECL(00019510);  // destructor
GX_DECL(00019650);  // scalar deleting destructor
GX_DECL(00019240);  // set slot (index, value)
GX_DECL(00019260);  // clear slot (index)
GX_DECL(00019280);  // slot word (index)
GX_DECL(00019290);  // value node (index)
GX_DECL(000192A0);  // set value node (index, node)
GX_DECL(00019610);  // resize the slot array
GX_DECL(00019630);  // resize the value array
GX_DECL(00019F20);  // StreamValueTable destructor
GX_DECL(00019F30);  // StreamValueTable scalar deleting destructor
GX_DECL(00019F60);  // read the value array (stream)
GX_DECL(00019FE0);  // StreamValueTable read (stream)
GX_DECL(0001A020);  // create from a stream (stream, owner, out): cdecl
GX_DECL(00019F10);  // release
