// Every base command through the ScriptCommandInterface's handler, under a jump table the test
// places: the record it files (index, value, words), the object it builds (vtable, fields, bytes it
// leaves alone), the allocation's tag and size and the first string's use count; the commands that
// are not filed; the handler's special bodies, the root handler's ids and an unknown label.
#include <cstring>
#include <limits>

#include "tests/game/base_commands/commands_fixture.h"

GX_DECL(001DBA00);
GX_DECL(001E57C0);

using namespace commands_test;

namespace {
constexpr va kJumpTable = 0x1DC9CC;
constexpr u32 kId = 100;  // the id whose table entry the tests set

struct F {
  u32 off, slot;
  char kind;  // w word, b byte, n negated byte, v vector
};
struct BaseCase {
  va label;
  va creator;
  const char* kinds;
  bool counted;
  i32 tag;
  u32 size;
  va vtable;
  std::vector<F> fields;
  bool elsewhere;  // the creator belongs to the three-string commands: only the wrapper is checked
};
// Case body, creator, slot kinds, first string counted, tag, size, vtable, fields, creator elsewhere.
const BaseCase kBaseCases[] = {
    {0x1DC8E2, 0x1D1AA0, "SSSF", true, 161, 8, 0x2E7E34, {{4, 3, 'w'}}, true},
    {0x1DC8F3, 0x1D1B20, "SSSIIIII", true, 162, 24, 0x2E7F84, {{4, 3, 'w'}, {8, 4, 'w'}, {12, 5, 'w'}, {16, 6, 'w'}, {20, 7, 'w'}}, true},
    {0x1DC948, 0x1D1BB0, "SSSIIIIB", true, 190, 24, 0x2E7F94, {{4, 3, 'w'}, {8, 4, 'w'}, {12, 5, 'w'}, {16, 6, 'w'}, {20, 7, 'b'}}, true},
    {0x1DC97B, 0x1D1C40, "SSSI", true, 200, 8, 0x2E7FA4, {{4, 3, 'w'}}, true},
    {0x1DC98C, 0x1D1CC0, "SSSI", true, 201, 8, 0x2E7FB4, {{4, 3, 'w'}}, true},
    {0x1DBA79, 0x1D5300, "SSII", true, 27, 12, 0x2E8244, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBA8A, 0x1D5200, "SSFF", true, 3, 12, 0x2E80E4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBA9B, 0x1D5280, "SSI", true, 3, 8, 0x2E80F4, {{4, 2, 'w'}}, false},
    {0x1DBAAC, 0x1D5510, "SSI", true, 181, 8, 0x2E8214, {{4, 2, 'w'}}, false},
    {0x1DBABD, 0x1D5380, "SSI", true, 184, 8, 0x2E8254, {{4, 2, 'w'}}, false},
    {0x1DBACE, 0x1D5400, "SSIII", true, 185, 16, 0x2E8264, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DBADF, 0x1D5490, "SSII", true, 186, 12, 0x2E8274, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBAF0, 0x1D5690, "SSIB", true, 4, 12, 0x2E8284, {{4, 2, 'w'}, {8, 3, 'b'}}, false},
    {0x1DBB01, 0x1D5710, "SSI", true, 6, 8, 0x2E8294, {{4, 2, 'w'}}, false},
    {0x1DBB12, 0x1D5790, "SSI", true, 10, 8, 0x2E82A4, {{4, 2, 'w'}}, false},
    {0x1DBB34, 0x1D5810, "SSII", true, 16, 12, 0x2E8124, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBB45, 0x1D5890, "SSII", true, 17, 12, 0x2E8134, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBB67, 0x1D5910, "SSIII", true, 22, 16, 0x2E8144, {{4, 2, 'w'}, {8, 4, 'w'}, {12, 3, 'w'}}, false},
    {0x1DBB9A, 0x1D5990, "SSI", true, 20, 8, 0x2E8104, {{4, 2, 'w'}}, false},
    {0x1DBBAB, 0x1D6610, "SSF", true, 49, 8, 0x2E8554, {{4, 2, 'w'}}, false},
    {0x1DBBBC, 0x1D5C10, "SSB", true, 32, 8, 0x2E8164, {{4, 2, 'b'}}, false},
    {0x1DBBCD, 0x1D5C90, "SS", true, 33, 4, 0x2E8174, {}, false},
    {0x1DBBDE, 0x1D5D00, "SS", true, 188, 4, 0x2E8184, {}, false},
    {0x1DBBEF, 0x1D5D70, "SS", true, 189, 4, 0x2E8194, {}, false},
    {0x1DBC00, 0x1D5A10, "SSI", true, 23, 8, 0x2E8154, {{4, 2, 'w'}}, false},
    {0x1DBC11, 0x1D5590, "SSII", true, 182, 12, 0x2E8224, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBC22, 0x1D5610, "SSIB", true, 183, 12, 0x2E8234, {{4, 2, 'w'}, {8, 3, 'b'}}, false},
    {0x1DBC33, 0x1D5A90, "SSIII", true, 24, 16, 0x2E80C4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DBC44, 0x1D5B10, "SSIII", true, 25, 16, 0x2E80D4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DBC55, 0x1D5B90, "SSI", true, 28, 8, 0x2E80B4, {{4, 2, 'w'}}, false},
    {0x1DBCAA, 0x1D60E0, "SSIBBBIBB", true, 41, 20, 0x2E81A4, {{4, 2, 'w'}, {8, 3, 'n'}, {9, 4, 'b'}, {10, 5, 'b'}, {11, 7, 'b'}, {12, 6, 'w'}, {16, 8, 'b'}}, false},
    {0x1DBCBB, 0x1D5DE0, "SSF", true, 34, 8, 0x2E81B4, {{4, 2, 'w'}}, false},
    {0x1DBCCC, 0x1D5E60, "SSIB", true, 35, 12, 0x2E81C4, {{4, 2, 'w'}, {8, 3, 'b'}}, false},
    {0x1DBCDD, 0x1D5EE0, "SSI", true, 36, 8, 0x2E81D4, {{4, 2, 'w'}}, false},
    {0x1DBCEE, 0x1D5F60, "SSI", true, 37, 8, 0x2E81E4, {{4, 2, 'w'}}, false},
    {0x1DBCFF, 0x1D5FE0, "SSIB", true, 38, 12, 0x2E81F4, {{4, 2, 'w'}, {8, 3, 'b'}}, false},
    {0x1DBD10, 0x1D6060, "SSI", true, 39, 8, 0x2E8204, {{4, 2, 'w'}}, false},
    {0x1DBD32, 0x1D6180, "SSFFB", true, 42, 16, 0x2E8314, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'b'}}, false},
    {0x1DBD43, 0x1D6200, "SSI", true, 43, 8, 0x2E8324, {{4, 2, 'w'}}, false},
    {0x1DBD54, 0x1D6280, "SSFFB", true, 44, 16, 0x2E8334, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'b'}}, false},
    {0x1DBD65, 0x1D6300, "SSI", true, 44, 8, 0x2E8344, {{4, 2, 'w'}}, false},
    {0x1DBD76, 0x1D6380, "SSIFIVIBBBBF", true, 45, 40, 0x2E84C4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}, {16, 5, 'v'}, {28, 6, 'w'}, {32, 7, 'b'}, {33, 8, 'b'}, {34, 9, 'b'}, {35, 10, 'b'}, {36, 11, 'w'}}, false},
    {0x1DBD87, 0x1D6440, "SSIVVV", true, 46, 44, 0x2E84D4, {{4, 3, 'v'}, {16, 4, 'v'}, {28, 5, 'v'}, {40, 2, 'w'}}, false},
    {0x1DBD98, 0x1D6510, "SSFII", true, 47, 16, 0x2E84E4, {{4, 4, 'w'}, {8, 3, 'w'}, {12, 2, 'w'}}, false},
    {0x1DBDA9, 0x1D6590, "SSF", true, 48, 8, 0x2E82B4, {{4, 2, 'w'}}, false},
    {0x1DBDBA, 0x1D6690, "SS", true, 50, 4, 0x2E8354, {}, false},
    {0x1DBDCB, 0x1D6700, "SSF", true, 51, 8, 0x2E8364, {{4, 2, 'w'}}, false},
    {0x1DBDDC, 0x1D6780, "SS", true, 52, 4, 0x2E8374, {}, false},
    {0x1DBDED, 0x1D67F0, "SS", true, 53, 4, 0x2E8384, {}, false},
    {0x1DBDFE, 0x1D6860, "SS", true, 54, 4, 0x2E8394, {}, false},
    {0x1DBE0F, 0x1D68D0, "SS", true, 55, 4, 0x2E83A4, {}, false},
    {0x1DBE20, 0x1D6940, "SS", true, 56, 4, 0x2E83B4, {}, false},
    {0x1DBE31, 0x1D69B0, "SSI", true, 56, 8, 0x2E83C4, {{4, 2, 'w'}}, false},
    {0x1DBE42, 0x1D6A30, "SSI", true, 57, 8, 0x2E83D4, {{4, 2, 'w'}}, false},
    {0x1DBE53, 0x1D6AB0, "SSFF", true, 58, 12, 0x2E83E4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBE64, 0x1D6B30, "SS", true, 59, 4, 0x2E83F4, {}, false},
    {0x1DBE75, 0x1D6BA0, "SSB", true, 60, 8, 0x2E8404, {{4, 2, 'b'}}, false},
    {0x1DBE86, 0x1D6C20, "SSII", true, 61, 12, 0x2E8414, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBE97, 0x1D6CA0, "SSIFI", true, 62, 16, 0x2E8424, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DBEA8, 0x1D6D20, "SSIFI", true, 63, 16, 0x2E8434, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DBEB9, 0x1D6DA0, "SSFB", true, 62, 12, 0x2E8444, {{4, 2, 'w'}, {8, 3, 'b'}}, false},
    {0x1DBECA, 0x1D6E20, "SSIIB", true, 64, 16, 0x2E82C4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'b'}}, false},
    {0x1DBEDB, 0x1D6EA0, "SSIF", true, 65, 12, 0x2E82D4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBEEC, 0x1D6F20, "SSIF", true, 66, 12, 0x2E82E4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBEFD, 0x1D6FA0, "SSII", true, 67, 12, 0x2E8224, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBF0E, 0x1D7020, "SSIIF", true, 67, 16, 0x2E82F4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DBF1F, 0x1D70A0, "SSII", true, 68, 12, 0x2E8304, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBF30, 0x1D7120, "SSI", true, 69, 8, 0x2E8454, {{4, 2, 'w'}}, false},
    {0x1DBF41, 0x1D71A0, "SSI", true, 70, 8, 0x2E8464, {{4, 2, 'w'}}, false},
    {0x1DBF52, 0x1D7220, "SSII", true, 71, 12, 0x2E84B4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBF63, 0x1D74A0, "SSI", true, 76, 8, 0x2E8474, {{4, 2, 'w'}}, false},
    {0x1DBF74, 0x1D7520, "SSI", true, 77, 8, 0x2E8484, {{4, 2, 'w'}}, false},
    {0x1DBF85, 0x1D76A0, "SSII", true, 80, 12, 0x2E8494, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBF96, 0x1D7720, "SSII", true, 81, 12, 0x2E84A4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DBFA7, 0x1D72A0, "SSI", true, 72, 8, 0x2E84F4, {{4, 2, 'w'}}, false},
    {0x1DBFC9, 0x1D7420, "SSI", true, 75, 8, 0x2E8524, {{4, 2, 'w'}}, false},
    {0x1DBFDA, 0x1D75A0, "SSBBF", true, 78, 12, 0x2E8534, {{4, 2, 'b'}, {5, 3, 'b'}, {8, 4, 'w'}}, false},
    {0x1DBFEB, 0x1D7620, "SSBIB", true, 79, 16, 0x2E8544, {{4, 2, 'b'}, {8, 3, 'w'}, {12, 4, 'b'}}, false},
    {0x1DBFFC, 0x1D7320, "SSI", true, 73, 8, 0x2E8504, {{4, 2, 'w'}}, false},
    {0x1DC00D, 0x1D73A0, "SSI", true, 74, 8, 0x2E8514, {{4, 2, 'w'}}, false},
    {0x1DC02F, 0x1D77A0, "SSIIIIII", true, 84, 28, 0x2E8564, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}, {16, 5, 'w'}, {20, 6, 'w'}, {24, 7, 'w'}}, false},
    {0x1DC040, 0x1D7840, "SSFFIIIFF", true, 85, 32, 0x2E8114, {{4, 4, 'w'}, {8, 5, 'w'}, {12, 6, 'w'}, {16, 7, 'w'}, {20, 8, 'w'}, {24, 2, 'w'}, {28, 3, 'w'}}, false},
    {0x1DC051, 0x1D78E0, "SSIF", true, 86, 12, 0x2E8594, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DC062, 0x1D7960, "SSI", true, 87, 8, 0x2E8574, {{4, 2, 'w'}}, false},
    {0x1DC073, 0x1D79E0, "SSIF", true, 88, 12, 0x2E8584, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DC084, 0x1D7A60, "SSIIFB", true, 169, 20, 0x2E85A4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}, {16, 5, 'b'}}, false},
    {0x1DC095, 0x1D7AF0, "SSB", true, 170, 8, 0x2E85B4, {{4, 2, 'b'}}, false},
    {0x1DC0A6, 0x1D7B70, "SSI", true, 171, 8, 0x2E85C4, {{4, 2, 'w'}}, false},
    {0x1DC0B7, 0x1D7BF0, "SSI", true, 172, 8, 0x2E85D4, {{4, 2, 'w'}}, false},
    {0x1DC0C8, 0x1D7C70, "SSI", true, 36, 8, 0x2E85E4, {{4, 2, 'w'}}, false},
    {0x1DC0D9, 0x1D7CF0, "SSI", true, 36, 8, 0x2E85F4, {{4, 2, 'w'}}, false},
    {0x1DC11D, 0x1D7D70, "SS", true, 137, 4, 0x2E8604, {}, false},
    {0x1DC12E, 0x1D7DE0, "SSB", true, 137, 8, 0x2E8614, {{4, 2, 'b'}}, false},
    {0x1DC13F, 0x1D7E60, "SSI", true, 5, 8, 0x2E8624, {{4, 2, 'w'}}, false},
    {0x1DC150, 0x1D7EE0, "SS", true, 11, 4, 0x2E8634, {}, false},
    {0x1DC161, 0x1D7F50, "SSIII", true, 179, 16, 0x2E8644, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DC172, 0x1D8100, "SS", true, 11, 4, 0x2E8654, {}, false},
    {0x1DC183, 0x1D7FE0, "SSIFFFB", true, 180, 24, 0x2E8664, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}, {16, 5, 'w'}, {20, 6, 'b'}}, false},
    {0x1DC194, 0x1D8170, "SSII", true, 12, 12, 0x2E8674, {{4, 3, 'w'}, {8, 2, 'w'}}, false},
    {0x1DC1A5, 0x1D81F0, "SSII", true, 13, 12, 0x2E8684, {{4, 3, 'w'}, {8, 2, 'w'}}, false},
    {0x1DC1B6, 0x1D8070, "SSIIB", true, 180, 16, 0x2E8694, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'b'}}, false},
    {0x1DC1C7, 0x1D8270, "SSFFI", true, 13, 16, 0x2E86A4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}}, false},
    {0x1DC1E9, 0x1D82F0, "SSI", true, 194, 8, 0x2E86B4, {{4, 2, 'w'}}, false},
    {0x1DC1FA, 0x1D8370, "SS", true, 195, 4, 0x2E86C4, {}, false},
    {0x1DC20B, 0x1D83E0, "SSII", true, 196, 12, 0x2E86D4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DC21C, 0x1D8460, "SSII", true, 7, 12, 0x2E86E4, {{4, 2, 'w'}, {8, 3, 'w'}}, false},
    {0x1DC22D, 0x1D84E0, "SSIIIII", true, 8, 24, 0x2E86F4, {{4, 2, 'w'}, {8, 3, 'w'}, {12, 4, 'w'}, {16, 5, 'w'}, {20, 6, 'w'}}, false},
    {0x1DC23E, 0x1D8570, "SSB", true, 9, 8, 0x2E8704, {{4, 2, 'b'}}, false},
    {0x1DC271, 0x1D85F0, "SS", false, 205, 4, 0x2E8714, {}, false},
    {0x1DC282, 0x1D8660, "SS", false, 204, 4, 0x2E8724, {}, false},
    {0x1DC293, 0x1D86D0, "SSI", false, 206, 8, 0x2E8734, {{4, 2, 'w'}}, false},
    {0x1DC2B5, 0x1D8750, "SSI", false, 206, 8, 0x2E8744, {{4, 2, 'w'}}, false},
    {0x1DC2C6, 0x1D87D0, "SSI", false, 206, 8, 0x2E8754, {{4, 2, 'w'}}, false},
    {0x1DC2D7, 0x1D8850, "SSS", true, 89, 4, 0x2E8764, {}, false},
    {0x1DC67E, 0x1D88C0, "SSS", true, 127, 4, 0x2E7FC4, {}, false},
    {0x1DC739, 0x1D8930, "SSSSS", true, 137, 4, 0x2E7FD4, {}, false},
    {0x1DC76C, 0x1D89D0, "SSS", true, 140, 4, 0x2E7FE4, {}, false},
    {0x1DC78E, 0x1D8A40, "SSS", true, 142, 4, 0x2E7FF4, {}, false},
    {0x1DC79F, 0x1D8AB0, "SSS", true, 193, 4, 0x2E8004, {}, false},
    {0x1DC86B, 0x1D8B20, "SSS", true, 155, 4, 0x2E8014, {}, false},
    {0x1DC87C, 0x1D8B90, "SSS", true, 156, 4, 0x2E8024, {}, false},
    {0x1DC904, 0x1D8C00, "SSS", true, 163, 4, 0x2E8034, {}, false},
    {0x1DC915, 0x1D8C70, "SSS", true, 166, 4, 0x2E8044, {}, false},
    {0x1DC926, 0x1D8CE0, "SSS", true, 177, 4, 0x2E8054, {}, false},
    {0x1DC937, 0x1D8D50, "SSS", true, 178, 4, 0x2E8064, {}, false},
    {0x1DC959, 0x1D8DC0, "SSS", true, 191, 4, 0x2E8074, {}, false},
    {0x1DC96A, 0x1D8E30, "SSS", true, 191, 4, 0x2E8084, {}, false},
    {0x1DC99D, 0x1D8EA0, "SSS", true, 202, 4, 0x2E8094, {}, false},
    {0x1DC9AE, 0x1D8F10, "SSS", true, 202, 4, 0x2E80A4, {}, false},
    {0x1DBB78, 0x1DB640, "SS", true, 19, 4, 0x2E87C0, {}, false},
    {0x1DBB89, 0x1DB6B0, "SS", true, 21, 4, 0x2E87D0, {}, false},
    {0x1DBC66, 0x1DB720, "SS", true, 29, 4, 0x2E87E0, {}, false},
    {0x1DBC77, 0x1DB790, "SS", true, 30, 4, 0x2E87F0, {}, false},
    {0x1DBC88, 0x1DB800, "SS", true, 30, 4, 0x2E8800, {}, false},
    {0x1DBC99, 0x1DB870, "SS", true, 31, 4, 0x2E8810, {}, false},
};

