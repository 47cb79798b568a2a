#include "runtime/guest_vmem.h"

#include <cstdlib>

// The extended virtual-memory tracker runs only with RECOMP_EXT_VMA.
int guest_vmem_init(uintptr_t, size_t, uint32_t) { return 0; }
void guest_vmem_shutdown() {}
bool guest_vmem_active() { return false; }
