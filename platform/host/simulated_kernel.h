// What the simulated kernel shows the tests of where the program ran.
#ifndef ROWKEEP_PLATFORM_HOST_SIMULATED_KERNEL_H
#define ROWKEEP_PLATFORM_HOST_SIMULATED_KERNEL_H

#include <stdint.h>

// The paragraph where the program's bytes lay at the last wake-up: the
// memory above the kernel when it stays whole, the EMS page frame, or the
// memory the swap-file mode borrowed; 0 when the last wake-up was refused.
uint16_t SimulatedKernelPlace();
// That memory was the frozen program's (its bytes went to the swap file and
// came back), not a block from DOS.
bool SimulatedKernelBorrowedForeground();

#endif
