// NamedRecord layout and functions.
#pragma once
#include "guest/gx.h"

namespace game::rec {
constexpr gx::u32 kSizeof = 56;
constexpr gx::va kVtable = 0x2C8428, kBaseVtable = 0x2C83E8;
constexpr gx::u32 kName = 4, kTable = 8, kWord1 = 12, kWord2 = 16, kWord3 = 20, kValues = 24, kRegistry0 = 48,
                  kRegistry1 = 52;
}  // namespace game::rec

GX_DECL(00019B60);  // constructor (name, word 1, word 2, word 3)
GX_DECL(00019A70);  // destructor
GX_DECL(00019B30);  // scalar deleting destructor
GX_DECL(00019E20);  // create from a stream (w1, w2, w3, stream, out): cdecl
GX_DECL(00019C70);  // read the name
GX_DECL(00019CD0);  // read the body
GX_DECL(00019D30);  // accept a stored value list
GX_DECL(00019ED0);  // load
GX_DECL(000196D0);  // any registry slot set
GX_DECL(000197B0);  // add a registry entry
GX_DECL(000197E0);  // remove a registry entry
GX_DECL(00019710);  // remove both entries from the SystemRegistry
GX_DECL(000196F0);  // registry object
GX_DECL(00019810);  // slot 6 + 2 x value count
GX_DECL(00019740);  // GameString format-set front end: cdecl
GX_DECL(00019780);  // GameString set to no text
GX_DECL(000196C0);  // release
