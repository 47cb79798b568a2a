// The animation bank image shared by a bank and the resource object that loaded it.
#pragma once
#include "guest/gx.h"

namespace anim {
// Whether a registered bank still holds the image (its +48); such a bank frees it when it goes.
bool bank_holds(gx::va image);
}  // namespace anim
