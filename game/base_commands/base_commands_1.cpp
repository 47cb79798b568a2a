// Base script commands, first group: the argument wrappers and command creators of the
// ScriptCommandInterface's commands with one word, and five wrappers of three-string commands.
#include "game/base_commands/command_kit.h"

using namespace commands;

// Wrapper, creator, slot kinds, first string counted, allocation tag, object size, vtable, fields
// {offset, slot, kind}.

KX_WRAPPER(001D4FD0, "SSSF", 001D1AA0)  // creator of the three-string commands
KX_WRAPPER(001D5030, "SSSIIIII", 001D1B20)  // creator of the three-string commands
KX_WRAPPER(001D50C0, "SSSIIIIB", 001D1BB0)  // creator of the three-string commands
KX_WRAPPER(001D5160, "SSSI", 001D1C40)  // creator of the three-string commands
KX_WRAPPER(001D51B0, "SSSI", 001D1CC0)  // creator of the three-string commands
KX_BASE_CMD(001D9020, 001D5300, "SSII", true, 27, 12, 0x2E8244, {4, 2}, {8, 3})
KX_BASE_CMD(001D9070, 001D5200, "SSFF", true, 3, 12, 0x2E80E4, {4, 2}, {8, 3})
KX_BASE_CMD(001D90D0, 001D5280, "SSI", true, 3, 8, 0x2E80F4, {4, 2})
KX_BASE_CMD(001D9110, 001D5510, "SSI", true, 181, 8, 0x2E8214, {4, 2})
KX_BASE_CMD(001D9150, 001D5380, "SSI", true, 184, 8, 0x2E8254, {4, 2})
KX_BASE_CMD(001D9190, 001D5400, "SSIII", true, 185, 16, 0x2E8264, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001D91F0, 001D5490, "SSII", true, 186, 12, 0x2E8274, {4, 2}, {8, 3})
KX_BASE_CMD(001D9240, 001D5690, "SSIB", true, 4, 12, 0x2E8284, {4, 2}, {8, 3, kByte})
KX_BASE_CMD(001D92A0, 001D5710, "SSI", true, 6, 8, 0x2E8294, {4, 2})
KX_BASE_CMD(001D92E0, 001D5790, "SSI", true, 10, 8, 0x2E82A4, {4, 2})
KX_BASE_CMD(001D9320, 001D5810, "SSII", true, 16, 12, 0x2E8124, {4, 2}, {8, 3})
KX_BASE_CMD(001D9370, 001D5890, "SSII", true, 17, 12, 0x2E8134, {4, 2}, {8, 3})
KX_BASE_CMD(001D93C0, 001D5910, "SSIII", true, 22, 16, 0x2E8144, {4, 2}, {8, 4}, {12, 3})
KX_BASE_CMD(001D9420, 001D5990, "SSI", true, 20, 8, 0x2E8104, {4, 2})
KX_BASE_CMD(001D9460, 001D6610, "SSF", true, 49, 8, 0x2E8554, {4, 2})
KX_BASE_CMD(001D94B0, 001D5C10, "SSB", true, 32, 8, 0x2E8164, {4, 2, kByte})
KX_BASE_CMD(001D9500, 001D5C90, "SS", true, 33, 4, 0x2E8174)
KX_BASE_CMD(001D9530, 001D5D00, "SS", true, 188, 4, 0x2E8184)
KX_BASE_CMD(001D9560, 001D5D70, "SS", true, 189, 4, 0x2E8194)
KX_BASE_CMD(001D9590, 001D5A10, "SSI", true, 23, 8, 0x2E8154, {4, 2})
KX_BASE_CMD(001D95D0, 001D5590, "SSII", true, 182, 12, 0x2E8224, {4, 2}, {8, 3})
KX_BASE_CMD(001D9620, 001D5610, "SSIB", true, 183, 12, 0x2E8234, {4, 2}, {8, 3, kByte})
KX_BASE_CMD(001D9680, 001D5A90, "SSIII", true, 24, 16, 0x2E80C4, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001D96E0, 001D5B10, "SSIII", true, 25, 16, 0x2E80D4, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001D9740, 001D5B90, "SSI", true, 28, 8, 0x2E80B4, {4, 2})
KX_BASE_CMD(001D9780, 001D60E0, "SSIBBBIBB", true, 41, 20, 0x2E81A4, {4, 2}, {8, 3, kNotByte}, {9, 4, kByte}, {10, 5, kByte}, {11, 7, kByte}, {12, 6}, {16, 8, kByte})
KX_BASE_CMD(001D9820, 001D5DE0, "SSF", true, 34, 8, 0x2E81B4, {4, 2})
KX_BASE_CMD(001D9870, 001D5E60, "SSIB", true, 35, 12, 0x2E81C4, {4, 2}, {8, 3, kByte})
KX_BASE_CMD(001D98D0, 001D5EE0, "SSI", true, 36, 8, 0x2E81D4, {4, 2})
KX_BASE_CMD(001D9910, 001D5F60, "SSI", true, 37, 8, 0x2E81E4, {4, 2})
KX_BASE_CMD(001D9950, 001D5FE0, "SSIB", true, 38, 12, 0x2E81F4, {4, 2}, {8, 3, kByte})
