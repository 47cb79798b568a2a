// Script commands: the one shape every argument wrapper and command creator of the command
// interfaces follows. A wrapper reads a message's typed arguments by kind and hands them to its
// creator; a creator interns its strings in the interface's string pool, builds one queued command
// in the command-object pool and files it in the interface's command table, under the id of its
// first string and with the ids of its word strings as the record's 16-bit words.
#pragma once
#include <initializer_list>

#include "guest/gx.h"

namespace commands {
using namespace gx;

// Offsets of the command interface and its command table.
constexpr u32 kTable = 44;          // CommandTable inside the interface
constexpr u32 kTableCount = 0;      // record count (highest filed index + 1)
constexpr u32 kTableCapacity = 4;   // record slots
constexpr u32 kTableRecords = 8;    // record array
constexpr u32 kTableCurrent = 12;
constexpr u32 kTableStarted = 16;
constexpr u32 kTableArgument = 20;
constexpr u32 kTableReady = 24;     // byte: set up
constexpr u32 kTablePaused = 25;    // byte
constexpr u32 kTablePool = 28;
constexpr u32 kRecordValue = 4, kRecordWordCount = 10, kRecordWords = 12;

// What a creator stores in its object, beside the vtable.
enum FieldKind : u8 {
  kWord,     // the argument word
  kByte,     // the argument's low byte
  kNotByte,  // 1 when the argument's low byte is 0, else 0
  kVec,      // the three floats at the address the argument holds
  kVecFld,   // the same, x and y passing through the x87 stack (a signalling NaN arrives quieted)
  kConst,    // a constant word
};
struct Field {
  u8 off;
  u8 slot;
  FieldKind kind = kWord;
  u32 value = 0;
};

struct Row {
  u16 tag = 0;       // allocation tag
  u8 size = 0;       // object bytes
  va vtable = 0;
  bool counted = false;  // the first string's use is counted
  u8 interned[5] = {};   // argument slots interned, in order; the first is the filing index
  u8 n_interned = 0;
  i8 words[4] = {};      // argument slot whose id becomes a word, or -1 for the word 0xFFFF
  u8 n_words = 0;
  Field fields[12] = {};
  u8 n_fields = 0;
};

constexpr u32 arg_count(const char* kinds) {
  u32 n = 0;
  while (kinds[n]) n++;
  return n;
}

// A base command: its strings lead its slots; the first is interned counted (unless `counted` is
// false), the others become the words in slot order.
constexpr Row base_row(const char* kinds, bool counted, u16 tag, u8 size, va vtable,
                       std::initializer_list<Field> fields) {
  Row r;
  r.tag = tag;
  r.size = size;
  r.vtable = vtable;
  r.counted = counted;
  for (u32 i = 0; kinds[i] == 'S'; i++) {
    r.interned[r.n_interned++] = static_cast<u8>(i);
    if (i) r.words[r.n_words++] = static_cast<i8>(i);
  }
  for (const Field& fd : fields) r.fields[r.n_fields++] = fd;
  return r;
}

// A derived command: the slots interned in order (the first is the index), the words (slots, or
// -1), uncounted.
constexpr Row derived_row(u16 tag, u8 size, va vtable, std::initializer_list<u8> interned,
                          std::initializer_list<i8> words, std::initializer_list<Field> fields = {}) {
  Row r;
  r.tag = tag;
  r.size = size;
  r.vtable = vtable;
  for (u8 s : interned) r.interned[r.n_interned++] = s;
  for (i8 w : words) r.words[r.n_words++] = w;
  for (const Field& fd : fields) r.fields[r.n_fields++] = fd;
  return r;
}

// How a constructor argument is made from the creator's arguments.
enum CtorKind : u8 {
  kArg,      // the argument word
  kVecCopy,  // the address of a copy, in the creator's frame, of the vector the argument points at
  kVecX,     // one float of that vector
  kVecY,
  kVecZ,
  kTime,     // the float argument scaled to the timed transitions' integer units, truncated
  kProduct,  // the float argument times the two scale constants of the lip-sync timing
  kFlag,     // 1 unless the float argument equals the zero constant
};
struct CtorArg {
  CtorKind kind;
  u8 slot;
};
constexpr CtorArg A(u8 slot) { return {kArg, slot}; }

// The whole body of an argument wrapper: thiscall (argument array, result), pops 8.
void wrap(Fn& f, const char* kinds, fn_t creator, va array);
inline void wrap(Fn& f, const char* kinds, fn_t creator) { wrap(f, kinds, creator, f.arg(0)); }

// The whole body of a creator that stores its object itself.
void create(Fn& f, const Row& row);

// The whole body of a creator that builds its object with a constructor of its class, inside a
// guest exception frame whose handler is `handler`.
void create_built(Fn& f, const Row& row, fn_t ctor, va handler, std::initializer_list<CtorArg> args);

// Pieces for the creators with a step of their own.
struct Interned {
  i32 id[5] = {};
  i32 of_slot(const Row& row, int slot) const;
};
Interned intern(Fn& f, const Row& row);
// Whether the table can take a record at `index`; reports and returns false when it cannot.
bool fileable(Fn& f, i32 index);
// Fills the 8-byte allocation record `rec` with the command-object pool and `tag` and allocates.
va allocate(Fn& f, va rec, u16 tag, u32 size);
u32 file(Fn& f, const Row& row, const Interned& ids, u32 value);
void store_fields(Fn& f, const Row& row, va obj);

// A guest exception frame of the console's compiler: [previous][handler][try level], linked at the
// head of the thread's exception chain.
class EhFrame {
 public:
  explicit EhFrame(va handler);
  void level(i32 try_level) { st<i32>(rec_ + 8, try_level); }
  void unlink();
  ~EhFrame() { unlink(); }

