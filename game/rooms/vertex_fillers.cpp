// The vertex-buffer fillers of the mesh builder: interleaved source vertices of a fixed type copied
// in one block or vertex by vertex with their blend data, or separate arrays interleaved by the
// game's vertex format flags.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(00050270);  // MeshBuilder: create the vertex buffer (count, stride, fvf, tag, record)
GX_DECL(00051350);  // vertex format of a filler layout (cdecl)
GX_DECL(000511A0);  // MeshData: blend index (vertex, slot, value)
GX_DECL(00268E10);  // vertex-buffer lock (buffer, flags): the CPU address
GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)

namespace {
constexpr va kTypeTable = 0x2FAA00, kTypeSwitch = 0x50CD8;
constexpr u32 kTypeRecord = 20, kTypeFvf = 16;
constexpr u32 kRecord = 36, kCount = 40, kInterleaved = 44, kArrays = 48, kCursor = 104, kStart = 120;
constexpr u32 kRecFormat = 16, kRecVertexBuffer = 20, kRecFvf = 28, kRecWeights = 56, kRecBlendIndices = 60;
constexpr u32 kSrcVertex = 52, kSrcWeights = 32, kSrcBlendIndices = 48;
constexpr i32 kBlendTag = 237;
// MeshSourceArrays.
constexpr u32 kPositions = 0, kNormals = 4, kColours = 8, kTexCoords = 12, kWeights = 48, kBlendIdx = 52;

// Locks the new record's vertex buffer for writing: the cursor and the start, 0 when there is none.
va lock_for_fill(Fn& f, va b, va rec) {
  va vb = ld<u32>(rec + kRecVertexBuffer);
  va data = vb ? f.stdcall<sub_00268E10>(vb, 0u) : 0;
  st<u32>(b + kStart, data);
  st<u32>(b + kCursor, data);
  return data;
}

// Blend data of vertex i: four indices through the record and four weights into its array.
void blend(Fn& f, va rec, u32 i, va indices, va weights) {
  if (!ld<u32>(rec + kRecBlendIndices) || !ld<u32>(rec + kRecWeights)) return;
  for (u32 j = 0; j < 4; j++) {
    f.thiscall<sub_000511A0>(rec, i, j, static_cast<u32>(ld<u8>(indices + j)));
    st<u32>(ld<u32>(rec + kRecWeights) + 16 * i + 4 * j, ld<u32>(weights + 4 * j));
  }
}
// One vertex of the separate-arrays filler: the components its format asks for at the cursor, then
// its blend data (`blend_only`: the blend step alone). A component whose source array is missing is
// left unwritten; the cursor still moves past it.
void separate_vertex(Fn& f, va b, va rec, va arrays, u32 format, u32 i, bool blend_only) {
  const bool hn = format & 2, hc = format & 4, hb = format & 8, hp = format & 1;
  const u32 pairs = (format >> 8) & 7;
  auto put = [&](va array, u32 bytes) {
    va c = ld<u32>(b + kCursor);
    if (array) copy(c, array + bytes * i, bytes);
    st<u32>(b + kCursor, c + bytes);
  };
  if (!blend_only) {
    if (hp) put(ld<u32>(arrays + kPositions), 12);
    if (hn) put(ld<u32>(arrays + kNormals), 12);
    if (hc) {
      va c = ld<u32>(b + kCursor);
      if (va colours = ld<u32>(arrays + kColours)) {
        va s = colours + 4 * i;
        st<u8>(c, ld<u8>(s + 2));
        st<u8>(c + 1, ld<u8>(s + 1));
        st<u8>(c + 2, ld<u8>(s));
        st<u8>(c + 3, ld<u8>(s + 3));
      }
      st<u32>(b + kCursor, c + 4);
    }
    for (u32 k = 0; k < pairs; k++) put(ld<u32>(arrays + kTexCoords + 4 * k), 8);
  }
  if (hb && rec) {
    va idx = ld<u32>(arrays + kBlendIdx), wts = ld<u32>(arrays + kWeights);
    if (idx && wts) blend(f, rec, i, idx + 4 * i, wts + 16 * i);
  }
}
}  // namespace

