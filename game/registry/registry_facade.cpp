// The registry facade: how the rest of the game starts scripts (by program, or by package and
// function name), installs and releases the script handlers for the game and for each level, and
// hands the frame's script time and poll to the registry.
#include "game/registry/registry.h"

using namespace gx;
using namespace game::registry;

GX_DECL(0013D945);  // runtime library atexit: cdecl (function)
GX_DECL(000644C0);  // general heap reference: cdecl (out, tag)
GX_DECL(0001A4F0);  // operator new: cdecl (size, heap reference*)
GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(00018700);  // type-information singleton
GX_DECL(000184E0);  // type identifier of registered objects
GX_DECL(000184F0);  // type identifier of script packages
GX_DECL(00017FE0);  // handler object from a source: cdecl (source, out)
GX_DECL(001A78D0);  // run marker: cdecl (name)
GX_DECL(001A7540);  // GameClock singleton
GX_DECL(001A7520);  // GameClock: time
GX_DECL(00139F30);  // file-system trace print: cdecl (format, ...)
GX_DECL(001A6A90);  // GameHeap constructor (name, size, flags, second name, id)
GX_DECL(00042A00);  // SceneNode: world matrix (out)
GX_DECL(00042B40);  // SceneNode: accumulated matrix (out)
GX_DECL(00248570);  // node classes by type id
GX_DECL(001B19D0);  // script thread pool
GX_DECL(001B2FB0);  // script code reader pool
GX_DECL(001B34F0);  // registry: start a program (program, out)
GX_DECL(001B32B0);  // registry: release the primary handler
GX_DECL(001B32D0);  // registry: release the secondary handler
GX_DECL(001B3350);  // registry: notification (value)
GX_DECL(001B32F0);  // registry: set the script time
GX_DECL(001B3270);  // registry: poll
GX_DECL(001B8940);  // run a named function of a named package
GX_DECL(001B8A40);  // run the level start function of a package
GX_DECL(001B8AC0);  // run the level end function of a package
GX_DECL(001B8B40);  // run the level preparation function of a package
GX_DECL(001B8BE0);  // run the start-up function

namespace {
constexpr va kFacade = 0x3BA73C, kFacadeGuard = 0x3BA740, kFacadeExit = 0x264A80;
constexpr va kHeap = 0x3BA480, kHeapGuard = 0x3BA4B4, kHeapExit = 0x264A70;
constexpr va kHeapName = 0x2E40D8, kHeapSecondName = 0x2E4088;
constexpr va kVisitorVtable = 0x2E4240;
constexpr va kStartUpPackage = 0x2E41AC, kTitlePackage = 0x2E41BC;
constexpr va kLevelStart = 0x2E41DC, kLevelEnd = 0x2E41F0, kLevelPrepare = 0x2E4204, kStartUp = 0x2E4214,
             kTitleFunction = 0x2E4224;
constexpr va kMarkStartUp = 0x2E4268, kMarkStartUpDone = 0x2E422C, kMarkLevel = 0x2E4280, kMarkTitle = 0x2E4254,
             kMarkTitleDone = 0x2E4244;
constexpr va kTraceLevelBegin = 0x2E42C0, kTraceLevelEnd = 0x2E429C;
constexpr u32 kReserveTag = 20, kReserve = 0x8000;
// Loader slots (byte offsets).
constexpr u32 kLoaderInit = 0, kLoaderHandler1 = 4, kLoaderHandler2 = 8, kLoaderFind = 12, kLoaderOpen4 = 16,
              kLoaderOpen6 = 24;
constexpr u32 kPackageRelease = 0, kPackageVisit = 4, kPackageFind = 8;  // package slots 0, 1, 2
constexpr u32 kProgramName = 32;                                      // program slot 8

va loader(Fn& f) { return ld<u32>(f.self()); }
va registry(Fn& f) { return f.call<sub_001B3640>(); }

// Starts the program with a local out word that nobody reads.
void start(Fn& f, va program) {
  va local = f.local(4);
  st<u32>(local, 0);
  f.thiscall<sub_001B34F0>(registry(f), program, local);
}

// A block of `size` bytes from the general heap, held while a package is opened; 0 for none.
va reserve(Fn& f, u32 size) {
  if (!size) return 0;
  va ref = f.local(8);
  f.call<sub_000644C0>(ref, kReserveTag);
  return f.call<sub_0001A4F0>(size, ref, 0u, 0u);
}

// Runs function `name` of the package in `package_word` when it has one; releases the package and
// returns what the release returned.
u32 run_and_release(Fn& f, va package_word, va name) {
  va package = ld<u32>(package_word);
  va program = f.local(4);
  st<u32>(program, 0);
  if (static_cast<u8>(f.vcall(package, kPackageFind, name, program))) start(f, ld<u32>(program));
  return f.vcall(package, kPackageRelease);
}

// Runs `function` of the package found under `name` by the package type identifier.
void run_by_type(Fn& f, va function, u32 reserve_size) {
  va block = reserve(f, reserve_size);
  va package = f.local(4);
  st<u32>(package, 0);
  u32 type = f.thiscall<sub_000184F0>(f.call<sub_00018700>());
  f.vcall(loader(f), kLoaderFind, f.arg(0), type, package);
  if (block) f.call<sub_0001A510>(block);
  f.ret(run_and_release(f, package, function));
}

u32 clock_time(Fn& f) { return f.thiscall<sub_001A7520>(f.call<sub_001A7540>()); }

// A handler from the loader's slot into the registry field.
void install(Fn& f, u32 loader_slot, u32 field) {
  va h = f.local(4);
  st<u32>(h, 0);
  f.vcall(loader(f), loader_slot, h);
  st<u32>(registry(f) + field, ld<u32>(h));
}

// The negated third row of a 4x4 matrix into three floats.
void negated_third_row(va m, va out) {
  stf(out, -ldf(m + 32));
  stf(out + 4, -ldf(m + 36));
  stf(out + 8, -ldf(m + 40));
}
}  // namespace