u32 string_count(const char* kinds) {
  u32 n = 0;
  while (kinds[n] == 'S') n++;
  return n;
}

class BaseCommands : public CommandsTest {
 protected:
  // Arguments of every kind, distinct per slot: strings "s0", "s1", ...; ints 0x1000 + k; floats
  // 1.5 + k; bools with the payload byte 2 under other bytes; vectors (k + 0.25, k + 0.5, k + 0.75).
  va arguments(const char* kinds, const char* first = "s0") {
    std::vector<u32> slots;
    for (u32 k = 0; kinds[k]; k++) {
      switch (kinds[k]) {
        case 'S': slots.push_back(tv_str(k == 0 ? first : "s" + std::to_string(k))); break;
        case 'I': slots.push_back(tv_int(static_cast<i32>(0x1000 + k))); break;
        case 'F': slots.push_back(tv_float(1.5f + static_cast<float>(k))); break;
        case 'B': slots.push_back(tv_bool(0xAABBCC02u)); break;
        case 'V': slots.push_back(tv_vec(k + 0.25f, k + 0.5f, k + 0.75f)); break;
      }
    }
    va a = alloc(4 * static_cast<u32>(slots.size()));
    for (u32 k = 0; k < slots.size(); k++) st<u32>(a + 4 * k, slots[k]);
    return a;
  }
  // The word a creator receives for slot k of `kinds`, as arguments() made it (a vector's is the
  // address of a copy, checked by content).
  static u32 slot_value(const char* kinds, u32 k, va arr) {
    va tv = ld<u32>(arr + 4 * k);
    switch (kinds[k]) {
      case 'S': return ld<u32>(ld<u32>(tv + 4));
      case 'I': return 0x1000 + k;
      case 'F': return fbits(1.5f + static_cast<float>(k));
      case 'B': return 2;
      default: return 0;
    }
  }
  u32 send(va iface, va label, va arr) {
    st<u32>(kJumpTable + 4 * kId, label);
    return call_this(sub_001DBA00, iface, kId, arr, tv_int(0), 0x44u);
  }
};
}  // namespace

