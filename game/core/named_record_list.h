// NamedRecordList layout and functions.
#pragma once
#include "guest/gx.h"

namespace game::nrl {
constexpr gx::u32 kSizeof = 40;
constexpr gx::va kVtable = 0x2C829C, kBaseVtable = 0x2C8278;
constexpr gx::u32 kObjects = 4, kOwner = 28, kFirstTable = 32, kSecondTable = 36;
}  // namespace game::nrl

GX_DECL(00018260);  // constructor (owner)
GX_DECL(000182E0);  // destructor
GX_DECL(00018410);  // scalar deleting destructor
GX_DECL(00018220);  // object i
GX_DECL(00018190);  // find by name (name, out)
GX_DECL(00018160);  // visit (visitor)
GX_DECL(000183A0);  // read the objects (stream)
GX_DECL(00018230);  // reload (stream)
GX_DECL(00018110);  // load the records again (stream)
GX_DECL(00018100);  // release
GX_DECL(00018440);  // read a list (owner, stream, out): cdecl