 private:
  va rec_;
  bool linked_ = true;
};

// A command that was not filed (no index for its first string, or no room for its object): logged
// (the first few times) and counted.
void report_dropped(va creator, const char* why, i32 index);
u32 dropped_commands();
// A string slot whose typed value holds no string reference: logged (the first few times), counted.
void report_bad_argument(va wrapper, u32 slot, u32 tag);
u32 bad_arguments();

}  // namespace commands

// A base command: the argument wrapper at W (pops 8) and its creator at C.
#define KX_BASE_CMD(W, C, KINDS, COUNTED, TAG, SIZE, VT, ...)                                           \
  extern "C" void sub_##C();                                                                             \
  GX_FN(W, 8) { ::commands::wrap(f, KINDS, sub_##C); }                                                   \
  GX_FN(C, 4 * ::commands::arg_count(KINDS)) {                                                           \
    static constexpr ::commands::Row kRow = ::commands::base_row(KINDS, COUNTED, TAG, SIZE, VT, {__VA_ARGS__}); \
    ::commands::create(f, kRow);                                                                         \
  }

// A wrapper alone, whose creator lies elsewhere.
#define KX_WRAPPER(W, KINDS, C) \
  extern "C" void sub_##C();    \
  GX_FN(W, 8) { ::commands::wrap(f, KINDS, sub_##C); }

// A derived command that stores its object itself; ROW is a parenthesised derived_row(...).
#define KX_DERIVED_CMD(W, C, KINDS, ROW)                          \
  extern "C" void sub_##C();                                      \
  GX_FN(W, 8) { ::commands::wrap(f, KINDS, sub_##C); }            \
  GX_FN(C, 4 * ::commands::arg_count(KINDS)) {                    \
    static constexpr ::commands::Row kRow = ROW;                  \
    ::commands::create(f, kRow);                                  \
  }

// A derived command built by the constructor CTOR of its class, under a guest exception frame with
// the handler HANDLER; the constructor's arguments follow (CtorArg).
#define KX_DERIVED_BUILT(W, C, KINDS, ROW, CTOR, HANDLER, ...)                    \
  extern "C" void sub_##C();                                                      \
  extern "C" void sub_##CTOR();                                                   \
  GX_FN(W, 8) { ::commands::wrap(f, KINDS, sub_##C); }                            \
  GX_FN(C, 4 * ::commands::arg_count(KINDS)) {                                    \
    static constexpr ::commands::Row kRow = ROW;                                  \
    ::commands::create_built(f, kRow, sub_##CTOR, HANDLER, {__VA_ARGS__});        \
  }