TEST_F(BaseCommands, EveryCommandFilesItsRecordAndObject) {
  for (const BaseCase& c : kBaseCases) {
    SCOPED_TRACE(::testing::Message() << "case body 0x" << std::hex << c.label);
    allocations.clear();
    u32 nargs = static_cast<u32>(std::strlen(c.kinds));
    va iface = make_interface();
    va arr = arguments(c.kinds);
    if (c.elsewhere) {
      Fake& creator = fake(c.creator, 4 * nargs);
      creator.calls.clear();
      creator.result = 0x00C0FFEE;
      EXPECT_EQ(send(iface, c.label, arr), 0x00C0FFEEu);
      ASSERT_EQ(creator.count(), 1u);
      EXPECT_EQ(creator.calls[0].ecx, iface);
      for (u32 k = 0; k < nargs; k++) EXPECT_EQ(creator.calls[0].arg(k), slot_value(c.kinds, k, arr)) << k;
      continue;
    }
    u32 result = send(iface, c.label, arr);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].size, c.size);
    EXPECT_EQ(allocations[0].tag, c.tag);
    EXPECT_EQ(allocations[0].heap, kPoolHeap);
    va obj = allocations[0].block;
    va rec = record(iface, 0);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(result, rec);
    EXPECT_EQ(ld<u32>(table(iface)), 1u);  // record count
    EXPECT_EQ(ld<u32>(rec), kRecordVtable);
    EXPECT_EQ(ld<u32>(rec + 4), obj);
    EXPECT_EQ(ld<u16>(rec + 8), 0u);
    u32 nstr = string_count(c.kinds);
    std::vector<u16> want_words;
    for (u32 s = 1; s < nstr; s++) want_words.push_back(static_cast<u16>(s));  // new strings, in slot order
    EXPECT_EQ(words_of(rec), want_words);
    EXPECT_EQ(pool_count(iface), nstr);
    EXPECT_EQ(use_count(iface, 0), c.counted ? 1 : 0);
    for (u32 s = 1; s < nstr; s++) EXPECT_EQ(use_count(iface, s), 0) << s;
    // The object, byte for byte: the vtable and the row's fields over what the heap left.
    std::vector<u8> want(c.size, kFresh);
    auto put = [&](u32 off, const void* p, u32 n) { std::memcpy(want.data() + off, p, n); };
    put(0, &c.vtable, 4);
    for (const F& fd : c.fields) {
      u32 v = slot_value(c.kinds, fd.slot, arr);
      if (fd.kind == 'w') put(fd.off, &v, 4);
      if (fd.kind == 'b') want[fd.off] = static_cast<u8>(v);
      if (fd.kind == 'n') want[fd.off] = static_cast<u8>(v) == 0 ? 1 : 0;
      if (fd.kind == 'v') {
        float xyz[3] = {fd.slot + 0.25f, fd.slot + 0.5f, fd.slot + 0.75f};
        put(fd.off, xyz, 12);
      }
    }
    EXPECT_EQ(std::memcmp(hp(obj), want.data(), c.size), 0);
  }
}

