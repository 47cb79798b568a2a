// The material definition reader: header, layers with their extensions and the layers' names,
// read from a bounded block and handed to the Material's set-up.
#include "kernel/kernel_log.h"
#include "game/core/resume.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(0005C260);  // DataCursor: read a padded text (buffer, size)

namespace {
constexpr u32 kHeader = 72, kLayer = 12, kExtension = 68, kMaxLayers = 4, kNameBuffer = 256;

// Whether `n` bytes remain before the block's end.
bool remains(va cursor, u32 n) {
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  return cur <= end && end - cur >= n;
}

void take(va cursor, u32 n) { st<u32>(cursor, ld<u32>(cursor) + n); }

// Whether the next text ends inside the block and fits a name buffer.
bool name_fits(va cursor) {
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  if (cur > end) return false;
  u32 room = end - cur < kNameBuffer ? end - cur : kNameBuffer;
  for (u32 i = 0; i < room; i++) {
    if (!ld<u8>(cur + i)) return true;
  }
  return false;
}

u32 refuse(const char* what) {
  xbox_log(kLogWarn, "material", "material definition refused: %s", what);
  return 0;
}

// The reader's frame (offsets from its EBP): the Material, the extension's address, the four layer
// addresses, the four name addresses, the header, the loop index and the four name buffers, with
// EBX, ESI and EDI saved below them. ESI holds the cursor throughout.
constexpr i32 kThis = -4, kExt = -8, kLayers = -24, kNames = -40, kHeaderAt = -44, kIndex = -48;
constexpr i32 kBuffers = -1072;
constexpr u32 kLocals = 1072;

u32 word(va base, i32 off) { return ld<u32>(base + off); }
void set(va base, i32 off, u32 v) { st<u32>(base + off, v); }

// The reader from `from` on: 0x40250 for the whole routine, or one of the entries inside it, which
// resume it with the registers and frame as they stand there:
//   0x40260  EAX = the header's address; the cursor to move past it
//   0x4026C  ECX = the Material to save; layer addresses 2, 0 and 3 to clear (1 already is)
//   0x40274  layer addresses 0 and 3 and the extension to clear; the layer count to read
//   0x40288  the layer loop, from EDI = 5 (the kind that brings an extension)
//   0x402F0  the name loop: the next name to read into the buffer in EBX
//   0x40304  the name loop after a read: the next buffer, and the test for the end
//   0x4033C  the final return (ret 4), the result already in AL
void reader_body(Fn& f, va from) {
  GuestRegisterFile& r = f.r;
  va base = game::resumed_frame(f);
  const char* why = nullptr;  // what a refused record lacks
  switch (from) {
    case 0x40250:
      base = game::enter_saving(f, kLocals);
      r.esi = ld<u32>(base + 8);
      if (!remains(r.esi, kHeader)) {
        why = "header past the block's end";
        goto refused;
      }
      r.eax = ld<u32>(r.esi);
      [[fallthrough]];
    case 0x40260:
      set(base, kHeaderAt, r.eax);
      take(r.esi, kHeader);
      set(base, kLayers + 4, 0);
      [[fallthrough]];
    case 0x4026C:
      set(base, kThis, r.ecx);
      set(base, kLayers + 8, 0);
      set(base, kLayers, 0);
      set(base, kLayers + 12, 0);
      [[fallthrough]];
    case 0x40274:
      set(base, kLayers, 0);
      set(base, kLayers + 12, 0);
      set(base, kExt, 0);
      if (ld<u8>(word(base, kHeaderAt) + 68) > kMaxLayers) {
        why = "more than four layers";
        goto refused;
      }
      set(base, kIndex, 0);
      [[fallthrough]];
    case 0x40288:
      r.edi = 5;
      for (u32 i; (i = word(base, kIndex)) < ld<u8>(word(base, kHeaderAt) + 68); set(base, kIndex, i + 1)) {
        if (!remains(r.esi, kLayer)) {
          why = "layer past the block's end";
          goto refused;
        }
        va layer = ld<u32>(r.esi);
        set(base, kLayers + 4 * static_cast<i32>(i), layer);
        take(r.esi, kLayer);
        if (ld<u32>(layer + 4) != r.edi) continue;
        if (!remains(r.esi, kExtension)) {
          why = "extension past the block's end";
          goto refused;
        }
        va ext = ld<u32>(r.esi);
        set(base, kExt, ext);
        take(r.esi, kExtension);
        stf(ext + 64, 255.0f);
      }
      for (u32 i = 0; i < kMaxLayers; i++) set(base, kNames + 4 * static_cast<i32>(i), base + kBuffers + kNameBuffer * i);
      set(base, kIndex, 0);
      r.ebx = base + kBuffers;
      if (!ld<u8>(word(base, kHeaderAt) + 68)) goto hand_on;
      [[fallthrough]];
    case 0x402F0:
    read_name:
      if (!name_fits(r.esi)) {
        why = "name unterminated or over 255 characters";
        goto refused;
      }
      if (!(f.thiscall<sub_0005C260>(r.esi, r.ebx, kNameBuffer) & 0xFF)) {
        f.retb(0);
        goto done;
      }
      [[fallthrough]];
    case 0x40304:
      r.ebx += kNameBuffer;
      set(base, kIndex, word(base, kIndex) + 1);
      if (word(base, kIndex) < ld<u8>(word(base, kHeaderAt) + 68)) goto read_name;
    hand_on:
      f.vcall(word(base, kThis), 12, word(base, kHeaderAt), base + kLayers, base + kNames, word(base, kExt));
      f.retb(1);
      goto done;
    refused:
      f.retb(refuse(why));
      [[fallthrough]];
    case 0x4033C:
    done:
    default:
      game::restore_saved(f, base, kLocals);
      game::leave_resumed(f, base, 4);
  }
}
}  // namespace

// Read a definition (cursor): AL = 1 when read and handed to slot 3. Every part of the record must
// lie inside the block; more than four layers or a name over 255 characters is refused.
GX_FN(00040250, 4) { reader_body(f, 0x40250); }
GX_FN(00040260, 0) { reader_body(f, 0x40260); }
GX_FN(0004026C, 0) { reader_body(f, 0x4026C); }
GX_FN(00040274, 0) { reader_body(f, 0x40274); }
GX_FN(00040288, 0) { reader_body(f, 0x40288); }
GX_FN(000402F0, 0) { reader_body(f, 0x402F0); }
GX_FN(00040304, 0) { reader_body(f, 0x40304); }
GX_FN(0004033C, 0) { reader_body(f, 0x4033C); }
