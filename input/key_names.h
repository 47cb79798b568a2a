// Names of keyboard and mouse bindings: Windows virtual-key codes (1, 2, 4, 5 and 6 are the mouse
// buttons) written as text in the settings file and shown on the panel.
#pragma once

namespace app {

// The binding's name: a table name ("Space", "Mouse1", "none"), the digit or capital letter itself,
// "F1".."F24", else "0x%02X". Computed names live in a per-thread buffer that stays valid until the
// same thread calls again; table names are constant. Never null.
const char* KeyName(unsigned code);
// The code a name stands for: 0 for null or empty text, -1 for text that names no key.
int KeyFromName(const char* name);

}  // namespace app
