// The resident kernel under the pop-up services: the hooks on the keyboard,
// timer, DOS idle and multiplex interrupts, the checks that DOS and the
// BIOS are free, and the switch between the interrupted program and this
// one. Implemented by the installer's side, platform/dos/popup_kernel.cpp
// over the real kernel platform/dos/kernel.S, and platform/host/popup_kernel.cpp
// over its twin on the simulated PC, platform/host/kernel.cpp.
#ifndef ROWKEEP_PLATFORM_POPUP_KERNEL_H
#define ROWKEEP_PLATFORM_POPUP_KERNEL_H

#include <stdint.h>

// How a wake-up came.
const int16_t WokenByHotKey = 1;
const int16_t WokenByMultiplex = 2;

// The key that wakes the program: its scan code, the shift-flag bits that
// count, and the value those bits must have (either Shift bit already
// standing for both).
void SetKernelHotKey(uint8_t scan, uint8_t shiftCare, uint8_t shiftState);
// INT 2Fh with AX = id and DX = function wakes the program.
void SetKernelMultiplex(uint16_t id, uint16_t function);

bool KernelResident();
// Where the program waits while it sleeps: expanded memory when
// `tryExpandedMemory` and a manager of version 3.0 or later can take it,
// else the file `swapFile` (created hidden) when one is named, else nowhere
// (the program stays whole). False when a file was named and no store
// could be set up.
bool KernelChooseStore(const char* swapFile, bool tryExpandedMemory);
// Hooks the interrupts, gives back the environment, puts the program into
// its store and leaves only what the kernel needs resident; returns at the
// first wake-up with how it woke. 0 when the store could not take the
// program: then nothing was left resident and the store is gone.
int16_t KernelGoResident();
// Gives control back to the interrupted program; returns at the next
// wake-up with how it woke.
int16_t KernelSleep();
// The PSP that was current when the program woke: the interrupted program's.
uint16_t KernelInterruptedPsp();
// The low beep (220 Hz, three ticks, as for a hot key that lapsed), played
// by the kernel's timer tick while the program goes on: X refused.
void KernelLowBeep();
// The PSP of the program that started this one or of one of that one's
// parents, up to the first that is its own parent (a command shell), as
// they were when it went resident: a program that was there before it and
// waits for it. Any other was started later, or is a second shell.
bool KernelStartedBy(uint16_t psp);
// Every hooked vector still points into the kernel.
bool KernelVectorsOurs();
// Back to the interrupted program for good, only where that program
// started this one and every hooked vector still points into the kernel:
// the store is given up (EMS freed, the file deleted), the vectors
// restored and the program's memory given back. A waiting multiplex
// caller gets RegisterBlock.
[[noreturn]] void KernelEnd();

#endif
