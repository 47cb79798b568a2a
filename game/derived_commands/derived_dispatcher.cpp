// The DerivedCommandInterface's message handler: ids 245 to 303 select, through the image's jump
// table, the case body that hands the message to a derived command's argument wrapper; every other id
// goes on to the ScriptCommandInterface's handler.
#include <array>

#include "guest/gx.h"

using namespace gx;

GX_DECL(001DBA00);  // ScriptCommandInterface: message handler (id, arguments, result, fourth word)

// The derived argument wrappers: thiscall (arguments, result), pops 8.
GX_DECL(001C9410); GX_DECL(001CA8C0); GX_DECL(001C9460); GX_DECL(001C94D0); GX_DECL(001C9550); GX_DECL(001C95B0);
GX_DECL(001C9610); GX_DECL(001CB140); GX_DECL(001CB170); GX_DECL(001C9670); GX_DECL(001C96B0); GX_DECL(001C9720);
GX_DECL(001C9790); GX_DECL(001C9810); GX_DECL(001C9890); GX_DECL(001CB1A0); GX_DECL(001CB1D0); GX_DECL(001CA920);
GX_DECL(001CA980); GX_DECL(001CA9E0); GX_DECL(001CAA20); GX_DECL(001C98D0); GX_DECL(001C9910); GX_DECL(001C9960);
GX_DECL(001C99F0); GX_DECL(001C9A50); GX_DECL(001C9AA0); GX_DECL(001CB200); GX_DECL(001CB230); GX_DECL(001C9B00);
GX_DECL(001CB260); GX_DECL(001C9B90); GX_DECL(001CB290); GX_DECL(001CAA50); GX_DECL(001C9BD0); GX_DECL(001CAA90);
GX_DECL(001C9C40); GX_DECL(001CAAF0); GX_DECL(001CB2C0); GX_DECL(001C9C90); GX_DECL(001C9D00); GX_DECL(001C9D50);
GX_DECL(001C9DA0); GX_DECL(001CAB30); GX_DECL(001CAB80); GX_DECL(001C9DF0); GX_DECL(001C9E40); GX_DECL(001CABC0);
GX_DECL(001CAC00); GX_DECL(001CAC40); GX_DECL(001CAC80); GX_DECL(001CACD0); GX_DECL(001C9E90); GX_DECL(001C9F00);
GX_DECL(001C9F90); GX_DECL(001CAD10); GX_DECL(001CA010); GX_DECL(001CA060); GX_DECL(001CA0B0);

namespace {
constexpr va kJumpTable = 0x1CB33C;  // entry for id n at kJumpTable + 4 n, ids 245 to 303
constexpr u32 kFirstId = 245, kLastId = 303;
struct Case {
  va label;
  fn_t wrapper;
};
constexpr Case kCases[] = {
    {0x1CB30C, sub_001C9410}, {0x1CB31D, sub_001CA8C0}, {0x1CB32E, sub_001C9460}, {0x1CB33F, sub_001C94D0},
    {0x1CB350, sub_001C9550}, {0x1CB361, sub_001C95B0}, {0x1CB372, sub_001C9610}, {0x1CB383, sub_001CB140},
    {0x1CB394, sub_001CB170}, {0x1CB3A5, sub_001C9670}, {0x1CB3B6, sub_001C96B0}, {0x1CB3C7, sub_001C9720},
    {0x1CB3D8, sub_001C9790}, {0x1CB3E9, sub_001C9810}, {0x1CB3FA, sub_001C9890}, {0x1CB40B, sub_001CB1A0},
    {0x1CB41C, sub_001CB1D0}, {0x1CB42D, sub_001CA920}, {0x1CB43E, sub_001CA980}, {0x1CB44F, sub_001CA9E0},
    {0x1CB460, sub_001CAA20}, {0x1CB471, sub_001C98D0}, {0x1CB482, sub_001C9910}, {0x1CB493, sub_001C9960},
    {0x1CB4A4, sub_001C99F0}, {0x1CB4B5, sub_001C9A50}, {0x1CB4C6, sub_001C9AA0}, {0x1CB4D7, sub_001CB200},
    {0x1CB4E8, sub_001CB230}, {0x1CB4F9, sub_001C9B00}, {0x1CB50A, sub_001CB260}, {0x1CB51B, sub_001C9B90},
    {0x1CB52C, sub_001CB290}, {0x1CB53D, sub_001CAA50}, {0x1CB54E, sub_001C9BD0}, {0x1CB55F, sub_001CAA90},
    {0x1CB570, sub_001C9C40}, {0x1CB581, sub_001CAAF0}, {0x1CB592, sub_001CB2C0}, {0x1CB5A3, sub_001C9C90},
    {0x1CB5B4, sub_001C9D00}, {0x1CB5C5, sub_001C9D50}, {0x1CB5D6, sub_001C9DA0}, {0x1CB5E7, sub_001CAB30},
    {0x1CB5F8, sub_001CAB80}, {0x1CB609, sub_001C9DF0}, {0x1CB61A, sub_001C9E40}, {0x1CB62B, sub_001CABC0},
    {0x1CB63C, sub_001CAC00}, {0x1CB64D, sub_001CAC40}, {0x1CB65E, sub_001CAC80}, {0x1CB66F, sub_001CACD0},
    {0x1CB680, sub_001C9E90}, {0x1CB691, sub_001C9F00}, {0x1CB6A2, sub_001C9F90}, {0x1CB6B3, sub_001CAD10},
    {0x1CB6C4, sub_001CA010}, {0x1CB6D5, sub_001CA060}, {0x1CB6E6, sub_001CA0B0},
};
constexpr int kCount = static_cast<int>(std::size(kCases));
constexpr auto kLabels = [] {
  std::array<va, kCount> l{};
  for (int i = 0; i < kCount; i++) l[i] = kCases[i].label;
  return l;
}();
}  // namespace

GX_FN(001CB2F0, 16) {
  const u32 id = f.arg(0);
  const va array = f.arg(1), result = f.arg(2);
  if (id - kFirstId > kLastId - kFirstId) {
    f.thiscall<sub_001DBA00>(f.self(), id, array, result, f.arg(3));
    return;
  }
  int k = f.switch_label(kJumpTable, id, kLabels.data(), kCount);
  if (k < 0) return;
  push(result);
  push(array);
  f.r.ecx = f.self();
  push(f.addr);
  kCases[k].wrapper();
}
