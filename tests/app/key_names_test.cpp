#include <gtest/gtest.h>

#include <string>

#include "input/key_names.h"

namespace {

TEST(KeyNames, NamesOfCodes) {
  struct Case {
    unsigned code;
    const char* name;
  } cases[] = {
      {65, "A"},          {48, "0"},     {112, "F1"},   {135, "F24"},   {136, "0x88"},   {7, "0x07"},
      {186, "Semicolon"}, {300, "0x12C"}, {0, "none"},  {1, "Mouse1"},  {4, "Mouse3"},   {5, "Mouse4"},
      {0x20, "Space"},    {0x6B, "NumPlus"}, {0xDE, "Quote"}, {90, "Z"}, {57, "9"},      {3, "0x03"},
  };
  for (const Case& c : cases) EXPECT_STREQ(app::KeyName(c.code), c.name) << c.code;
}

TEST(KeyNames, CodesOfNames) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"MOUSE3", 4}, {"w", 87},   {"f12", 123}, {"F25", -1},  {"F", 70},     {"Fx", -1},    {"0x5B", 91},
      {"0x100", -1}, {"0x0", -1}, {"-", -1},    {"Semi", -1}, {"", 0},       {"none", 0},   {"escape", 27},
      {"F1", 112},   {"F24", 135}, {"F0", -1},  {"0x", -1},   {"numplus", 0x6B}, {"Space ", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(app::KeyFromName(c.name), c.code) << c.name;
  EXPECT_EQ(app::KeyFromName(nullptr), 0);
}

TEST(KeyNames, EveryCodeComesBack) {
  for (unsigned code = 0; code < 256; code++) {
    std::string name = app::KeyName(code);
    EXPECT_EQ(app::KeyFromName(name.c_str()), int(code)) << name;
  }
}

}  // namespace
