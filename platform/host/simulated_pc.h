// The simulated PC behind the host build: 1 MiB of memory with the interrupt
// vectors, the BIOS data area and the text pages at their real addresses, a
// CRT status port whose retrace bit toggles on every read, the keyboard (its
// interrupt, the BIOS intercept and queue), the timer tick, printer 0 with a
// settable status and a captured byte stream, drives mapped to folders, and
// the program run as a coroutine so that it can go resident and be woken.
//
// The machine knows nothing of the program: the platform operations of the
// host build (platform/host/*.cpp) are written over it.
#ifndef ROWKEEP_PLATFORM_HOST_SIMULATED_PC_H
#define ROWKEEP_PLATFORM_HOST_SIMULATED_PC_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SimulatedPc {

const uint32_t MemorySize = 1u << 20;

// Where things sit: the program's PSP, the command shell's (the foreground
// at the prompt), and the DOS flags behind INT 21h AH=34h.
const uint16_t ProgramPsp = 0x1000;
const uint16_t ShellPsp = 0x0800;
const uint16_t DosDataSegment = 0x0070;
const uint16_t InDosOffset = 0x0101;           // the critical-error flag is the byte before
const uint16_t BiosCodeSegment = 0xF000;

// A colour PC in 80 x 25 text mode with a blank page, nothing queued, the
// printer ready, no drives, the BIOS's own interrupt handlers and DOS idle.
void Reset();
// Called at every reset: what the host build keeps of a program left in
// memory by an earlier test is forgotten with the machine.
void OnReset(std::function<void()> forget);

uint8_t* Memory();
uint32_t Linear(uint16_t segment, uint16_t offset);

void SetColumns(uint16_t columns);
void SetCrtPort(uint16_t port);
void SetVideoMode(uint8_t mode);

// The 4000 bytes of the text page at the segment (page 1 of 80 x 25 at
// 0xB900, as the BIOS lays pages out 4096 bytes apart).
std::vector<uint8_t> TextPage(uint16_t segment = 0xB800);
void SetTextPage(const std::vector<uint8_t>& page, uint16_t segment = 0xB800);
uint8_t CellCharacter(int row, int column, uint16_t segment = 0xB800);
uint8_t CellAttribute(int row, int column, uint16_t segment = 0xB800);
// The page shown, as INT 10h AH=05h sets it: its number at 0040:0062 and its
// start at 0040:004E, 4096 bytes a page.
void SetActivePage(uint8_t page);
uint8_t ActivePage();
// A page's cursor (page 0 unless told), from 1, in the BIOS data area.
int CursorRow(int page = 0);
int CursorColumn(int page = 0);
void SetCursor(int row, int column, int page = 0);

// ---- ports and the interrupt flag ----
// Retrace starts seen through the status port (reads of bit 0 going from 0
// to 1), and how often interrupts were switched off.
uint8_t ReadStatusPort(uint16_t port);
uint32_t StatusPortReads();
uint32_t RetraceStarts();
void DisableInterrupts();
void EnableInterrupts();
uint32_t InterruptsDisabled();
bool InterruptsEnabled();
// Called on every read of the status port, before it answers.
void SetStatusPortHook(std::function<void()> hook);

// ---- interrupts ----
// Registers as an interrupt handler sees them; bit 0 of Flags is the carry.
struct Registers {
    uint16_t Flags = 0x0202;
    uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0, BP = 0, DS = 0, ES = 0;
};
const uint16_t CarryFlag = 0x0001;
typedef std::function<void(Registers&)> Handler;

// Code at an address: the vectors in memory point at it. The BIOS's own
// handlers sit in segment F000.
void PlaceHandler(uint16_t segment, uint16_t offset, Handler handler);
void RemoveHandler(uint16_t segment, uint16_t offset);
uint32_t Vector(uint8_t number);   // segment high, offset low
void SetVector(uint8_t number, uint32_t vector);
void SetVector(uint8_t number, uint16_t segment, uint16_t offset);
// Runs the code a far pointer points at (a handler chaining to the previous).
void CallFar(uint32_t vector, Registers& registers);
void Interrupt(uint8_t number, Registers& registers);
// A handler that takes the vector and chains to the one before it, as a
// TSR loaded later would; returns where it was placed.
uint32_t HookVectorFromElsewhere(uint8_t number);

