// File objects: opening console paths, reading and writing through the kernel exports.
#include <cstring>
#include <string>

#include "kernel/kernel_sync.h"
#include "kfs_fixture.h"

extern "C" {
void bridge_NtCreateFile();
void bridge_NtOpenFile();
void bridge_IoCreateFile();
void bridge_NtReadFile();
void bridge_NtWriteFile();
void bridge_NtReadFileScatter();
void bridge_NtWriteFileGather();
void bridge_NtFlushBuffersFile();
void bridge_NtClose();
void bridge_NtSetInformationFile();
void bridge_NtQueryInformationFile();
void bridge_NtDeleteFile();
void bridge_IoCreateSymbolicLink();
}

namespace {
KX_KERNEL_TEST_NAMES;
using kx_test::KfsTest;
namespace ks = ::kst;

constexpr u32 kRead = 0x80000000u, kWrite = 0x40000000u, kDeleteAccess = 0x10000u, kSync = 0x100000u;
constexpr u32 kOpen = 1, kCreate = 2, kOpenIf = 3, kOverwrite = 4, kOverwriteIf = 5, kSupersede = 0;
constexpr u32 kSyncIo = 0x20, kDirFile = 0x1, kNonDir = 0x40, kNoBuffering = 0x8;

class FileTest : public KfsTest {
 protected:
  struct Open {
    u32 status, handle, info;
  };
  Open open(const std::string& name, u32 access, u32 disp, u32 options = kSyncIo, u32 root = 0, u32 share = 7) {
    va h = alloc(4), io = alloc(8);
    st<u32>(io, 0xEEEEEEEE);
    st<u32>(io + 4, 0xEEEEEEEE);
    u32 s = kcall(bridge_NtCreateFile, h, access, attrs(name, root), io, 0u, 0u, share, disp, options);
    EXPECT_EQ(ld<u32>(io), s) << name;
    if (s != ks::kSuccess) EXPECT_EQ(ld<u32>(io + 4), 0u) << name;
    return {s, s == ks::kSuccess ? ld<u32>(h) : 0, ld<u32>(io + 4)};
  }
  // Read: status, bytes, and the status block.
  u32 read(u32 h, va buf, u32 len, int64_t off, va io, u32 event = 0, u32 routine = 0, u32 ctx = 0) {
    va o = 0;
    if (off != kNoOffset) {
      o = alloc(8);
      st<int64_t>(o, off);
    }
    return kcall(bridge_NtReadFile, h, event, routine, ctx, io, buf, len, o);
  }
  u32 write(u32 h, const std::string& data, int64_t off, va io) {
    va b = alloc(u32(data.size()) + 1);
    place(b, data.data(), data.size());
    va o = 0;
    if (off != kNoOffset) {
      o = alloc(8);
      st<int64_t>(o, off);
    }
    return kcall(bridge_NtWriteFile, h, 0u, 0u, 0u, io, b, u32(data.size()), o);
  }
  static constexpr int64_t kNoOffset = INT64_MIN;
};

TEST_F(FileTest, GameCodeOpensAndReadsAGameFile) {
  put_file("game/Data/Level01.pkg", "0123456789");
  Open o = open("D:\\data\\LEVEL01.PKG", kRead | kSync, kOpen);
  ASSERT_EQ(o.status, ks::kSuccess);
  EXPECT_EQ(o.info, 1u);  // FILE_OPENED
  va buf = alloc(16), io = alloc(8);
  EXPECT_EQ(read(o.handle, buf, 4, 2, io), ks::kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(buf)), 4), "2345");
  EXPECT_EQ(ld<u32>(io), 0u);
  EXPECT_EQ(ld<u32>(io + 4), 4u);
  // Sequential reads continue after the data; one that crosses the end returns what is there.
  EXPECT_EQ(read(o.handle, buf, 8, kNoOffset, io), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(buf)), 4), "6789");
  EXPECT_EQ(read(o.handle, buf, 4, 20, io), ks::kEndOfFile);
  EXPECT_EQ(ld<u32>(io + 4), 0u);
  EXPECT_EQ(read(o.handle, buf, 0, 0, io), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 0u);
  // Seek through the position class, read again.
  va pos = alloc(8);
  st<int64_t>(pos, 7);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, o.handle, io, pos, 8u, 14u), ks::kSuccess);
  EXPECT_EQ(read(o.handle, buf, 2, kNoOffset, io), ks::kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(buf)), 2), "78");
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, o.handle, io, pos, 8u, 14u), ks::kSuccess);
  EXPECT_EQ(ld<int64_t>(pos), 9);
  EXPECT_EQ(kcall(bridge_NtFlushBuffersFile, o.handle, io), 0xC0000010u);  // nothing to flush on the disc
  EXPECT_EQ(kcall(bridge_NtClose, o.handle), ks::kSuccess);
  EXPECT_EQ(read(o.handle, buf, 2, 0, io), ks::kInvalidHandle);
}

