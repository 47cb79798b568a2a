// Process-level host services.
#pragma once
#include <string>

namespace kx::sys {

// Full path of the running executable (UTF-8).
std::string exe_path();
// Folder of the executable, with no trailing separator.
std::string exe_dir();
// Sets a variable in the process environment (both the OS block and the C runtime's copy).
bool set_env(const char* name, const char* value);
// True when the variable exists, even with an empty value.
bool has_env(const char* name);
// Shows an error message box. On Linux the text and caption go to standard error, and a desktop
// dialog is shown only where a display is available and KESTR_NO_DIALOG is not set; never blocks
// a process without a display.
void message_box(const char* text, const char* caption);
unsigned long thread_id();
unsigned long process_id();

}  // namespace kx::sys
