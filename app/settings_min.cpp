#include "app/settings_min.h"

// Nothing is loaded yet: the settings store answers with its defaults (environment switches only).
extern "C" void kestr_SettingsInit() {}