TEST_F(FileTest, CompletionSetsTheEventAndCallsTheRoutine) {
  put_file("game/a.bin", "abcdef");
  Open o = open("D:\\a.bin", kRead, kOpen);
  ASSERT_EQ(o.status, ks::kSuccess);
  kx::Ref<kx::sync::Event> ev;
  ASSERT_EQ(xbox_NtCreateEvent(&ev, 0, 0), ks::kSuccess);
  kx::sync::Event* event = ev.get();
  va eh = alloc(4);
  ASSERT_EQ(bridge_write_handle(eh, ob_host(ev.detach())), ks::kSuccess);
  Fake& routine = fake(0x00150000, 12);
  u32 seen_status = 0;
  routine.body = [&](Fake&, gx::testing::FakeCall& c) { seen_status = ld<u32>(ld<u32>(r().esp + 8)); };
  va buf = alloc(8), io = alloc(8);
  u32 esp = r().esp;
  EXPECT_EQ(read(o.handle, buf, 3, 0, io, ld<u32>(eh), 0x00150000, 0x1234), ks::kSuccess);
  EXPECT_EQ(r().esp, esp);
  EXPECT_TRUE(event->state());
  ASSERT_EQ(routine.count(), 1u);
  EXPECT_EQ(routine.calls[0].arg(0), 0x1234u);
  EXPECT_EQ(routine.calls[0].arg(1), io);
  EXPECT_EQ(routine.calls[0].arg(2), 0u);
  EXPECT_EQ(routine.calls[0].ret, 0u);
  EXPECT_EQ(seen_status, 0u);  // the status block is written before the routine runs
  // An unresolvable routine is reported and skipped; the read still completes.
  EXPECT_EQ(read(o.handle, buf, 3, 0, io, 0, 0x00160000, 0), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 3u);
}

TEST_F(FileTest, TheDiscIsReadOnlyThroughEveryPrefix) {
  put_file("game/keep.bin", "original");
  const char* prefixes[] = {"D:\\",  "d:\\",   "Y:\\", "\\Device\\CdRom0\\", "\\??\\D:\\", "C:\\",
                            "\\??\\C:\\", "\\Device\\Harddisk0\\Partition1\\", "\\Device\\Harddisk0\\Partition2\\"};
  for (const char* p : prefixes) {
    std::string name = std::string(p) + "keep.bin";
    std::string fresh = std::string(p) + "new.bin";
    EXPECT_EQ(open(name, kRead | kWrite, kOpen).status, ks::kAccessDenied) << name;
    EXPECT_EQ(open(name, kRead, kOverwriteIf).status, ks::kAccessDenied) << name;
    EXPECT_EQ(open(name, kRead, kSupersede).status, ks::kAccessDenied) << name;
    EXPECT_EQ(open(name, kRead | kDeleteAccess, kOpen).status, ks::kAccessDenied) << name;
    EXPECT_EQ(open(name, kRead, kOpen, 0x1000 | kSyncIo).status, ks::kAccessDenied) << name;  // delete on close
    EXPECT_EQ(open(fresh, kRead, kCreate).status, ks::kAccessDenied) << fresh;
    EXPECT_EQ(open(std::string(p) + "newdir", kRead, kOpenIf, kDirFile).status, ks::kObjectNameNotFound) << p;
    EXPECT_EQ(open(std::string(p) + "newdir", kRead, kCreate, kDirFile).status, ks::kAccessDenied) << p;
    EXPECT_EQ(kcall(bridge_NtDeleteFile, attrs(name)), ks::kAccessDenied) << name;
    Open ok = open(name, kRead, kOpen);
    EXPECT_EQ(ok.status, ks::kSuccess) << name;
    if (ok.status == ks::kSuccess) {
      va io = alloc(8);
      EXPECT_NE(write(ok.handle, "x", 0, io), ks::kSuccess) << name;
      // Neither end of the file, nor delete-on-close, nor a rename away.
      va eof = alloc(8);
      st<int64_t>(eof, 0);
      EXPECT_NE(kcall(bridge_NtSetInformationFile, ok.handle, io, eof, 8u, 20u), ks::kSuccess) << name;
      va del = alloc(4);
      st<u8>(del, 1);
      EXPECT_NE(kcall(bridge_NtSetInformationFile, ok.handle, io, del, 1u, 13u), ks::kSuccess) << name;
      va ren = alloc(16);
      place(ren + 8, hp(counted("T:\\stolen.bin")), 8);
      EXPECT_NE(kcall(bridge_NtSetInformationFile, ok.handle, io, ren, 16u, 10u), ks::kSuccess) << name;
      kcall(bridge_NtClose, ok.handle);
    }
  }
  EXPECT_EQ(get_file("game/keep.bin"), "original");
  EXPECT_FALSE(exists("game/new.bin"));
  EXPECT_FALSE(exists("game/newdir"));
  EXPECT_FALSE(exists("save/TitleData/stolen.bin"));
}

