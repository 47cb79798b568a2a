// Runtime-library helpers shared by the kernel's string, number and formatting exports.
#pragma once
#include <cstdint>

// Console time fields (16-bit each).
struct XboxTimeFields {
  uint16_t year, month, day, hour, minute, second, milliseconds, weekday;
};

// Character case of a UTF-16 code unit through the kernel's case tables.
uint16_t case_upper(uint16_t c);
uint16_t case_lower(uint16_t c);

bool xbox_RtlEqualString(const char* a, uint32_t alen, const char* b, uint32_t blen, bool insensitive);
uint32_t xbox_RtlNtStatusToDosError(uint32_t status);
bool xbox_RtlTimeFieldsToTime(const XboxTimeFields* fields, int64_t* time);
bool xbox_RtlTimeToTimeFields(int64_t time, XboxTimeFields* fields);

// Digits of an unsigned value in base 0 (10), 2, 8, 10 or 16 into `out` (at least 48 bytes). A
// negative `out_len` asks for leading zeros up to its magnitude (at most 40 digits); more digits than
// the magnitude give 0x80000005. A 0 byte follows when the digits are fewer than the magnitude.
uint32_t rtl_int_to_char(uint32_t value, uint32_t base, int32_t out_len, char* out, uint32_t* digits);

// The kernel's printf over guest arguments: writes at most `capacity` bytes to `out`, reads the
// variadic arguments from guest memory starting at `args_va`. Result: characters written, or -1
// when something did not fit.
int bridge_format_printf(char* out, uint32_t capacity, const char* format, uint32_t args_va);