// Fill from interleaved vertices (count, source, type, tag, -, record). Types above 3 name no
// record of the type table and are refused before it is read.
GX_FN(00050B80, 24) {
  va b = f.self(), src = f.arg(1);
  u32 count = f.arg(0), type = f.arg(2), tag = f.arg(3);
  if (type > 3) return;
  u32 stride = ld<u32>(kTypeTable + kTypeRecord * type);
  u32 fvf = ld<u32>(kTypeTable + kTypeFvf + kTypeRecord * type);
  f.thiscall<sub_00050270>(b, count, stride, fvf, tag, f.arg(5));
  va rec = ld<u32>(b + kRecord);
  if (!rec) return;
  st<u32>(rec + kRecFormat, f.call<sub_00051350>(type));
  st<u32>(ld<u32>(b + kRecord) + kRecFvf, fvf);
  va cursor = lock_for_fill(f, b, ld<u32>(b + kRecord));
  st<u32>(b + kInterleaved, src);
  static constexpr va kLabels[] = {0x50BFB, 0x50C23};
  int c = f.switch_label(kTypeSwitch, type, kLabels, 2);
  if (c < 0) return;
  if (cursor) {
    if (c == 0) {
      copy(cursor, src, count * stride);
    } else {
      for (u32 i = 0; i < count; i++) {
        va s = src + kSrcVertex * i;
        copy(ld<u32>(b + kCursor), s, stride);
        blend(f, ld<u32>(b + kRecord), i, s + kSrcBlendIndices, s + kSrcWeights);
        st<u32>(b + kCursor, ld<u32>(b + kCursor) + stride);
      }
    }
  }
  st<u32>(b + kCursor, 0);
}

// Fill from separate arrays (count, arrays, format, tag, -, record).
GX_FN(00050CF0, 24) {
  va b = f.self(), arrays = f.arg(1);
  u32 count = f.arg(0), format = f.arg(2), tag = f.arg(3);
  const bool hn = format & 2, hc = format & 4, hb = format & 8;
  const u32 pairs = (format >> 8) & 7;
  const u32 stride = 4 * ((hn ? 6 : 3) + (hc ? 1 : 0) + (hb ? 5 : 0) + 2 * pairs);
  const u32 fvf = 0x002 + (hn ? 0x010 : 0) + (hc ? 0x040 : 0) + (format & 0x700);
  for (u32 w = 0; w < 14; w++) st<u32>(b + kArrays + 4 * w, ld<u32>(arrays + 4 * w));
  f.thiscall<sub_00050270>(b, count, stride, fvf, tag, f.arg(5));
  va rec = ld<u32>(b + kRecord);
  if (!rec) return;
  st<u32>(rec + kRecFormat, format);
  st<u32>(rec + kRecFvf, fvf);
  va cursor = lock_for_fill(f, b, rec);
  if (hb) {
    va desc = f.local(8);
    st<u32>(rec + kRecWeights, f.call<sub_0001A4F0>(ld<u32>(b + kCount) * 16, f.call<sub_00041530>(desc, kBlendTag)));
    st<u32>(rec + kRecBlendIndices, f.call<sub_0001A4F0>(ld<u32>(b + kCount) * 4, f.call<sub_00041530>(desc, kBlendTag)));
  }
  if (!cursor) return;
  for (u32 i = 0; i < count; i++) separate_vertex(f, b, rec, arrays, format, i, false);
}

// ---- entries inside the fillers ----------------------------------------------------------------
// Each resumes its filler at a console address with the registers and frame the filler has there,
// runs to the filler's end and returns from it (24 bytes of arguments).