TEST_F(FileTest, RenameChecksTheTargetNameToo) {
  Open o = open("T:\\a.sav", kRead | kWrite | kDeleteAccess, kOpenIf);
  ASSERT_EQ(o.status, ks::kSuccess);
  va io = alloc(8);
  for (const char* target : {"D:\\a.sav", "C:\\a.sav", "\\Device\\CdRom0\\a.sav", "T:\\..\\..\\a.sav", "Q:\\a.sav"}) {
    va ren = alloc(16);
    place(ren + 8, hp(counted(target)), 8);
    EXPECT_NE(kcall(bridge_NtSetInformationFile, o.handle, io, ren, 16u, 10u), ks::kSuccess) << target;
  }
  EXPECT_FALSE(exists("game/a.sav"));
  // A rename that stays on the save root works; onto an existing file only with replace.
  put_file("save/TitleData/b.sav", "b");
  va ren = alloc(16);
  place(ren + 8, hp(counted("T:\\b.sav")), 8);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, o.handle, io, ren, 16u, 10u), ks::kObjectNameCollision);
  place(ren + 8, hp(counted("T:\\c.sav")), 8);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, o.handle, io, ren, 16u, 10u), ks::kSuccess);
  EXPECT_TRUE(exists("save/TitleData/c.sav"));
  EXPECT_FALSE(exists("save/TitleData/a.sav"));
}

TEST_F(FileTest, CreateDispositionsOnTheSaveRoot) {
  Open o = open("T:\\save\\a.sav", kRead | kWrite, kOpenIf);
  EXPECT_EQ(o.status, ks::kObjectPathNotFound);  // the folder does not exist yet
  EXPECT_EQ(open("T:\\save", kRead, kOpenIf, kDirFile).info, 2u);  // created
  o = open("T:\\save\\a.sav", kRead | kWrite, kOpenIf);
  ASSERT_EQ(o.status, ks::kSuccess);
  EXPECT_EQ(o.info, 2u);
  va io = alloc(8);
  EXPECT_EQ(write(o.handle, "hello", kNoOffset, io), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 5u);
  EXPECT_EQ(write(o.handle, "!!", -1, io), ks::kSuccess);
  EXPECT_EQ(write(o.handle, "J", 0, io), ks::kSuccess);
  kcall(bridge_NtClose, o.handle);
  EXPECT_EQ(get_file("save/TitleData/save/a.sav"), "Jello!!");
  EXPECT_EQ(open("T:\\save\\a.sav", kRead, kCreate).status, ks::kObjectNameCollision);
  Open ow = open("T:\\save\\a.sav", kRead | kWrite, kOverwriteIf);
  EXPECT_EQ(ow.info, 3u);
  kcall(bridge_NtClose, ow.handle);
  EXPECT_EQ(get_file("save/TitleData/save/a.sav"), "");
  EXPECT_EQ(open("T:\\save\\a.sav\\", kRead, kOpen).status, 0xC0000103u);  // not a directory
  EXPECT_EQ(open("T:\\save", kRead, kOpen, kNonDir).status, 0xC00000BAu);  // is a directory
  EXPECT_EQ(open("T:\\save", kRead, kCreate, kDirFile).status, ks::kObjectNameCollision);
  EXPECT_EQ(open("T:\\missing", kRead, kOpen).status, ks::kObjectNameNotFound);
}

