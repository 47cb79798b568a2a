// Script commands of the ScriptCommandInterface, fourth set, with the five creators whose handlers
// lie with the dispatcher.
#include "game/script_commands/command_frame.h"

using namespace gx;
using namespace game::script_commands;


namespace {
constexpr Command k001D0D00{"NNNIF", false, 2, {1, 2}, 12, 131, 0x2E7DC4, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
constexpr Command k001D0E00{"NNNI", false, 2, {1, 2}, 8, 133, 0x2E7DE4, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D0D80{"NNNIF", false, 2, {1, 2}, 12, 132, 0x2E7DD4, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
constexpr Command k001D0E80{"NNNNIFF", false, 3, {1, 2, 3}, 16, 134, 0x2E7DF4, 0, nullptr,
    {{4, kWord, 4}, {8, kWord, 5}, {12, kWord, 6}}};
constexpr Command k001D0FB0{"NNNI", true, 2, {1, 2}, 8, 135, 0x2E7E54, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D0F20{"NNNIIF", true, 2, {1, 2}, 16, 136, 0x2E7E64, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}}};
constexpr Command k001D1030{"NNNF", true, 2, {1, 2}, 12, 138, 0x2E7E04, 0, nullptr,
    {{4, kWord, 3}, {8, kSquared, 3}}};
constexpr Command k001D10B0{"NNNI", true, 2, {1, 2}, 8, 139, 0x2E7E14, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1130{"NNNI", true, 2, {1, 2}, 8, 141, 0x2E7E24, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D11B0{"NNNI", true, 2, {1, 2}, 8, 143, 0x2E7E74, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1230{"NNNI", true, 2, {1, 2}, 8, 144, 0x2E7E84, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D12B0{"NNNF", true, 2, {1, 2}, 8, 145, 0x2E7EA4, 0x2D289C, nullptr, {{4, kPlusK, 3}}};
constexpr Command k001D13B0{"NNNIBBII", true, 2, {1, 2}, 20, 146, 0x2E7EB4, 0, nullptr,
    {{4, kWord, 3}, {8, kByte, 4}, {9, kByte, 5}, {12, kWord, 6}, {16, kWord, 7}}};
constexpr Command k001D1440{"NNN", true, 2, {1, 2}, 4, 147, 0x2E7EC4, 0, nullptr, {}};
constexpr Command k001D14B0{"NNNI", true, 2, {1, 2}, 8, 149, 0x2E7F04, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1530{"NNNIFV", true, 2, {1, 2}, 24, 150, 0x2E7F14, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kVecX, 5}, {16, kVecY, 5}, {20, kVecZ, 5}}};
constexpr Command k001D15C0{"NNNIFI", true, 2, {1, 2}, 16, 151, 0x2E7F24, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}}};
constexpr Command k001D1650{"NNNIIIB", true, 2, {1, 2}, 20, 152, 0x2E7F34, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kByte, 6}}};
constexpr Command k001D16E0{"NNNI", true, 2, {1, 2}, 8, 153, 0x2E7F44, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1760{"NNNIB", true, 2, {1, 2}, 12, 154, 0x2E7F54, 0, nullptr, {{4, kWord, 3}, {8, kByte, 4}}};
constexpr Command k001D1860{"NNNII", true, 2, {1, 2}, 12, 158, 0x2E7F64, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
constexpr Command k001D17E0{"NNNI", true, 2, {1, 2}, 8, 157, 0x2E7F74, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D18E0{"NNNNNI", true, 4, {1, 2, 3, 4}, 8, 159, 0x2E7ED4, 0, nullptr, {{4, kWord, 5}}};
constexpr Command k001D1980{"NNNIII", true, 2, {1, 2}, 16, 159, 0x2E7EE4, 0, nullptr,
    {{4, kWord, 4}, {8, kWord, 5}, {12, kWord, 3}}};
constexpr Command k001D1A10{"NNNIII", true, 2, {1, 2}, 16, 160, 0x2E7EF4, 0, nullptr,
    {{4, kWord, 4}, {8, kWord, 5}, {12, kWord, 3}}};
constexpr Command k001D1AA0{"NNNF", true, 2, {1, 2}, 8, 161, 0x2E7E34, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1B20{"NNNIIIII", true, 2, {1, 2}, 24, 162, 0x2E7F84, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}}};
constexpr Command k001D1BB0{"NNNIIIIB", true, 2, {1, 2}, 24, 190, 0x2E7F94, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kByte, 7}}};
constexpr Command k001D1C40{"NNNI", true, 2, {1, 2}, 8, 200, 0x2E7FA4, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1CC0{"NNNI", true, 2, {1, 2}, 8, 201, 0x2E7FB4, 0, nullptr, {{4, kWord, 3}}};
}  // namespace

// Creators.
GX_FN(001D0D00, 20) { create(f, k001D0D00); }
GX_FN(001D0E00, 16) { create(f, k001D0E00); }
GX_FN(001D0D80, 20) { create(f, k001D0D80); }
GX_FN(001D0E80, 28) { create(f, k001D0E80); }
GX_FN(001D0FB0, 16) { create(f, k001D0FB0); }
GX_FN(001D0F20, 24) { create(f, k001D0F20); }
GX_FN(001D1030, 16) { create(f, k001D1030); }
GX_FN(001D10B0, 16) { create(f, k001D10B0); }
GX_FN(001D1130, 16) { create(f, k001D1130); }
GX_FN(001D11B0, 16) { create(f, k001D11B0); }
GX_FN(001D1230, 16) { create(f, k001D1230); }
GX_FN(001D12B0, 16) { create(f, k001D12B0); }
GX_FN(001D13B0, 32) { create(f, k001D13B0); }
GX_FN(001D1440, 12) { create(f, k001D1440); }
GX_FN(001D14B0, 16) { create(f, k001D14B0); }
GX_FN(001D1530, 24) { create(f, k001D1530); }
GX_FN(001D15C0, 24) { create(f, k001D15C0); }
GX_FN(001D1650, 28) { create(f, k001D1650); }
GX_FN(001D16E0, 16) { create(f, k001D16E0); }
GX_FN(001D1760, 20) { create(f, k001D1760); }
GX_FN(001D1860, 20) { create(f, k001D1860); }
GX_FN(001D17E0, 16) { create(f, k001D17E0); }
GX_FN(001D18E0, 24) { create(f, k001D18E0); }
GX_FN(001D1980, 24) { create(f, k001D1980); }
GX_FN(001D1A10, 24) { create(f, k001D1A10); }
GX_FN(001D1AA0, 16) { create(f, k001D1AA0); }
GX_FN(001D1B20, 32) { create(f, k001D1B20); }
GX_FN(001D1BB0, 32) { create(f, k001D1BB0); }
GX_FN(001D1C40, 16) { create(f, k001D1C40); }
GX_FN(001D1CC0, 16) { create(f, k001D1CC0); }

// Handlers.
GX_FN(001D45E0, 8) { handle(f, k001D0D00.kinds, sub_001D0D00); }
GX_FN(001D4650, 8) { handle(f, k001D0E00.kinds, sub_001D0E00); }
GX_FN(001D46A0, 8) { handle(f, k001D0D80.kinds, sub_001D0D80); }
GX_FN(001D4710, 8) { handle(f, k001D0E80.kinds, sub_001D0E80); }
GX_FN(001D47A0, 8) { handle(f, k001D0FB0.kinds, sub_001D0FB0); }
GX_FN(001D47F0, 8) { handle(f, k001D0F20.kinds, sub_001D0F20); }
GX_FN(001D4870, 8) { handle(f, k001D1030.kinds, sub_001D1030); }
GX_FN(001D48D0, 8) { handle(f, k001D10B0.kinds, sub_001D10B0); }
GX_FN(001D4920, 8) { handle(f, k001D1130.kinds, sub_001D1130); }
GX_FN(001D4970, 8) { handle(f, k001D11B0.kinds, sub_001D11B0); }
GX_FN(001D49C0, 8) { handle(f, k001D1230.kinds, sub_001D1230); }
GX_FN(001D4A10, 8) { handle(f, k001D12B0.kinds, sub_001D12B0); }
GX_FN(001D4A70, 8) { handle(f, k001D13B0.kinds, sub_001D13B0); }
GX_FN(001D4B00, 8) { handle(f, k001D1440.kinds, sub_001D1440); }
GX_FN(001D4B40, 8) { handle(f, k001D14B0.kinds, sub_001D14B0); }
GX_FN(001D4B90, 8) { handle(f, k001D1530.kinds, sub_001D1530); }
GX_FN(001D4C10, 8) { handle(f, k001D15C0.kinds, sub_001D15C0); }
GX_FN(001D4C80, 8) { handle(f, k001D1650.kinds, sub_001D1650); }
GX_FN(001D4D10, 8) { handle(f, k001D16E0.kinds, sub_001D16E0); }
GX_FN(001D4D60, 8) { handle(f, k001D1760.kinds, sub_001D1760); }
GX_FN(001D4DD0, 8) { handle(f, k001D1860.kinds, sub_001D1860); }
GX_FN(001D4E30, 8) { handle(f, k001D17E0.kinds, sub_001D17E0); }
GX_FN(001D4E80, 8) { handle(f, k001D18E0.kinds, sub_001D18E0); }
GX_FN(001D4EF0, 8) { handle(f, k001D1980.kinds, sub_001D1980); }
GX_FN(001D4F60, 8) { handle(f, k001D1A10.kinds, sub_001D1A10); }
