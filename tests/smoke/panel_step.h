// The smoke program's window and its overlay panel step (Windows build only).
#pragma once
#if defined(_WIN32)
#include <windows.h>

namespace smoke {

// A shown window whose client area is width x height.
HWND MakeWindow(int width, int height);

// Starts the overlay panel's back ends on a fresh Direct3D 12 device, draws one library frame with
// a filled rectangle into a cleared back buffer and checks it: the back ends start, the frame
// executes without a lost device, the library's draw covers the rectangle, and the pixels are the
// rectangle's colour inside and the clear colour outside. Without `descriptor_tables` (a Direct3D
// 12 that cannot bind them, where the font texture reads 0 and the draw blends to nothing) every
// pixel must keep the clear colour. Prints "[smoke] panel ..." lines; true when every check held.
bool PanelStep(bool descriptor_tables);

}  // namespace smoke
#endif