namespace {
// Frame of the interleaved filler: EBP-4 the stride, EBP+8 count, +12 source, +16 the vertex
// index, +20 the current blend weights, +28 the current source vertex + 48; EBX = this; EDI, ESI
// and EBX saved below the stride.
enum class B80 {
  BulkSource, BulkKeepCount, BulkWords, BulkDest, BulkCopyWords, BulkTail, BulkTailMask, BulkCopyBytes,
  PopEdi, PopEsi, ClearCursor, PopEbx, PopEbp,
  LoopHead, LoopCount, LoopDest, LoopSource, LoopCopyWords, LoopCopyBytes, BlendSetUp, BlendHead,
  BlendWeight, LoopExit,
};

struct Regs {
  Fn& f;
  va sp;
  u32 pop() {
    u32 v = ld<u32>(sp);
    sp += 4;
    return v;
  }
};

void rep_movsd(GuestRegisterFile& r) {
  copy(r.edi, r.esi, 4 * r.ecx);
  r.esi += 4 * r.ecx;
  r.edi += 4 * r.ecx;
  r.ecx = 0;
}
void rep_movsb(GuestRegisterFile& r) {
  copy(r.edi, r.esi, r.ecx);
  r.esi += r.ecx;
  r.edi += r.ecx;
  r.ecx = 0;
}

void resume_b80(Fn& f, B80 at) {
  GuestRegisterFile& r = f.r;
  Regs s{f, f.esp0};
  const va ebp = r.ebp;
  auto local = [&](i32 off) { return ebp + static_cast<u32>(off); };
  switch (at) {
    case B80::BulkSource: r.esi = r.edx; [[fallthrough]];
    case B80::BulkKeepCount: r.edx = r.ecx; [[fallthrough]];
    case B80::BulkWords: r.ecx >>= 2; [[fallthrough]];
    case B80::BulkDest: r.edi = r.eax; [[fallthrough]];
    case B80::BulkCopyWords: rep_movsd(r); [[fallthrough]];
    case B80::BulkTail: r.ecx = r.edx; [[fallthrough]];
    case B80::BulkTailMask: r.ecx &= 3; [[fallthrough]];
    case B80::BulkCopyBytes: rep_movsb(r); [[fallthrough]];
    case B80::PopEdi: r.edi = s.pop(); [[fallthrough]];
    case B80::PopEsi: r.esi = s.pop(); [[fallthrough]];
    case B80::ClearCursor: break;
    case B80::PopEbx: break;
    case B80::PopEbp: break;
    default: {
      B80 step = at;
      for (;;) {
        switch (step) {
          case B80::LoopHead: r.edi = ld<u32>(local(-4)); [[fallthrough]];
          case B80::LoopCount: r.ecx = r.edi; r.eax = ld<u32>(local(28)); [[fallthrough]];
          case B80::LoopDest: r.edx = r.ecx; r.ecx >>= 2; r.edi = ld<u32>(r.ebx + kCursor); [[fallthrough]];
          case B80::LoopSource: r.esi = r.eax - kSrcBlendIndices; [[fallthrough]];
          case B80::LoopCopyWords: rep_movsd(r); [[fallthrough]];
          case B80::LoopCopyBytes:
            r.ecx = r.edx & 3;
            rep_movsb(r);
            r.edi = ld<u32>(local(16));
            r.ecx = ld<u32>(local(28)) - (kSrcBlendIndices - kSrcWeights);
            [[fallthrough]];
          case B80::BlendSetUp: r.esi = 0; r.edi *= 16; st<u32>(local(20), r.ecx); [[fallthrough]];
          case B80::BlendHead: {
            r.eax = ld<u32>(local(28));
            va rec = ld<u32>(r.ebx + kRecord);
            const u32 esi = r.esi, edi = r.edi, ebx = r.ebx;
            if (rec && ld<u32>(rec + kRecBlendIndices))
              f.thiscall<sub_000511A0>(rec, ld<u32>(local(16)), esi, static_cast<u32>(ld<u8>(r.eax + esi)));
            r.esi = esi;
            r.edi = edi;
            r.ebx = ebx;
            r.ecx = rec;
            [[fallthrough]];
          }
          case B80::BlendWeight: {
            if (r.ecx && ld<u32>(r.ecx + kRecWeights))
              st<u32>(ld<u32>(r.ecx + kRecWeights) + r.edi + 4 * r.esi, ld<u32>(ld<u32>(local(20)) + 4 * r.esi));
            if (++r.esi < 4) {
              step = B80::BlendHead;
              continue;
            }
            st<u32>(r.ebx + kCursor, ld<u32>(r.ebx + kCursor) + ld<u32>(local(-4)));
            st<u32>(local(16), ld<u32>(local(16)) + 1);
            st<u32>(local(28), ld<u32>(local(28)) + kSrcVertex);
            if (ld<u32>(local(16)) < ld<u32>(local(8))) {
              step = B80::LoopHead;
              continue;
            }
            // The saved EDI and ESI lie below the saved EBX.
            r.edi = ld<u32>(local(-16));
            r.esi = ld<u32>(local(-12));
            s.sp = local(-8);
            break;
          }
          case B80::LoopExit: break;
          default: break;
        }
        break;
      }
      at = B80::ClearCursor;
    }
  }
  // The epilogue from where `at` enters it.
  if (at == B80::ClearCursor || at == B80::PopEdi || at == B80::PopEsi || at <= B80::BulkCopyBytes)
    st<u32>(r.ebx + kCursor, 0);
  if (at != B80::PopEbp) {
    r.ebx = s.pop();
    s.sp = ebp;
  }
  r.ebp = r.seh_ebp = s.pop();
  f.set_pops(s.sp + 4 + 24 - f.esp0 - 4);
}
}  // namespace

