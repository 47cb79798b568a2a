// Tuning registrations run through the initialiser walk: every variable described and set to its
// default, the module records filled, nothing else written.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tests/game/startup/startup_fixture.h"

GX_DECL(001A6500);  // int text check
GX_DECL(001A6630);  // find a module's variable by name

using namespace startup_test;

namespace {

constexpr u32 kSentinel = 0xA5A5A5A5u;
constexpr u8 kSentinelByte = 0xA5;

u32 vtable_of(Kind k) {
  switch (k) {
    case Kind::kFloat: return 0x2E2E14;
    case Kind::kInt: return 0x2E2E20;
    case Kind::kUnsigned: return 0x2E2E2C;
    default: return 0x2E2E00;
  }
}
u32 object_size(Kind k) { return k == Kind::kSwitch ? 64 : k == Kind::kFloat ? 76 : 72; }

class TuningRegistrationTest : public StartupTest {
 protected:
  std::vector<Row> rows_ = all_rows();

  // Fills every variable (and the derived values the change callbacks would write) with a
  // sentinel, then runs the walk under the given x87 control word.
  void register_all(u32 control_word) {
    for (const Row& r : rows_) st<u32>(r.variable & ~3u, kSentinel);
    for (va a = 0x36AF68; a <= 0x36AFC8; a += 4) st<u32>(a, kSentinel);
    st<u32>(0x2FB4C0, kSentinel);
    st<u32>(0x367884, kSentinel);
    place_registrations();
    r().fp_control_word = control_word;
    run_walk();
  }
  const Row& row(const std::string& name, int module = 0) {
    for (const Row& r : rows_)
      if (r.name == name && (module == 0 || r.module == module)) return r;
    ADD_FAILURE() << "no row " << name;
    return rows_.front();
  }
};

TEST_F(TuningRegistrationTest, ModulesHoldTheirCountsOfVariables) {
  EXPECT_EQ(rows_of(1).size(), 157u);
  EXPECT_EQ(rows_of(2).size(), 405u);
  EXPECT_EQ(rows_of(3).size(), 66u);
  EXPECT_EQ(rows_of(4).size(), 21u);
  // Registration order is the order of the initialisers' addresses, module after module.
  for (size_t i = 1; i < rows_.size(); i++) EXPECT_LT(rows_[i - 1].init, rows_[i].init) << rows_[i].name;
}

TEST_F(TuningRegistrationTest, EveryVariableIsDescribedAndStartsAtItsDefault) {
  // Under the game's single precision and under the start-up's 64-bit setting alike.
  for (u32 cw : {0x007Fu, 0x037Fu}) {
    SCOPED_TRACE(cw);
    register_all(cw);
    std::map<va, std::string> names = image_names();
    std::set<va> switch_bytes;
    for (const Row& r : rows_)
      if (r.kind == Kind::kSwitch) switch_bytes.insert(r.variable);
    for (const Row& r : rows_) {
      SCOPED_TRACE(r.name);
      va o = r.object;
      EXPECT_EQ(ld<u32>(o), vtable_of(r.kind));
      EXPECT_EQ(ldstr(o + 4), names[r.name_at]);
      EXPECT_LE(r.name.size(), 47u);
      EXPECT_EQ(ld<u32>(o + 52), r.group);
      EXPECT_EQ(ld<u32>(o + 56), r.callback);
      EXPECT_EQ(ld<u32>(o + 60), r.variable);
      switch (r.kind) {
        case Kind::kFloat: {
          // The single nearest the exact product (exact in double), ties to even.
          double exact = static_cast<double>(bitsf(r.dflt)) * static_cast<double>(bitsf(r.scale));
          EXPECT_EQ(ld<u32>(r.variable), fbits(static_cast<float>(exact)));
          EXPECT_EQ(ld<u32>(o + 72), r.scale);
          EXPECT_EQ(ld<u32>(o + 64), r.minimum);
          EXPECT_EQ(ld<u32>(o + 68), r.maximum);
          break;
        }
        case Kind::kInt:
        case Kind::kUnsigned:
          EXPECT_EQ(ld<u32>(r.variable), r.dflt);
          EXPECT_EQ(ld<u32>(o + 64), r.minimum);
          EXPECT_EQ(ld<u32>(o + 68), r.maximum);
          break;
        case Kind::kSwitch:
          EXPECT_EQ(ld<u8>(r.variable), r.dflt);
          EXPECT_LE(r.dflt, 1u);
          // The bytes after it keep their contents unless they are switches themselves.
          for (va b = r.variable + 1; b % 4 != 0; b++) {
            if (switch_bytes.count(b)) break;
            EXPECT_EQ(ld<u8>(b), kSentinelByte) << "byte " << std::hex << b;
          }
          break;
      }
    }
    // The registrations call no change callback.
    for (va a = 0x36AF68; a <= 0x36AFC8; a += 4) EXPECT_EQ(ld<u32>(a), kSentinel) << std::hex << a;
    EXPECT_EQ(ld<u32>(0x2FB4C0), kSentinel);
    EXPECT_EQ(ld<u32>(0x367884), kSentinel);
    for (const ModuleRecord& m : kModules) {
      EXPECT_EQ(ld<u32>(m.record), m.variables);
      EXPECT_EQ(ld<u32>(m.record + 4), m.count);
      EXPECT_EQ(ld<u32>(m.record + 8), m.groups);
      EXPECT_EQ(ld<u32>(m.record + 12), m.group_count);
    }
  }
}

TEST_F(TuningRegistrationTest, ObjectsLieApartInTheirRange) {
  register_all(0x007F);
  std::vector<const Row*> by_address;
  for (const Row& r : rows_) by_address.push_back(&r);
  std::sort(by_address.begin(), by_address.end(), [](const Row* a, const Row* b) { return a->object < b->object; });
  EXPECT_GE(by_address.front()->object, 0x367890u);
  EXPECT_LT(by_address.back()->object, 0x3BA6F0u);
  for (size_t i = 1; i < by_address.size(); i++) {
    const Row& a = *by_address[i - 1];
    EXPECT_LE(a.object + object_size(a.kind), by_address[i]->object) << a.name << " / " << by_address[i]->name;
  }
  // No variable's storage overlaps another's.
  std::map<va, const Row*> storage;
  for (const Row& r : rows_) {
    u32 width = r.kind == Kind::kSwitch ? 1 : 4;
    for (u32 k = 0; k < width; k++) EXPECT_TRUE(storage.emplace(r.variable + k, &r).second) << r.name;
  }
}

TEST_F(TuningRegistrationTest, RowsWithEdgeValues) {
  register_all(0x007F);
  // GlimraConeAngle: 2.5 degrees in radians, the single nearest the product, 2.5 again when divided.
  const Row& glimra = row("GlimraConeAngle");
  float stored = ldf(glimra.variable);
  EXPECT_EQ(stored, 0.04363323f);
  EXPECT_EQ(glimra.scale, 0x3C8EFA35u);
  EXPECT_EQ(static_cast<float>(static_cast<double>(stored) / static_cast<double>(bitsf(glimra.scale))), 2.5f);
  // Scales of a thousandth and a millionth, and of a thousand.
  EXPECT_EQ(ldf(row("HumanTerminalVelocity").variable), 5.3f);
  EXPECT_EQ(ldf(row("HumanGravityAcceleration").variable), 0.0015f);
  EXPECT_EQ(ldf(row("PlayerFollowIdleFacingDeviation").variable), 0.7853982f);
  EXPECT_EQ(ldf(row("RunRecoverTimeThreshold").variable), 5000.0f);
  // An int's bounds are -2147483647 and 2147483647: its text check refuses -2147483648.
  const Row& reps = row("IdleMinRepsBeforeLowFrequency");
  EXPECT_EQ(ld<i32>(reps.object + 64), -2147483647);
  EXPECT_EQ(ld<i32>(reps.object + 68), 2147483647);
  EXPECT_EQ(call_this(sub_001A6500, reps.object, str("-2147483648")) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_001A6500, reps.object, str("-2147483647")) & 0xFF, 1u);
  // Two switches in adjacent bytes.
  std::vector<const Row*> pair;
  for (const Row& r : rows_)
    if (r.kind == Kind::kSwitch && (r.variable == 0x3730E4 || r.variable == 0x3730E5)) pair.push_back(&r);
  ASSERT_EQ(pair.size(), 2u);
  for (const Row* r : pair) EXPECT_EQ(ld<u8>(r->variable), r->dflt) << r->name;
  // The longest name fills the field but for its terminating zero.
  const Row& longest = row("PlayerFollowTimeBetweenPositionUpdatesDeviation");
  EXPECT_EQ(longest.name.size(), 47u);
  EXPECT_EQ(ld<u8>(longest.object + 4 + 47), 0u);
}

TEST_F(TuningRegistrationTest, NamesAreFoundOnlyInTheModuleSearched) {
  register_all(0x007F);
  std::map<std::string, std::vector<const Row*>> by_name;
  for (const Row& r : rows_) by_name[r.name].push_back(&r);
  int repeated = 0;
  for (const auto& [name, list] : by_name) {
    if (list.size() < 2) continue;
    repeated++;
    for (const Row* r : list) {
      va found = call_this(sub_001A6630, kModules[r->module - 1].record, str(name));
      EXPECT_EQ(found, r->object) << name << " in module " << r->module;
      EXPECT_NE(r->variable, list[0]->variable == r->variable ? 0u : list[0]->variable);
    }
  }
  EXPECT_EQ(repeated, 4);  // GravityAcceleration (modules 1, 2) and three names of module 1 in module 4
  // Case-insensitive within a module.
  const Row& glimra = row("GlimraConeAngle");
  EXPECT_EQ(call_this(sub_001A6630, kModules[glimra.module - 1].record, str("glimraconeangle")), glimra.object);
  EXPECT_EQ(call_this(sub_001A6630, kModules[0].record, str("GlimraConeAngle")), 0u);
}

}  // namespace