TEST_F(BaseCommands, CommandsWithoutAnIndexOrAnObjectAreNotFiled) {
  for (const BaseCase& c : kBaseCases) {
    if (c.elsewhere) continue;
    SCOPED_TRACE(::testing::Message() << "case body 0x" << std::hex << c.label);
    // An empty first string has no id: nothing is allocated or filed.
    allocations.clear();
    records_filed = 0;
    u32 dropped = commands::dropped_commands();
    va iface = make_interface();
    EXPECT_EQ(send(iface, c.label, arguments(c.kinds, "")), 0u);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(records_filed, 0u);
    EXPECT_EQ(commands::dropped_commands(), dropped + 1);
    // The pool has no room for the object: nothing is filed.
    iface = make_interface();
    refuse_size = static_cast<int>(c.size);
    EXPECT_EQ(send(iface, c.label, arguments(c.kinds)), 0u);
    refuse_size = -1;
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].tag, c.tag);
    EXPECT_EQ(records_filed, 0u);
    EXPECT_EQ(record(iface, 0), 0u);
    EXPECT_EQ(pool_count(iface), string_count(c.kinds));  // the strings were interned all the same
    EXPECT_EQ(commands::dropped_commands(), dropped + 2);
  }
}

TEST_F(BaseCommands, FirstStringIdBeyondTheRecordArrayIsNotFiled) {
  // A table of 32 records with a pool of 64 strings (an initialiser argument below zero gives that).
  va iface = make_interface(32, true, 120, 64);
  for (int i = 0; i < 40; i++) call_this(sub_001E57C0, iface, str("pad" + std::to_string(i)));
  u32 dropped = commands::dropped_commands();
  EXPECT_EQ(send(iface, 0x1DBA9B, arguments("SSI", "late")), 0u);  // sub_001D90D0: id 40
  EXPECT_TRUE(allocations.empty());
  EXPECT_EQ(records_filed, 0u);
  EXPECT_EQ(commands::dropped_commands(), dropped + 1);
  // With no pool at all every first string is without an id.
  iface = make_interface(32, false);
  EXPECT_EQ(send(iface, 0x1DBA9B, arguments("SSI")), 0u);
  EXPECT_EQ(records_filed, 0u);
}

