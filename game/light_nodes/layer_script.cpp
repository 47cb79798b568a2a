// The layer script reader: the static LayerScriptParser, its line reader and word splitter, the
// three-state block machine and the commit of a block's layers into a room's layered surface.
//
// Records stay bounded: at most 16 words a line (further words stay in the line but are not
// listed), 59 characters of a block name, four layers a block (a fifth layer is refused with a
// report and its commands are dropped).
#include "game/light_nodes/layer_script.h"

using namespace gx;
using namespace layer_script;

GX_DECL(00118B70);  // NameTable lookup (name) -> id
GX_DECL(00011000);  // runtime: array construction (array, size, count, ctor)
GX_DECL(0001ACF0);  // Vec4 constructor (0, 0, 0, 1)
GX_DECL(0013D945);  // runtime: atexit
GX_DECL(0004E5F0);  // rooms singleton
GX_DECL(00053600);  // TextureLayer: initialise
GX_DECL(000540D0);  // TextureLayer: name and load frame (name, index)
GX_DECL(0005ABE0);  // the twelve layer commands
GX_DECL(0005ACB0);
GX_DECL(0005AD80);
GX_DECL(0005AFC0);
GX_DECL(0005B550);
GX_DECL(0005B6B0);
GX_DECL(0005B0C0);
GX_DECL(0005AE60);
GX_DECL(0005B000);
GX_DECL(0005B030);
GX_DECL(0005B060);
GX_DECL(0005B090);
GX_DECL(0005BC60);
GX_DECL(0005BA20);
GX_DECL(0005BCC0);
GX_DECL(0005B410);
GX_DECL(0005B5F0);
GX_DECL(0005B3B0);
GX_DECL(0005BA80);
GX_DECL(0005ABA0);
GX_DECL(0005B470);

