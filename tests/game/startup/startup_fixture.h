// Shared set-up of the start-up tests: the registrations of tuning_table.h as host rows, a run of
// every registration through the initialiser walk, and a heap whose allocations a test controls.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/crt.h"
#include "game/startup/tuning_table.h"
#include "guest/testing.h"

GX_DECL(0001191A);

namespace startup_test {

using namespace gx;
using namespace gx::testing;

enum class Kind { kFloat, kInt, kUnsigned, kSwitch };

struct Row {
  int module;
  u32 init;
  std::string name;
  Kind kind;
  u32 group;
  u32 dflt, minimum, maximum, scale;  // raw words as pushed (bit patterns for floats)
  va variable, object, name_at, callback;
};

inline std::vector<Row> rows_of(int mod) {
  std::vector<Row> v;
#define ROW_FLOAT(init, name, group, dflt, scale, mn, mx, var, obj, nat, cb) \
  v.push_back({mod, 0x##init##u, name, Kind::kFloat, group, fbits(dflt), fbits(mn), fbits(mx), fbits(scale), var, obj, nat, cb});
#define ROW_INT(init, name, group, dflt, mn, mx, var, obj, nat, cb)                                              \
  v.push_back({mod, 0x##init##u, name, Kind::kInt, group, static_cast<u32>(dflt), static_cast<u32>(mn),        \
               static_cast<u32>(mx), 0, var, obj, nat, cb});
#define ROW_UNSIGNED(init, name, group, dflt, mn, mx, var, obj, nat, cb) \
  v.push_back({mod, 0x##init##u, name, Kind::kUnsigned, group, dflt, mn, mx, 0, var, obj, nat, cb});
#define ROW_SWITCH(init, name, group, dflt, var, obj, nat, cb) \
  v.push_back({mod, 0x##init##u, name, Kind::kSwitch, group, dflt, 0, 0, 0, var, obj, nat, cb});
  switch (mod) {
    case 1: KX_TUNING_MODULE_1(ROW_FLOAT, ROW_INT, ROW_UNSIGNED, ROW_SWITCH) break;
    case 2: KX_TUNING_MODULE_2(ROW_FLOAT, ROW_INT, ROW_UNSIGNED, ROW_SWITCH) break;
    case 3: KX_TUNING_MODULE_3(ROW_FLOAT, ROW_INT, ROW_UNSIGNED, ROW_SWITCH) break;
    case 4: KX_TUNING_MODULE_4(ROW_FLOAT, ROW_INT, ROW_UNSIGNED, ROW_SWITCH) break;
    default: break;
  }
#undef ROW_FLOAT
#undef ROW_INT
#undef ROW_UNSIGNED
#undef ROW_SWITCH
  return v;
}

inline std::vector<Row> all_rows() {
  std::vector<Row> v;
  for (int m = 1; m <= 4; m++) {
    auto r = rows_of(m);
    v.insert(v.end(), r.begin(), r.end());
  }
  return v;
}

// The module records' initialisers and their words, as the image's tables give them.
struct ModuleRecord {
  u32 init;
  va record, variables;
  u32 count;
  va groups;
  u32 group_count;
};
constexpr ModuleRecord kModules[4] = {{0x259330, 0x368E4C, 0x2FB4C8, 157, 0x2FB740, 17},
                                      {0x25DD30, 0x36C0A4, 0x2FBD40, 405, 0x2FC398, 21},
                                      {0x25E960, 0x373A74, 0x2FCAA8, 66, 0x2FCBB0, 5},
                                      {0x25EF10, 0x375D48, 0x2FD018, 21, 0x2FD06C, 1}};

constexpr va kGlobalTable = 0x2F8F10;
constexpr u32 kGlobalSlots = 790;

class StartupTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    crt::exit_list_reset();
  }
  void TearDown() override {
    crt::exit_list_reset();
    GuestTest::TearDown();
  }

  // Places the name strings and the modules' variables tables (in registration order), and the
  // registration initialisers with the module records in the global-object initialiser table.
  //
  // A few names are longer than the room their address leaves before the next name's address; the
  // image holds what fits there, and the test places the name cut to that room.
  std::map<va, std::string> image_names() {
    std::map<va, std::string> names;
    for (const Row& r : all_rows()) names[r.name_at] = r.name;
    for (auto it = names.begin(); it != names.end(); ++it) {
      auto next = std::next(it);
      if (next != names.end() && it->first + it->second.size() + 1 > next->first)
        it->second.resize(next->first - it->first - 1);
    }
    return names;
  }
  void place_registrations() {
    for (const auto& [at, text] : image_names()) place_str(at, text);
    std::vector<u32> table;
    for (int m = 1; m <= 4; m++) {
      std::vector<Row> rows = rows_of(m);
      const ModuleRecord& rec = kModules[m - 1];
      for (size_t i = 0; i < rows.size(); i++) {
        st<u32>(rec.variables + 4 * static_cast<u32>(i), rows[i].object);
        table.push_back(rows[i].init);
      }
      table.push_back(rec.init);
    }
    for (size_t i = 0; i < table.size(); i++) st<u32>(kGlobalTable + 4 * static_cast<u32>(i), table[i]);
  }
  // Runs the initialiser walk (the early table and the start-up hook are left empty).
  void run_walk() { call_cdecl(sub_0001191A); }

  // A heap object whose allocator (virtual slot 0: size, allocation info) answers through `next`.
  va fake_heap(va alloc_fn, std::function<u32(u32 size)> next) {
    Fake& fk = fake(alloc_fn, 8, 2);
    fk.body = [next](Fake&, FakeCall& c) { regs().eax = next(c.arg(0)); };
    return object(vtable({alloc_fn}), 16);
  }
  // A fake HeapRef getter (out, tag): cdecl, fills {heap, tag}.
  Fake& heap_ref_getter(va addr, va heap) {
    Fake& fk = fake(addr, 0, 2);
    fk.body = [heap](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), heap);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    return fk;
  }
};

}  // namespace startup_test
