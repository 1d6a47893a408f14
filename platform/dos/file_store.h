// The swap file as the store (platform/dos/file_store.cpp): the program
// lives in a hidden file while it sleeps and runs, while awake, where the
// kernel finds room (free memory, or the frozen program's, whose bytes go
// to the file's second slot). The installer's side and each sleep's
// write-back; the kernel reads and writes the rest.
#ifndef ROWKEEP_PLATFORM_DOS_FILE_STORE_H
#define ROWKEEP_PLATFORM_DOS_FILE_STORE_H

#include <stdint.h>

// Creates the hidden file at `path` (its name noted in the hand-over block)
// at its full size, both slots, so that a drive without room for it says
// so before anything is drawn, and no later write needs a new cluster.
// False, with no file left, when it cannot.
bool CreateSwapFile(const char* path);
// The image into the first slot and, as room only, the second.
bool ImageToSwapFile();
// What can have changed of the image since it came in (its code and
// constants never change), back into the first slot.
bool ChangesToSwapFile();
// The file deleted.
void GiveUpSwapFile();

#endif