GX_FN(00050C01, 0) { resume_b80(f, B80::BulkSource); }
GX_FN(00050C03, 0) { resume_b80(f, B80::BulkKeepCount); }
GX_FN(00050C05, 0) { resume_b80(f, B80::BulkWords); }
GX_FN(00050C08, 0) { resume_b80(f, B80::BulkDest); }
GX_FN(00050C0A, 0) { resume_b80(f, B80::BulkCopyWords); }
GX_FN(00050C0C, 0) { resume_b80(f, B80::BulkTail); }
GX_FN(00050C0E, 0) { resume_b80(f, B80::BulkTailMask); }
GX_FN(00050C11, 0) { resume_b80(f, B80::BulkCopyBytes); }
GX_FN(00050C13, 0) { resume_b80(f, B80::PopEdi); }
GX_FN(00050C14, 0) { resume_b80(f, B80::PopEsi); }
GX_FN(00050C15, 0) { resume_b80(f, B80::ClearCursor); }
GX_FN(00050C1C, 0) { resume_b80(f, B80::PopEbx); }
GX_FN(00050C1F, 0) { resume_b80(f, B80::PopEbp); }
GX_FN(00050C3D, 0) { resume_b80(f, B80::LoopHead); }
GX_FN(00050C40, 0) { resume_b80(f, B80::LoopCount); }
GX_FN(00050C45, 0) { resume_b80(f, B80::LoopDest); }
GX_FN(00050C4D, 0) { resume_b80(f, B80::LoopSource); }
GX_FN(00050C50, 0) { resume_b80(f, B80::LoopCopyWords); }
GX_FN(00050C52, 0) { resume_b80(f, B80::LoopCopyBytes); }
GX_FN(00050C5F, 0) { resume_b80(f, B80::BlendSetUp); }
GX_FN(00050C69, 0) { resume_b80(f, B80::BlendHead); }
GX_FN(00050C86, 0) { resume_b80(f, B80::BlendWeight); }
GX_FN(00050CC8, 0) { resume_b80(f, B80::ClearCursor); }

namespace {
// Frame of the separate-arrays filler: EBP+8 count, +12 the arrays, +16 format; EBX = this, EDI the
// vertex index; EBX, ESI and EDI saved below the seven locals (EBP-32, -36, -40).
void resume_cf0(Fn& f, bool blend_only) {
  GuestRegisterFile& r = f.r;
  const va ebp = r.ebp;
  const va b = r.ebx, arrays = ld<u32>(ebp + 12);
  const u32 count = ld<u32>(ebp + 8), format = ld<u32>(ebp + 16);
  va rec = ld<u32>(b + kRecord);
  u32 i = r.edi;
  if (blend_only) {
    if (r.ecx) separate_vertex(f, b, rec, arrays, format, i, true);
    i++;
  }
  for (; i < count; i++) separate_vertex(f, b, rec, arrays, format, i, false);
  r.edi = ld<u32>(ebp - 40);
  r.esi = ld<u32>(ebp - 36);
  r.ebx = ld<u32>(ebp - 32);
  r.ebp = r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + 24 - f.esp0 - 4);
}
}  // namespace

GX_FN(00050E0B, 0) { resume_cf0(f, false); }
GX_FN(00050EC3, 0) { resume_cf0(f, true); }
