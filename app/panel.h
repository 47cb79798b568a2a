// The settings panel's pieces the overlay and tests reach.
#pragma once
#include <filesystem>
#include <string>

#include "app/settings.h"

namespace app {
// A separator line with a label in front of it.
void SeparatorLabel(const char* label);
// The Controls tab.
void DrawControls(Settings& s);
// The run-log name the Debug tab shows for KESTR_RUN_LOG (null: not set): at most 260 characters.
std::string RunLogName(const char* env);
// The tab drawn last ("Graphics" at start).
const std::string& PageInView();
// "Defaults (this page)": copies the page's settings from the default record.
void ResetPage(Settings& s, const std::string& page);
// The 24 key bindings and the 16 pad mappings from the default record.
void ResetKeys(Settings& s);
void ResetPads(Settings& s);
// Opens a folder in the desktop's file browser ("Open logs folder"); null does nothing.
extern void (*g_open_folder)(const std::filesystem::path& folder);
}  // namespace app