TEST_F(BaseCommands, SecondCommandUnderOneFirstStringReplacesTheFirst) {
  va iface = make_interface();
  send(iface, 0x1DBA79, arguments("SSII", "other"));  // sub_001D9020: "other" id 0, "s1" id 1
  u32 first = send(iface, 0x1DBA9B, arguments("SSI", "same"));  // id 2
  u32 second = send(iface, 0x1DBA9B, arguments("SSI", "same"));
  EXPECT_NE(first, second);
  EXPECT_EQ(record(iface, 2), second);
  EXPECT_EQ(ld<u32>(table(iface)), 3u);  // the count stays
  EXPECT_EQ(use_count(iface, 2), 2);     // one use per command filed under it
  EXPECT_EQ(ld<u32>(ld<u32>(first + 4)), 0x2E80F4u);  // the first object stays where it was
}

TEST_F(BaseCommands, BoolsAndFloatsArriveAsTheirBits) {
  va iface = make_interface();
  // sub_001D60E0 negates the byte of slot 3 into +8 and stores the other bools unchanged.
  va arr = args({tv_str("a"), tv_str("b"), tv_int(1), tv_bool(0xFFFFFF00u), tv_bool(0x102u), tv_bool(0),
                 tv_int(2), tv_bool(7), tv_bool(0)});
  va rec = send(iface, 0x1DBCAA, arr);
  va obj = ld<u32>(rec + 4);
  EXPECT_EQ(ld<u8>(obj + 8), 1);
  EXPECT_EQ(ld<u8>(obj + 9), 2);
  EXPECT_EQ(ld<u8>(obj + 11), 7);
  // A float slot keeps -0.0 and infinity bit for bit; an int slot holding a float passes its bits.
  const float minus_zero = -0.0f, inf = std::numeric_limits<float>::infinity();
  rec = send(iface, 0x1DBA8A, args({tv_str("c"), tv_str("d"), tv_float(minus_zero), tv_float(inf)}));
  obj = ld<u32>(rec + 4);
  EXPECT_EQ(ld<u32>(obj + 4), fbits(minus_zero));
  EXPECT_EQ(ld<u32>(obj + 8), fbits(inf));
  rec = send(iface, 0x1DBA9B, args({tv_str("e"), tv_str("f"), tv_float(2.5f)}));
  EXPECT_EQ(ld<u32>(ld<u32>(rec + 4) + 4), fbits(2.5f));
}

