// TextTokenizer record layout and its functions.
#pragma once
#include "guest/gx.h"

namespace game::tok {
constexpr gx::u32 kSizeof = 2096;
constexpr gx::u32 kStart = 0, kEnd = 4, kPos = 8, kTokenStart = 12, kSize = 16, kLine = 20, kPrevClass = 24,
                  kClass = 28, kToken = 32, kName = 1056, kUnused1568 = 1568, kUnused1572 = 1572,
                  kBuffer1584 = 1584;
constexpr gx::u32 kTokenMax = 1024, kNameMax = 512;
// CharClass.
constexpr gx::u32 kIdentifier = 1, kOther = 2, kNumber = 3, kParen = 4, kString = 5;
}  // namespace game::tok

GX_DECL(0001A0C0);  // letter test
GX_DECL(0001A0F0);  // digit test
GX_DECL(0001A110);  // parenthesis test
GX_DECL(0001A250);  // blank test
GX_DECL(0001A1C0);  // CharClass
GX_DECL(0001A130);  // constructor
GX_DECL(0001A160);  // set-up (text, size, name)
GX_DECL(0001A280);  // skip blanks
GX_DECL(0001A2C0);  // token end test
GX_DECL(0001A220);  // step back
GX_DECL(0001A3D0);  // next token
GX_DECL(0001A463);  // next token: second entry at the token itself