GX_FN(001B8C70, 0) {  // the facade, built on first use
  if (guard_once(kFacadeGuard)) {
    st<u32>(kFacade, 0);
    f.call<sub_0013D945>(kFacadeExit);
  }
  f.ret(kFacade);
}

GX_FN(001B88D0, 8) {  // start a program (program, out)
  va local = f.local(4);
  st<u32>(local, 0);
  u32 status = f.thiscall<sub_001B34F0>(registry(f), f.arg(0), local);
  if (f.arg(1)) st<u32>(f.arg(1), ld<u32>(local));
  f.ret(status);
}

GX_FN(001B8940, 12) {  // run a named function of a named package (package name, function name, reserve)
  va block = reserve(f, f.arg(2));
  va package = f.local(4);
  st<u32>(package, 0);
  f.vcall(loader(f), kLoaderOpen6, f.arg(0), package);
  if (block) f.call<sub_0001A510>(block);
  f.ret(run_and_release(f, package, f.arg(1)));
}

GX_FN(001B8910, 8) {  // the object registered under a name (name, out)
  u32 type = f.thiscall<sub_000184E0>(f.call<sub_00018700>());
  f.ret(f.vcall(loader(f), kLoaderFind, f.arg(0), type, f.arg(1)));
}

GX_FN(001B8A40, 4) { run_by_type(f, kLevelStart, 0); }
GX_FN(001B8AC0, 4) { run_by_type(f, kLevelEnd, 0); }
GX_FN(001B8B40, 4) { run_by_type(f, kLevelPrepare, kReserve); }

GX_FN(001B8BE0, 0) {  // the start-up function of the start-up package
  va block = reserve(f, kReserve);
  va package = f.local(4);
  st<u32>(package, 0);
  f.vcall(loader(f), kLoaderOpen4, kStartUpPackage, package);
  if (block) f.call<sub_0001A510>(block);
  f.ret(run_and_release(f, package, kStartUp));
}

GX_FN(001B8CB0, 8) {  // start every program of the package with the given name (package, name)
  va visitor = f.local(8);
  st<u32>(visitor, kVisitorVtable);
  st<u32>(visitor + 4, f.arg(1));
  f.ret(f.vcall(f.arg(0), kPackageVisit, visitor));
}

GX_FN(001B8E80, 4) {  // name visitor: one program
  va program = f.arg(0);
  va name = f.vcall(program, kProgramName);
  if (ldstr(name) == ldstr(ld<u32>(f.self() + 4))) start(f, program);
}

