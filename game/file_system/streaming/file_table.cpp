// The streaming library's file handles: a table of 16-byte entries (a plain file, or a byte range of
// an open archive file), handed out as the bitwise NOT of the entry index, and the file operations on
// them over the platform library's file routines.
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::files;

GX_DECL(000119C3);  // SetLastError
GX_DECL(0001602B);  // CreateFile
GX_DECL(00015FF0);  // GetFileSize
GX_DECL(00015B82);  // ReadFile
GX_DECL(00015C6F);  // WriteFile
GX_DECL(00015DC9);  // SetFilePointer
GX_DECL(00011B32);  // CloseHandle
GX_DECL(00016AC1);  // DeleteFile
GX_DECL(000159C4);  // Sleep
GX_DECL(0013DEA6);  // sprintf
GX_DECL(0013EB60);  // strchr
GX_DECL(0013E0E0);  // strncpy
GX_DECL(00222500);  // LibLock: initialise
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(00222970);  // LibQueue: walk
GX_DECL(0014B900);  // archive directory: look up
GX_DECL(0014BB40);
GX_DECL(0014BBB0);
GX_DECL(0014BC10);

namespace {
constexpr u32 kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kNormal = 128, kInfinite = 0xFFFFFFFFu;
constexpr u32 kErrInvalidHandle = 6, kErrNameTooLong = 206;
// Search context of the open by name (on its stack).
constexpr u32 kCtxArchive = 0, kCtxEntry = 256, kCtxHandle = 260, kCtxSuccess = 264, kCtxSize = 268;

va entry(u32 index) { return ld<u32>(kTable) + kEntrySize * index; }

// The entry of a valid handle, or 0 (last error 6).
va valid(Fn& f, u32 h) {
  i32 index = static_cast<i32>(~h);
  if (index >= 0 && index < ld<i32>(kCount) && ld<u32>(kTable) && ld<u32>(entry(static_cast<u32>(index))))
    return entry(static_cast<u32>(index));
  f.stdcall<sub_000119C3>(kErrInvalidHandle);
  return 0;
}

// The disc path of a game name in `out` (`room` bytes): a name with a drive letter as it is, else
// the prefix (and the root path when there is one) before it. A path that does not fit is refused.
bool build_path(Fn& f, va name, va out, u32 room, bool with_root) {
  u32 nlen = strlen_g(name, 0x10000);
  if (nlen >= 2 && ld<u8>(name + 1) == ':') {
    if (nlen >= room) return false;
    copy(out, name, nlen + 1);
    return true;
  }
  va prefix = ld<u32>(kPathPrefix);
  bool root = with_root && ld<u8>(kRootPath) != 0;
  va format = root ? kFormatWithRoot : kFormatPlain;
  u32 bound = strlen_g(format, 256) + strlen_g(prefix, 0x10000) + (root ? strlen_g(kRootPath, 256) : 0) + nlen + 1;
  if (bound > 0x1000) return false;
  va scratch = f.local(bound < room ? room : bound);
  if (root) f.call<sub_0013DEA6>(scratch, format, prefix, kRootPath, name);
  else f.call<sub_0013DEA6>(scratch, format, prefix, name);
  u32 len = strlen_g(scratch, bound);
  if (len >= room) return false;
  copy(out, scratch, len + 1);
  return true;
}

// After the retries of a failed create or read: the error handler decides. False parks the thread
// for good (the handler has put up its message); true or no handler goes on.
void failed_for_good(Fn& f) {
  u32 handler = ld<u32>(kFileErrorHandler);
  if (!handler) return;
  if ((f.icall_cdecl(handler) & 0xFF) == 0)
    for (;;) f.stdcall<sub_000159C4>(kInfinite);
}
}  // namespace

// Set up (entry count, -, table).
GX_FN(0014BB10, 0) {
  f.call<sub_00222500>(kLock);
  st<u32>(kCount, f.arg(0));
  st<u32>(kTable, f.arg(2));
}

// Claim a free entry: its index, or -1.
GX_FN(0014BB40, 0) {
  f.call<sub_00222530>(kLock);
  i32 found = -1;
  for (i32 i = 0; i < ld<i32>(kCount); i++) {
    if (!ld<u32>(entry(static_cast<u32>(i)))) {
      st<u32>(entry(static_cast<u32>(i)), 1);
      found = i;
      break;
    }
  }
  f.call<sub_00222540>(kLock);
  f.reti(found);
}

