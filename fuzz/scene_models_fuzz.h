// Shared stand-ins of the scene-model fuzz targets: a bump heap whose blocks carry canaries, node
// blocks, a node reader of a small test record format, material and mesh readers that consume a
// length given by the data, and the file read that hands over the input. The model code under test
// (loading, parsing, nodes, instances, light lists, destruction) is the real one.
#pragma once
#include <string>
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "game/scene_models/scene_models.h"
#include "kernel/kernel_log.h"

namespace scene_fuzz {
using namespace fz;

constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kHeapBase = 0x02000000, kHeapEnd = 0x02800000, kFile = 0x01000000, kObjects = 0x00D00000;
constexpr u32 kCanary = 0xC5C5C5C5, kMaxFile = 0x10000;
enum : va { kNoop0 = 0x00C00000, kNoop4, kNoop8, kNoop12, kNodeName };

inline va g_heap = kHeapBase;
inline std::vector<std::pair<va, u32>> g_blocks;
inline std::vector<u8> g_file;
inline va g_node_vtbl = kObjects, g_set_vtbl = kObjects + 0x100, g_mesh_vtbl = kObjects + 0x200;

inline va heap_alloc(u32 n) {
  u32 size = (n + 15) & ~15u;
  if (size < n || g_heap + size + 16 > kHeapEnd) return 0;
  va b = g_heap;
  g_heap += size + 16;
  std::memset(hp(b), 0, size);
  for (u32 i = 0; i < 16; i += 4) st<u32>(b + size + i, kCanary);
  g_blocks.push_back({b, size});
  return b;
}
inline void canaries_intact() {
  for (auto [b, size] : g_blocks)
    for (u32 i = 0; i < 16; i += 4) check(ld<u32>(b + size + i) == kCanary);
}
// A length consumed by a record reader: 4 to 64 bytes, from the byte at the cursor.
inline u32 record_length(va cur) { return 4 + (ld<u8>(ld<u32>(cur)) & 0x3C); }

inline bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x00041530:
      st<u32>(arg(0), 0x311A58);
      st<u32>(arg(0) + 4, arg(1));
      g.eax = arg(0);
      break;
    case 0x0001A4F0: g.eax = heap_alloc(arg(0)); break;
    case 0x0001A510: case 0x00016D90: case 0x00128D20: case 0x00128E20: case 0x001AD2D0: case 0x00045990:
    case 0x00045C30: case 0x000403C0: case 0x0004B280: case 0x00044DC0: case 0x00045290: case 0x0003A1D0:
    case 0x0004ED30: case 0x00045600: case 0x00046310: case 0x000463C0:
      g.eax = 0;
      break;
    case 0x0003A2F0: case 0x0003B5A0: case 0x00047600: case 0x000452C0: case 0x000453B0: pops = 4; g.eax = 0; break;
    case 0x0003AE60: pops = 8; break;
    case 0x0005C190: case 0x0005C1D0: {
      pops = 4;
      va text = arg(0);
      va copy_ = 0;
      if (text) {
        u32 n = strlen_g(text, 0x1000);
        copy_ = heap_alloc(n + 1);
        if (copy_) {
          copy(copy_, text, n);
          st<u8>(copy_ + n, 0);
        }
      }
      st<u32>(g.ecx, copy_);
      g.eax = g.ecx;
      break;
    }
    case 0x00129780: st<u32>(g.ecx, 0); break;
    case 0x00129030: g.eax = g.ecx; break;
    case 0x00032C60: {
      va s = heap_alloc(328);
      if (s) st<u32>(s, g_set_vtbl);
      g.eax = s;
      break;
    }
    case 0x00045650: {
      va b = heap_alloc(16), s = heap_alloc(4 * (arg(1) & 0xFFFF) + 4);
      if (b && s) {
        st<u32>(b, s);
        st<u16>(b + 4, static_cast<u16>(arg(1)));
        st<u32>(b + 8, ld<u32>(arg(0)));
        st<u32>(arg(0), b);
      }
      g.eax = (b && s) ? b : 0;
      break;
    }
    case 0x000454E0: std::memset(hp(g.ecx), 0, 16); g.eax = g.ecx; break;
    case 0x00045500:
      pops = 8;
      st<u16>(g.ecx + 4, static_cast<u16>(arg(0)));
      if (arg(0) & 0xFFFF) st<u32>(g.ecx, heap_alloc(4 * (arg(0) & 0xFFFF)));
      break;
    case 0x00045580: st<u32>(g.ecx, 0); st<u16>(g.ecx + 4, 0); break;
    case 0x000455A0:
      pops = 4;
      st<u32>(g.ecx, arg(0));
      st<u32>(g.ecx + 4, arg(0));
      st<u16>(g.ecx + 8, 0);
      break;
    case 0x000455E0: {
      u16 i = static_cast<u16>(ld<u16>(g.ecx + 8) + 1);
      va b = ld<u32>(g.ecx + 4);
      if (i == ld<u16>(b + 4)) {
        st<u32>(g.ecx + 4, ld<u32>(b + 8));
        i = 0;
      }
      st<u16>(g.ecx + 8, i);
      break;
    }
    case 0x00043790: {  // node record: child, sibling, index (u16 each), type, pad, 8-byte name
      va cur = arg(0), at = ld<u32>(cur);
      va n = heap_alloc(144);
      if (n) {
        st<u32>(n, g_node_vtbl);
        st<u16>(n + 8, ld<u16>(at));
        st<u16>(n + 12, ld<u16>(at + 2));
        st<u16>(n + 86, ld<u16>(at + 4));
        st<u8>(n + 84, ld<u8>(at + 6) % 5 == 1 ? 0 : ld<u8>(at + 6) % 5);
        st<u32>(n + 88, ld<u8>(at + 7) & 0x01 ? 0x100 : 0);
        for (u32 i = 0; i < 4; i++) stf(n + 16 + 20 * i, 1.0f);
        st<u32>(n + 80, at + 8);
      }
      st<u32>(cur, at + 16);
      g.eax = n;
      break;
    }
    case 0x000460C0: {
      va h = heap_alloc(16);
      st<u32>(arg(0) + sm::mdl::kHier, h);
      g.eax = h;
      break;
    }
    case 0x000456F0: g.eax = 0; break;  // instances keep no nodes here
    case 0x0005C240: pops = 8; st<u32>(g.ecx, arg(0)); st<u32>(g.ecx + 4, arg(0) + arg(1)); break;
    case 0x00040250: case 0x00048330: {
      pops = addr == 0x00040250 ? 4 : 16;
      va cur = arg(0);
      u8 first = ld<u8>(ld<u32>(cur));
      st<u32>(cur, ld<u32>(cur) + record_length(cur));
      g.eax = first != 0xFF;
      break;
    }
    case 0x0004B260: st<u32>(g.ecx, 0x2CD0F0); break;
    case 0x00040E40: g.eax = heap_alloc(140); break;
    case 0x000476D0: {
      va m = heap_alloc(64);
      if (m) st<u32>(m, g_mesh_vtbl);
      g.eax = m;
      break;
    }
    case 0x00044DA0: std::memset(hp(g.ecx), 0, 12); g.eax = g.ecx; break;
    case 0x0013A060: {
      va buf = heap_alloc(static_cast<u32>(g_file.size()) + 64);
      if (!buf) {
        g.eax = static_cast<u32>(-1);
        break;
      }
      std::memcpy(hp(buf), g_file.data(), g_file.size());
      st<u32>(arg(2), buf);
      st<u32>(arg(3), static_cast<u32>(g_file.size()));
      g.eax = 0;
      break;
    }
    case kNoop0: break;
    case kNoop4: pops = 4; break;
    case kNoop8: pops = 8; break;
    case kNoop12: pops = 12; break;
    case kNodeName: g.eax = ld<u32>(g.ecx + 80); break;
    default:
      return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}


inline void setup_once() {
  map_once();
  recomp_dispatch_init();
  g_log_level = kLogError;
  g_recomp_missing_hook = serve;
  g_recomp_override_hook = serve;
  std::vector<u32> nv(18, kNoop4);
  nv[11] = kNodeName;
  nv[17] = kNoop8;
  for (u32 i = 0; i < 18; i++) st<u32>(g_node_vtbl + 4 * i, nv[i]);
  place_u32s(g_set_vtbl, {kNoop4, kNoop4, kNoop8, kNoop12, kNoop0, kNoop4});
  place_u32s(g_mesh_vtbl, {kNoop0});
  place_u32s(0x2CA7B4, {0x0002C060});
  place_u32s(0x2CA7AC, {0x0002A900, 0x0002ACB0});
  stf(0x2C87D4, 1.0f);
  st<u8>(0x2C81CC, 0);
}

// Fresh registers, heap and model statics for one input.
inline void setup() {
  reset(kStackTop, {{0x30F400, 0x1000}, {0x310000, 0x100}});
  g_heap = kHeapBase;
  g_blocks.clear();
}
}  // namespace scene_fuzz
