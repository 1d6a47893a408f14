// The simulated PC's resident kernel, platform/host/kernel.cpp, as its
// installer side (platform/host/popup_kernel.cpp) sees it: what the real
// installer reaches through the hand-over block and the kernel's symbols
// (platform/dos/kernel_contract.h), here plain data and functions.
#ifndef ROWKEEP_PLATFORM_HOST_KERNEL_H
#define ROWKEEP_PLATFORM_HOST_KERNEL_H

#include <stdint.h>

#include <string>

#include "platform/dos/kernel_contract.h"
#include "platform/host/simulated_pc.h"

namespace SimulatedKernel {

namespace Pc = SimulatedPc;

const uint8_t PendingTicks = KernelPendingTicks;

// The image's stand-in: its size sets how much memory the program takes
// where it runs, in EMS pages and in the swap file's two slots (the image,
// then the frozen program's bytes where it borrowed them).
const uint16_t SwapBytes = 512;
const uint16_t SwapParagraphs = SwapBytes / 16;
const uint16_t EmsPages = 2;
const uint8_t ImageFill = 0xC3;

const uint8_t BorrowBlock = 1;        // a block from DOS
const uint8_t BorrowForeground = 2;   // the frozen program's own memory

struct Hook {
    uint8_t vector;
    uint8_t when;         // KernelHookAlways, ...NoIntercept, ...Intercept
    uint32_t previous;
};

// The kernel's hooks, in the order of its list.
extern Hook hooks[KernelPreviousCount];

// The hand-over block's fields and the kernel's own data.
struct KernelData {
    uint8_t state = 0;
    uint8_t swapMode = KernelSwapWhole;
    std::string swapPath;
    uint8_t hotScan = 0, hotCare = 0, hotState = 0;
    uint16_t muxId = 0, muxFunction = 0;
    uint8_t pending = 0;
    uint8_t wokenBy = 0;
    uint16_t interruptedPsp = 0;
    uint16_t foregroundStack = 0;   // SS where the wake-up broke in
    uint8_t biosBusy = 0;
    bool inDosCall = false;   // an outermost INT 21h call runs
    uint16_t place = 0;
    uint8_t borrow = 0;
    uint16_t lastPlace = 0;
    uint8_t lastBorrow = 0;
};
extern KernelData kernel;

// Where a hook's handler lies in the kernel's segment, and the far pointer
// to it.
uint16_t Offset(const Hook& hook);
uint32_t Ours(const Hook& hook);
Hook& HookFor(uint8_t vector);
// The simulated BIOS always offers the keyboard intercept.
bool Taken(const Hook& hook);

// The kernel's routines, in the order of platform/dos/kernel.S.
void Int08(Pc::Registers& r);
void Int28(Pc::Registers& r);
void Int21(Pc::Registers& r);
void Int15(Pc::Registers& r);
void Int09(Pc::Registers& r);
void Int10(Pc::Registers& r);
void Int13(Pc::Registers& r);
void EnterBios();
void LoadCallersFlags();
void Int2F(Pc::Registers& r);
void IgnoreInterrupt();
void FailCriticalError();
bool IsHotKey(uint8_t scan);
void HotKeyPressed();
void StartBeep();
void StartSign();
bool TextMode();
bool CanWake(uint8_t inDos);
void TryHotKeyWakeOutsideDos();
void TryHotKeyWake(uint8_t inDos);
bool Wake(uint8_t how);
void KernelSleepEntry();
void KernelLeaveEntry();
void BackToForeground();
void ExchangeAwakeVectors();
void GiveBackDos();
bool SwapIn();
bool RegionFree(uint16_t place);
bool EmsSwapIn();
void EmsRelease();
bool MapImage();
void UnmapImage();
void Ems();
void ReleaseStore();
void SwapOut();
bool FileSwapIn();
void FileSwapOut();
void FileRelease();
bool ChoosePlace();
void GiveBackPlace();
void ForegroundBack();
bool ForegroundTransfer(bool write);
bool FileTransfer(bool write, uint32_t offset);
bool OpenSwap();
void CloseSwap();

} // namespace SimulatedKernel

#endif
