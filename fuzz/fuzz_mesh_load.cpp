// Fuzz target: a mesh node loaded from arbitrary scene data: the mesh header, the geometry header
// and one batch block for each of the template's batches (the first input byte chooses 0 to 7 of
// them, and the view mode). Whatever the bytes, the cursor stays within the data, the data is not
// changed, nothing past it is read or written, and the node's geometry holds one draw object a batch
// read.
#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(00044B10);  // MeshNode: load (cursor, context)

namespace {
constexpr va kNode = 0x01100000, kCursor = 0x01100100, kContext = 0x01100110, kOwner = 0x01100200;
constexpr va kTemplate = 0x01100400, kVb = 0x01100500, kBatches = 0x01100600, kTable = 0x01100700;
constexpr va kView = 0x01100800, kRelease = 0x00500000, kScratchDelete = 0x00500010, kCount = 0x00500020;

bool serve_target(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x000476D0: {  // new geometry object
      const va o = allocate(64);
      std::memset(hp(o), 0, 64);
      place_u32s(o, {0x01100900, 1});
      return done(o, 0);
    }
    case 0x00047EE0: return done(0, 8);
    case 0x00046B10: return done(0, 4);
    case 0x000470E0: return done(0, 8);
    case 0x0005C790: return done(0x2CDB00, 0);
    case 0x0002DAD0: {  // scratch geometry
      const va o = allocate(172);
      st<u32>(o, 0x01100A00);
      return done(o, 0);
    }
    case 0x00043F90: return done(0, 0);
    case 0x000441F0: return done(0, 0);
    case 0x000587A0: {  // collector: a draw object over the batch's buffer
      const va o = allocate(64);
      st<u32>(o + 36, kVb);
      st<u32>(0x311BC8, o);
      return done(1, 4);
    }
    case 0x000511C0: return done(32, 0);
    case 0x000475D0: return done(0, 4);
    case 0x00046CA0: st<u16>(g.ecx + 12, ld<u16>(g.ecx + 12) + 1); return done(0, 4);
    case 0x00054850: return done(allocate(124), 0);
    case 0x00054890: return done(0, 4);
    default: return false;
  }
}
void release() { st<u32>(regs().ecx + 4, ld<u32>(regs().ecx + 4) - 1), done(0, 0); }
void scratch_delete() { done(regs().ecx, 4); }
void vertex_count() { done(7, 0); }
recomp_fn lookup_target(uint32_t addr) {
  return addr == kRelease ? release : addr == kScratchDelete ? scratch_delete : addr == kCount ? vertex_count : nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxData) return 0;
  setup(serve_target, lookup_target);
  const u8 choice = data[0];
  ++data;
  --size;
  const va end = place_data(data, size);
  st<u32>(0x01100900, kRelease);
  st<u32>(0x01100A00, kScratchDelete);
  place_u32s(0x01100B00, {0, 0, kCount});
  std::memset(hp(kVb), 0, 64);
  place_u32s(kVb, {0x01100B00, 0, 0, 0, 0x304u});
  const u32 batches = choice & 7;
  for (u32 i = 0; i < batches; i++) {
    const va b = kBatches + 48 * i;
    std::memset(hp(b), 0, 48);
    st<u32>(b + 36, kVb);
    st<u32>(kTable + 4 * i, b);
  }
  std::memset(hp(kTemplate), 0, 64);
  place_u32s(kTemplate, {0x01100900, 1, kTable, batches});
  std::memset(hp(kOwner), 0, 256);
  // Materials through the template's lookup: the owner's table has no size the data could be
  // checked against.
  st<u32>(kOwner + 184, 0x20000000u);
  st<u32>(0x30F948, kView);
  std::memset(hp(kView), 0, 256);
  st<u32>(kView + 180, (choice & 16) ? 2u : 0u);
  std::memset(hp(kNode), 0, 132);
  st<u32>(kNode, 0x2CCEA8);
  st<u32>(kContext, kOwner);
  place_u32s(kCursor, {kData, end});
  // The header's geometry reference is taken as a console address: point it at the template.
  if (size >= 4) st<u32>(kData, kTemplate);
  call(sub_00044B10, kNode, kCursor, kContext);
  check(g_popped == 8);
  const va pos = ld<u32>(kCursor);
  check(pos >= kData && pos <= end);
  if (size >= 4) {
    st<u32>(kData, static_cast<u32>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<u32>(data[3]) << 24));
  }
  check(std::memcmp(hp(kData), data, size) == 0);
  check_guard(end);
  const va g = ld<u32>(kNode + 108);
  if (g != kTemplate && g) check(ld<u16>(g + 12) <= batches);
  return 0;
}
