// Graphics-processor acknowledge thread and display counters.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads RECOMP_DSP_ACK and RECOMP_POKE, clears the stop flag and starts the acknowledge thread on the
// NV2A aperture's host address. Returns true when the thread started; *registers gets the number of
// registers in its acknowledge table.
bool xbox_Nv2aAckStart(uint8_t* aperture, size_t* registers);
// Sets the stop flag, waits at most 1,000 ms for the thread and closes it.
void xbox_Nv2aAckStop();
