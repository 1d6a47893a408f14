// Expanded memory as the store (platform/dos/ems_store.cpp): the program
// lives in pages of an EMS manager while it sleeps and runs in its page
// frame, mapped in, while awake. The installer's side; the kernel maps
// and unmaps.
#ifndef ROWKEEP_PLATFORM_DOS_EMS_STORE_H
#define ROWKEEP_PLATFORM_DOS_EMS_STORE_H

// Takes the pages from a manager of version 3.0 or later and notes the
// store in the hand-over block (the frame, which is also the place, the
// handle, the mode). False, with nothing taken, when there is none or it
// cannot give them.
bool TakeExpandedMemory();
// The image into the pages through the page frame, the mapping found
// there put back after.
bool ImageToExpandedMemory();
// The pages back to the manager.
void GiveUpExpandedMemory();

#endif
