// Base script commands, third group: two-string commands with ints, floats and bools.
#include "game/base_commands/command_kit.h"

using namespace commands;

// Wrapper, creator, slot kinds, first string counted, allocation tag, object size, vtable, fields
// {offset, slot, kind}.

KX_BASE_CMD(001DA410, 001D71A0, "SSI", true, 70, 8, 0x2E8464, {4, 2})
KX_BASE_CMD(001DA450, 001D7220, "SSII", true, 71, 12, 0x2E84B4, {4, 2}, {8, 3})
KX_BASE_CMD(001DA4A0, 001D74A0, "SSI", true, 76, 8, 0x2E8474, {4, 2})
KX_BASE_CMD(001DA4E0, 001D7520, "SSI", true, 77, 8, 0x2E8484, {4, 2})
KX_BASE_CMD(001DA520, 001D76A0, "SSII", true, 80, 12, 0x2E8494, {4, 2}, {8, 3})
KX_BASE_CMD(001DA570, 001D7720, "SSII", true, 81, 12, 0x2E84A4, {4, 2}, {8, 3})
KX_BASE_CMD(001DA5C0, 001D72A0, "SSI", true, 72, 8, 0x2E84F4, {4, 2})
KX_BASE_CMD(001DA600, 001D7420, "SSI", true, 75, 8, 0x2E8524, {4, 2})
KX_BASE_CMD(001DA640, 001D75A0, "SSBBF", true, 78, 12, 0x2E8534, {4, 2, kByte}, {5, 3, kByte}, {8, 4})
KX_BASE_CMD(001DA6B0, 001D7620, "SSBIB", true, 79, 16, 0x2E8544, {4, 2, kByte}, {8, 3}, {12, 4, kByte})
KX_BASE_CMD(001DA720, 001D7320, "SSI", true, 73, 8, 0x2E8504, {4, 2})
KX_BASE_CMD(001DA760, 001D73A0, "SSI", true, 74, 8, 0x2E8514, {4, 2})
KX_BASE_CMD(001DA7A0, 001D77A0, "SSIIIIII", true, 84, 28, 0x2E8564, {4, 2}, {8, 3}, {12, 4}, {16, 5}, {20, 6}, {24, 7})
KX_BASE_CMD(001DA830, 001D7840, "SSFFIIIFF", true, 85, 32, 0x2E8114, {4, 4}, {8, 5}, {12, 6}, {16, 7}, {20, 8}, {24, 2}, {28, 3})
KX_BASE_CMD(001DA8D0, 001D78E0, "SSIF", true, 86, 12, 0x2E8594, {4, 2}, {8, 3})
KX_BASE_CMD(001DA930, 001D7960, "SSI", true, 87, 8, 0x2E8574, {4, 2})
KX_BASE_CMD(001DA970, 001D79E0, "SSIF", true, 88, 12, 0x2E8584, {4, 2}, {8, 3})
KX_BASE_CMD(001DA9D0, 001D7A60, "SSIIFB", true, 169, 20, 0x2E85A4, {4, 2}, {8, 3}, {12, 4}, {16, 5, kByte})
KX_BASE_CMD(001DAA50, 001D7AF0, "SSB", true, 170, 8, 0x2E85B4, {4, 2, kByte})
KX_BASE_CMD(001DAAA0, 001D7B70, "SSI", true, 171, 8, 0x2E85C4, {4, 2})
KX_BASE_CMD(001DAAE0, 001D7BF0, "SSI", true, 172, 8, 0x2E85D4, {4, 2})
KX_BASE_CMD(001DAB20, 001D7C70, "SSI", true, 36, 8, 0x2E85E4, {4, 2})
KX_BASE_CMD(001DAB60, 001D7CF0, "SSI", true, 36, 8, 0x2E85F4, {4, 2})
KX_BASE_CMD(001DABA0, 001D7D70, "SS", true, 137, 4, 0x2E8604)
KX_BASE_CMD(001DABD0, 001D7DE0, "SSB", true, 137, 8, 0x2E8614, {4, 2, kByte})
KX_BASE_CMD(001DAC20, 001D7E60, "SSI", true, 5, 8, 0x2E8624, {4, 2})
KX_BASE_CMD(001DAC60, 001D7EE0, "SS", true, 11, 4, 0x2E8634)
KX_BASE_CMD(001DAC90, 001D7F50, "SSIII", true, 179, 16, 0x2E8644, {4, 2}, {8, 3}, {12, 4})
KX_BASE_CMD(001DACF0, 001D8100, "SS", true, 11, 4, 0x2E8654)
KX_BASE_CMD(001DAD20, 001D7FE0, "SSIFFFB", true, 180, 24, 0x2E8664, {4, 2}, {8, 3}, {12, 4}, {16, 5}, {20, 6, kByte})
KX_BASE_CMD(001DADB0, 001D8170, "SSII", true, 12, 12, 0x2E8674, {4, 3}, {8, 2})
KX_BASE_CMD(001DAE00, 001D81F0, "SSII", true, 13, 12, 0x2E8684, {4, 3}, {8, 2})
