// Base script commands, second group: two-string commands with ints, floats, bools and vectors.
#include "game/base_commands/command_kit.h"

using namespace commands;

// Wrapper, creator, slot kinds, first string counted, allocation tag, object size, vtable, fields
// {offset, slot, kind}.

KX_BASE_CMD(001D99B0, 001D6060, "SSI", true, 39, 8, 0x2E8204, {4, 2})
KX_BASE_CMD(001D99F0, 001D6180, "SSFFB", true, 42, 16, 0x2E8314, {4, 2}, {8, 3}, {12, 4, kByte})
KX_BASE_CMD(001D9A60, 001D6200, "SSI", true, 43, 8, 0x2E8324, {4, 2})
KX_BASE_CMD(001D9AA0, 001D6280, "SSFFB", true, 44, 16, 0x2E8334, {4, 2}, {8, 3}, {12, 4, kByte})
KX_BASE_CMD(001D9B10, 001D6300, "SSI", true, 44, 8, 0x2E8344, {4, 2})
KX_BASE_CMD(001D9B50, 001D6380, "SSIFIVIBBBBF", true, 45, 40, 0x2E84C4, {4, 2}, {8, 3}, {12, 4}, {16, 5, kVec}, {28, 6}, {32, 7, kByte}, {33, 8, kByte}, {34, 9, kByte}, {35, 10, kByte}, {36, 11})
KX_BASE_CMD(001D9C20, 001D6440, "SSIVVV", true, 46, 44, 0x2E84D4, {4, 3, kVecFld}, {16, 4, kVecFld}, {28, 5, kVecFld}, {40, 2})
KX_BASE_CMD(001D9CA0, 001D6510, "SSFII", true, 47, 16, 0x2E84E4, {4, 4}, {8, 3}, {12, 2})
KX_BASE_CMD(001D9D00, 001D6590, "SSF", true, 48, 8, 0x2E82B4, {4, 2})
KX_BASE_CMD(001D9D50, 001D6690, "SS", true, 50, 4, 0x2E8354)
KX_BASE_CMD(001D9D80, 001D6700, "SSF", true, 51, 8, 0x2E8364, {4, 2})
KX_BASE_CMD(001D9DD0, 001D6780, "SS", true, 52, 4, 0x2E8374)
KX_BASE_CMD(001D9E00, 001D67F0, "SS", true, 53, 4, 0x2E8384)
KX_BASE_CMD(001D9E30, 001D6860, "SS", true, 54, 4, 0x2E8394)
KX_BASE_CMD(001D9E60, 001D68D0, "SS", true, 55, 4, 0x2E83A4)
KX_BASE_CMD(001D9E90, 001D6940, "SS", true, 56, 4, 0x2E83B4)
KX_BASE_CMD(001D9EC0, 001D69B0, "SSI", true, 56, 8, 0x2E83C4, {4, 2})
KX_BASE_CMD(001D9F00, 001D6A30, "SSI", true, 57, 8, 0x2E83D4, {4, 2})
KX_BASE_CMD(001D9F40, 001D6AB0, "SSFF", true, 58, 12, 0x2E83E4, {4, 2}, {8, 3})
KX_BASE_CMD(001D9FA0, 001D6B30, "SS", true, 59, 4, 0x2E83F4)
KX_BASE_CMD(001D9FD0, 001D6BA0, "SSB", true, 60, 8, 0x2E8404, {4, 2, kByte})
KX_BASE_CMD(001DA020, 001D6C20, "SSII", true, 61, 12, 0x2E8414, {4, 2}, {8, 3})
KX_BASE_CMD(001DA070, 001D6CA0, "SSIFI", true, 62, 16, 0x2E8424, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001DA0D0, 001D6D20, "SSIFI", true, 63, 16, 0x2E8434, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001DA130, 001D6DA0, "SSFB", true, 62, 12, 0x2E8444, {4, 2}, {8, 3, kByte})
KX_BASE_CMD(001DA190, 001D6E20, "SSIIB", true, 64, 16, 0x2E82C4, {4, 2}, {8, 3}, {12, 4, kByte})
KX_BASE_CMD(001DA200, 001D6EA0, "SSIF", true, 65, 12, 0x2E82D4, {4, 2}, {8, 3})
KX_BASE_CMD(001DA260, 001D6F20, "SSIF", true, 66, 12, 0x2E82E4, {4, 2}, {8, 3})
KX_BASE_CMD(001DA2C0, 001D6FA0, "SSII", true, 67, 12, 0x2E8224, {4, 2}, {8, 3})
KX_BASE_CMD(001DA310, 001D7020, "SSIIF", true, 67, 16, 0x2E82F4, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001DA380, 001D70A0, "SSII", true, 68, 12, 0x2E8304, {4, 2}, {8, 3})
KX_BASE_CMD(001DA3D0, 001D7120, "SSI", true, 69, 8, 0x2E8454, {4, 2})
