#include "tests/game/script/script_fixture.h"

namespace script_test {

namespace {
u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }
}  // namespace

void ScriptTest::SetUp() {
  GuestTest::SetUp();
  crt::exit_list_reset();

  // The general heap's reference and the game's operator new and delete.
  fake(0x000644C0, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), 0x365F8C);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  fake(0x0001A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
    allocations_.push_back({c.arg(0), ld<u32>(c.arg(1) + 4)});
    regs().eax = alloc(c.arg(0) ? c.arg(0) : 4);
  };
  fake(0x0001A510, 0, 1).body = [this](Fake&, FakeCall& c) {
    if (c.arg(0)) frees_.push_back(c.arg(0));
  };

  // Typed values.
  fake(0x000649A0, 0, 1).body = [this](Fake&, FakeCall& c) { regs().eax = new_value(c.arg(0)); };
  fake(0x00064B90, 0, 0).body = [this](Fake&, FakeCall& c) { release(c.ecx); };
  fake(0x00064740, 4).body = [](Fake&, FakeCall& c) { st<u8>(c.ecx + 4, static_cast<u8>(c.arg(0))); };
  fake(0x00064750, 4).body = [](Fake&, FakeCall& c) { copy(c.ecx + 4, c.arg(0), 12); };
  fake(0x0013B710, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, c.arg(0)); };
  fake(0x00064770, 12).body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx + 4, c.arg(0));
    st<u32>(c.ecx + 8, c.arg(1));
    st<u32>(c.ecx + 12, c.arg(2));
  };
  fake(0x000647B0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx); };
  fake(0x000647C0, 4).body = [](Fake&, FakeCall& c) {
    copy(c.arg(0), c.ecx + 4, 12);
    regs().eax = c.arg(0);
  };
  fake(0x00022F60).body = [](Fake&, FakeCall& c) { regs().eax = ld<u8>(c.ecx + 4); };
  fake(0x0005EFC0).body = [](Fake&, FakeCall& c) { x87::push(static_cast<double>(ldf(c.ecx + 4))); };
  auto word = [](va v) -> u32 {
    u32 tag = ld<u32>(v);
    if (tag == 7 || tag == 8) {
      va obj = ld<u32>(v + 4);
      return obj ? ld<u32>(obj) : kDefaultText;
    }
    return ld<u32>(v + 4);
  };
  fake(0x00064B70).body = [word](Fake&, FakeCall& c) { regs().eax = word(c.ecx); };
  auto set_string = [this](va v, va text) {
    u32 tag = ld<u32>(v);
    if (tag == 9) {
      st<u32>(v + 4, text);
    } else if (tag == 8) {
      if (va old = ld<u32>(v + 4)) freed_strings_.push_back(old);
      va obj = alloc(8);
      st<u32>(obj, str(text ? ldstr(text) : ""));
      st<u32>(v + 4, obj);
    }
  };
  fake(0x00064A90, 4).body = [set_string](Fake&, FakeCall& c) { set_string(c.ecx, c.arg(0)); };
  auto assign = [word, set_string](va d, va s) {
    switch (ld<u32>(d)) {
      case 0: st<u8>(d + 4, ld<u8>(s + 4)); break;
      case 1: case 6: case 5: copy(d + 4, s + 4, 12); break;
      case 2: case 3: case 4: st<u32>(d + 4, ld<u32>(s + 4)); break;
      case 7: case 8: case 9: set_string(d, word(s)); break;
      default: break;
    }
  };
  fake(0x00064BB0, 4).body = [assign](Fake&, FakeCall& c) { assign(c.ecx, c.arg(0)); };
  fake(0x00064C80, 0, 1).body = [this, assign](Fake&, FakeCall& c) {
    va n = new_value(ld<u32>(c.arg(0)));
    if (n) assign(n, c.arg(0));
    regs().eax = n;
  };
  fake(0x0015F930).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
  fake(0x0015F940).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 8); };
  place_str(kDefaultText, "");

  // Image data: the thread, reader and listener vtables, the wait constants.
  place_u32s(sc::thr::kVtable, {0x001B0C30, 0x001B0C50, 0x001B1A60, 0x001B1CD0, 0x001B1D30, 0x001B1CE0, 0, kSetNotify});
  place_u32s(sc::rdr::kVtable, {0x001B31A0, 0, kReaderRunStart, kReaderRunHalted, kReaderRunFinished, 0x001B2D00,
                                 0x001B2D10, 0x001B2D20, 0x001B2D40, kReaderLookup, kPlaceOut, kPlaceIn, 0x001B30C0,
                                 0x001B2D50, 0x001B3150, 0x001B2D90, 0x001B2DD0, 0x001B2E50, kReaderPass});
  place_u32s(sc::rdr::kListenerVtable, {0x001B2BA0});
  place_floats(kLeastWait, {0.0f});
  place_floats(kCountsPerUnit, {1000.0f});
  run_start_ = &fake(kReaderRunStart, 0);
  run_halted_ = &fake(kReaderRunHalted, 0);
  run_finished_ = &fake(kReaderRunFinished, 4);
  reader_lookup_ = &fake(kReaderLookup, 8);
  fake(kSetNotify, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + sc::thr::kNotify, c.arg(0)); };
  places_ = alloc(16 * 64);
  auto place_of = [this](Fake&, FakeCall& c) { regs().eax = c.arg(1) < 64 ? place(c.arg(1)) : 0; };
  fake(kPlaceOut, 8).body = place_of;
  fake(kPlaceIn, 8).body = place_of;

  // Programs.
  attach_ = &fake(kProgAttach, 4);
  fake(kProgFirst).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kFirst); };
  fake(kProgEnd).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kEnd); };
  fake(kProgName).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kName); };
  fake(kProgPackage).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kPackage); };
  fake(kProgRecv9).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kRecv9); };
  fake(kProgRecv10).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kRecv10); };
  fake(kProgRecv11).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + prog::kRecv11); };
  fake(0x00600310, 0);  // package release
  // Packages: slot 2 (name, out) finds a program by name.
  fake(0x00600300, 8).body = [this](Fake&, FakeCall& c) {
    auto& progs = packages_[c.ecx];
    auto it = progs.find(ldstr(c.arg(0)));
    if (it == progs.end()) {
      regs().eax = 0;
      return;
    }
    st<u32>(c.arg(1), it->second);
    regs().eax = 1;
  };
  (void)arg;
}

