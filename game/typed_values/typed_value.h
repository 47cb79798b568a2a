// The game's tagged value (a tag from 0 to 9 and a 12-byte payload) and its storage statics.
#pragma once
#include "guest/gx.h"

namespace game::tv {

constexpr gx::u32 kTag = 0, kPayload = 4, kSize = 16;
enum Tag : gx::u32 { kBool = 0, kVector = 1, kInt = 2, kFloat = 3, kInt2 = 4, kTriple = 5, kVector2 = 6,
                     kOwnedText = 7, kOwnedText2 = 8, kBorrowedText = 9 };

constexpr gx::va kHeap = 0x365F8C;        // TypedValueHeap (GameHeap)
constexpr gx::va kHeapBuilt = 0x365FC0;   // bit 0: the heap has been constructed
constexpr gx::va kPool = 0x365FC4;        // TypedValuePool (NodePool*), 0 until created
constexpr gx::va kNoText = 0x2C81CC;      // text of a text value that holds none

// Allocation tags on the typed-value heap.
constexpr gx::u32 kPoolTag = 24, kText7Tag = 25, kText8Tag = 26;

}  // namespace game::tv