GX_FN(001B8CE0, 0) {  // the title function
  f.call<sub_001A78D0>(kMarkTitle);
  f.thiscall<sub_001B8940>(f.self(), kTitlePackage, kTitleFunction, kReserve);
  f.call<sub_001A78D0>(kMarkTitleDone);
}

GX_FN(001B8EF0, 4) {  // game script start (script loader)
  f.call<sub_001B19D0>();
  f.call<sub_001B2FB0>();
  f.call<sub_00248570>();
  st<u32>(f.self(), f.arg(0));
  f.vcall(f.arg(0), kLoaderInit);
  f.call<sub_001A78D0>(kMarkStartUp);
  install(f, kLoaderHandler2, kPrimary);
  f.thiscall<sub_001B8BE0>(f.self());
  f.thiscall<sub_001B32B0>(registry(f));
  f.call<sub_001A78D0>(kMarkStartUpDone);
}

GX_FN(001B8D20, 0) {  // primary handler from the loader, then the start-up function
  f.call<sub_001A78D0>(kMarkStartUp);
  install(f, kLoaderHandler2, kPrimary);
  f.thiscall<sub_001B8BE0>(f.self());
}

GX_FN(001B89D0, 0) {  // the primary handler released
  f.thiscall<sub_001B32B0>(registry(f));
  f.call<sub_001A78D0>(kMarkStartUpDone);
}

GX_FN(001B8D70, 8) {  // level start with handlers from a source (source, package name)
  f.call<sub_001A78D0>(kMarkLevel);
  va h = f.local(8);
  st<u32>(h, 0);
  st<u32>(h + 4, 0);
  f.call<sub_00017FE0>(f.arg(0), h);
  f.call<sub_00017FE0>(f.arg(0), h + 4);
  va reg = registry(f);
  st<u32>(reg + kPrimary, ld<u32>(h + 4));
  st<u32>(reg + kSecondary, ld<u32>(h));
  f.thiscall<sub_001B8A40>(f.self(), f.arg(1));
}

GX_FN(001B8DE0, 4) {  // level start with a handler from the loader (package name)
  f.call<sub_00139F30>(kTraceLevelBegin, clock_time(f));
  install(f, kLoaderHandler1, kSecondary);
  f.thiscall<sub_001B8B40>(f.self(), f.arg(0));
  f.thiscall<sub_001B8A40>(f.self(), f.arg(0));
  f.call<sub_00139F30>(kTraceLevelEnd, clock_time(f));
}

GX_FN(001B8E60, 4) {  // level end
  f.thiscall<sub_001B8AC0>(f.self(), f.arg(0));
  f.thiscall<sub_001B32D0>(registry(f));
}

GX_FN(001B89F0, 4) { f.thiscall<sub_001B3350>(registry(f), f.arg(0)); }
GX_FN(001B8A10, 4) { f.ret(f.thiscall<sub_001B32F0>(registry(f), f.arg(0))); }
GX_FN(001B8A30, 0) {
  va reg = registry(f);
  f.r.ecx = reg;
  f.jump<sub_001B3270>();
}

GX_FN(001B8790, 0) {  // the 2 MB game heap with id 10
  if (guard_once(kHeapGuard)) {
    f.thiscall<sub_001A6A90>(kHeap, kHeapName, 0x200000u, 4u, kHeapSecondName, 10u);
    f.call<sub_0013D945>(kHeapExit);
  }
  f.ret(kHeap);
}

GX_FN(001B8810, 8) {  // direction of the holder's node, or the stored one (holder, out)
  va node = ld<u32>(ld<u32>(f.arg(0) + 104) + 4);
  va out = f.arg(1);
  if (!node) {
    copy(out, f.self() + 68, 12);
    return;
  }
  va m = f.local(64);
  f.thiscall<sub_00042A00>(node, m);
  negated_third_row(m, out);
}

GX_FN(001B8880, 8) {  // direction of the holder's node (holder, out)
  va node = ld<u32>(ld<u32>(f.arg(0) + 104) + 4);
  va m = f.local(64);
  f.thiscall<sub_00042B40>(node, m);
  negated_third_row(m, f.arg(1));
}
