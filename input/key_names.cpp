// Key names of the keyboard and mouse bindings, both directions.
#include "input/key_names.h"

#include <cstdio>

namespace app {
namespace {

struct KeyRow {
  unsigned code;
  const char* name;
};

constexpr KeyRow kKeyNames[] = {
    {0x00, "none"},        {0x01, "Mouse1"},      {0x02, "Mouse2"},     {0x04, "Mouse3"},
    {0x05, "Mouse4"},      {0x06, "Mouse5"},      {0x08, "Backspace"},  {0x09, "Tab"},
    {0x0D, "Enter"},       {0x10, "Shift"},       {0x11, "Ctrl"},       {0x12, "Alt"},
    {0x13, "Pause"},       {0x14, "CapsLock"},    {0x1B, "Escape"},     {0x20, "Space"},
    {0x21, "PageUp"},      {0x22, "PageDown"},    {0x23, "End"},        {0x24, "Home"},
    {0x25, "Left"},        {0x26, "Up"},          {0x27, "Right"},      {0x28, "Down"},
    {0x2D, "Insert"},      {0x2E, "Delete"},      {0x60, "Num0"},       {0x61, "Num1"},
    {0x62, "Num2"},        {0x63, "Num3"},        {0x64, "Num4"},       {0x65, "Num5"},
    {0x66, "Num6"},        {0x67, "Num7"},        {0x68, "Num8"},       {0x69, "Num9"},
    {0x6A, "NumMultiply"}, {0x6B, "NumPlus"},     {0x6D, "NumMinus"},   {0x6E, "NumDecimal"},
    {0x6F, "NumDivide"},   {0xBA, "Semicolon"},   {0xBB, "Equals"},     {0xBC, "Comma"},
    {0xBD, "Minus"},       {0xBE, "Period"},      {0xBF, "Slash"},      {0xC0, "Backquote"},
    {0xDB, "LeftBracket"}, {0xDC, "Backslash"},   {0xDD, "RightBracket"}, {0xDE, "Quote"},
};
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 52);

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* KeyName(unsigned code) {
  for (const KeyRow& r : kKeyNames)
    if (r.code == code) return r.name;
  thread_local char buf[16];
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
    buf[0] = char(code);
    buf[1] = 0;
  } else if (code >= 112 && code <= 135) {
    snprintf(buf, sizeof buf, "F%u", code - 111);
  } else {
    snprintf(buf, sizeof buf, "0x%02X", code);
  }
  return buf;
}

int KeyFromName(const char* name) {
  if (!name || !*name) return 0;
  for (const KeyRow& r : kKeyNames)
    if (equal_nocase(r.name, name)) return int(r.code);
  if (!name[1]) {
    char c = name[0] >= 'a' && name[0] <= 'z' ? char(name[0] - 'a' + 'A') : name[0];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return c;
    return -1;
  }
  if ((name[0] == 'F' || name[0] == 'f') && name[1] >= '0' && name[1] <= '9') {
    unsigned n = 0;
    // Digits past the third cannot bring the value back into 1..24; stop counting there.
    for (const char* p = name + 1; *p >= '0' && *p <= '9'; p++)
      if (n < 1000) n = n * 10 + unsigned(*p - '0');
    return n >= 1 && n <= 24 ? int(111 + n) : -1;
  }
  if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    unsigned v = 0;
    for (const char* p = name + 2; hex_digit(*p) >= 0; p++)
      if (v < 0x1000) v = v * 16 + unsigned(hex_digit(*p));
    return v >= 1 && v <= 255 ? int(v) : -1;
  }
  return -1;
}

}  // namespace app
