// DataFileLoader layout and functions.
#pragma once
#include "guest/gx.h"

namespace game::loader {
constexpr gx::va kVtable = 0x2C81D0, kDerivedVtable = 0x2C7C54;
constexpr gx::va kStatic = 0x30E068, kStaticGuard = 0x30E070;
constexpr gx::u32 kFileAccess = 4;
}  // namespace game::loader

GX_DECL(00017280);  // constructor
GX_DECL(00016F50);  // destructor body
GX_DECL(00017300);  // deleting destructor
GX_DECL(000110B0);  // getter of the static
GX_DECL(00011120);
GX_DECL(00011070);
GX_DECL(00011080);
GX_DECL(002641C0);
GX_DECL(00016F70);  // (key1, out): saved state table
GX_DECL(00016FE0);  // (out)
GX_DECL(00017050);  // (key1, name, out): named record list
GX_DECL(000170C0);  // (name, out)
GX_DECL(00017130);  // (key1, key2, out)
GX_DECL(00017210);  // (name, out)
GX_DECL(0001726F);  // (name, out): second entry, the tail (stream deletion and return)
GX_DECL(000171A0);  // (object, key1, key2): reload