namespace {
constexpr va kGuard = 0x363FBC, kTeardown = 0x264350, kTailBytes = 0x2CD90C;
constexpr u32 kIdOpen = 14, kIdClose = 8, kFirstCommand = 1, kLastCommand = 32;
constexpr u32 kNodeItem = 0, kNodeNext = 8;
constexpr u32 kSlotSurface = 7 * 4, kSurfaceLayers = 104, kSurfaceCount = 1832, kSurfaceProjecting = 1836;
constexpr u32 kBlockNameRoom = 59;

// Commands: a byte per id 1 to 32 picks one of fourteen bodies through the jump table. The image's
// labels of the bodies are not known yet: every entry takes the indirect-jump path until they are.
constexpr va kCommandBytes = 0x5BC37, kCommandTable = 0x5BBFC;
constexpr va kCommandLabels[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr u32 kCloseLayerBody = 12, kNothingBody = 13;

void run_command(Fn& f, va p, int b) {
  using Cmd = void (*)();
  static constexpr Cmd kCommandsInOrder[12] = {sub_0005ABE0, sub_0005ACB0, sub_0005AD80, sub_0005AFC0,
                                               sub_0005B550, sub_0005B6B0, sub_0005B0C0, sub_0005AE60,
                                               sub_0005B000, sub_0005B030, sub_0005B060, sub_0005B090};
  if (b == static_cast<int>(kCloseLayerBody)) {
    st<u32>(p + kState, 1);
    return;
  }
  if (b == static_cast<int>(kNothingBody) || b < 0 || b >= 12) return;
  f.r.ecx = p;
  push(f.addr);
  kCommandsInOrder[b]();
}

char upper(u8 c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }
}  // namespace

// The static parser, constructed on first use.
GX_FN(0005BC60, 0) {
  if (guard_once(kGuard)) {
    f.thiscall<sub_0005BA20>(kParser);
    f.call<sub_0013D945>(kTeardown);
  }
  f.ret(kParser);
}

// Constructor.
GX_FN(0005BA20, 0) {
  const va p = f.self();
  for (u32 k = 0; k < kMaxLayers; k++) {
    const va layer = p + kLayers + kLayerRecord * k + kLayer;
    f.stdcall<sub_00011000>(layer, 16u, 4u, 0x1ACF0u);
    for (u32 o : {88u, 92u, 96u}) st<u32>(layer + o, 0);
  }
  st<u32>(p + kBlocks, 0);
  st<u32>(p + kValue, 0);
  for (u32 o : {0u, 4u, 8u}) st<u32>(p + kItems + o, 0);
  f.ret(p);
}

// Parse (text, length, commit flag, value).
GX_FN(0005BCC0, 16) {
  const va p = f.self();
  f.thiscall<sub_0005B410>(p + kItems);
  st<u32>(p + kText, f.arg(0));
  st<u32>(p + kLength, f.arg(1));
  st<u32>(p + kValue, f.arg(3));
  for (u32 o : {kPos, kState, kBlocks, kRefused}) st<u32>(p + o, 0);
  copy(p + kTail, kTailBytes, 3);
  const u32 commit = f.arg(2) & 0xFF;
  if (ld<i32>(p + kLength) <= 0) return;
  do {
    f.thiscall<sub_0005B5F0>(p);
    f.thiscall<sub_0005BA80>(p, commit);
  } while (ld<i32>(p + kPos) < ld<i32>(p + kLength));
}

// Empty the owned item list (this = the list).
GX_FN(0005B410, 0) {
  const va list = f.self();
  va node = ld<u32>(list + 4);
  for (u32 i = ld<u32>(list); i && node; i--) {
    if (const va item = ld<u32>(node + kNodeItem)) scene::game_delete(f, item);
    st<u32>(node + kNodeItem, 0);
    const va next = ld<u32>(node + kNodeNext);
    scene::game_delete(f, node);
    node = next;
  }
  st<u32>(list + 4, 0);
  st<u32>(list, 0);
}

// Read the next line into the line buffer: comments end the line, letters are upper-cased, a line
// keeps its first 255 characters.
GX_FN(0005B5F0, 0) {
  const va p = f.self(), text = ld<u32>(p + kText), line = p + kLine;
  const i32 len = ld<i32>(p + kLength);
  i32 pos = ld<i32>(p + kPos);
  u32 n = 0;
  st<u8>(line + kLineText, 0);
  auto at = [&](i32 i) -> u8 { return i < len ? ld<u8>(text + static_cast<u32>(i)) : 0; };
  bool first = true;
  while (first || pos < len) {
    first = false;
    const u8 c = at(pos++);
    if (c == 0 || c == '\r' || c == '\n') break;
    if (c == '/' && pos < len && at(pos) == '/') {
      pos++;
      while (pos < len) {
        const u8 d = at(pos++);
        if (d == '\r' || d == '\n') break;
      }
      break;
    }
    if (c == '/' && pos < len && at(pos) == '*') {
      pos++;
      while (pos < len) {
        if (at(pos) == '*' && pos + 1 < len && at(pos + 1) == '/') {
          pos += 2;
          break;
        }
        pos++;
      }
      break;
    }
    if (n < kMaxLine) {
      st<u8>(line + kLineText + n, upper(c));
      n++;
      st<u8>(line + kLineText + n, 0);
    }
  }
  st<i32>(p + kPos, pos);
  st<u16>(line + kLineLength, n);
}

// Split the line (this = the line words): separators become NUL, words are listed.
GX_FN(0005B3B0, 0) {
  const va w = f.self();
  const u32 n = ld<u16>(w + kLineLength) < kMaxLine ? ld<u16>(w + kLineLength) : kMaxLine;
  u32 count = 0;
  bool after_separator = true;
  for (u32 i = 0; i < n; i++) {
    const va c = w + kLineText + i;
    const u8 ch = ld<u8>(c);
    if (ch < 45 || ch > 126) {
      st<u8>(c, 0);
      after_separator = true;
      continue;
    }
    if (after_separator && count < kMaxWords) st<u32>(w + kWords + 4 * count++, c);
    after_separator = false;
  }
  st<u8>(w + kLineText + n, 0);
  st<u16>(w + kWordCount, count);
}

// Dispatch the line (commit flag) by the block state.
GX_FN(0005BA80, 4) {
  const va p = f.self();
  f.thiscall<sub_0005B3B0>(p + kLine);
  if (!word_count(p)) return;
  const u32 id = f.thiscall<sub_00118B70>(kCommands, word(p, 0));
  switch (ld<u32>(p + kState)) {
    case 0:
      if (id == kIdOpen) {
        st<u32>(p + kBlocks, ld<u32>(p + kBlocks) + 1);
        st<u32>(p + kLayerCount, 0);
        st<u32>(p + kState, 1);
      } else if (id != kIdClose) {
        const va name = word(p, 0);
        u32 i = 0;
        for (; i < kBlockNameRoom && ld<u8>(name + i); i++) st<u8>(p + kBlockName + i, ld<u8>(name + i));
        st<u8>(p + kBlockName + i, 0);
      }
      return;
    case 1:
      if (id == kIdClose) {
        if (f.arg(0) & 0xFF) f.thiscall<sub_0005B470>(p);
        st<u32>(p + kState, 0);
      } else if (id == kIdOpen) {
        st<u32>(p + kState, 2);
        f.thiscall<sub_0005ABA0>(p);
      }
      return;
    case 2: {
      if (id < kFirstCommand || id > kLastCommand) return;
      const int b = body(f, kCommandTable, ld<u8>(kCommandBytes + id), kCommandLabels);
      if (b < 0) return;
      run_command(f, p, b);
      return;
    }
    default:
      return;
  }
}

// Begin a layer: the next ParsedLayer with no names and an initialised layer. A fifth layer of a
// block is refused (reported); its commands are dropped until the next layer or block.
GX_FN(0005ABA0, 0) {
  const va p = f.self();
  const u32 n = ld<u32>(p + kLayerCount);
  if (n >= kMaxLayers) {
    SCENE_REPORT_ONCE("layer script: block '%s' has more than %u layers; the rest are dropped",
                      ldstr(p + kBlockName, 60).c_str(), kMaxLayers);
    st<u32>(p + kRefused, 1);
    return;
  }
  st<u32>(p + kRefused, 0);
  const va pl = p + kLayers + kLayerRecord * n;
  st<u32>(pl + kNameCount, 0);
  for (u32 i = 0; i < kMaxNames; i++) st<u8>(pl + kNames + kNameSize * i, 0);
  f.thiscall<sub_00053600>(pl + kLayer);
  st<u32>(p + kLayerCount, n + 1);
}

// Commit the block: its layers copied into the named room's layered surface, frames loaded by name.
GX_FN(0005B470, 0) {
  const va p = f.self();
  const va rooms = f.call<sub_0004E5F0>();
  const va surface = f.vcall(rooms, kSlotSurface, p + kBlockName, ld<u32>(p + kValue));
  if (!surface) {
    SCENE_REPORT_ONCE("layer script: no layered surface for '%s'", ldstr(p + kBlockName, 60).c_str());
    return;
  }
  u32 count = ld<u8>(p + kLayerCount);
  if (count > kMaxLayers) count = kMaxLayers;
  st<u32>(surface + kSurfaceCount, count);
  u32 projecting = 0;
  for (u32 k = 0; k < count; k++) {
    const va pl = p + kLayers + kLayerRecord * k, dst = surface + kSurfaceLayers + kLayerSize * k;
    copy(dst, pl + kLayer, kLayerSize);
    if (ld<u32>(dst + kLFlags) & 1) projecting++;
    const u32 frames = ld<u32>(dst + kLFrames) < kMaxNames ? ld<u32>(dst + kLFrames) : kMaxNames;
    for (u32 j = 0; j < frames; j++) f.thiscall<sub_000540D0>(dst, pl + kNames + kNameSize * j, j);
  }
  st<u32>(surface + kSurfaceProjecting, projecting & 0xFF);
}