// Make a sub-file (parent handle, base offset, size, handle out).
GX_FN(0014BBB0, 0) {
  va out = f.arg(3);
  i32 i = static_cast<i32>(f.call<sub_0014BB40>());
  st<u32>(out, 0);
  if (i < 0) {
    f.ret(0);
    return;
  }
  va e = entry(static_cast<u32>(i));
  st<u32>(e + kHandle, ld<u32>(entry(~f.arg(0)) + kHandle));
  st<u32>(e + kPosition, 0);
  st<u32>(e + kSize, f.arg(2));
  st<u32>(e + kBase, f.arg(1));
  st<u32>(out, ~static_cast<u32>(i));
  f.ret(1);
}

// Open a plain file (name, mode, handle out): 1 with the handle, or 0.
GX_FN(0014BC10, 0) {
  va name = f.arg(0), out = f.arg(2);
  u32 mode = f.arg(1);
  va path = f.local(kOpenPathBytes);
  i32 i = static_cast<i32>(f.call<sub_0014BB40>());
  st<u32>(out, 0);
  f.stdcall<sub_000119C3>(0u);
  if (i < 0) {
    f.ret(0);
    return;
  }
  va e = entry(static_cast<u32>(i));
  u32 access = (mode & 1) ? kGenericRead : kGenericRead | kGenericWrite;
  u32 share = (mode & 1) ? 1 : 0;
  u32 disposition = (mode & 2) ? ((mode & 4) ? 2 : 1) : ((mode & 4) ? 5 : 3);
  if (!build_path(f, name, path, kOpenPathBytes, true)) {
    st<u32>(e + kHandle, 0);
    f.stdcall<sub_000119C3>(kErrNameTooLong);
    f.ret(0);
    return;
  }
  for (va p = path; ld<u8>(p); p++)
    if (ld<u8>(p) == '/') st<u8>(p, '\\');
  i32 retries = ld<i32>(kRetryCount);
  for (;;) {
    u32 h = f.stdcall<sub_0001602B>(path, access, share, 0u, disposition, kNormal, 0u);
    st<u32>(e + kHandle, h);
    if (h != 0xFFFFFFFFu) {
      st<u32>(e + kSize, f.stdcall<sub_00015FF0>(h, 0u));
      st<u32>(out, ~static_cast<u32>(i));
      f.ret(1);
      return;
    }
    if (retries-- > 0) continue;
    failed_for_good(f);
    st<u32>(e + kHandle, 0);
    f.ret(0);
    return;
  }
}

// Search step over a mounted archive (record, search context): 1 goes on to the next archive.
GX_FN(0014A4A0, 0) {
  va r = f.arg(0), ctx = f.arg(1);
  if (ld<u8>(ctx + kCtxArchive) && ldstr(ctx + kCtxArchive, 256) != ldstr(r + req::kMountName, 256)) {
    f.ret(1);
    return;
  }
  va where = f.local(8);
  if (f.call<sub_0014B900>(ld<u32>(r + req::kMountDir), ld<u32>(ctx + kCtxEntry), 0u, where, where + 4)) {
    st<u32>(ctx + kCtxSuccess,
            f.call<sub_0014BBB0>(ld<u32>(r + req::kMountFile), ld<u32>(where), ld<u32>(where + 4), ctx + kCtxHandle));
    f.ret(0);
    return;
  }
  f.ret(ld<u8>(ctx + kCtxArchive) ? 0 : 1);
}

// Open by name: the name in ESI; (mode, archive-search flag). 'archive|entry' opens an entry of a
// mounted archive without a disc open; an archive name that does not fit its buffer opens nothing.
GX_FN(0014A5B0, 0) {
  va name = f.r.esi;
  va ctx = f.local(kCtxSize);
  st<u32>(ctx + kCtxHandle, 0);
  st<u32>(ctx + kCtxSuccess, 0);
  va bar = f.call<sub_0013EB60>(name, static_cast<u32>('|'));
  if (bar) {
    u32 n = bar - name;
    if (n >= kArchiveNameBytes) {
      f.ret(0);
      return;
    }
    copy(ctx + kCtxArchive, name, n);
    st<u8>(ctx + kCtxArchive + n, 0);
    st<u32>(ctx + kCtxEntry, bar + 1);
  } else {
    st<u32>(ctx + kCtxSuccess, f.call<sub_0014BC10>(name, f.arg(0), ctx + kCtxHandle));
    st<u8>(ctx + kCtxArchive, 0);
    st<u32>(ctx + kCtxEntry, name);
  }
  if (f.arg(1) && !ld<u32>(ctx + kCtxSuccess)) f.call<sub_00222970>(req::kMounts, 0x0014A4A0u, ctx);
  f.ret(ld<u32>(ctx + kCtxHandle));
}

