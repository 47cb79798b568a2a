// The ScriptCommandInterface's message handler: a script command's id selects, through the image's
// jump table, the case body that hands the message's arguments to the command's argument wrapper.
#include <array>

#include "game/base_commands/command_kit.h"

using namespace gx;

GX_DECL(00114A10);  // root message handler (id, arguments, result, fourth word): does nothing
GX_DECL(002142C0);  // CommandTable: discard the string pool
GX_DECL(00022F60);  // TypedValue: bool getter (AL)

// The argument wrappers the case bodies call: thiscall (arguments, result), pops 8.
GX_DECL(001D1F00); GX_DECL(001D1FD0); GX_DECL(001D2050); GX_DECL(001D20B0); GX_DECL(001D9020); GX_DECL(001D9070);
GX_DECL(001D90D0); GX_DECL(001D9110); GX_DECL(001D9150); GX_DECL(001D9190); GX_DECL(001D91F0); GX_DECL(001D9240);
GX_DECL(001D92A0); GX_DECL(001D92E0); GX_DECL(001D20F0); GX_DECL(001D9320); GX_DECL(001D9370); GX_DECL(001D2180);
GX_DECL(001D93C0); GX_DECL(001DB8E0); GX_DECL(001DB910); GX_DECL(001D9420); GX_DECL(001D9460); GX_DECL(001D94B0);
GX_DECL(001D9500); GX_DECL(001D9530); GX_DECL(001D9560); GX_DECL(001D9590); GX_DECL(001D95D0); GX_DECL(001D9620);
GX_DECL(001D9680); GX_DECL(001D96E0); GX_DECL(001D9740); GX_DECL(001DB940); GX_DECL(001DB970); GX_DECL(001DB9A0);
GX_DECL(001DB9D0); GX_DECL(001D9780); GX_DECL(001D9820); GX_DECL(001D9870); GX_DECL(001D98D0); GX_DECL(001D9910);
GX_DECL(001D9950); GX_DECL(001D99B0); GX_DECL(001D21E0); GX_DECL(001D99F0); GX_DECL(001D9A60); GX_DECL(001D9AA0);
GX_DECL(001D9B10); GX_DECL(001D9B50); GX_DECL(001D9C20); GX_DECL(001D9CA0); GX_DECL(001D9D00); GX_DECL(001D9D50);
GX_DECL(001D9D80); GX_DECL(001D9DD0); GX_DECL(001D9E00); GX_DECL(001D9E30); GX_DECL(001D9E60); GX_DECL(001D9E90);
GX_DECL(001D9EC0); GX_DECL(001D9F00); GX_DECL(001D9F40); GX_DECL(001D9FA0); GX_DECL(001D9FD0); GX_DECL(001DA020);
GX_DECL(001DA070); GX_DECL(001DA0D0); GX_DECL(001DA130); GX_DECL(001DA190); GX_DECL(001DA200); GX_DECL(001DA260);
GX_DECL(001DA2C0); GX_DECL(001DA310); GX_DECL(001DA380); GX_DECL(001DA3D0); GX_DECL(001DA410); GX_DECL(001DA450);
GX_DECL(001DA4A0); GX_DECL(001DA4E0); GX_DECL(001DA520); GX_DECL(001DA570); GX_DECL(001DA5C0); GX_DECL(001D2280);
GX_DECL(001DA600); GX_DECL(001DA640); GX_DECL(001DA6B0); GX_DECL(001DA720); GX_DECL(001DA760); GX_DECL(001D22D0);
GX_DECL(001DA7A0); GX_DECL(001DA830); GX_DECL(001DA8D0); GX_DECL(001DA930); GX_DECL(001DA970); GX_DECL(001DA9D0);
GX_DECL(001DAA50); GX_DECL(001DAAA0); GX_DECL(001DAAE0); GX_DECL(001DAB20); GX_DECL(001DAB60); GX_DECL(001D2330);
GX_DECL(001D23A0); GX_DECL(001D23F0); GX_DECL(001DABA0); GX_DECL(001DABD0); GX_DECL(001DAC20); GX_DECL(001DAC60);
GX_DECL(001DAC90); GX_DECL(001DACF0); GX_DECL(001DAD20); GX_DECL(001DADB0); GX_DECL(001DAE00); GX_DECL(001DAE50);
GX_DECL(001DAEC0); GX_DECL(001D2440); GX_DECL(001DAF20); GX_DECL(001DAF60); GX_DECL(001DAF90); GX_DECL(001DAFE0);
GX_DECL(001DB030); GX_DECL(001DB0B0); GX_DECL(001D2480); GX_DECL(001D2500); GX_DECL(001DB100); GX_DECL(001DB130);
GX_DECL(001DB160); GX_DECL(001D2570); GX_DECL(001DB1A0); GX_DECL(001DB1E0); GX_DECL(001DB220); GX_DECL(001D25C0);
GX_DECL(001D2850); GX_DECL(001D28E0); GX_DECL(001D2950); GX_DECL(001D2A00); GX_DECL(001D2A40); GX_DECL(001D2AB0);
GX_DECL(001D2B20); GX_DECL(001D2BB0); GX_DECL(001D2C20); GX_DECL(001D2C90); GX_DECL(001D2CF0); GX_DECL(001D2E00);
GX_DECL(001D2E80); GX_DECL(001D2EE0); GX_DECL(001D2FB0); GX_DECL(001D3050); GX_DECL(001D30D0); GX_DECL(001D3170);
GX_DECL(001D3230); GX_DECL(001D32A0); GX_DECL(001D3310); GX_DECL(001D3380); GX_DECL(001D3410); GX_DECL(001D34D0);
GX_DECL(001D3580); GX_DECL(001D3610); GX_DECL(001D3670); GX_DECL(001D3710); GX_DECL(001D37B0); GX_DECL(001D3830);
GX_DECL(001D3880); GX_DECL(001D3910); GX_DECL(001D39A0); GX_DECL(001D3A80); GX_DECL(001D3AE0); GX_DECL(001D3B40);
GX_DECL(001D3BC0); GX_DECL(001D3C60); GX_DECL(001D3D10); GX_DECL(001D3DB0); GX_DECL(001D3E30); GX_DECL(001D3E70);
GX_DECL(001D3F00); GX_DECL(001D3F80); GX_DECL(001D4010); GX_DECL(001D40A0); GX_DECL(001D4110); GX_DECL(001D4180);
GX_DECL(001D41F0); GX_DECL(001D4280); GX_DECL(001D4300); GX_DECL(001D43A0); GX_DECL(001D4410); GX_DECL(001DB260);
GX_DECL(001D4460); GX_DECL(001D44B0); GX_DECL(001D4500); GX_DECL(001D4570); GX_DECL(001D45E0); GX_DECL(001D4650);
GX_DECL(001D46A0); GX_DECL(001D4710); GX_DECL(001D47A0); GX_DECL(001D47F0); GX_DECL(001DB2A0); GX_DECL(001D4870);
GX_DECL(001D48D0); GX_DECL(001DB300); GX_DECL(001D4920); GX_DECL(001DB340); GX_DECL(001DB380); GX_DECL(001D4970);
GX_DECL(001D49C0); GX_DECL(001D4A10); GX_DECL(001D4A70); GX_DECL(001D4B00); GX_DECL(001D4B40); GX_DECL(001D4B90);
GX_DECL(001D4C10); GX_DECL(001D4C80); GX_DECL(001D4D10); GX_DECL(001D4D60); GX_DECL(001DB3C0); GX_DECL(001DB400);
GX_DECL(001D4DD0); GX_DECL(001D4E30); GX_DECL(001D4E80); GX_DECL(001D4EF0); GX_DECL(001D4F60); GX_DECL(001D4FD0);
GX_DECL(001D5030); GX_DECL(001DB440); GX_DECL(001DB480); GX_DECL(001DB4C0); GX_DECL(001DB500); GX_DECL(001D50C0);
GX_DECL(001DB540); GX_DECL(001DB580); GX_DECL(001D5160); GX_DECL(001D51B0); GX_DECL(001DB5C0); GX_DECL(001DB600);

