// Start-up entry of the settings store.
#pragma once

// Loads or creates the settings file and exports settings as environment variables. The store is
// not built yet: this entry exists and loads nothing.
extern "C" void kestr_SettingsInit();
