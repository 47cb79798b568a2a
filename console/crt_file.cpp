// The console runtime library's buffered files (fopen, fread, fwrite, fflush, fclose) over the host file
// layer. A FILE record lives in the guest heap and names a host file of this table. Console paths go
// through the kernel's path translation; the game folder (the disc) is never written.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/crt.h"
#include "host/fs.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_path.h"
#include "runtime/guest_heap.h"

using namespace gx;

namespace {
constexpr u32 kFileMagic = 0x3146584B;  // "KXF1"
constexpr u32 kRecordSize = 32;
constexpr u32 kPathMax = 1024;  // characters of a console path, without the terminator

struct HostFile {
  kx::fs::Handle h = nullptr;
  bool text = false;
  bool append = false;
  int64_t pos = 0;
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::vector<std::unique_ptr<HostFile>>& table() {
  static std::vector<std::unique_ptr<HostFile>> t;
  return t;
}

// The host file of a FILE record, or null.
HostFile* lookup(va rec, u32* slot = nullptr) {
  if (!rec || ld<u32>(rec) != kFileMagic) return nullptr;
  u32 i = ld<u32>(rec + 4);
  if (i >= table().size() || !table()[i]) return nullptr;
  if (slot) *slot = i;
  return table()[i].get();
}

bool write_all(HostFile& f, const u8* p, u32 n) {
  u32 put = 0, err = 0;
  if (!kx::fs::write(f.h, p, n, f.pos, f.append, &put, &err)) return false;
  f.pos += put;
  return put == n;
}
}  // namespace

// fopen (path, mode): cdecl; EAX = FILE record or 0.
GX_FN(0013F680, 0) {
  std::string path = ldstr(f.arg(0), kPathMax + 1);
  std::string mode = ldstr(f.arg(1), 16);
  f.ret(0);
  if (path.empty() || mode.empty()) return;
  // A longer path is refused whole: a cut one could name some other file.
  if (path.size() > kPathMax) {
    fprintf(stderr, "  [CRT] fopen: path longer than %u characters; refused\n", kPathMax);
    return;
  }
  bool plus = mode.find('+') != std::string::npos;
  uint32_t access = 0;
  const uint32_t read = kx::fs::kAccRead, write = kx::fs::kAccWrite;
  kx::fs::Mode how;
  switch (mode[0]) {
    case 'r': access = read | (plus ? write : 0u); how = kx::fs::Mode::kOpenExisting; break;
    case 'w': access = write | (plus ? read : 0u); how = kx::fs::Mode::kCreateAlways; break;
    case 'a': access = write | (plus ? read : 0u); how = kx::fs::Mode::kOpenAlways; break;
    default: return;
  }
  // Drive paths are object names under \??\, as the platform's file creation makes them.
  if (path.size() > 1 && path[1] == ':') path = "\\??\\" + path;
  XboxPath hostp;
  if (xbox_translate_path_ex(path.c_str(), 1024, &hostp) != 0) return;
  if ((access & kx::fs::kAccWrite) && (hostp.root == XboxRoot::kGame || hostp.root == XboxRoot::kPartitionImage)) return;
  u32 err = 0;
  kx::fs::Handle h = kx::fs::open(hostp.host, access, kx::fs::kShareRead, how, false, kx::fs::kAttrNormal, &err);
  if (!h) return;
  va rec = xbox_HeapAlloc(kRecordSize, 4);
  if (!rec) {
    kx::fs::close(h);
    return;
  }
  auto hf = std::make_unique<HostFile>();
  hf->h = h;
  hf->text = mode.find('b') == std::string::npos;
  hf->append = mode[0] == 'a';
  std::lock_guard<std::mutex> lk(lock());
  u32 slot = 0;
  while (slot < table().size() && table()[slot]) slot++;
  if (slot == table().size()) table().emplace_back();
  table()[slot] = std::move(hf);
  st<u32>(rec, kFileMagic);
  st<u32>(rec + 4, slot);
  f.ret(rec);
}

// fwrite (source, size, count, FILE): cdecl; EAX = items written. Text files write "\r\n" for "\n".
GX_FN(0013F5D8, 0) {
  va src = f.arg(0);
  u32 size = f.arg(1), count = f.arg(2);
  std::lock_guard<std::mutex> lk(lock());
  HostFile* hf = lookup(f.arg(3));
  f.ret(0);
  if (!hf || !size || !count) return;
  u64 total = static_cast<u64>(size) * count;
  if (total > 0x7FFFFFFFu) return;
  if (!bridge_buf_ok(src, static_cast<u32>(total), "fwrite")) return;
  const u8* p = hp(src);
  if (!hf->text) {
    u32 before = static_cast<u32>(hf->pos);
    bool ok = write_all(*hf, p, static_cast<u32>(total));
    f.ret(ok ? count : (static_cast<u32>(hf->pos) - before) / size);
    return;
  }
  std::vector<u8> out;
  out.reserve(static_cast<size_t>(total) + 16);
  for (u64 i = 0; i < total; i++) {
    if (p[i] == '\n') out.push_back('\r');
    out.push_back(p[i]);
  }
  f.ret(write_all(*hf, out.data(), static_cast<u32>(out.size())) ? count : 0);
}

// fread (buffer, size, count, FILE): cdecl; EAX = items read whole. Text files read "\r\n" as "\n".
GX_FN(00220930, 0) {
  va dst = f.arg(0);
  u32 size = f.arg(1), count = f.arg(2);
  std::lock_guard<std::mutex> lk(lock());
  HostFile* hf = lookup(f.arg(3));
  f.ret(0);
  if (!hf || !size || !count) return;
  u64 total = static_cast<u64>(size) * count;
  if (total > 0x7FFFFFFFu) return;
  u32 want = static_cast<u32>(total), got = 0, err = 0;
  if (!hf->text) {
    if (!kx::fs::read(hf->h, hp(dst), want, hf->pos, &got, &err)) got = 0;
    hf->pos += got;
    f.ret(got / size);
    return;
  }
  std::vector<u8> raw;
  u32 out = 0;
  while (out < want) {
    raw.resize(want - out + 1);  // one byte more to see past a final "\r"
    u32 n = 0;
    if (!kx::fs::read(hf->h, raw.data(), static_cast<u32>(raw.size()), hf->pos, &n, &err) || !n) break;
    u32 used = 0;
    while (used < n && out < want) {
      u8 c = raw[used];
      if (c == '\r' && used + 1 < n && raw[used + 1] == '\n') {
        used++;
        continue;
      }
      if (c == '\r' && used + 1 == n && n == raw.size()) break;  // its partner is in the next read
      st<u8>(dst + out++, c);
      used++;
    }
    hf->pos += used;
    if (n < raw.size() && used == n) break;  // end of the file
  }
  f.ret(out / size);
}

// fflush (FILE or 0 for every file): cdecl; EAX = 0, or -1 for a record that is not a file.
GX_FN(001439CA, 0) {
  std::lock_guard<std::mutex> lk(lock());
  if (!f.arg(0)) {
    for (auto& t : table())
      if (t) kx::fs::flush(t->h);
    f.ret(0);
    return;
  }
  HostFile* hf = lookup(f.arg(0));
  if (!hf) {
    f.ret(0xFFFFFFFFu);
    return;
  }
  kx::fs::flush(hf->h);
  f.ret(0);
}

// fclose (FILE): cdecl; EAX = 0, or -1 for a record that is not a file.
GX_FN(0013F470, 0) {
  std::lock_guard<std::mutex> lk(lock());
  u32 slot = 0;
  va rec = f.arg(0);
  HostFile* hf = lookup(rec, &slot);
  if (!hf) {
    f.ret(0xFFFFFFFFu);
    return;
  }
  kx::fs::close(hf->h);
  table()[slot].reset();
  st<u32>(rec, 0);
  xbox_HeapFree(rec);
  f.ret(0);
}
