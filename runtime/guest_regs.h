// The guest register file: the console processor's state, one copy per host thread.
// Translated code looks the struct up once per function (regs()) and works on the reference;
// host-side runtime code may use the g_ names below, each of which is one thread-local access.
#pragma once
#include <cstdint>

struct alignas(64) GuestRegisterFile {
  uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0, esp = 0, ebp = 0, esi = 0, edi = 0;
  uint32_t seh_ebp = 0;
  uint32_t fs_base = 0x00004000;
  uint32_t df = 0;
  uint32_t fp_top = 0;
  uint32_t fp_control_word = 0x037F;
  uint32_t fp_cc = 0x4000;
  uint32_t fp_cmp = 0;
  double fp_stack[8] = {};
  uint64_t mm[8] = {};
  alignas(16) uint32_t xmm[8][4] = {};
  // Runtime words of the kernel-call path.
  int32_t kernel_dispatch_slot = -1;  // slot of the kernel call being entered
  uint32_t kernel_caller = 0;         // guest return address of the current kernel call
  uint32_t dispatch_depth = 0;        // nesting depth of kernel calls on this thread
};

extern thread_local constinit GuestRegisterFile t_guest_regs;

inline GuestRegisterFile& regs() { return t_guest_regs; }

#define g_eax (regs().eax)
#define g_ecx (regs().ecx)
#define g_edx (regs().edx)
#define g_ebx (regs().ebx)
#define g_esp (regs().esp)
#define g_ebp (regs().ebp)
#define g_esi (regs().esi)
#define g_edi (regs().edi)
#define g_seh_ebp (regs().seh_ebp)
#define g_fs_base (regs().fs_base)
#define g_df (regs().df)
#define g_fp_stack (regs().fp_stack)
#define g_fp_top (regs().fp_top)
#define g_fp_control_word (regs().fp_control_word)
#define g_fp_cc (regs().fp_cc)
#define g_fp_cmp (regs().fp_cmp)
#define g_kernel_dispatch_slot (regs().kernel_dispatch_slot)
#define g_xbox_kernel_caller (regs().kernel_caller)

// Host address of console address 0 (console address A is g_xbox_mem_offset + A).
// Read-only to everything but the memory layout, which sets it through xbox_set_mem_offset while no
// guest code runs. Declared const so that compilers keep it in a register across guest stores (one
// addition per guest access); a function that re-creates the layout must not read guest memory
// through a base it loaded before.
extern "C" const uintptr_t g_xbox_mem_offset __asm__("kx_guest_mem_base");
void xbox_set_mem_offset(uintptr_t offset);
