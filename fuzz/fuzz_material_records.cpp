// Fuzz target: material library records read from arbitrary data into a one-record table, linked
// to their index pools and destroyed. Whatever the bytes, the cursor stays within the data, the data
// is not changed and nothing past it is read or written, and a record keeps at most 64 parts of at
// most four texture sets.
#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(0005C3A0);  // MaterialTable (n)
GX_DECL(0005C580);  // MaterialRecord: read (cursor)
GX_DECL(0005C480);  // MaterialTable: link the parts to the pools
GX_DECL(0005C6D0);  // MaterialTable: destroy

namespace {
constexpr va kTable = 0x01100000, kCursor = 0x01100010;

bool serve_target(uint32_t addr) {
  switch (addr) {
    case 0x0003BFB0: st<u32>(regs().ecx, 0); return done(regs().ecx, 0);  // SmallString element
    default: return false;
  }
}
// The names' element destructor, reached through the array routines' indirect calls.
void release_name() {
  st<u32>(regs().ecx, 0);
  done(0, 0);
}
recomp_fn lookup_target(uint32_t addr) { return addr == 0x00129780 ? release_name : nullptr; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData) return 0;
  setup(serve_target, lookup_target);
  const va end = place_data(data, size);
  place_u32s(0x2CD96C, {0, 0x5C500});  // part vtable: slot 1 the deleting destructor
  std::memset(hp(0x2CDB20), 0, 16);
  call(sub_0005C3A0, kTable, 1u);
  const va r = allocate(524);
  std::memset(hp(r), 0, 524);
  st<u32>(ld<u32>(kTable + 4), r);
  place_u32s(kCursor, {kData, end});
  call(sub_0005C580, r, kCursor);
  const va pos = ld<u32>(kCursor);
  check(pos >= kData && pos <= end);
  check(ld<u32>(r) <= 64);
  for (u32 i = 0; i < ld<u32>(r); i++) {
    const va part = ld<u32>(r + 4 + 4 * i);
    if (part) check(ld<u32>(part + 36) <= 4);
  }
  call(sub_0005C480, kTable);
  call(sub_0005C6D0, kTable);
  check(std::memcmp(hp(kData), data, size) == 0);
  check_guard(end);
  return 0;
}
