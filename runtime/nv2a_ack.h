// Graphics-processor acknowledge thread and display counters.
//
// The NV2A register aperture is plain memory; the acknowledge thread plays the hardware's part for
// the game's polling loops: clears interrupt and busy bits, reports the FIFO empty, makes the push
// buffer's GET follow PUT, mirrors fences and counters, completes DSP command words, holds poked
// guest words, moves frame counters while the game does not present, and refreshes the kernel's
// millisecond tick in guest memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads RECOMP_DSP_ACK and RECOMP_POKE, clears the stop flag and starts the acknowledge thread on the
// NV2A aperture's host address. Returns true when the thread started; *registers gets the number of
// registers in its acknowledge table.
bool xbox_Nv2aAckStart(uint8_t* aperture, size_t* registers);
// Sets the stop flag, waits at most 1,000 ms for the thread and closes it.
void xbox_Nv2aAckStop();
// The thread body (runs until the stop flag is set).
void nv2a_ack_thread(uint8_t* aperture);
// One pass of the thread's loop without the closing delay (tests).
void nv2a_ack_pass(uint8_t* aperture);

// Registrations (at most 4 of each; a fifth returns -1 and changes nothing).
int xbox_Nv2aMirrorFence(uint32_t slot, uint32_t put_offset, uint32_t get_offset);
int xbox_Nv2aMirrorCounter(uint32_t slot, uint32_t src_offset, uint32_t dst_offset);
int xbox_Nv2aFrameCounter(uint32_t slot, uint32_t offset);
// Called by the push-buffer emulation at every presented frame.
void xbox_Nv2aFrameCounterFlip();

// Emulated vertical blanks.
void xbox_Nv2aCountVblank();
uint32_t xbox_Nv2aVblankCount();
void xbox_Nv2aRaiseVblank();

// The displayed frame buffer (console address and pitch).
void xbox_SetDisplayFramebuffer(uint32_t va, uint32_t pitch);
uint32_t xbox_GetDisplayFramebuffer(uint32_t* pitch);

// The push-buffer scanner: installed by the push-buffer emulation when it is built in; without it
// new commands are only consumed (GET = PUT).
using Nv2aScanFn = void (*)(uint32_t from, uint32_t to);
using Nv2aReportFn = void (*)();
void xbox_Nv2aSetScanner(Nv2aScanFn scan, Nv2aReportFn report);

// Test seam: forget registrations, lists and counters.
void xbox_Nv2aAckResetForTests();

// The console's millisecond clock the acknowledge pass keeps in the kernel data page; the kernel
// layer registers it (until then the pass leaves that word alone and times itself by the host).
void xbox_Nv2aSetClock(uint64_t (*clock_ms)());
