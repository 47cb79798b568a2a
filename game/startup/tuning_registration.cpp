// The initialisers that register the game's tuning variables: one per variable, expanded from the
// module lists of tuning_table.h, and one per module that fills the module's record once its
// last variable is registered.
#include "game/startup/tuning_table.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(001A62D0);  // TuningVariable: switch registration
GX_DECL(001A63C0);  // TuningVariable: float registration
GX_DECL(001A64B0);  // TuningVariable: int registration
GX_DECL(001A6550);  // TuningVariable: unsigned registration
GX_DECL(001A6610);  // TuningModule record constructor

namespace {
// Each initialiser pushes its constant words, sets the object in ECX and calls the registration
// directly; it tests no result.
void register_float(Fn& f, va object, va name, u32 group, va variable, float dflt, float scale, float minimum,
                    float maximum, va callback) {
  f.thiscall<sub_001A63C0>(object, name, group, variable, dflt, scale, minimum, maximum, callback);
}
void register_int(Fn& f, va object, va name, u32 group, va variable, i32 dflt, i32 minimum, i32 maximum,
                  va callback) {
  f.thiscall<sub_001A64B0>(object, name, group, variable, dflt, minimum, maximum, callback);
}
void register_unsigned(Fn& f, va object, va name, u32 group, va variable, u32 dflt, u32 minimum, u32 maximum,
                       va callback) {
  f.thiscall<sub_001A6550>(object, name, group, variable, dflt, minimum, maximum, callback);
}
void register_switch(Fn& f, va object, va name, u32 group, va variable, u32 dflt, va callback) {
  f.thiscall<sub_001A62D0>(object, name, group, variable, dflt, callback);
}

struct Module {
  va record, variables;
  u32 count;
  va groups;
  u32 group_count;
};
constexpr Module kModule1 = {0x368E4C, 0x2FB4C8, 157, 0x2FB740, 17};
constexpr Module kModule2 = {0x36C0A4, 0x2FBD40, 405, 0x2FC398, 21};
constexpr Module kModule3 = {0x373A74, 0x2FCAA8, 66, 0x2FCBB0, 5};
constexpr Module kModule4 = {0x375D48, 0x2FD018, 21, 0x2FD06C, 1};

void close_module(Fn& f, const Module& m) {
  f.thiscall<sub_001A6610>(m.record, m.variables, m.count, m.groups, m.group_count);
}
}  // namespace

#define KX_REG_FLOAT(init, name, group, dflt, scale, minimum, maximum, variable, object, name_at, callback) \
  GX_FN(init, 0) {                                                                                        \
    register_float(f, object, name_at, group, variable, dflt, scale, minimum, maximum, callback);         \
  }
#define KX_REG_INT(init, name, group, dflt, minimum, maximum, variable, object, name_at, callback) \
  GX_FN(init, 0) { register_int(f, object, name_at, group, variable, dflt, minimum, maximum, callback); }
#define KX_REG_UNSIGNED(init, name, group, dflt, minimum, maximum, variable, object, name_at, callback) \
  GX_FN(init, 0) { register_unsigned(f, object, name_at, group, variable, dflt, minimum, maximum, callback); }
#define KX_REG_SWITCH(init, name, group, dflt, variable, object, name_at, callback) \
  GX_FN(init, 0) { register_switch(f, object, name_at, group, variable, dflt, callback); }

KX_TUNING_MODULE_1(KX_REG_FLOAT, KX_REG_INT, KX_REG_UNSIGNED, KX_REG_SWITCH)
GX_FN(00259330, 0) { close_module(f, kModule1); }

KX_TUNING_MODULE_2(KX_REG_FLOAT, KX_REG_INT, KX_REG_UNSIGNED, KX_REG_SWITCH)
GX_FN(0025DD30, 0) { close_module(f, kModule2); }

KX_TUNING_MODULE_3(KX_REG_FLOAT, KX_REG_INT, KX_REG_UNSIGNED, KX_REG_SWITCH)
GX_FN(0025E960, 0) { close_module(f, kModule3); }

KX_TUNING_MODULE_4(KX_REG_FLOAT, KX_REG_INT, KX_REG_UNSIGNED, KX_REG_SWITCH)
GX_FN(0025EF10, 0) { close_module(f, kModule4); }
