// Console settings (EEPROM queries and saves) and the persisted kernel state file.
#pragma once
#include <cstdint>

uint32_t xbox_ExQueryNonVolatileSetting(uint32_t id, uint32_t* type, void* buffer, uint32_t length,
                                        uint32_t* result_length);
uint32_t xbox_ExSaveNonVolatileSetting(uint32_t id, uint32_t type, const void* value, uint32_t length);
// Loads kernel_state.bin from the working folder (ignored when missing, short, oversized or foreign).
void xbox_state_load();
// Writes kernel_state.bin through kernel_state.tmp.
void xbox_state_save();
// Reads (write = false) or replaces (write = true, also saves) the 16-byte refurbish record.
void xbox_refurb_access(uint8_t* record, bool write);
void xbox_kernel_set_version(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
// Forget every saved setting and first-use decision (tests).
void xbox_settings_reset_for_tests();

constexpr uint32_t kKernelStateSize = 424;
