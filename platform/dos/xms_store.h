// Extended memory (XMS) as the store (platform/dos/xms_store.cpp): the
// program lives in an XMS block while it sleeps (the image at 0, the frozen
// program's bytes at __swap_bytes) and runs, while awake, where the place
// rule puts it, as with the swap file, with no disk touched. The
// installer's side and each sleep's write-back (xms_store.S); the kernel
// moves the rest.
#ifndef ROWKEEP_PLATFORM_DOS_XMS_STORE_H
#define ROWKEEP_PLATFORM_DOS_XMS_STORE_H

#include <stdint.h>

extern "C" {

// A driver of version 2.0 or later (INT 2Fh AX=4300h/4310h) whose entry
// can be hooked by the documented convention, with a block for both slots:
// taken, its handle and the mode in the hand-over block. False, with
// nothing taken, otherwise.
bool TakeExtendedMemory();
// The driver's entry hooked, once the kernel's XMS routines lie in its
// slot, so that the kernel can tell a call in progress: our far jump over
// the first five bytes of the last hook in its chain.
void HookExtendedMemory();
// `count` bytes (even) of the image from `from` into the block at `at`.
bool ExtendedMemoryMove(const char* from, uint16_t count, uint16_t at);
// True when the hook can come out: the entry still jumps to ours and
// nobody has written a jump over ours.
bool ExtendedMemoryHookOurs();
// The hook out (the kernel frees the block as the program leaves).
void UnhookExtendedMemory();
// The hook out and the block back to the driver, before residence.
void GiveUpExtendedMemory();
}

#endif