TEST_F(BaseCommands, EmptyWordStringsBecome0xFFFF) {
  va iface = make_interface();
  va rec = send(iface, 0x1DC739, args({tv_str("a"), tv_str(""), tv_str("b"), tv_str(""), tv_str("c")}));
  EXPECT_EQ(words_of(rec), (std::vector<u16>{0xFFFF, 1, 0xFFFF, 2}));
}

TEST_F(BaseCommands, DiscardBodyLeavesLaterCommandsWithoutAnIndex) {
  va iface = make_interface();
  Fake& discard = fake(0x002142C0, 0);
  discard.body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 28, 0); };
  va filed = send(iface, 0x1DBA9B, arguments("SSI"));
  send(iface, 0x1DBA1B, args({}));
  ASSERT_EQ(discard.count(), 1u);
  EXPECT_EQ(discard.calls[0].ecx, table(iface));
  EXPECT_EQ(send(iface, 0x1DBA9B, arguments("SSI")), 0u);
  EXPECT_EQ(record(iface, 0), filed);  // what was filed stays
  send(iface, 0x1DBA1B, args({}));     // a second discard finds no pool
  EXPECT_EQ(ld<u32>(table(iface) + 28), 0u);
}

TEST_F(BaseCommands, BoolBodyReturnsTheFirstSlotsByte) {
  va iface = make_interface();
  EXPECT_EQ(send(iface, 0x1DBA38, args({words({9, 0x01, 0, 0})})) & 0xFF, 1u);  // any tag
  EXPECT_EQ(send(iface, 0x1DBA38, args({tv_bool(0x300)})) & 0xFF, 0u);
}