TEST_F(FileTest, FatxNames) {
  EXPECT_EQ(open("T:\\a:b", kRead | kWrite, kOpenIf).status, ks::kObjectNameInvalid);
  EXPECT_EQ(open("T:\\" + std::string(43, 'n'), kRead | kWrite, kOpenIf).status, ks::kObjectNameInvalid);
  EXPECT_EQ(open("T:\\" + std::string(42, 'n'), kRead | kWrite, kOpenIf).status, ks::kSuccess);
  EXPECT_EQ(open("T:\\a?", kRead | kWrite, kOpenIf).status, ks::kObjectNameInvalid);
  EXPECT_EQ(open("T:\\" + std::string(251, 'n'), kRead | kWrite, kOpenIf).status, ks::kObjectNameInvalid);
}

TEST_F(FileTest, RefusedNamesNeverReachTheHost) {
  EXPECT_EQ(open("Q:\\etc\\passwd", kRead, kOpen).status, ks::kObjectNameNotFound);
  EXPECT_EQ(open("/etc/passwd", kRead, kOpen).status, ks::kObjectNameNotFound);
  EXPECT_EQ(open("D:\\..\\save\\Partition0.img", kRead, kOpen).status, ks::kObjectNameInvalid);
  EXPECT_EQ(open("T:\\..\\..\\game\\x", kRead | kWrite, kOpenIf).status, ks::kObjectNameInvalid);
  EXPECT_FALSE(exists("game/x"));
  // A zero inside the counted name.
  va a = attrs(std::string("T:\\a\0\\..\\..\\x", 13));
  va h = alloc(4), io = alloc(8);
  EXPECT_EQ(kcall(bridge_NtCreateFile, h, kRead, a, io, 0u, 0u, 7u, kOpenIf, 0u), ks::kObjectPathNotFound);
  // A name whose text lies outside guest memory; a missing name.
  va bad = alloc(12);
  va nm = alloc(8);
  st<u16>(nm, 8);
  st<u16>(nm + 2, 8);
  st<u32>(nm + 4, 0x05000000);
  st<u32>(bad + 4, nm);
  EXPECT_EQ(kcall(bridge_NtCreateFile, h, kRead, bad, io, 0u, 0u, 7u, kOpen, 0u), ks::kObjectPathNotFound);
  EXPECT_EQ(kcall(bridge_NtCreateFile, h, kRead, 0u, io, 0u, 0u, 7u, kOpen, 0u), ks::kObjectPathNotFound);
}

TEST_F(FileTest, RelativeNamesStayBelowTheirRoot) {
  put_file("game/dir/f.txt", "f");
  Open d = open("D:\\dir", kRead, kOpen, kDirFile);
  ASSERT_EQ(d.status, ks::kSuccess);
  Open f = open("f.txt", kRead, kOpen, kSyncIo, d.handle);
  EXPECT_EQ(f.status, ks::kSuccess);
  EXPECT_EQ(open("..\\..\\save\\Partition0.img", kRead, kOpen, kSyncIo, d.handle).status, ks::kObjectNameInvalid);
  // A root on the disc keeps its children read-only.
  EXPECT_EQ(open("g.txt", kRead | kWrite, kOpenIf, kSyncIo, d.handle).status, ks::kAccessDenied);
  EXPECT_FALSE(exists("game/dir/g.txt"));
}

TEST_F(FileTest, DvdDeviceAndDirectoryOpens) {
  Open o = open("\\Device\\CdRom0", kRead, kOpen);
  EXPECT_EQ(o.status, ks::kSuccess);
  EXPECT_EQ(o.handle, 0xDECD0001u);
  EXPECT_EQ(o.info, 1u);
  Open root = open("D:\\", kRead, kOpen, kDirFile);
  EXPECT_EQ(root.status, ks::kSuccess);
  EXPECT_EQ(open("D:\\", kRead | kWrite, kOpen, kDirFile).status, ks::kAccessDenied);
}

TEST_F(FileTest, WriteRules) {
  Open o = open("U:\\w.bin", kRead | kWrite, kOpenIf);
  ASSERT_EQ(o.status, ks::kSuccess);
  va io = alloc(8);
  st<u32>(io, 0x5A5A5A5A);
  EXPECT_EQ(write(o.handle, "x", -3, io), ks::kInvalidParameter);
  EXPECT_EQ(ld<u32>(io), 0x5A5A5A5Au);  // untouched
  EXPECT_EQ(write(o.handle, std::string(16, 'z'), 0xFFFFFFF8ll, io), 0xC000007Fu);
  EXPECT_EQ(ld<u32>(io), 0xC000007Fu);
  // An asynchronous handle (no synchronous option) needs an offset.
  Open a = open("U:\\w.bin", kRead | kWrite, kOpen, 0);
  ASSERT_EQ(a.status, ks::kSuccess);
  EXPECT_TRUE(xbox_async_handle(a.handle));
  EXPECT_FALSE(xbox_async_handle(o.handle));
  EXPECT_EQ(write(a.handle, "x", kNoOffset, io), ks::kInvalidParameter);
  EXPECT_EQ(write(a.handle, "x", 0, io), ks::kSuccess);
  // A buffer outside guest memory.
  va o8 = alloc(8);
  EXPECT_EQ(kcall(bridge_NtWriteFile, o.handle, 0u, 0u, 0u, io, 0x05000000u, 16u, o8), ks::kAccessViolation);
  EXPECT_EQ(ld<u32>(io), ks::kAccessViolation);
  kcall(bridge_NtClose, a.handle);
  EXPECT_FALSE(xbox_async_handle(a.handle));
}