namespace {
constexpr va kJumpTable = 0x1DC9CC;  // entry for id n at kJumpTable + 4 n, ids 3 to 243
constexpr u32 kFirstId = 3, kLastId = 243;
enum Body : u8 { kWrapper, kDiscardPool, kBoolOfSlot0, kDefault };
struct Case {
  va label;
  Body body;
  fn_t wrapper;
};
constexpr Case kCases[] = {
    {0x1DBA1B, kDiscardPool, nullptr}, {0x1DBA27, kWrapper, sub_001D1F00}, {0x1DBA38, kBoolOfSlot0, nullptr},
    {0x1DBA46, kWrapper, sub_001D1FD0}, {0x1DBA57, kWrapper, sub_001D2050}, {0x1DBA68, kWrapper, sub_001D20B0},
    {0x1DBA79, kWrapper, sub_001D9020}, {0x1DBA8A, kWrapper, sub_001D9070}, {0x1DBA9B, kWrapper, sub_001D90D0},
    {0x1DBAAC, kWrapper, sub_001D9110}, {0x1DBABD, kWrapper, sub_001D9150}, {0x1DBACE, kWrapper, sub_001D9190},
    {0x1DBADF, kWrapper, sub_001D91F0}, {0x1DBAF0, kWrapper, sub_001D9240}, {0x1DBB01, kWrapper, sub_001D92A0},
    {0x1DBB12, kWrapper, sub_001D92E0}, {0x1DBB23, kWrapper, sub_001D20F0}, {0x1DBB34, kWrapper, sub_001D9320},
    {0x1DBB45, kWrapper, sub_001D9370}, {0x1DBB56, kWrapper, sub_001D2180}, {0x1DBB67, kWrapper, sub_001D93C0},
    {0x1DBB78, kWrapper, sub_001DB8E0}, {0x1DBB89, kWrapper, sub_001DB910}, {0x1DBB9A, kWrapper, sub_001D9420},
    {0x1DBBAB, kWrapper, sub_001D9460}, {0x1DBBBC, kWrapper, sub_001D94B0}, {0x1DBBCD, kWrapper, sub_001D9500},
    {0x1DBBDE, kWrapper, sub_001D9530}, {0x1DBBEF, kWrapper, sub_001D9560}, {0x1DBC00, kWrapper, sub_001D9590},
    {0x1DBC11, kWrapper, sub_001D95D0}, {0x1DBC22, kWrapper, sub_001D9620}, {0x1DBC33, kWrapper, sub_001D9680},
    {0x1DBC44, kWrapper, sub_001D96E0}, {0x1DBC55, kWrapper, sub_001D9740}, {0x1DBC66, kWrapper, sub_001DB940},
    {0x1DBC77, kWrapper, sub_001DB970}, {0x1DBC88, kWrapper, sub_001DB9A0}, {0x1DBC99, kWrapper, sub_001DB9D0},
    {0x1DBCAA, kWrapper, sub_001D9780}, {0x1DBCBB, kWrapper, sub_001D9820}, {0x1DBCCC, kWrapper, sub_001D9870},
    {0x1DBCDD, kWrapper, sub_001D98D0}, {0x1DBCEE, kWrapper, sub_001D9910}, {0x1DBCFF, kWrapper, sub_001D9950},
    {0x1DBD10, kWrapper, sub_001D99B0}, {0x1DBD21, kWrapper, sub_001D21E0}, {0x1DBD32, kWrapper, sub_001D99F0},
    {0x1DBD43, kWrapper, sub_001D9A60}, {0x1DBD54, kWrapper, sub_001D9AA0}, {0x1DBD65, kWrapper, sub_001D9B10},
    {0x1DBD76, kWrapper, sub_001D9B50}, {0x1DBD87, kWrapper, sub_001D9C20}, {0x1DBD98, kWrapper, sub_001D9CA0},
    {0x1DBDA9, kWrapper, sub_001D9D00}, {0x1DBDBA, kWrapper, sub_001D9D50}, {0x1DBDCB, kWrapper, sub_001D9D80},
    {0x1DBDDC, kWrapper, sub_001D9DD0}, {0x1DBDED, kWrapper, sub_001D9E00}, {0x1DBDFE, kWrapper, sub_001D9E30},
    {0x1DBE0F, kWrapper, sub_001D9E60}, {0x1DBE20, kWrapper, sub_001D9E90}, {0x1DBE31, kWrapper, sub_001D9EC0},
    {0x1DBE42, kWrapper, sub_001D9F00}, {0x1DBE53, kWrapper, sub_001D9F40}, {0x1DBE64, kWrapper, sub_001D9FA0},
    {0x1DBE75, kWrapper, sub_001D9FD0}, {0x1DBE86, kWrapper, sub_001DA020}, {0x1DBE97, kWrapper, sub_001DA070},
    {0x1DBEA8, kWrapper, sub_001DA0D0}, {0x1DBEB9, kWrapper, sub_001DA130}, {0x1DBECA, kWrapper, sub_001DA190},
    {0x1DBEDB, kWrapper, sub_001DA200}, {0x1DBEEC, kWrapper, sub_001DA260}, {0x1DBEFD, kWrapper, sub_001DA2C0},
    {0x1DBF0E, kWrapper, sub_001DA310}, {0x1DBF1F, kWrapper, sub_001DA380}, {0x1DBF30, kWrapper, sub_001DA3D0},
    {0x1DBF41, kWrapper, sub_001DA410}, {0x1DBF52, kWrapper, sub_001DA450}, {0x1DBF63, kWrapper, sub_001DA4A0},
    {0x1DBF74, kWrapper, sub_001DA4E0}, {0x1DBF85, kWrapper, sub_001DA520}, {0x1DBF96, kWrapper, sub_001DA570},
    {0x1DBFA7, kWrapper, sub_001DA5C0}, {0x1DBFB8, kWrapper, sub_001D2280}, {0x1DBFC9, kWrapper, sub_001DA600},
    {0x1DBFDA, kWrapper, sub_001DA640}, {0x1DBFEB, kWrapper, sub_001DA6B0}, {0x1DBFFC, kWrapper, sub_001DA720},
    {0x1DC00D, kWrapper, sub_001DA760}, {0x1DC01E, kWrapper, sub_001D22D0}, {0x1DC02F, kWrapper, sub_001DA7A0},
    {0x1DC040, kWrapper, sub_001DA830}, {0x1DC051, kWrapper, sub_001DA8D0}, {0x1DC062, kWrapper, sub_001DA930},
    {0x1DC073, kWrapper, sub_001DA970}, {0x1DC084, kWrapper, sub_001DA9D0}, {0x1DC095, kWrapper, sub_001DAA50},
    {0x1DC0A6, kWrapper, sub_001DAAA0}, {0x1DC0B7, kWrapper, sub_001DAAE0}, {0x1DC0C8, kWrapper, sub_001DAB20},
    {0x1DC0D9, kWrapper, sub_001DAB60}, {0x1DC0EA, kWrapper, sub_001D2330}, {0x1DC0FB, kWrapper, sub_001D23A0},
    {0x1DC10C, kWrapper, sub_001D23F0}, {0x1DC11D, kWrapper, sub_001DABA0}, {0x1DC12E, kWrapper, sub_001DABD0},
    {0x1DC13F, kWrapper, sub_001DAC20}, {0x1DC150, kWrapper, sub_001DAC60}, {0x1DC161, kWrapper, sub_001DAC90},
    {0x1DC172, kWrapper, sub_001DACF0}, {0x1DC183, kWrapper, sub_001DAD20}, {0x1DC194, kWrapper, sub_001DADB0},
    {0x1DC1A5, kWrapper, sub_001DAE00}, {0x1DC1B6, kWrapper, sub_001DAE50}, {0x1DC1C7, kWrapper, sub_001DAEC0},
    {0x1DC1D8, kWrapper, sub_001D2440}, {0x1DC1E9, kWrapper, sub_001DAF20}, {0x1DC1FA, kWrapper, sub_001DAF60},
    {0x1DC20B, kWrapper, sub_001DAF90}, {0x1DC21C, kWrapper, sub_001DAFE0}, {0x1DC22D, kWrapper, sub_001DB030},
    {0x1DC23E, kWrapper, sub_001DB0B0}, {0x1DC24F, kWrapper, sub_001D2480}, {0x1DC260, kWrapper, sub_001D2500},
    {0x1DC271, kWrapper, sub_001DB100}, {0x1DC282, kWrapper, sub_001DB130}, {0x1DC293, kWrapper, sub_001DB160},
    {0x1DC2A4, kWrapper, sub_001D2570}, {0x1DC2B5, kWrapper, sub_001DB1A0}, {0x1DC2C6, kWrapper, sub_001DB1E0},
    {0x1DC2D7, kWrapper, sub_001DB220}, {0x1DC2E8, kWrapper, sub_001D25C0}, {0x1DC2F9, kWrapper, sub_001D2850},
    {0x1DC30A, kWrapper, sub_001D28E0}, {0x1DC31B, kWrapper, sub_001D2950}, {0x1DC32C, kWrapper, sub_001D2A00},
    {0x1DC33D, kWrapper, sub_001D2A40}, {0x1DC34E, kWrapper, sub_001D2AB0}, {0x1DC35F, kWrapper, sub_001D2B20},
    {0x1DC370, kWrapper, sub_001D2BB0}, {0x1DC381, kWrapper, sub_001D2C20}, {0x1DC392, kWrapper, sub_001D2C90},
    {0x1DC3A3, kWrapper, sub_001D2CF0}, {0x1DC3B4, kWrapper, sub_001D2E00}, {0x1DC3C5, kWrapper, sub_001D2E80},
    {0x1DC3D6, kWrapper, sub_001D2EE0}, {0x1DC3E7, kWrapper, sub_001D2FB0}, {0x1DC3F8, kWrapper, sub_001D3050},
    {0x1DC409, kWrapper, sub_001D30D0}, {0x1DC41A, kWrapper, sub_001D3170}, {0x1DC42B, kWrapper, sub_001D3230},
    {0x1DC43C, kWrapper, sub_001D32A0}, {0x1DC44D, kWrapper, sub_001D3310}, {0x1DC45E, kWrapper, sub_001D3380},
    {0x1DC46F, kWrapper, sub_001D3410}, {0x1DC480, kWrapper, sub_001D34D0}, {0x1DC491, kWrapper, sub_001D3580},
    {0x1DC4A2, kWrapper, sub_001D3610}, {0x1DC4B3, kWrapper, sub_001D3670}, {0x1DC4C4, kWrapper, sub_001D3710},
    {0x1DC4D5, kWrapper, sub_001D37B0}, {0x1DC4E6, kWrapper, sub_001D3830}, {0x1DC4F7, kWrapper, sub_001D3880},
    {0x1DC508, kWrapper, sub_001D3910}, {0x1DC519, kWrapper, sub_001D39A0}, {0x1DC52A, kWrapper, sub_001D3A80},
    {0x1DC53B, kWrapper, sub_001D3AE0}, {0x1DC54C, kWrapper, sub_001D3B40}, {0x1DC55D, kWrapper, sub_001D3BC0},
    {0x1DC56E, kWrapper, sub_001D3C60}, {0x1DC57F, kWrapper, sub_001D3D10}, {0x1DC590, kWrapper, sub_001D3DB0},
    {0x1DC5A1, kWrapper, sub_001D3E30}, {0x1DC5B2, kWrapper, sub_001D3E70}, {0x1DC5C3, kWrapper, sub_001D3F00},
    {0x1DC5D4, kWrapper, sub_001D3F80}, {0x1DC5E5, kWrapper, sub_001D4010}, {0x1DC5F6, kWrapper, sub_001D40A0},
    {0x1DC607, kWrapper, sub_001D4110}, {0x1DC618, kWrapper, sub_001D4180}, {0x1DC629, kWrapper, sub_001D41F0},
    {0x1DC63A, kWrapper, sub_001D4280}, {0x1DC64B, kWrapper, sub_001D4300}, {0x1DC65C, kWrapper, sub_001D43A0},
    {0x1DC66D, kWrapper, sub_001D4410}, {0x1DC67E, kWrapper, sub_001DB260}, {0x1DC68F, kWrapper, sub_001D4460},
    {0x1DC6A0, kWrapper, sub_001D44B0}, {0x1DC6B1, kWrapper, sub_001D4500}, {0x1DC6C2, kWrapper, sub_001D4570},
    {0x1DC6D3, kWrapper, sub_001D45E0}, {0x1DC6E4, kWrapper, sub_001D4650}, {0x1DC6F5, kWrapper, sub_001D46A0},
    {0x1DC706, kWrapper, sub_001D4710}, {0x1DC717, kWrapper, sub_001D47A0}, {0x1DC728, kWrapper, sub_001D47F0},
    {0x1DC739, kWrapper, sub_001DB2A0}, {0x1DC74A, kWrapper, sub_001D4870}, {0x1DC75B, kWrapper, sub_001D48D0},
    {0x1DC76C, kWrapper, sub_001DB300}, {0x1DC77D, kWrapper, sub_001D4920}, {0x1DC78E, kWrapper, sub_001DB340},
    {0x1DC79F, kWrapper, sub_001DB380}, {0x1DC7B0, kWrapper, sub_001D4970}, {0x1DC7C1, kWrapper, sub_001D49C0},
    {0x1DC7D2, kWrapper, sub_001D4A10}, {0x1DC7E3, kWrapper, sub_001D4A70}, {0x1DC7F4, kWrapper, sub_001D4B00},
    {0x1DC805, kWrapper, sub_001D4B40}, {0x1DC816, kWrapper, sub_001D4B90}, {0x1DC827, kWrapper, sub_001D4C10},
    {0x1DC838, kWrapper, sub_001D4C80}, {0x1DC849, kWrapper, sub_001D4D10}, {0x1DC85A, kWrapper, sub_001D4D60},
    {0x1DC86B, kWrapper, sub_001DB3C0}, {0x1DC87C, kWrapper, sub_001DB400}, {0x1DC88D, kWrapper, sub_001D4DD0},
    {0x1DC89E, kWrapper, sub_001D4E30}, {0x1DC8AF, kWrapper, sub_001D4E80}, {0x1DC8C0, kWrapper, sub_001D4EF0},
    {0x1DC8D1, kWrapper, sub_001D4F60}, {0x1DC8E2, kWrapper, sub_001D4FD0}, {0x1DC8F3, kWrapper, sub_001D5030},
    {0x1DC904, kWrapper, sub_001DB440}, {0x1DC915, kWrapper, sub_001DB480}, {0x1DC926, kWrapper, sub_001DB4C0},
    {0x1DC937, kWrapper, sub_001DB500}, {0x1DC948, kWrapper, sub_001D50C0}, {0x1DC959, kWrapper, sub_001DB540},
    {0x1DC96A, kWrapper, sub_001DB580}, {0x1DC97B, kWrapper, sub_001D5160}, {0x1DC98C, kWrapper, sub_001D51B0},
    {0x1DC99D, kWrapper, sub_001DB5C0}, {0x1DC9AE, kWrapper, sub_001DB600}, {0x1DC9BF, kDefault, nullptr},
};
constexpr int kCount = static_cast<int>(std::size(kCases));
constexpr auto kLabels = [] {
  std::array<va, kCount> l{};
  for (int i = 0; i < kCount; i++) l[i] = kCases[i].label;
  return l;
}();
}  // namespace

GX_FN(001DBA00, 16) {
  const u32 id = f.arg(0);
  const va array = f.arg(1), result = f.arg(2);
  int k = -1;
  if (id - kFirstId <= kLastId - kFirstId) {
    k = f.switch_label(kJumpTable, id, kLabels.data(), kCount);
    if (k < 0) return;
  }
  const Case* c = k < 0 ? nullptr : &kCases[k];
  if (!c || c->body == kDefault) {
    f.thiscall<sub_00114A10>(f.self(), id, array, result, f.arg(3));
    return;
  }
  switch (c->body) {
    case kWrapper:
      push(result);
      push(array);
      f.r.ecx = f.self();
      push(f.addr);
      c->wrapper();
      break;
    case kDiscardPool: f.thiscall<sub_002142C0>(f.self() + commands::kTable); break;
    case kBoolOfSlot0: f.thiscall<sub_00022F60>(ld<u32>(array)); break;
    case kDefault: break;
  }
}