// ---- keyboard ----
// Keys as the BIOS queues them, character code low and scan code high, in
// its buffer in the BIOS data area: head at 0040:001A, tail at 001C, the
// buffer from 0040:0080 to 0040:0082 (001Eh to 003Eh after a reset, 15 keys;
// with both 0, as on a BIOS before the AT, there). A key that finds it full
// is lost, as the BIOS beeps and drops it.
void PushKey(uint8_t character, uint8_t scan);
void PushText(const std::string& text);
size_t KeysQueued();
std::vector<uint16_t> QueuedKeys();
// Moves the buffer (start, end: offsets in segment 40h), empty.
void SetKeyboardBuffer(uint16_t start, uint16_t end);
// What the BIOS keyboard service finds: whether a key waits (asking the idle
// hook when none does), and the next key, waited for.
bool PollKeyboard();
uint16_t TakeKey();
// A key pressed on the keyboard: the shift flags at 0040:0017 are set, then
// the keyboard interrupt runs, whose BIOS handler offers the scan code to
// the INT 15h intercept and queues the key unless it was swallowed. True
// when the key reached the queue.
bool PressKey(uint8_t character, uint8_t scan, uint8_t shiftFlags = 0);
// The release of a key (scan code + 0x80) through the same path.
void ReleaseKey(uint8_t scan, uint8_t shiftFlags = 0);
const uint8_t AltShift = 0x08;
// Called whenever the program looks for a key and none is queued; it may
// look at the screen and queue more. If it queues none, the run ends as
// starved.
void SetKeyboardIdle(std::function<void()> idle);

// ---- clock ----
// One timer tick: the BIOS count at 0040:006C goes up, then INT 08h runs.
void TimerTick();
uint32_t Ticks();
// What the program sees when it reads the tick count: time passes as it
// looks, one tick a read, each tick a full INT 08h.
uint16_t ReadTicks();
void SetTickHook(std::function<void(uint32_t)> hook);

// ---- DOS and BIOS activity ----
// INT 28h, as DOS calls it while it waits for a key at the prompt.
void DosIdle();
// The flags a resident program tests before it wakes.
void SetInDos(uint8_t value);
void SetCriticalError(bool on);
void SetPrintScreenBusy(bool on);
// Interrupts in service at the interrupt controllers (a bit per IRQ).
void SetInService(uint16_t irqs);
uint16_t InService();
// Runs `during` while the BIOS service of the interrupt (0x10 or 0x13) is
// in progress, entered through the vector as a program would call it.
void DuringBiosCall(uint8_t number, const std::function<void()>& during);
// A program's INT 21h call of `function`, entered through the vector: DOS
// raises InDOS, runs `during` (which may call again) and lowers it.
void DosCall(uint8_t function, const std::function<void()>& during = nullptr);
// The PSP of the program that runs: the shell's, the program's own while it
// starts, or any a test chooses for a program loaded above it.
void SetCurrentPsp(uint16_t segment);
uint16_t CurrentPsp();
// The speaker: how often it was turned on.
void Beep();
uint32_t Beeps();

// ---- printer ----
// The status the printer answers: the first `acceptedBytes` bytes are taken
// with a ready status, every later one gets `status` (error bits 5, 3, 0
// refuse the byte).
void SetPrinterStatus(uint8_t status, size_t acceptedBytes = 0);
uint8_t SendPrinter(uint8_t value);
const std::vector<uint8_t>& PrinterBytes();

