// The frame every script command of the ScriptCommandInterface follows: a handler reads the
// command's typed arguments and calls its creator; the creator interns the names, builds the
// queued command object in the command pool and files it in the interface's command table. One
// row per command says what differs.
#pragma once
#include "guest/gx.h"

namespace game::script_commands {

using namespace gx;

// Argument kinds, one character each in a row's `kinds`, a0 first.
//   N name (text address), I int, F float, B bool (payload byte in the low byte), V vec3 (address
//   of the handler's 12-byte copy).

// How one field of the object is filled from an argument word.
enum Op : u8 {
  kEnd = 0,
  kWord,     // the argument's 32 bits (int32 or float)
  kByte,     // its low byte (bool, uint8)
  kHalf,     // its low 16 bits
  kTimesK,   // float argument times the row's image float
  kSquared,  // float argument times itself
  kPlusK,    // float argument plus the row's image float
  kZero,     // the constant 0
  kVecX,     // the three floats at the argument's address
  kVecY,
  kVecZ,
};

struct Field {
  u8 off, op, arg;
};

// An out-of-line constructor: called with ECX = the new object and the listed argument words.
struct Ctor {
  fn_t fn;
  va seh_handler;  // exception frame of the creator around the construction, 0 for none
  u8 nargs;
  u8 args[36];
};

struct Command {
  const char* kinds;  // argument kinds (see above); their number is the creator's word count
  bool counted;       // a0 interned with a use counted
  u8 nwords;          // 1 to 4 words filed in the record
  u8 words[4];        // arguments whose pool ids are the record's words, in order
  u32 size, tag;      // object size and allocation tag in the command pool
  va vtable;
  va konst;           // image float of the row's products or sum (0 when none)
  const Ctor* ctor;   // out-of-line constructor, or null for an inline construction
  Field fields[16];   // inline construction: the fields after the vtable, ended by kEnd
};

// The handler: thiscall (argument list, result), pops 8; reads the arguments by kind, calls the
// creator with them, returns its record.
void handle(Fn& f, const char* kinds, fn_t creator);

// The creator: thiscall with one word per argument (pops 4 per argument); returns the record, or 0
// when nothing was filed.
void create(Fn& f, const Command& c);

// Interning through the interface's pushers; checks that an id can index the interface's record
// array. Shared with creators written out by hand.
u32 intern(Fn& f, va iface, va text, bool counted);
bool fileable(va iface, i32 id, va vtable);
// Allocation from the command pool; reports a failure for the class `vtable`.
va pool_new(Fn& f, u32 size, u32 tag, va vtable);
// Files (index, object, words...) through the appender of that many words.
u32 file(Fn& f, va iface, u32 id0, va obj, const u32* ids, u32 nwords);

}  // namespace game::script_commands
