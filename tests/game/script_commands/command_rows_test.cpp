// Every script command of the interface, driven by one row table written in the commands' own
// terms: the handler reads the typed arguments and the creator interns the names, allocates the
// object with its size and tag, builds it (inline, or by its constructor under the exception frame
// where it has one) and files it under the first name's id with the other names' ids as words.
// Each row also runs with an empty first name and with a failed allocation: nothing is filed then.
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "tests/game/script_commands/commands_fixture.h"

namespace script_commands_test {

using namespace script_commands_fixture;

namespace {
struct Row {
  va handler;  // 0: the handler lies with the dispatcher, the creator is called directly
  va creator;
  const char* args;
  va vtable;
  u32 size, tag;
  const char* record;
  const char* fields;
};

const Row kRows[] = {
    {0x1D1FD0, 0x1CE840, "name, name, int, int, float, int, int", 0x2E9920, 24, 197, "a0*; a1",
     "built by 002049E0(a2, a3, a4, a5, a6)"},
    {0x1D2050, 0x1CE8F0, "name, name, int, float", 0x2E9930, 12, 199, "a0*; a1",
     "built by 00204A70(a2, a3)"},
    {0x1D20B0, 0x1CE990, "name, name, int", 0x2E9940, 8, 198, "a0*; a1",
     "built by 00204AD0(a2)"},
    {0x1D20F0, 0x1CE280, "name, name, float, float, int, bool, bool", 0x2E9890, 20, 15, "a0*; a1",
     "built by 00204650(a2, a3, a4, a5, a6)"},
    {0x1D2180, 0x1CE330, "name, name, name, int, int", 0x2E98A0, 32, 18, "a0*; a2",
     "built by 00204690(a3, a4, a1)"},
    {0x1D21E0, 0x1CE3D0, "name, name, name, int, bool, int, float, float", 0x2E98B0, 56, 40, "a0*; a1",
     "built by 002046D0(a2, a3, a4, a5, a6, a7)"},
    {0x1D2280, 0x1CE480, "name, name, int, name", 0x2E98C0, 88, 75, "a0*; a1",
     "built by 002048C0(a2, a3)"},
    {0x1D22D0, 0x1CE520, "name, name, name, bool", 0x2E98D0, 28, 82, "a0*; a1",
     "built by 002048F0(a2, a3)"},
    {0x1D2330, 0x1CE5C0, "name, name, name, int, bool, int", 0x2E98E0, 100, 82, "a0*; a1",
     "built by 00204920(a2, a3, a4, a5)"},
    {0x1D23A0, 0x1CE660, "name, name, int, int", 0x2E98F0, 12, 83, "a0*; a1",
     "built by 00204970(a2, a3)"},
    {0x1D23F0, 0x1CE700, "name, name, bool, int", 0x2E9900, 12, 83, "a0*; a1",
     "built by 00204990(a2, a3)"},
    {0x1D2440, 0x1CE7A0, "name, name, name", 0x2E9910, 84, 75, "a0*; a1",
     "built by 002049B0(a2)"},
    {0x1D2480, 0x1CEA30, "name, name, int, int, name, float", 0x2E9950, 24, 203, "a0; a1",
     "built by 00204B30(a2, a3, a4, a5)"},
    {0x1D2500, 0x1CEAE0, "name, name, name, int, int, name", 0x2E9960, 28, 203, "a0; a1",
     "built by 00204B70(a2, a3, a4, a5)"},
    {0x1D2570, 0x1CEB90, "name, name, int, int", 0x2E9970, 12, 206, "a0; a1",
     "built by 00204BB0(a2, a3)"},
    {0x1D25C0, 0x1CEC30, "name, name, name, int, twelve floats, bool, bool, int, four floats, sixteen ints (39 in all)", 0x2E7A34, 164, 90, "a0*; a1, a2",
     "built by 001CDF30(a3 to a38)"},
    {0x1D2850, 0x1CED50, "name, name, name, float, float, bool, float", 0x2E7A48, 20, 90, "a0*; a1, a2",
     "+4 float a3; +8 float a4; +12 float a6; +16 bool a5"},
    {0x1D28E0, 0x1CEDE0, "name, name, name, int, int, int", 0x2E7ADC, 16, 91, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5"},
    {0x1D2950, 0x1CEF60, "name, name, name, vec3, float, float, bool, bool, bool", 0x2E7B0C, 28, 94, "a0*; a1, a2",
     "+4 float a3.x; +8 float a3.y; +12 float a3.z; +16 float a4; +20 float a5; +24 bool a6; +25 bool a7; +26 bool a8"},
    {0x1D2A00, 0x1CF000, "name, name, name", 0x2E7B1C, 4, 95, "a0*; a1, a2",
     ""},
    {0x1D2A40, 0x1CF070, "name, name, name, float, float", 0x2E7B2C, 12, 97, "a0*; a1, a2",
     "+4 float a3; +8 float a4 * [0x2CA2A8]"},
    {0x1D2AB0, 0x1CF0F0, "name, name, name, float, float, int", 0x2E7B3C, 16, 98, "a0*; a1, a2",
     "+4 float a3; +8 float a4 * [0x2CA2A8]; +12 int32 a5"},
    {0x1D2B20, 0x1CF180, "name, name, name, float, float, int, float, int", 0x2E7B4C, 24, 99, "a0*; a1, a2",
     "+4 float a3; +8 float a4 * [0x2CA2A8]; +12 int32 a5; +16 float a6; +20 int32 a7"},
    {0x1D2BB0, 0x1CF220, "name, name, name, float, float, int", 0x2E7B9C, 16, 100, "a0*; a1, a2",
     "+4 float a3 * [0x2CA2A8]; +8 float a4 * [0x2CA2A8]; +12 int32 a5"},
    {0x1D2C20, 0x1CF2B0, "name, name, name, float, float, int", 0x2E7BAC, 16, 100, "a0*; a1, a2",
     "+4 float a3 * [0x2CA2A8]; +8 float a4 * [0x2CA2A8]; +12 int32 a5"},
    {0x1D2C90, 0x1CF3B0, "name, name, name, float", 0x2E7BDC, 8, 101, "a0*; a1, a2",
     "+4 float a3"},
    {0x1D2CF0, 0x1CF430, "name, name, name, int, int, int, int, int, int, bool, int, bool, int, int, bool, int", 0x2E7BEC, 52, 103, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6; +20 int32 a7; +24 int32 a8; +28 int32 a12; +32 int32 a13; +36 bool a9; +40 int32 a10; +44 int32 a15; +48 bool a11; +49 bool a14"},
    {0x1D2E00, 0x1CFAF0, "name, name, name, float, float, float, int", 0x2E7C4C, 20, 96, "a0*; a1, a2",
     "+4 float a5 * [0x2CA2A8]; +8 float a3 * [0x2CA2A8]; +12 float a4 * [0x2CA2A8]; +16 int32 a6"},
    {0x1D2E80, 0x1CFB90, "name, name, name, float, int", 0x2E7C5C, 12, 96, "a0*; a1, a2",
     "+4 float a3; +8 int32 a4"},
    {0x1D2EE0, 0x1CF760, "name, name, name, int, int, int, int, int, float, float, int, bool", 0x2E7BFC, 44, 107, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6; +20 int32 a7; +24 float a8; +28 float a8 squared; +32 float a9; +36 int32 a10; +40 bool a11"},
    {0x1D2FB0, 0x1CF4F0, "name, name, name, bool, bool, vec3, int, float", 0x2E7B5C, 28, 104, "a0*; a1, a2",
     "built by 001CE1E0(a3, a4, a5, a6, a7)"},
    {0x1D3050, 0x1CF580, "name, name, name, int, float, bool", 0x2E7B6C, 16, 105, "a0*; a1, a2",
     "+4 uint16 a3; +8 float a4; +12 bool a5"},
    {0x1D30D0, 0x1CF610, "name, name, name, int, float, float, float, bool, int", 0x2E7B7C, 20, 106, "a0*; a1, a2",
     "+4 uint16 a3; +6 uint8 a8; +7 bool a7; +8 float a4 squared; +12 float a5; +16 float a6 * [0x30C9D8]"},
    {0x1D3170, 0x1CF6B0, "name, name, name, int, int, float, float, float, bool, bool, int", 0x2E7B8C, 28, 121, "a0*; a1, a2",
     "+4 uint16 a3; +8 int32 a4; +12 uint8 a10; +13 bool a8; +14 bool a9; +16 float a5 squared; +20 float a6; +24 float a7 * [0x30C9D8]"},
    {0x1D3230, 0x1CEE60, "name, name, name, int, int, int", 0x2E7AEC, 16, 92, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5"},
    {0x1D32A0, 0x1CEEE0, "name, name, name, int, int, int", 0x2E7AFC, 16, 93, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5"},
    {0x1D3310, 0x1CF810, "name, name, name, int, bool", 0x2E7C1C, 12, 108, "a0; a1, a2",
     "+4 int32 a3; +8 bool a4"},
    {0x1D3380, 0x1CF890, "name, name, name, float, float, float, float", 0x2E7C2C, 20, 109, "a0*; a1, a2",
     "+4 float a3; +8 float a4; +12 float a5; +16 float a6"},
    {0x1D3410, 0x1CF920, "name, name, name, int, float, float, float, float, bool, bool, bool", 0x2E7C3C, 32, 110, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4; +12 float a5; +16 float a6; +20 bool a8; +24 float a7 squared; +28 bool a9; +29 bool a10"},
    {0x1D34D0, 0x1CF9C0, "name, name, name, int, int, float, float, float, float, int", 0x2E7C8C, 32, 111, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 float a5; +16 float a6; +20 float a7; +24 float a8; +28 int32 a9"},
    {0x1D3580, 0x1CFA60, "name, name, name, float, float, float, float", 0x2E7C9C, 20, 111, "a0*; a1, a2",
     "+4 float a3; +8 float a4; +12 float a5; +16 float a6"},
    {0x1D3610, 0x1CFC10, "name, name, name, float", 0x2E7A98, 8, 112, "a0*; a1, a2",
     "+4 float a3"},
    {0x1D3670, 0x1CFC90, "name, name, name, int, int, vec3, float, bool", 0x2E7A84, 32, 112, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 float a5.x; +16 float a5.y; +20 float a5.z; +24 float a6; +28 bool a7"},
    {0x1D3710, 0x1CFE60, "name, name, name, int, bool, float, float, float, float", 0x2E7CAC, 28, 115, "a0*; a1, a2",
     "+4 int32 a3; +8 bool a4; +12 float a5; +16 float a6; +20 float a7; +24 float a8"},
    {0x1D37B0, 0x1CFF00, "name, name, name, int, float, int, int", 0x2E7CBC, 20, 116, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4; +12 int32 a5; +16 int32 a6"},
    {0x1D3830, 0x1CFF90, "name, name, name, int", 0x2E7CCC, 8, 117, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D3880, 0x1CFD40, "name, name, name, float, float, int, float", 0x2E7AA8, 24, 113, "a0*; a1, a2",
     "+4 float a3; +8 int32 a5; +12 float a6 * [0x2CA2A8]; +20 float a4"},
    {0x1D3910, 0x1CFDD0, "name, name, name, int, int, int, float", 0x2E7AB8, 20, 114, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 float a6"},
    {0x1D39A0, 0x1D0010, "name, name, name, vec3, int, bool, seven floats (13 in all)", 0x2E7A70, 52, 118, "a0*; a1, a2",
     "built by 001CE110(address of a copy of a3, a4, a5, a6, a7, a8, a9, a10, a11, a12)"},
    {0x1D3A80, 0x1D00C0, "name, name, name, float, int", 0x2E7AC8, 12, 119, "a0*; a1, a2",
     "+4 float a3; +8 int32 a4"},
    {0x1D3AE0, 0x1D0140, "name, name, name, float", 0x2E7CDC, 8, 120, "a0*; a1, a2",
     "+4 float a3"},
    {0x1D3B40, 0x1D01C0, "name, name, name, float, int, float", 0x2E7CEC, 16, 122, "a0*; a1, a2",
     "+4 float a3; +8 int32 a4; +12 float a5"},
    {0x1D3BC0, 0x1D0240, "name, name, name, vec3, int, int, int, bool", 0x2E7A5C, 32, 123, "a0*; a1, a2",
     "+4 float a3.x; +8 float a3.y; +12 float a3.z; +16 int32 a4; +20 int32 a5; +24 int32 a6; +29 bool a7"},
    {0x1D3C60, 0x1D02F0, "name, name, name, seven ints", 0x2E7CFC, 32, 124, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6; +20 int32 a7; +24 int32 a8; +28 int32 a9"},
    {0x1D3D10, 0x1D0390, "name, name, name, six ints", 0x2E7D0C, 28, 125, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6; +20 int32 a7; +24 int32 a8"},
    {0x1D3DB0, 0x1D0430, "name, name, name, float, float, bool", 0x2E7BCC, 16, 126, "a0*; a1, a2",
     "+4 float a3 * [0x2CA2A8]; +8 float a4 * [0x2CA2A8]; +12 bool a5"},
    {0x1D3E30, 0x1CF340, "name, name, name", 0x2E7BBC, 4, 102, "a0*; a1, a2",
     ""},
    {0x1D3E70, 0x1D04C0, "name, name, name, name, int, bool, float, int", 0x2E9838, 56, 164, "a0*; a1, a2",
     "built by 001FEB90(a3, a4, a5, a6, a7)"},
    {0x1D3F00, 0x1D0580, "name, name, name, int, int, int, int", 0x2E7C0C, 20, 165, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6"},
    {0x1D3F80, 0x1D0610, "name, name, name, int, float, float, bool, int", 0x2E7C6C, 24, 168, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4; +12 float a5; +16 int32 a7; +20 bool a6"},
    {0x1D4010, 0x1D06A0, "name, name, name, float, float, bool, float", 0x2E7C7C, 20, 167, "a0*; a1, a2",
     "+4 float a3; +8 float a4; +12 bool a5; +16 float a6"},
    {0x1D40A0, 0x1D0730, "name, name, name, bool, float", 0x2E7D1C, 12, 173, "a0*; a1, a2",
     "+4 float a4; +8 bool a3"},
    {0x1D4110, 0x1D07B0, "name, name, name, bool, float", 0x2E7D2C, 12, 174, "a0*; a1, a2",
     "+4 float a4; +8 bool a3"},
    {0x1D4180, 0x1D0830, "name, name, name, bool, bool", 0x2E7D3C, 8, 175, "a0*; a1, a2",
     "+4 bool a3; +5 bool a4"},
    {0x1D41F0, 0x1D08B0, "name, name, name, float, bool, int, bool", 0x2E7D4C, 20, 176, "a0*; a1, a2",
     "+4 float a3; +8 bool a4; +12 int32 a5; +16 bool a6"},
    {0x1D4280, 0x1D0940, "name, name, name, int, float, bool", 0x2E7D5C, 16, 176, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4; +12 bool a5"},
    {0x1D4300, 0x1D09D0, "name, name, name, float, int, int, float, bool", 0x2E7D6C, 24, 96, "a0*; a1, a2",
     "+4 float a3 * [0x2CA2A8]; +8 int32 a4; +12 int32 a5; +16 float a6 * [0x2CA2A8]; +20 bool a7"},
    {0x1D43A0, 0x1D0A70, "name, name, name, int, int, int", 0x2E7D7C, 20, 192, "a0*; a1, a2",
     "+4 int32 a4; +8 int32 a5; +12 int32 0; +16 int32 a3"},
    {0x1D4410, 0x1D0B00, "name, name, name, int", 0x2E7D94, 8, 187, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4460, 0x1D0B80, "name, name, name, int", 0x2E7E44, 8, 128, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D44B0, 0x1D1330, "name, name, name, int", 0x2E7E94, 8, 145, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4500, 0x1D0C00, "name, name, name, int, float", 0x2E7DA4, 12, 129, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4"},
    {0x1D4570, 0x1D0C80, "name, name, name, int, float", 0x2E7DB4, 12, 130, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4"},
    {0x1D45E0, 0x1D0D00, "name, name, name, int, float", 0x2E7DC4, 12, 131, "a0; a1, a2",
     "+4 int32 a3; +8 float a4"},
    {0x1D4650, 0x1D0E00, "name, name, name, int", 0x2E7DE4, 8, 133, "a0; a1, a2",
     "+4 int32 a3"},
    {0x1D46A0, 0x1D0D80, "name, name, name, int, float", 0x2E7DD4, 12, 132, "a0; a1, a2",
     "+4 int32 a3; +8 float a4"},
    {0x1D4710, 0x1D0E80, "name, name, name, name, int, float, float", 0x2E7DF4, 16, 134, "a0; a1, a2, a3",
     "+4 int32 a4; +8 float a5; +12 float a6"},
    {0x1D47A0, 0x1D0FB0, "name, name, name, int", 0x2E7E54, 8, 135, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D47F0, 0x1D0F20, "name, name, name, int, int, float", 0x2E7E64, 16, 136, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 float a5"},
    {0x1D4870, 0x1D1030, "name, name, name, float", 0x2E7E04, 12, 138, "a0*; a1, a2",
     "+4 float a3; +8 float a3 squared"},
    {0x1D48D0, 0x1D10B0, "name, name, name, int", 0x2E7E14, 8, 139, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4920, 0x1D1130, "name, name, name, int", 0x2E7E24, 8, 141, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4970, 0x1D11B0, "name, name, name, int", 0x2E7E74, 8, 143, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D49C0, 0x1D1230, "name, name, name, int", 0x2E7E84, 8, 144, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4A10, 0x1D12B0, "name, name, name, float", 0x2E7EA4, 8, 145, "a0*; a1, a2",
     "+4 float a3 + [0x2D289C]"},
    {0x1D4A70, 0x1D13B0, "name, name, name, int, bool, bool, int, int", 0x2E7EB4, 20, 146, "a0*; a1, a2",
     "+4 int32 a3; +8 bool a4; +9 bool a5; +12 int32 a6; +16 int32 a7"},
    {0x1D4B00, 0x1D1440, "name, name, name", 0x2E7EC4, 4, 147, "a0*; a1, a2",
     ""},
    {0x1D4B40, 0x1D14B0, "name, name, name, int", 0x2E7F04, 8, 149, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4B90, 0x1D1530, "name, name, name, int, float, vec3", 0x2E7F14, 24, 150, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4; +12 float a5.x; +16 float a5.y; +20 float a5.z"},
    {0x1D4C10, 0x1D15C0, "name, name, name, int, float, int", 0x2E7F24, 16, 151, "a0*; a1, a2",
     "+4 int32 a3; +8 float a4; +12 int32 a5"},
    {0x1D4C80, 0x1D1650, "name, name, name, int, int, int, bool", 0x2E7F34, 20, 152, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 bool a6"},
    {0x1D4D10, 0x1D16E0, "name, name, name, int", 0x2E7F44, 8, 153, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4D60, 0x1D1760, "name, name, name, int, bool", 0x2E7F54, 12, 154, "a0*; a1, a2",
     "+4 int32 a3; +8 bool a4"},
    {0x1D4DD0, 0x1D1860, "name, name, name, int, int", 0x2E7F64, 12, 158, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4"},
    {0x1D4E30, 0x1D17E0, "name, name, name, int", 0x2E7F74, 8, 157, "a0*; a1, a2",
     "+4 int32 a3"},
    {0x1D4E80, 0x1D18E0, "name, name, name, name, name, int", 0x2E7ED4, 8, 159, "a0*; a1, a2, a3, a4",
     "+4 int32 a5"},
    {0x1D4EF0, 0x1D1980, "name, name, name, int, int, int", 0x2E7EE4, 16, 159, "a0*; a1, a2",
     "+4 int32 a4; +8 int32 a5; +12 int32 a3"},
    {0x1D4F60, 0x1D1A10, "name, name, name, int, int, int", 0x2E7EF4, 16, 160, "a0*; a1, a2",
     "+4 int32 a4; +8 int32 a5; +12 int32 a3"},
    {0, 0x1D1AA0, "name, name, name, float", 0x2E7E34, 8, 161, "a0*; a1, a2",
     "+4 float a3"},
    {0, 0x1D1B20, "name, name, name, int, int, int, int, int", 0x2E7F84, 24, 162, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6; +20 int32 a7"},
    {0, 0x1D1BB0, "name, name, name, int, int, int, int, bool", 0x2E7F94, 24, 190, "a0*; a1, a2",
     "+4 int32 a3; +8 int32 a4; +12 int32 a5; +16 int32 a6; +20 bool a7"},
    {0, 0x1D1C40, "name, name, name, int", 0x2E7FA4, 8, 200, "a0*; a1, a2",
     "+4 int32 a3"},
    {0, 0x1D1CC0, "name, name, name, int", 0x2E7FB4, 8, 201, "a0*; a1, a2",
     "+4 int32 a3"},
};

// A compiled pattern, kept for the whole run.
const std::regex& re(const char* pattern) {
  static std::map<std::string, std::regex> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.emplace(pattern, std::regex(pattern)).first;
  return it->second;
}

enum Kind { kName, kInt, kFloat, kBool, kVec };

std::vector<Kind> parse_kinds(std::string s) {
  s = std::regex_replace(s, re(R"(\s*\(\d+ in all\))"), "");
  static const std::map<std::string, int> counts = {{"four", 4}, {"six", 6}, {"seven", 7}, {"twelve", 12}, {"sixteen", 16}};
  static const std::map<std::string, Kind> kinds = {{"name", kName}, {"int", kInt}, {"ints", kInt}, {"float", kFloat},
                                                    {"floats", kFloat}, {"bool", kBool}, {"vec3", kVec}};
  std::vector<Kind> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    std::stringstream is(item);
    std::string a, b;
    is >> a >> b;
    if (b.empty()) out.push_back(kinds.at(a));
    else out.insert(out.end(), static_cast<size_t>(counts.at(a)), kinds.at(b));
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, sep)) {
    size_t b = item.find_first_not_of(' '), e = item.find_last_not_of(' ');
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
  }
  return out;
}

// The argument number of "a3", "a3.x" or "address of a copy of a3".
u32 arg_no(const std::string& s) {
  if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) return static_cast<u32>(std::stoul(s));
  std::smatch m;
  EXPECT_TRUE(std::regex_search(s, m, re(R"(\ba(\d+))"))) << s;
  return m.empty() ? 0u : static_cast<u32>(std::stoul(m[1]));
}

class CommandRowTest : public CommandsTest {
 protected:
  static constexpr float kK1 = 0.5f, kK2 = 4.0f, kK3 = 0.25f;
  void SetUp() override {
    CommandsTest::SetUp();
    place_floats(0x2CA2A8, {kK1});
    place_floats(0x30C9D8, {kK2});
    place_floats(0x2D289C, {kK3});
  }

  // The argument values of a row: distinct names, ints, floats, bools of 2 and vectors.
  struct Args {
    std::vector<Kind> kinds;
    std::vector<va> values;  // TypedValues
    std::vector<u32> words;  // what the handler passes on (text address, int, float bits, byte, -)
    std::vector<std::array<float, 3>> vec;
  };
  // A fake of the constructor a row's object is built by, or null for a row without one.
  Fake* constructor_fake(const Row& row) {
    std::smatch built;
    std::string fields = row.fields;
    if (!std::regex_match(fields, built, re(R"(built by ([0-9A-F]{8})\((.*)\))"))) return nullptr;
    return &fake(static_cast<va>(std::stoul(built[1], nullptr, 16)), 0);
  }
  Args make_args(const Row& row, bool empty_a0) {
    Args a;
    a.kinds = parse_kinds(row.args);
    for (size_t i = 0; i < a.kinds.size(); i++) {
      u32 n = static_cast<u32>(i);
      std::array<float, 3> v = {10.0f + n, 20.0f + n, 30.0f + n};
      a.vec.push_back(v);
      switch (a.kinds[i]) {
        case kName: {
          va t = text(i == 0 && empty_a0 ? "" : "c" + std::to_string(row.creator) + "a" + std::to_string(i));
          a.values.push_back(name_value(t));
          a.words.push_back(t);
          break;
        }
        case kInt:
          a.values.push_back(int_value(0x00011170u + 0x1001u * n));
          a.words.push_back(0x00011170u + 0x1001u * n);
          break;
        case kFloat:
          a.values.push_back(float_value(1.5f + static_cast<float>(n)));
          a.words.push_back(fbits(1.5f + static_cast<float>(n)));
          break;
        case kBool:
          a.values.push_back(bool_value(2));
          a.words.push_back(2);
          break;
        case kVec:
          a.values.push_back(vec_value(v[0], v[1], v[2]));
          a.words.push_back(words({fbits(v[0]), fbits(v[1]), fbits(v[2])}));
          break;
      }
    }
    return a;
  }

  // Runs the row through its handler (or its creator when the handler is not here).
  u32 run(const Row& row, const Args& a) {
    if (row.handler) {
      fn_t h = recomp_lookup_binary(row.handler);
      EXPECT_NE(h, nullptr);
      return call_this(h, iface, list(a.values), value(1, 0x77));
    }
    return call_words(recomp_lookup_binary(row.creator), iface, a.words);
  }

  float fl(const Args& a, u32 k) { return bitsf(a.words[k]); }

  // Expected bytes of one field in the row table's notation ("+8 float a4 * [0x2CA2A8]").
  void check_field(const Row& row, const Args& a, va obj, const std::string& field, std::vector<bool>& seen) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(field, m, re(R"(\+(\d+) (int32|float|bool|uint16|uint8) (.*))"))) << field;
    u32 off = static_cast<u32>(std::stoul(m[1]));
    std::string type = m[2], src = m[3];
    u32 width = type == "bool" || type == "uint8" ? 1 : type == "uint16" ? 2 : 4;
    for (u32 i = 0; i < width; i++) seen[off + i] = true;
    u32 expect = 0;
    std::smatch s;
    if (src == "0") {
      expect = 0;
    } else if (std::regex_match(src, s, re(R"(a(\d+) \* \[(0x[0-9A-F]+)\])"))) {
      float k = ldf(static_cast<va>(std::stoul(s[2], nullptr, 16)));
      expect = fbits(static_cast<float>(static_cast<double>(fl(a, arg_no(s[1]))) * k));
    } else if (std::regex_match(src, s, re(R"(a(\d+) \+ \[(0x[0-9A-F]+)\])"))) {
      float k = ldf(static_cast<va>(std::stoul(s[2], nullptr, 16)));
      expect = fbits(static_cast<float>(static_cast<double>(fl(a, arg_no(s[1]))) + k));
    } else if (std::regex_match(src, s, re(R"(a(\d+) squared)"))) {
      double v = fl(a, arg_no(s[1]));
      expect = fbits(static_cast<float>(v * v));
    } else if (std::regex_match(src, s, re(R"(a(\d+)\.([xyz]))"))) {
      expect = fbits(a.vec[arg_no(s[1])][static_cast<size_t>(s[2].str()[0] - 'x')]);
    } else {
      ASSERT_TRUE(std::regex_match(src, s, re(R"(a(\d+))"))) << field;
      expect = a.words[arg_no(s[1])];
    }
    if (width == 1) { EXPECT_EQ(ld<u8>(obj + off), expect & 0xFF) << field; }
    if (width == 2) { EXPECT_EQ(ld<u16>(obj + off), expect & 0xFFFF) << field; }
    if (width == 4) { EXPECT_EQ(ld<u32>(obj + off), expect) << field; }
  }

  // A constructor's expected words: "a3" an argument, "a3 to a38" a run, "address of a copy of a3"
  // the address of a copy of a vector.
  void check_ctor_args(const Args& a, const std::string& list_text, const FakeCall& c) {
    std::vector<std::string> items = split(list_text, ',');
    std::vector<std::string> expanded;
    for (const std::string& it : items) {
      std::smatch s;
      if (std::regex_match(it, s, re(R"(a(\d+) to a(\d+))"))) {
        for (u32 k = static_cast<u32>(std::stoul(s[1])); k <= std::stoul(s[2]); k++) expanded.push_back("a" + std::to_string(k));
      } else {
        expanded.push_back(it);
      }
    }
    ASSERT_EQ(c.args.size(), expanded.size()) << list_text;
    for (size_t i = 0; i < expanded.size(); i++) {
      u32 k = arg_no(expanded[i]);
      u32 got = c.args[i];
      if (a.kinds[k] == kVec) {
        for (u32 j = 0; j < 3; j++) EXPECT_EQ(ldf(got + 4 * j), a.vec[k][j]) << expanded[i];
      } else if (a.kinds[k] == kBool) {
        EXPECT_EQ(got & 0xFF, 2u) << expanded[i];
      } else {
        EXPECT_EQ(got, a.words[k]) << expanded[i];
      }
    }
  }

  va iface = 0;
};

struct CtorSeen {
  u32 seh_handler = 0;
  i32 seh_level = 99;
};
}  // namespace

TEST_F(CommandRowTest, EveryCommandIsReadBuiltAndFiled) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << std::hex << "creator 0x" << row.creator);
    iface = interface(16);
    va t = table_of(iface);
    allocations.clear();
    Args a = make_args(row, false);
    std::string fields = row.fields;
    std::smatch built;
    bool by_ctor = std::regex_match(fields, built, re(R"(built by ([0-9A-F]{8})\((.*)\))"));
    va ctor = by_ctor ? static_cast<va>(std::stoul(built[1], nullptr, 16)) : 0;
    CtorSeen seen;
    Fake* cf = nullptr;
    if (by_ctor) {
      u32 n = static_cast<u32>(split(built[2], ',').size());
      if (built[2] == "a3 to a38") n = 36;
      cf = &fake(ctor, 4 * n, n);
      va vt = row.vtable;
      cf->body = [&seen, vt, this](Fake&, FakeCall& c) {
        va head = ld<u32>(r().fs_base);
        seen.seh_handler = ld<u32>(head + 4);
        seen.seh_level = ld<i32>(head + 12);
        st<u32>(c.ecx, vt);
        r().eax = c.ecx;
      };
    }
    u32 fs_before = ld<u32>(r().fs_base);
    va rec = run(row, a);
    EXPECT_EQ(ld<u32>(r().fs_base), fs_before) << "exception frame unlinked";

    // Allocation: the object, then its record.
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0].size, row.size);
    EXPECT_EQ(allocations[0].tag, row.tag);
    EXPECT_EQ(allocations[0].heap, 0x3C21DCu);
    EXPECT_EQ(allocations[1].size, 20u);
    EXPECT_EQ(allocations[1].tag, 2u);
    va obj = allocations[0].block;

    // Record: index id(a0) = 0, the object, the ids of the word names in order (1, 2, ...).
    std::vector<std::string> rec_parts = split(row.record, ';');
    bool counted = rec_parts[0] == "a0*";
    std::vector<std::string> word_names = split(rec_parts[1], ',');
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rec, allocations[1].block);
    EXPECT_EQ(record_at(t, 0), rec);
    EXPECT_EQ(ld<i32>(t), 1);
    EXPECT_EQ(ld<u32>(rec + 4), obj);
    EXPECT_EQ(ld<u16>(rec + 8), 0);
    ASSERT_EQ(ld<u16>(rec + 10), word_names.size());
    for (size_t i = 0; i < word_names.size(); i++) {
      EXPECT_EQ(ld<u16>(rec + 12 + 2 * static_cast<u32>(i)), i + 1);
      EXPECT_EQ(entry(t, static_cast<u32>(i + 1)), ldstr(a.words[arg_no(word_names[i])]));
    }
    EXPECT_EQ(entry(t, 0), ldstr(a.words[0]));
    EXPECT_EQ(pool_count(t), 1 + word_names.size()) << "names outside the record are not interned";
    EXPECT_EQ(uses(t, 0), counted ? 1u : 0u);
    for (size_t i = 0; i < word_names.size(); i++) EXPECT_EQ(uses(t, static_cast<u32>(i + 1)), 0u);

    // The object.
    EXPECT_EQ(ld<u32>(obj), row.vtable);
    if (by_ctor) {
      ASSERT_EQ(cf->count(), 1u);
      EXPECT_EQ(cf->calls[0].ecx, obj);
      check_ctor_args(a, built[2], cf->calls[0]);
      u32 handler = built[1].str().substr(0, 4) == "0020" ? (row.creator == 0x1CE330 ? 0x255CA1u : 0x255CC1u)
                    : built[1] == "001FEB90"              ? 0x255CE1u
                                                          : 0u;
      if (handler) {
        EXPECT_EQ(seen.seh_handler, handler);
        EXPECT_EQ(seen.seh_level, 0);
      } else {
        EXPECT_NE(seen.seh_handler, 0x255CC1u);
      }
    } else {
      std::vector<bool> written(row.size, false);
      written[0] = written[1] = written[2] = written[3] = true;
      for (const std::string& field : split(fields, ';')) check_field(row, a, obj, field, written);
      for (u32 i = 0; i < row.size; i++)
        if (!written[i]) { EXPECT_EQ(ld<u8>(obj + i), kFill) << "byte +" << i << " is not written"; }
    }
  }
}

TEST_F(CommandRowTest, AnEmptyFirstNameFilesNothing) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << std::hex << "creator 0x" << row.creator);
    iface = interface(16);
    va t = table_of(iface);
    allocations.clear();
    Args a = make_args(row, true);
    Fake* cf = constructor_fake(row);
    u32 fs_before = ld<u32>(r().fs_base);
    EXPECT_EQ(run(row, a), 0u);
    EXPECT_EQ(ld<u32>(r().fs_base), fs_before);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(ld<i32>(t), 0);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(record_at(t, i), 0u);
    if (cf) { EXPECT_EQ(cf->count(), 0u); }
  }
}

TEST_F(CommandRowTest, AFailedAllocationFilesNothingAndKeepsTheNames) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << std::hex << "creator 0x" << row.creator);
    iface = interface(16);
    va t = table_of(iface);
    allocations.clear();
    Args a = make_args(row, false);
    Fake* cf = constructor_fake(row);
    fail_next = 1;
    u32 fs_before = ld<u32>(r().fs_base);
    EXPECT_EQ(run(row, a), 0u);
    EXPECT_EQ(ld<u32>(r().fs_base), fs_before);
    ASSERT_EQ(allocations.size(), 1u) << "no record is made";
    EXPECT_EQ(ld<i32>(t), 0);
    EXPECT_EQ(record_at(t, 0), 0u);
    if (cf) { EXPECT_EQ(cf->count(), 0u); }
    std::vector<std::string> rec_parts = split(row.record, ';');
    EXPECT_EQ(pool_count(t), 1 + split(rec_parts[1], ',').size());
    EXPECT_EQ(uses(t, 0), rec_parts[0] == "a0*" ? 1u : 0u);
  }
}

TEST_F(CommandRowTest, AFirstNamePastTheRecordArrayFilesNothing) {
  // Three record slots but room for more names: the third first name has no slot.
  iface = interface(16);
  va t = table_of(iface);
  st<i32>(t + 4, 3);
  const Row& row = kRows[16];  // three names, two words, inline
  ASSERT_EQ(row.creator, 0x1CED50u);
  for (int i = 0; i < 2; i++) {
    Args a = make_args(row, false);
    EXPECT_NE(run(row, a), 0u);
  }
  allocations.clear();
  call_this(sub_00213E90, t, text("x1"), 0u);
  Args a = make_args(row, false);
  st<u32>(ld<u32>(a.values[0] + 4), text("x2"));  // a fresh first name: id 4, past the 3 slots
  EXPECT_EQ(run(row, a), 0u);
  EXPECT_TRUE(allocations.empty());
  EXPECT_EQ(ld<i32>(t), 1);
}

TEST_F(CommandRowTest, EmptyWordNamesAreFiledAs0xFFFFAndARepeatedNameTakesTheSlot) {
  iface = interface(16);
  va t = table_of(iface);
  const Row& row = kRows[16];
  ASSERT_EQ(row.creator, 0x1CED50u);
  Args a = make_args(row, false);
  a.values[1] = name_value(0);  // a reference of 0 reads as the empty text
  a.values[2] = name_value(text(""));
  va first = run(row, a);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ld<u16>(first + 12), 0xFFFF);
  EXPECT_EQ(ld<u16>(first + 14), 0xFFFF);
  EXPECT_EQ(pool_count(t), 1u);
  va second = run(row, make_args(row, false));
  ASSERT_NE(second, 0u);
  EXPECT_EQ(record_at(t, 0), second);
  EXPECT_EQ(ld<i32>(t), 1);
  EXPECT_EQ(uses(t, 0), 2u);
}

}  // namespace script_commands_test
