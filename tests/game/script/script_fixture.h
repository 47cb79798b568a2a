// Shared set-up for the registry and script interpreter tests: the typed values, the heap and the
// image data (vtables, opcode table, wait constants) placed by the test, and programs of
// hand-assembled code run on the real interpreter.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/crt.h"
#include "game/script/script.h"
#include "guest/testing.h"

GX_DECL(001B3640);
GX_DECL(001B34F0);
GX_DECL(001B3270);
GX_DECL(001B32F0);
GX_DECL(001B1CE0);

namespace script_test {

using namespace gx;
using namespace gx::testing;
namespace sc = game::script;

constexpr va kRegistry = 0x3BA3D0;
constexpr va kThreadPool = 0x3BA37C, kReaderPool = 0x3BA3A4;
constexpr va kDefaultText = 0x2C81CC;
constexpr va kLeastWait = 0x2C8738, kCountsPerUnit = 0x2CA5CC;

// Fake addresses of this fixture's stand-ins (no translated function lives there).
constexpr va kReaderRunStart = 0x00600100, kReaderRunHalted = 0x00600110, kReaderRunFinished = 0x00600120,
             kReaderLookup = 0x00600130, kPlaceOut = 0x00600140, kPlaceIn = 0x00600150, kReaderPass = 0x00600160,
             kSetNotify = 0x00600170, kProgAttach = 0x00600200, kProgFirst = 0x00600210, kProgEnd = 0x00600220,
             kProgName = 0x00600230, kProgRecv9 = 0x00600240, kProgRecv10 = 0x00600250, kProgRecv11 = 0x00600260,
             kProgPackage = 0x00600270;

// A ScriptProgram placed by the test: +4 first code word, +8 end, +12 name, +16 package, +20..+28
// the receiver objects of slots 9, 10, 11.
namespace prog {
constexpr u32 kFirst = 4, kEnd = 8, kName = 12, kPackage = 16, kRecv9 = 20, kRecv10 = 24, kRecv11 = 28;
}

class ScriptTest : public GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ---- typed values (the value pool of the game's typed values) ----
  va new_value(u32 tag);
  void release(va node);
  // A text value (tag 7 or 8) owning a string object whose text is `text`.
  va text_value(u32 tag, const std::string& text);
  va int_value(u32 tag, u32 word) {
    va n = new_value(tag);
    st<u32>(n + 4, word);
    return n;
  }
  std::set<va> live_;                 // values handed out and not released
  std::vector<va> released_;          // values released, in order
  std::vector<va> freed_strings_;     // string objects freed with their value
  std::vector<va> free_nodes_;
  int fail_values_after_ = -1;        // the pool runs dry after this many more values

  // ---- the heap ----
  std::vector<std::pair<u32, u32>> allocations_;  // (size, tag)
  std::vector<va> frees_;

  // ---- programs ----
  // Assembles words into a new program; returns the program object.
  va program(const std::vector<u16>& code, const std::string& name = "main");
  // The opcode of an instruction handler in the placed opcode table.
  u16 op(va handler);
  // Code of a program, for patching jump operands.
  va code_of(va program) { return ld<u32>(program + prog::kFirst); }

  // The places of the reader slots 10 and 11: place b (0..63), 16 bytes each.
  va place(u32 b) { return places_ + 16 * b; }
  va places_ = 0;
  // A package whose slot 2 finds the named programs.
  va package(const std::map<std::string, va>& programs);
  std::map<va, std::map<std::string, va>> packages_;

  // Starts a program through the registry with parameter 0; the thread (or 0) and its status.
  u32 start(va program, va* thread = nullptr);
  u32 poll() { return call_this(sub_001B3270, reg()); }
  void set_time(u32 t) { call_this(sub_001B32F0, reg(), t); }
  va reg() { return call_cdecl(sub_001B3640); }
  va thread_at(u32 entry) { return ld<u32>(kRegistry + 32 + 4 * entry); }

  // The value stack of a thread.
  i32 depth(va thread) { return ld<i32>(thread + sc::thr::kStack); }
  va stack_value(va thread, u32 i) { return ld<u32>(thread + sc::thr::kStack + 4 + 4 * i); }
  va top(va thread) { return stack_value(thread, static_cast<u32>(depth(thread) - 1)); }
  i32 frames(va thread) { return ld<i32>(thread + sc::thr::kFrames); }
  va frame_slot(va thread, u32 row, u32 i) { return ld<u32>(thread + sc::thr::kFrames + 4 + 256 * row + 4 * i); }

  // A bare thread on a program, not filed: made through the program's slot 15.
  va make_thread(va program);
  // Runs the thread once (its run operation).
  u32 run(va thread) { return call_this(sub_001B1CE0, thread); }

  Fake* run_start_ = nullptr;
  Fake* run_halted_ = nullptr;
  Fake* run_finished_ = nullptr;
  Fake* reader_lookup_ = nullptr;
  Fake* attach_ = nullptr;

 private:
  std::map<va, u16> ops_;
  u16 next_op_ = 1;
};

}  // namespace script_test