// ---- drives and files ----
// Drive letter to host folder; file names there are upper case. A capacity
// limits how many bytes writes may add to the drive.
void MapDrive(char drive, const std::string& folder);
void SetDriveCapacity(char drive, long bytes);
void SetDriveReadOnly(char drive, bool readOnly);
void SetCurrentDrive(char drive);
char CurrentDrive();
void SetCurrentDirectory(const std::string& path);   // "\DIR" on the current drive
std::string CurrentDirectory();
std::string HostPath(const std::string& dosPath);
// Handles as DOS gives them (5 and up); results are DOS's own error codes
// (2 not found, 3 path not found, 4 too many, 5 denied, 6 bad handle,
// 15 no such drive), 0 on success.
int OpenFile(const std::string& dosPath, bool create, uint16_t& handle);
int SeekFile(uint16_t handle, int32_t offset, int whence, uint32_t& position);
int ReadFile(uint16_t handle, void* data, uint16_t count, uint16_t& read);
// A full drive takes what fits: `written` tells. Handle 1 is the standard
// output, whose bytes StandardOutput keeps.
int WriteFile(uint16_t handle, const void* data, uint16_t count, uint16_t& written);
const std::string& StandardOutput();
// Commit (INT 21h AH=68h): the file as it is now is on the disk.
int CommitFile(uint16_t handle);
// The file's size at its last commit; -1 when it was never committed.
long CommittedSize(const std::string& dosPath);
int CloseFile(uint16_t handle);
int DeleteFile(const std::string& dosPath);
// Attribute bits as DOS keeps them (0x01 read-only: no opening for
// writing; 0x02 hidden).
int SetFileAttributes(const std::string& dosPath, uint8_t attributes);
int FileAttributes(const std::string& dosPath, uint8_t& attributes);
// The next close fails with this DOS code (0: closes succeed).
void SetCloseFailure(int dosCode);
// The next read fails with this DOS code after half of its bytes, as a
// disk error in the middle of a transfer (0: reads succeed).
void SetReadFailure(int dosCode);
size_t OpenFileCount();

// ---- expanded memory ----
// An expanded-memory manager with this many free 16 KB pages (none after a
// reset: no manager at all).
void SetExpandedMemory(uint16_t freePages);
bool ExpandedMemoryPresent();
uint16_t ExpandedMemoryFree();
// Allocation and release of pages, as a program asks the manager.
bool TakeExpandedMemory(uint16_t pages);
void FreeExpandedMemory(uint16_t pages);

// ---- memory blocks ----
// The program's allocation in paragraphs, and whether it was given back.
void SetProgramParagraphs(uint16_t paragraphs);
uint16_t ProgramParagraphs();
void SetProgramFreed(bool freed);
bool ProgramFreed();
// DOS's memory control blocks in memory, from FirstMcb: each a header
// paragraph ('M', the last 'Z') with the owner's PSP (0: free) and the size
// in paragraphs, then the block. A reset lays out the shell's block, the
// resident kernel's at ProgramPsp and conventional memory free up to A000.
struct MemoryBlock {
    uint16_t owner, paragraphs;
    bool operator==(const MemoryBlock& other) const { return owner == other.owner && paragraphs == other.paragraphs; }
};
const uint16_t FirstMcb = ShellPsp - 1;
const uint16_t KernelParagraphs = 0x60;
// Blocks one after another from FirstMcb (a test's own layout).
void SetMemoryChain(const std::vector<MemoryBlock>& blocks);
// Each block's segment (the paragraph after its header) with its header.
std::vector<std::pair<uint16_t, MemoryBlock>> MemoryChain();
// INT 21h AH=48h and 49h: the first free block large enough, split and
// owned by the current PSP (error 8 when none is); a block freed is merged
// with a free one after it.
int AllocateMemory(uint16_t paragraphs, uint16_t& segment);
int FreeMemory(uint16_t segment);
// SS where an interrupt broke in: the current PSP's unless a test sets one
// (0 again follows the PSP).
void SetStackSegment(uint16_t segment);
uint16_t StackSegment();
// The EMS page frame's segment, where a manager maps pages.
const uint16_t ExpandedMemoryFrame = 0xE000;

// ---- the run ----
struct RunResult {
    bool ended = false;      // the program ended (exit or run-time error)
    bool starved = false;    // it waited for a key that never came
    bool resident = false;   // it went resident and sleeps
    int exitCode = 0;
};

// Starts the program as a process (PSP ProgramPsp) and runs it until it
// ends, starves for keys, or goes resident.
RunResult Run(const std::function<void()>& program);
// How the program's last stretch of running ended (after a wake-up too).
RunResult LastRun();
// From inside the program: the process ends (exit code) or starves.
[[noreturn]] void EndRun(bool starved, int exitCode);
// From inside the program: it has gone resident and sleeps; returns when
// the machine resumes it.
void Suspend();
// From an interrupt handler: runs the sleeping program until it sleeps
// again or ends. False when there is no program to resume.
bool Resume();
// Whether the program runs at this moment (inside Run or Resume).
bool ProgramRunning();

} // namespace SimulatedPc

#endif
