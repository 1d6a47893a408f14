// The program's copy of the resident kernel's hand-over block and where
// the kernel lies: what the installer (platform/dos/popup_kernel.cpp) and
// each store's calls (ems_store, file_store) share. The kernel is reached
// only through its segment and this block (kernel_contract.h): the
// program may run anywhere once it has gone resident, the kernel never
// moves.
#ifndef ROWKEEP_PLATFORM_DOS_HAND_OVER_H
#define ROWKEEP_PLATFORM_DOS_HAND_OVER_H

#include <stdint.h>

#include "platform/dos/kernel_contract.h"

// Filled by the installation, given to the kernel before the first sleep
// and at every sleep, taken from it at every wake-up. While the program is
// awake the kernel writes nothing in its block.
extern KernelHandOverBlock Kernel;
// The program's segment when it starts: its PSP, where the kernel stays.
extern const uint16_t KernelSegment;

void TakeHandOver();
void GiveHandOver();

// The layout's figures (platform/dos/com.ld): their addresses are the
// values.
extern "C" {
extern char __kernel_end[];
extern char __kernel_paragraphs[];
extern char __image_end[];
extern char __swap_bytes[];
extern char __variable_start[], __variable_offset[], __variable_bytes[];
extern char __ems_pages[];
}

#endif