// Size (handle).
GX_FN(0014BDB0, 0) {
  va e = valid(f, f.arg(0));
  f.ret(e ? ld<u32>(e + kSize) : 0);
}

// Read (handle, buffer, offset, count): the bytes read.
GX_FN(0014BDF0, 0) {
  va e = valid(f, f.arg(0));
  if (!e) {
    f.ret(0);
    return;
  }
  va buffer = f.arg(1);
  i32 offset = f.argi(2), count = f.argi(3);
  f.stdcall<sub_000119C3>(0u);
  u32 h = ld<u32>(e + kHandle);
  i32 base = ld<i32>(e + kBase), size = ld<i32>(e + kSize), pos = ld<i32>(e + kPosition);
  i32 end;
  if (base) {
    end = base + size;
    if (offset != pos - base) {
      pos = base + offset;
      if (pos < base) pos = base;
      if (pos > end) pos = end;
      f.stdcall<sub_00015DC9>(h, static_cast<u32>(pos), 0u, 0u);
    }
    if (pos + count > end) count = end - pos;
  } else {
    end = size;
    if (offset != pos) {
      pos = offset > size ? size : offset < 0 ? 0 : offset;
      f.stdcall<sub_00015DC9>(h, static_cast<u32>(pos), 0u, 0u);
    }
    if (pos + count > size) count = size - pos;
  }
  va got = f.local(4);
  i32 retries = ld<i32>(kRetryCount);
  for (;;) {
    st<u32>(got, 0);
    if (f.stdcall<sub_00015B82>(h, buffer, static_cast<u32>(count), got, 0u)) break;
    if (retries-- > 0) continue;
    failed_for_good(f);
    break;
  }
  i32 n = ld<i32>(got);
  pos += n;
  if (pos > end) pos = end;
  st<i32>(e + kPosition, pos);
  f.reti(n);
}

// Write (handle, buffer, offset, count): the bytes written; the file grows past its end.
GX_FN(0014C010, 0) {
  va e = valid(f, f.arg(0));
  if (!e) {
    f.ret(0);
    return;
  }
  f.stdcall<sub_000119C3>(0u);
  u32 h = ld<u32>(e + kHandle);
  i32 offset = f.argi(2), size = ld<i32>(e + kSize), pos = ld<i32>(e + kPosition);
  if (offset != pos) {
    pos = offset > size ? size : offset < 0 ? 0 : offset;
    pos = static_cast<i32>(f.stdcall<sub_00015DC9>(h, static_cast<u32>(pos), 0u, 0u));
  }
  va done = f.local(4);
  st<u32>(done, 0);
  f.stdcall<sub_00015C6F>(h, f.arg(1), f.arg(3), done, 0u);
  i32 n = ld<i32>(done);
  pos += n;
  st<i32>(e + kPosition, pos);
  if (pos > size) st<i32>(e + kSize, pos);
  f.reti(n);
}

// Close (handle): 1, or 0 for a bad handle. A sub-file leaves its archive's handle open.
GX_FN(0014C0F0, 0) {
  va e = valid(f, f.arg(0));
  if (!e) {
    f.ret(0);
    return;
  }
  f.stdcall<sub_000119C3>(0u);
  u32 h = ld<u32>(e + kHandle);
  if (ld<u32>(e + kBase) == 0 && h != 0xFFFFFFFFu) f.stdcall<sub_00011B32>(h);
  fill(e, 0, kEntrySize);
  f.ret(1);
}

// Delete (name): DeleteFile's result; never under the root path, '/' left as it is.
GX_FN(0014C160, 0) {
  va path = f.local(kDeletePathBytes);
  f.stdcall<sub_000119C3>(0u);
  if (!build_path(f, f.arg(0), path, kDeletePathBytes, false)) {
    f.stdcall<sub_000119C3>(kErrNameTooLong);
    f.ret(0);
    return;
  }
  f.ret(f.stdcall<sub_00016AC1>(path));
}

// Copy the root path (destination).
GX_FN(0014B000, 0) { copy(f.arg(0), kRootPath, strlen_g(kRootPath, 256) + 1); }