TEST_F(FileTest, AsyncSwitchReportsPendingAfterCompleting) {
  put_file("game/a.bin", "abc");
  setenv("RECOMP_ASYNC_IO", "", 1);
  Open a = open("D:\\a.bin", kRead, kOpen, 0);
  va buf = alloc(8), io = alloc(8);
  EXPECT_EQ(read(a.handle, buf, 3, 0, io), ks::kPending);
  EXPECT_EQ(ld<u32>(io), 0u);
  EXPECT_EQ(ld<u32>(io + 4), 3u);
  Open s = open("D:\\a.bin", kRead, kOpen, kSyncIo);
  EXPECT_EQ(read(s.handle, buf, 3, 0, io), ks::kSuccess);
}

TEST_F(FileTest, UnbufferedReadsAreSectorAligned) {
  put_file("save/Cache/u.bin", std::string(1024, 'u'));
  Open o = open("Z:\\u.bin", kRead, kOpen, kSyncIo | kNoBuffering);
  ASSERT_EQ(o.status, ks::kSuccess);
  va buf = alloc(1024), io = alloc(8);
  EXPECT_EQ(read(o.handle, buf, 100, 0, io), ks::kInvalidParameter);
  EXPECT_EQ(read(o.handle, buf, 512, 512, io), ks::kSuccess);
  EXPECT_EQ(read(o.handle, buf, 100, 1024, io), ks::kEndOfFile);
}

TEST_F(FileTest, ScatterStopsAtABadPage) {
  put_file("game/s.bin", std::string(6000, 's'));
  Open o = open("D:\\s.bin", kRead, kOpen);
  va page = alloc(4096, 4096);
  va seg = words({page, 0});
  va io = alloc(8), off = alloc(8);
  st<int64_t>(off, 0);
  EXPECT_EQ(kcall(bridge_NtReadFileScatter, o.handle, 0u, 0u, 0u, io, seg, 6000u, off), ks::kAccessViolation);
  EXPECT_EQ(ld<u32>(io + 4), 4096u);
  EXPECT_EQ(ld<u8>(page + 4095), u8('s'));
  Open w = open("U:\\g.bin", kRead | kWrite, kOpenIf);
  fill(page, 'g', 4096);
  EXPECT_EQ(kcall(bridge_NtWriteFileGather, w.handle, 0u, 0u, 0u, io, words({page, page}), 5000u, off), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 5000u);
  EXPECT_EQ(get_file("save/UserData/g.bin"), std::string(5000, 'g'));
}

TEST_F(FileTest, ShareModesAreKept) {
  Open a = open("U:\\s.bin", kRead | kWrite, kOpenIf, kSyncIo, 0, 0);
  ASSERT_EQ(a.status, ks::kSuccess);
  EXPECT_EQ(open("U:\\s.bin", kRead, kOpen).status, 0xC0000043u);
  kcall(bridge_NtClose, a.handle);
  EXPECT_EQ(open("U:\\s.bin", kRead, kOpen).status, ks::kSuccess);
}

TEST_F(FileTest, DeleteByName) {
  put_file("save/UserData/d.bin", "d");
  EXPECT_EQ(kcall(bridge_NtDeleteFile, attrs("U:\\d.bin")), ks::kSuccess);
  EXPECT_FALSE(exists("save/UserData/d.bin"));
  EXPECT_EQ(kcall(bridge_NtDeleteFile, attrs("U:\\d.bin")), ks::kObjectNameNotFound);
  EXPECT_EQ(kcall(bridge_NtDeleteFile, attrs("U:\\..\\..\\game")), ks::kObjectNameInvalid);
  EXPECT_EQ(kcall(bridge_NtDeleteFile, attrs("Q:\\x")), ks::kObjectNameNotFound);
}

}  // namespace