TEST_F(BaseCommands, OtherIdsAndTheDefaultLabelReachTheRootHandler) {
  va iface = make_interface();
  Fake& root = fake(0x00114A10, 16);
  va arr = args({}), result = tv_int(0);
  st<u32>(kJumpTable + 4 * kId, 0x1DC9BF);
  for (u32 id : {2u, 244u, 0xFFFFFFFFu, kId}) {
    root.calls.clear();
    call_this(sub_001DBA00, iface, id, arr, result, 0x44u);
    ASSERT_EQ(root.count(), 1u) << id;
    EXPECT_EQ(root.calls[0].ecx, iface);
    EXPECT_EQ(root.calls[0].args, (std::vector<u32>{id, arr, result, 0x44u})) << id;
  }
  EXPECT_TRUE(allocations.empty());
}

TEST_F(BaseCommands, UnknownLabelTakesTheIndirectJumpPath) {
  va iface = make_interface();
  st<u32>(kJumpTable + 4 * kId, 0x001DC9C0);
  ::testing::internal::CaptureStderr();
  u32 esp = r().esp;
  u32 eax = checked(sub_001DBA00, true, iface, 0, 0, kId, args({}), tv_int(0), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  r().esp = esp;
  EXPECT_NE(err.find("0x001DC9C0"), std::string::npos) << err;
  EXPECT_EQ(eax, 0u);
  EXPECT_EQ(records_filed, 0u);
}

TEST_F(BaseCommands, StringSlotsWithoutAStringAreReadAsEmpty) {
  va iface = make_interface();
  u32 bad = commands::bad_arguments();
  // A word string given as an int: the word is 0xFFFF and nothing reads the payload as an address.
  va rec = send(iface, 0x1DBA9B, args({tv_str("a"), tv_int(0x7FFF0000), tv_int(3)}));
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(words_of(rec), (std::vector<u16>{0xFFFF}));
  EXPECT_EQ(commands::bad_arguments(), bad + 1);
  // A first string given as a float: no index, nothing filed.
  EXPECT_EQ(send(iface, 0x1DBA9B, args({tv_float(1.0f), tv_str("b"), tv_int(3)})), 0u);
  EXPECT_EQ(commands::bad_arguments(), bad + 2);
  // Tag 8 is a string reference too.
  rec = send(iface, 0x1DBA9B, args({words({8, ld<u32>(tv_str("c") + 4), 0, 0}), tv_str("d"), tv_int(3)}));
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(commands::bad_arguments(), bad + 2);
}

TEST_F(BaseCommands, VectorsPassingTheX87StackQuietASignallingNaN) {
  va iface = make_interface();
  const u32 snan = 0x7F800001u, qnan = 0x7FC00001u;
  va v = words({6, snan, snan, snan});
  va rec = send(iface, 0x1DBD87, args({tv_str("a"), tv_str("b"), tv_int(4), v, v, v}));  // sub_001D6440
  va obj = ld<u32>(rec + 4);
  for (u32 off : {4u, 16u, 28u}) {
    EXPECT_EQ(ld<u32>(obj + off), qnan) << off;      // x
    EXPECT_EQ(ld<u32>(obj + off + 4), qnan) << off;  // y
    EXPECT_EQ(ld<u32>(obj + off + 8), snan) << off;  // z: a plain copy
  }
  EXPECT_EQ(ld<u32>(obj + 40), 4u);
}