void ScriptTest::TearDown() {
  crt::exit_list_reset();
  GuestTest::TearDown();
}

va ScriptTest::new_value(u32 tag) {
  if (fail_values_after_ == 0) return 0;
  if (fail_values_after_ > 0) fail_values_after_--;
  va n;
  if (!free_nodes_.empty()) {
    n = free_nodes_.back();
    free_nodes_.pop_back();
  } else {
    n = alloc(16);
  }
  fill(n, 0, 16);
  st<u32>(n, tag);
  live_.insert(n);
  return n;
}

void ScriptTest::release(va node) {
  if (!node) return;
  EXPECT_TRUE(live_.count(node)) << "release of a value that is not live: " << std::hex << node;
  u32 tag = ld<u32>(node);
  if ((tag == 7 || tag == 8) && ld<u32>(node + 4)) {
    va obj = ld<u32>(node + 4);
    va text = ld<u32>(obj);
    u32 n = strlen_g(text, 256);
    fill(text, 0xDD, n);  // the freed text reads as garbage
    freed_strings_.push_back(obj);
  }
  live_.erase(node);
  released_.push_back(node);
  fill(node, 0xEE, 16);
  free_nodes_.push_back(node);
}

va ScriptTest::text_value(u32 tag, const std::string& text) {
  va v = new_value(tag);
  va obj = alloc(8);
  st<u32>(obj, str(text));
  st<u32>(v + 4, obj);
  return v;
}

u16 ScriptTest::op(va handler) {
  auto it = ops_.find(handler);
  if (it != ops_.end()) return it->second;
  u16 code = next_op_++;
  st<u32>(sc::kOpcodeTable + 4 * code, handler);
  ops_[handler] = code;
  return code;
}

va ScriptTest::program(const std::vector<u16>& code, const std::string& name) {
  va vt = vtable({0, 0, kProgAttach, 0, 0, 0, kProgFirst, kProgEnd, kProgName, kProgRecv9, kProgRecv10, kProgRecv11,
                  kProgPackage, 0, 0, 0x000196F0});
  va p = object(vt, 32);
  va words = alloc(static_cast<u32>(code.size()) * 2 + 2);
  for (size_t i = 0; i < code.size(); i++) st<u16>(words + 2 * static_cast<u32>(i), code[i]);
  st<u32>(p + prog::kFirst, words);
  st<u32>(p + prog::kEnd, words + 2 * static_cast<u32>(code.size()));
  st<u32>(p + prog::kName, str(name));
  return p;
}

va ScriptTest::package(const std::map<std::string, va>& programs) {
  va vt = vtable({0x00600310, 0x00600320, 0x00600300});
  va p = object(vt, 8);
  packages_[p] = programs;
  for (auto& [n, prg] : programs) st<u32>(prg + prog::kPackage, p);
  return p;
}

u32 ScriptTest::start(va program, va* thread) {
  va out = alloc(4);
  u32 status = call_this(sub_001B34F0, reg(), program, out);
  if (thread) *thread = ld<u32>(out);
  return status;
}

va ScriptTest::make_thread(va program) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  push(0u);
  g.ecx = program;
  recomp_icall(ld<u32>(ld<u32>(program) + 60), 0x0BADC0DE);
  g.esp = esp;
  return g.eax;
}

}  // namespace script_test
