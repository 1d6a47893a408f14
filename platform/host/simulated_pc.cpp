/*
 * Imitates enough of a PC for a program to run on the host: one byte array serves as its memory,
 * and the BIOS data area, interrupt vectors, text screen and memory blocks are read and written
 * there as real layouts. Interrupts look up a vector in that array and call the host function
 * registered under that far address, so hooks chain as they do under DOS. Files, printer, drives
 * and expanded memory are kept in plain variables beside it. The program runs on its own stack
 * through Run, and may sleep with Suspend and be woken with Resume. Reset rebuilds the whole state
 * and belongs before each independent use.
 */
#include "platform/host/simulated_pc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/pc.h"

namespace SimulatedPc {

// A place in the BIOS data area as a linear address.
constexpr uint32_t Bda(uint32_t offset) { return BiosDataSegment * 16 + offset; }

namespace {

std::vector<uint8_t> memory(MemorySize);
uint32_t statusReads = 0;
uint32_t retraceStarts = 0;
uint32_t interruptsDisabled = 0;
bool interruptsOn = true;
bool retraceBit = false;
std::function<void()> statusPortHook;

// Keyed by segment and offset as written, not by linear address: the same byte reached through
// another segment counts as a different place.
std::map<uint32_t, Handler> code;
uint32_t elsewhereNext = 0;
// Keyed by interrupt number, and filled only while DuringBiosCall runs.
std::map<uint8_t, std::function<void()>> duringBios;
std::map<uint8_t, std::function<void()>> duringDos;   // by INT 21h function

// Called when a key is wanted and the buffer is empty. It has to queue a key, or EnsureKey ends
// the run as starved.
std::function<void()> keyboardIdle;
uint32_t emptyPolls = 0;
uint8_t keyboardPort = 0;
uint8_t keyboardCharacter = 0;

std::function<void(uint32_t)> tickHook;
uint16_t inService = 0;
uint16_t currentPsp = ShellPsp;
uint16_t stackSegment = 0;   // 0: the current PSP's
uint32_t beeps = 0;

uint8_t printerStatus = 0x90;
// A total to compare with the size of printerBytes, not a count of bytes still to come.
size_t printerAccepted = 0;
std::vector<uint8_t> printerBytes;
std::string standardOutput;

// A capacity of -1 means no limit. The used count grows with what WriteFile puts on the drive; the
// host folder's real contents are not measured.
struct Drive {
    std::string folder;
    long capacity = -1;
    long used = 0;
    bool readOnly = false;
};
std::map<char, Drive> drives;
char currentDrive = 'C';
std::string currentDirectory = "\\";
// Both attribute sets hold host paths as HostPath builds them, so different spellings of one DOS
// name meet in one entry.
std::set<std::string> hiddenFiles;
std::set<std::string> readOnlyFiles;

struct OpenFileEntry {
    int fd = -1;
    off_t position = 0;
    char drive = 'C';
    std::string hostPath;
};
// A closed file leaves its slot behind with fd -1, so the handles of the other files keep their
// meaning; OpenFile fills such slots again.
std::vector<OpenFileEntry> openFiles;   // index + 5 is the handle
// This code and readFailure are handed out once, by the next close or read of an open file, and
// then cleared.
int closeFailure = 0;
int readFailure = 0;
// A file's size at its last commit: what a power-off would leave on the disk.
std::map<std::string, long> committedSizes;

uint16_t programParagraphs = 0;
bool programFreed = false;

// The program runs on a stack of its own, so that it can sleep inside a
// call and be resumed later from an interrupt handler.
enum class ProgramState { None, Running, Sleeping, Finished };
ProgramState programState = ProgramState::None;
// Where the program continues when it is switched to; callerContext is where control goes when it
// sleeps or finishes.
ucontext_t programContext;
ucontext_t callerContext;
// One stack serves every run, which is why Run refuses a second program while one is running or
// asleep.
std::vector<char> programStack(512 * 1024);
std::function<void()> programBody;
RunResult lastRun;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

void PokeWordAt(uint32_t address, uint16_t value)
{
    memory[address] = static_cast<uint8_t>(value);
    memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t WordAt(uint32_t address)
{
    return static_cast<uint16_t>(memory[address] | (memory[address + 1] << 8));
}

// Segment in the high word, offset in the low one: 5000:0110 becomes 50000110h, the same form that
// Vector returns.
uint32_t FarPointer(uint16_t segment, uint16_t offset)
{
    return (static_cast<uint32_t>(segment) << 16) | offset;
}

// The keyboard buffer's bounds, as the BIOS keeps them.
uint16_t BufferStart() { return WordAt(Bda(BiosKeyboardStart)) ? WordAt(Bda(BiosKeyboardStart)) : BiosDefaultKeyboardStart; }
// As with the start, a zero word in the BIOS data area selects the default bound.
uint16_t BufferEnd() { return WordAt(Bda(BiosKeyboardEnd)) ? WordAt(Bda(BiosKeyboardEnd)) : BiosDefaultKeyboardEnd; }

// The end is one past the last slot. With bounds 1Eh and 3Eh, slot 3Ch steps to 3Eh and so wraps
// to 1Eh.
uint16_t NextSlot(uint16_t slot)
{
    slot = static_cast<uint16_t>(slot + 2);
    return slot == BufferEnd() ? BufferStart() : slot;
}

// Equal head and tail mean empty, so a full buffer must keep one slot unused to look different: 16
// slots hold 15 keys.
bool BufferEmpty() { return WordAt(Bda(BiosKeyboardHead)) == WordAt(Bda(BiosKeyboardTail)); }

// What the BIOS's keyboard interrupt does with a key: into the buffer at its
// tail, unless it is full.
bool StoreKey(uint16_t code)
{
    uint16_t tail = WordAt(Bda(BiosKeyboardTail));
    if (NextSlot(tail) == WordAt(Bda(BiosKeyboardHead)))
        return false;
    PokeWordAt(Bda(tail), code);
    PokeWordAt(Bda(BiosKeyboardTail), NextSlot(tail));
    return true;
}

// True once a key is waiting. With an idle hook this either returns true or does not return at
// all, since EndRun leaves the program's stack; false is possible only without a hook.
bool EnsureKey()
{
    if (!BufferEmpty())
        return true;
    if (keyboardIdle) {
        keyboardIdle();
        if (BufferEmpty())
            EndRun(true, 0);
        return true;
    }
    return false;
}

// Leaves the program for good by jumping to callerContext. The program's stack is abandoned, not
// unwound, so destructors of its local objects do not run.
[[noreturn]] void Finish(const RunResult& result)
{
    lastRun = result;
    programState = ProgramState::Finished;
    // Only the program's own PSP is replaced; another value, set through SetCurrentPsp, stays.
    if (currentPsp == ProgramPsp)
        currentPsp = ShellPsp;
    ::setcontext(&callerContext);
    // Reached only if the context switch fails.
    std::abort();
}

// A program that returns, as the tests' procedures do, neither ended nor
// starved.
void ProgramEntry()
{
    programBody();
    // The context has no successor to fall through to, so even an ordinary return must leave
    // through Finish. A default result marks it as neither ended nor starved.
    Finish(RunResult());
}

// The BIOS's own handlers.
void PlaceBiosHandlers()
{
    const uint16_t bios = BiosCodeSegment;
    PlaceHandler(bios, 0xFEA5, [](Registers&) {});                 // INT 08h: EOI only
    // Offers the scan code to INT 15h function 4Fh before storing it. Carry goes in set; a hook
    // that clears it swallows the key, and one that changes AL replaces the scan code. Codes with
    // bit 7 set are releases and store nothing.
    PlaceHandler(bios, 0xE987, [](Registers&) {                    // INT 09h
        Registers intercept;
        intercept.AX = static_cast<uint16_t>(0x4F00 | keyboardPort);
        intercept.Flags |= CarryFlag;
        Interrupt(0x15, intercept);
        uint8_t scan = static_cast<uint8_t>(intercept.AX);
        if ((intercept.Flags & CarryFlag) && !(scan & 0x80))
            StoreKey(static_cast<uint16_t>(keyboardCharacter | (scan << 8)));
    });
    PlaceHandler(bios, 0xF065, [](Registers&) {                    // INT 10h
        auto during = duringBios.find(0x10);
        if (during != duringBios.end() && during->second)
            during->second();
    });
    PlaceHandler(bios, 0xEC59, [](Registers&) {                    // INT 13h
        auto during = duringBios.find(0x13);
        if (during != duringBios.end() && during->second)
            during->second();
    });
    // Functions other than 4Fh are answered as unsupported: AH becomes 86h, AL is kept and carry
    // is set, so AX 8801h comes back as 8601h.
    PlaceHandler(bios, 0xF859, [](Registers& r) {                  // INT 15h
        if ((r.AX >> 8) == 0x4F)
            return;                                                // keep the key: CF stays
        r.AX = static_cast<uint16_t>(0x8600 | (r.AX & 0xFF));
        r.Flags |= CarryFlag;
    });
    // The vectors go into simulated memory, so a program can read, replace and restore them like
    // real ones.
    SetVector(0x08, bios, 0xFEA5);
    SetVector(0x09, bios, 0xE987);
    SetVector(0x10, bios, 0xF065);
    SetVector(0x13, bios, 0xEC59);
    SetVector(0x15, bios, 0xF859);
}

// DOS's: idle, multiplex (nothing answers), Ctrl-Break and critical errors,
// and INT 21h, which does nothing but raise InDOS while it runs.
void PlaceDosHandlers()
{
    const uint16_t dos = DosDataSegment;
    PlaceHandler(dos, 0x0250, [](Registers& r) {
        // Raised and lowered by one rather than set, so a callback that makes another DOS call
        // leaves the count right for the outer one.
        ++memory[Linear(DosDataSegment, InDosOffset)];
        auto during = duringDos.find(static_cast<uint8_t>(r.AX >> 8));
        if (during != duringDos.end() && during->second)
            during->second();
        --memory[Linear(DosDataSegment, InDosOffset)];
    });
    SetVector(0x21, dos, 0x0250);
    PlaceHandler(dos, 0x0200, [](Registers&) {});
    PlaceHandler(dos, 0x0210, [](Registers&) {});
    PlaceHandler(dos, 0x0220, [](Registers&) {});
    PlaceHandler(dos, 0x0230, [](Registers&) {});
    // AL = 0 tells DOS to ignore the critical error; AH is left as it came.
    PlaceHandler(dos, 0x0240, [](Registers& r) { r.AX = static_cast<uint16_t>(r.AX & 0xFF00); });
    SetVector(0x28, dos, 0x0200);
    SetVector(0x2F, dos, 0x0210);
    SetVector(0x1B, dos, 0x0220);
    SetVector(0x23, dos, 0x0230);
    SetVector(0x24, dos, 0x0240);
}

// A local static is built at first use, so OnReset works even when called from another file's
// static initialisers, before the variables above are set up.
std::vector<std::function<void()>>& ResetListeners()
{
    static std::vector<std::function<void()>> listeners;
    return listeners;
}

} // namespace

// Registrations last as long as the process: Reset calls them in the order they were added and
// does not drop them.
void OnReset(std::function<void()> forget) { ResetListeners().push_back(std::move(forget)); }

static bool emsPresent = false;
static uint16_t emsFree = 0;

static void SetExpandedMemoryAbsent()
{
    emsPresent = false;
    emsFree = 0;
}

void Reset()
{
    // Must come first: the video settings, vectors, keyboard buffer, memory blocks and PSP fields
    // below are all written into this array.
    std::fill(memory.begin(), memory.end(), 0);
    SetColumns(80);
    SetCrtPort(0x3D4);
    SetVideoMode(3);
    // Blanks the 80 by 25 text page, two bytes a cell: a space, then attribute 07h.
    for (uint32_t i = 0; i < 4000; i += 2) {
        memory[0xB8000 + i] = ' ';
        memory[0xB8000 + i + 1] = 0x07;
    }
    SetExpandedMemoryAbsent();
    statusReads = retraceStarts = interruptsDisabled = 0;
    interruptsOn = true;
    retraceBit = false;
    statusPortHook = nullptr;
    code.clear();
    elsewhereNext = 0;
    duringBios.clear();
    duringDos.clear();
    // Has to follow the clearing of the handler map as well as that of the memory, since each
    // placement writes to both.
    PlaceBiosHandlers();
    PlaceDosHandlers();
    SetKeyboardBuffer(BiosDefaultKeyboardStart, BiosDefaultKeyboardEnd);
    keyboardIdle = nullptr;
    emptyPolls = 0;
    keyboardPort = keyboardCharacter = 0;
    tickHook = nullptr;
    inService = 0;
    currentPsp = ShellPsp;
    stackSegment = 0;
    // Each size leaves one paragraph for the header of the next block. With the first block's
    // memory at ShellPsp, the program's memory starts at ProgramPsp and the free block ends at
    // A000h, where conventional memory stops.
    SetMemoryChain({{ShellPsp, ProgramPsp - ShellPsp - 1},
                    {ProgramPsp, KernelParagraphs},
                    {0, static_cast<uint16_t>(0xA000 - ProgramPsp - KernelParagraphs - 1)}});
    // The parents as DOS leaves them: the program started by the shell,
    // which is its own parent.
    for (uint16_t psp : {ShellPsp, ProgramPsp}) {
        memory[Linear(psp, PspParent)] = ShellPsp & 0xFF;
        memory[Linear(psp, PspParent) + 1] = ShellPsp >> 8;
    }
    beeps = 0;
    printerStatus = 0x90;
    printerAccepted = 0;
    printerBytes.clear();
    standardOutput.clear();
    // These are real host descriptors, so they must be closed before their entries are forgotten.
    for (auto& f : openFiles)
        if (f.fd >= 0)
            ::close(f.fd);
    openFiles.clear();
    closeFailure = 0;
    readFailure = 0;
    committedSizes.clear();
    drives.clear();
    currentDrive = 'C';
    currentDirectory = "\\";
    hiddenFiles.clear();
    readOnlyFiles.clear();
    programParagraphs = 0;
    programFreed = false;
    // A program left asleep by the last test is dropped with its stack.
    programState = ProgramState::None;
    programBody = nullptr;
    lastRun = RunResult();
    // Last, so that a listener which reads or changes the simulated PC finds it already reset.
    for (const auto& forget : ResetListeners())
        forget();
}

uint8_t* Memory() { return memory.data(); }

// B800:0010 gives B8010h. The mask wraps addresses past the end back to the start, which works
// only while MemorySize is a power of two.
uint32_t Linear(uint16_t segment, uint16_t offset)
{
    return (static_cast<uint32_t>(segment) * 16 + offset) & (MemorySize - 1);
}

void SetColumns(uint16_t columns) { PokeWordAt(Bda(BiosColumns), columns); }
void SetCrtPort(uint16_t port) { PokeWordAt(Bda(BiosCrtPort), port); }
void SetVideoMode(uint8_t mode) { memory[Bda(BiosVideoMode)] = mode; }

std::vector<uint8_t> TextPage(uint16_t segment)
{
    uint32_t base = Linear(segment, 0);
    return std::vector<uint8_t>(memory.begin() + base, memory.begin() + base + 4000);
}

// At most 4000 bytes are copied; a shorter page leaves the remaining cells as they were.
void SetTextPage(const std::vector<uint8_t>& page, uint16_t segment)
{
    std::copy(page.begin(), page.begin() + std::min<size_t>(page.size(), 4000),
              memory.begin() + Linear(segment, 0));
}

// Rows and columns count from 1 and a row is 160 bytes: row 2, column 3 lies at 160 + 4 = 164, its
// attribute at 165.
uint8_t CellCharacter(int row, int column, uint16_t segment)
{
    return memory[Linear(segment, static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1)))];
}

uint8_t CellAttribute(int row, int column, uint16_t segment)
{
    return memory[Linear(segment, static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1) + 1))];
}

// Pages lie 4096 bytes apart although a page's cells fill only 4000, so page 1 starts at 1000h.
void SetActivePage(uint8_t page)
{
    memory[Bda(BiosActivePage)] = page;
    PokeWordAt(Bda(BiosPageStart), static_cast<uint16_t>(page * 4096));
}

uint8_t ActivePage() { return memory[Bda(BiosActivePage)]; }

// Each page has two bytes in the BIOS data area, column first and row second, both counted from 0;
// callers here count from 1.
int CursorRow(int page) { return memory[Bda(BiosCursor + 2 * page) + 1] + 1; }
int CursorColumn(int page) { return memory[Bda(BiosCursor + 2 * page)] + 1; }

void SetCursor(int row, int column, int page)
{
    memory[Bda(BiosCursor + 2 * page)] = static_cast<uint8_t>(column - 1);
    memory[Bda(BiosCursor + 2 * page) + 1] = static_cast<uint8_t>(row - 1);
}

// ---- ports ----

uint8_t ReadStatusPort(uint16_t port)
{
    // The status port lies six above the CRT port: 3D4h gives 3DAh. Reads of other ports return
    // FFh and leave the counters and the retrace bit alone.
    uint16_t statusPort = static_cast<uint16_t>(WordAt(Bda(BiosCrtPort)) + 6);
    if (port != statusPort)
        return 0xFF;
    ++statusReads;
    // The hook runs before the bit is sampled, and after the read has been counted.
    if (statusPortHook)
        statusPortHook();
    // The bit alternates read by read, as if each read took half a line.
    bool inRetrace = retraceBit;
    // After Reset the first read gives 0, the second 1, and so on. A loop waiting for either state
    // therefore ends within two reads, and each 1 counts as a new retrace.
    retraceBit = !retraceBit;
    if (inRetrace)
        ++retraceStarts;
    return inRetrace ? 0x01 : 0x00;
}

uint32_t StatusPortReads() { return statusReads; }
uint32_t RetraceStarts() { return retraceStarts; }

void DisableInterrupts()
{
    // Counts calls, not nesting: after two disables a single enable turns interrupts on again. The
    // flag is a record for callers to inspect; Interrupt itself does not consult it.
    ++interruptsDisabled;
    interruptsOn = false;
}

void EnableInterrupts() { interruptsOn = true; }
uint32_t InterruptsDisabled() { return interruptsDisabled; }
bool InterruptsEnabled() { return interruptsOn; }
void SetStatusPortHook(std::function<void()> hook) { statusPortHook = std::move(hook); }

// ---- interrupts ----

void PlaceHandler(uint16_t segment, uint16_t offset, Handler handler)
{
    code[FarPointer(segment, offset)] = std::move(handler);
}

void RemoveHandler(uint16_t segment, uint16_t offset) { code.erase(FarPointer(segment, offset)); }

uint32_t Vector(uint8_t number)
{
    // The table starts at address 0 with four bytes a vector, offset word before segment word: INT
    // 21h is at 84h.
    return (static_cast<uint32_t>(WordAt(4u * number + 2)) << 16) | WordAt(4u * number);
}

void SetVector(uint8_t number, uint32_t vector)
{
    PokeWordAt(4u * number, static_cast<uint16_t>(vector));
    PokeWordAt(4u * number + 2, static_cast<uint16_t>(vector >> 16));
}

void SetVector(uint8_t number, uint16_t segment, uint16_t offset)
{
    SetVector(number, FarPointer(segment, offset));
}

void CallFar(uint32_t vector, Registers& registers)
{
    auto found = code.find(vector);
    // A jump into memory with no registered handler stops the whole process, so a stale vector
    // shows up at once with its address.
    if (found == code.end()) {
        std::fprintf(stderr, "simulated PC: no code at %04X:%04X\n", vector >> 16, vector & 0xFFFF);
        std::abort();
    }
    // A copy: the handler may replace itself while it runs.
    Handler handler = found->second;
    handler(registers);
}

// The vector is read from memory at each call, so a hook takes effect as soon as it is written.
void Interrupt(uint8_t number, Registers& registers) { CallFar(Vector(number), registers); }

// Plays a foreign resident program that hooks the vector and passes every call on. The first hook
// sits at 5000:0100, the next at 5000:0110, so each has its own address, which is returned.
uint32_t HookVectorFromElsewhere(uint8_t number)
{
    uint32_t previous = Vector(number);
    uint16_t offset = static_cast<uint16_t>(0x0100 + 0x10 * elsewhereNext++);
    // The former vector is captured by value, so later changes to the table do not alter where
    // this hook passes calls.
    PlaceHandler(0x5000, offset, [previous](Registers& r) { CallFar(previous, r); });
    SetVector(number, 0x5000, offset);
    return FarPointer(0x5000, offset);
}

// ---- keyboard ----

void PushKey(uint8_t character, uint8_t scan)
{
    // Goes straight into the buffer without INT 09h, so keyboard hooks do not see it. Character
    // 61h with scan 1Eh is stored as 1E61h; a key that finds the buffer full is dropped.
    StoreKey(static_cast<uint16_t>(character | (scan << 8)));
}

void PushText(const std::string& text)
{
    for (char c : text)
        PushKey(static_cast<uint8_t>(c), 0);
}

size_t KeysQueued() { return QueuedKeys().size(); }

// Walks from head to tail without moving either, so the keys stay queued in the order they will be
// taken.
std::vector<uint16_t> QueuedKeys()
{
    std::vector<uint16_t> queued;
    for (uint16_t slot = WordAt(Bda(BiosKeyboardHead)); slot != WordAt(Bda(BiosKeyboardTail)); slot = NextSlot(slot))
        queued.push_back(WordAt(Bda(slot)));
    return queued;
}

void SetKeyboardBuffer(uint16_t start, uint16_t end)
{
    PokeWordAt(Bda(BiosKeyboardStart), start);
    PokeWordAt(Bda(BiosKeyboardEnd), end);
    // Head and tail are set after the bounds because BufferStart reads them back, and may
    // substitute the default. Making the two equal discards the keys that were waiting.
    PokeWordAt(Bda(BiosKeyboardHead), BufferStart());
    PokeWordAt(Bda(BiosKeyboardTail), BufferStart());
}

// Does not wait. The count covers empty polls in a row and starts again when a key is found; the
// 100001st ends the run as starved.
bool PollKeyboard()
{
    if (EnsureKey()) {
        emptyPolls = 0;
        return true;
    }
    // A program polling forever with no test feeding it would hang the run.
    if (++emptyPolls > 100000)
        EndRun(true, 0);
    return false;
}

uint16_t TakeKey()
{
    // A blocking read with nothing to supply a key could not finish, so the run ends here and
    // EndRun does not return.
    if (!EnsureKey())
        EndRun(true, 0);
    uint16_t head = WordAt(Bda(BiosKeyboardHead));
    PokeWordAt(Bda(BiosKeyboardHead), NextSlot(head));
    // Advancing the head does not erase the slot, so the key can still be read from its old place.
    return WordAt(Bda(head));
}

// Takes the full path through INT 09h and its hooks. False means the tail did not move: the buffer
// was full or a hook swallowed the key.
bool PressKey(uint8_t character, uint8_t scan, uint8_t shiftFlags)
{
    memory[Bda(BiosShiftFlags)] = shiftFlags;
    uint16_t before = WordAt(Bda(BiosKeyboardTail));
    keyboardPort = scan;
    keyboardCharacter = character;
    Registers r;
    Interrupt(0x09, r);
    return WordAt(Bda(BiosKeyboardTail)) != before;
}

void ReleaseKey(uint8_t scan, uint8_t shiftFlags)
{
    memory[Bda(BiosShiftFlags)] = shiftFlags;
    // A release is the scan code with bit 7 set: 1Eh becomes 9Eh. INT 09h passes it to the hooks
    // but stores no key.
    keyboardPort = static_cast<uint8_t>(scan | 0x80);
    keyboardCharacter = 0;
    Registers r;
    Interrupt(0x09, r);
}

void SetKeyboardIdle(std::function<void()> idle) { keyboardIdle = std::move(idle); }

// ---- clock ----

void TimerTick()
{
    // The new count is in memory before the tick hook and INT 08h run, so both see the time this
    // tick has reached.
    uint32_t ticks = Ticks() + 1;
    PokeWordAt(Bda(BiosTickCount), static_cast<uint16_t>(ticks));
    PokeWordAt(Bda(BiosTickCount) + 2, static_cast<uint16_t>(ticks >> 16));
    if (tickHook)
        tickHook(ticks);
    Registers r;
    Interrupt(0x08, r);
}

uint32_t Ticks() { return WordAt(Bda(BiosTickCount)) | (static_cast<uint32_t>(WordAt(Bda(BiosTickCount) + 2)) << 16); }

uint16_t ReadTicks()
{
    // Reading the clock advances it by one tick, so a program waiting for time to pass makes
    // progress without the host's clock. The INT 08h handlers run within each read too.
    TimerTick();
    return static_cast<uint16_t>(Ticks());
}

void SetTickHook(std::function<void(uint32_t)> hook) { tickHook = std::move(hook); }

// ---- DOS and BIOS activity ----

void DosIdle()
{
    Registers r;
    Interrupt(0x28, r);
}

void SetInDos(uint8_t value) { memory[Linear(DosDataSegment, InDosOffset)] = value; }
// The critical error flag is the byte just below InDOS.
void SetCriticalError(bool on) { memory[Linear(DosDataSegment, InDosOffset - 1)] = on ? 1 : 0; }
void SetPrintScreenBusy(bool on) { memory[0x500] = on ? 1 : 0; }
void SetInService(uint16_t irqs) { inService = irqs; }
uint16_t InService() { return inService; }

// The callback runs inside the BIOS's own handler, beneath any hooks, and only if they pass the
// call on. Only the handlers for 10h and 13h look for one. It is removed afterwards, so later
// calls run plain.
void DuringBiosCall(uint8_t number, const std::function<void()>& during)
{
    duringBios[number] = during;
    Registers r;
    Interrupt(number, r);
    duringBios.erase(number);
}

// The callback runs with InDOS raised, as code interrupting this DOS function would find it.
void DosCall(uint8_t function, const std::function<void()>& during)
{
    duringDos[function] = during;
    Registers r;
    r.AX = static_cast<uint16_t>(function << 8);
    Interrupt(0x21, r);
    duringDos.erase(function);
}

void SetCurrentPsp(uint16_t segment) { currentPsp = segment; }
uint16_t CurrentPsp() { return currentPsp; }
void Beep() { ++beeps; }
uint32_t Beeps() { return beeps; }

// ---- printer ----

void SetPrinterStatus(uint8_t status, size_t acceptedBytes)
{
    printerStatus = status;
    // The allowance counts from now: with 10 bytes already printed and 5 accepted, the status
    // takes effect after byte 15.
    printerAccepted = printerBytes.size() + acceptedBytes;
}

// With an allowance of 2, the first two bytes are taken and return 90h. The third returns the set
// status, and is taken only if that status has none of the bits 29h.
uint8_t SendPrinter(uint8_t value)
{
    if (printerBytes.size() >= printerAccepted && (printerStatus & 0x29))
        return printerStatus;
    printerBytes.push_back(value);
    return printerBytes.size() > printerAccepted ? printerStatus : 0x90;
}

const std::vector<uint8_t>& PrinterBytes() { return printerBytes; }

// ---- drives and files ----

void MapDrive(char drive, const std::string& folder) { drives[Upper(drive)].folder = folder; }
void SetDriveCapacity(char drive, long bytes) { drives[Upper(drive)].capacity = bytes; }
void SetDriveReadOnly(char drive, bool readOnly) { drives[Upper(drive)].readOnly = readOnly; }
void SetCurrentDrive(char drive) { currentDrive = Upper(drive); }
char CurrentDrive() { return currentDrive; }
void SetCurrentDirectory(const std::string& path) { currentDirectory = path; }
std::string CurrentDirectory() { return std::string(1, currentDrive) + ":" + currentDirectory; }

// With C: mapped to /tmp/c, c:\data\a.txt becomes /tmp/c/DATA/A.TXT, so host files need upper-case
// names to be found. A path without a leading slash starts at the mapped folder. The result is
// empty when the drive is not mapped.
std::string HostPath(const std::string& dosPath)
{
    std::string rest = dosPath;
    char drive = currentDrive;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = Upper(rest[0]);
        rest = rest.substr(2);
    }
    auto found = drives.find(drive);
    if (found == drives.end())
        return std::string();
    std::string path = found->second.folder;
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/'))
        path += '/';
    for (char c : rest)
        path += c == '\\' ? '/' : Upper(c);
    return path;
}

namespace {

char DriveOf(const std::string& dosPath)
{
    return dosPath.size() >= 2 && dosPath[1] == ':' ? Upper(dosPath[0]) : currentDrive;
}

// DOS reserves handles 0 to 4, so slot 0 is handle 5. Null means a reserved, unknown or closed
// handle. The pointer holds only until OpenFile grows the list.
OpenFileEntry* Entry(uint16_t handle)
{
    size_t index = static_cast<size_t>(handle) - 5;
    if (handle < 5 || index >= openFiles.size() || openFiles[index].fd < 0)
        return nullptr;
    return &openFiles[index];
}

} // namespace

// Returns 0 or a DOS error code: 2 file not found, 3 path not found, 4 too many open files, 5
// access denied, 15 invalid drive. The handle is set only on success. Files are opened for reading
// and writing, so a read-only drive or file is refused even when it would only be read.
int OpenFile(const std::string& dosPath, bool create, uint16_t& handle)
{
    std::string hostPath = HostPath(dosPath);
    if (hostPath.empty())
        return 15;
    char drive = DriveOf(dosPath);
    if (drives[drive].readOnly || readOnlyFiles.count(hostPath))
        return 5;
    if (OpenFileCount() >= 16)
        return 4;
    int fd = ::open(hostPath.c_str(), create ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDWR, 0644);
    if (fd < 0) {
        if (errno != ENOENT)
            return 5;
        // A missing folder is a missing path; a missing file in one, not found.
        std::string folder = hostPath.substr(0, hostPath.rfind('/'));
        struct stat info;
        return ::stat(folder.c_str(), &info) == 0 ? 2 : 3;
    }
    size_t index = 0;
    // The lowest free slot is reused before the list grows, so a closed handle's number may come
    // back for another file.
    while (index < openFiles.size() && openFiles[index].fd >= 0)
        ++index;
    if (index == openFiles.size())
        openFiles.push_back(OpenFileEntry());
    openFiles[index] = OpenFileEntry{fd, 0, drive, hostPath};
    handle = static_cast<uint16_t>(index + 5);
    return 0;
}

// The position lives in the entry, and reads and writes pass it to the host explicitly; the host
// descriptor's own offset is not used. Whence 1 counts from the position, 2 from the end, others
// from the start. At position 10, a relative move of -20 stops at 0.
int SeekFile(uint16_t handle, int32_t offset, int whence, uint32_t& position)
{
    OpenFileEntry* file = Entry(handle);
    if (!file)
        return 6;
    off_t base = 0;
    if (whence == 1)
        base = file->position;
    else if (whence == 2)
        base = ::lseek(file->fd, 0, SEEK_END);
    off_t target = base + offset;
    if (target < 0)
        target = 0;
    file->position = target;
    position = static_cast<uint32_t>(target);
    return 0;
}

int ReadFile(uint16_t handle, void* data, uint16_t count, uint16_t& read)
{
    OpenFileEntry* file = Entry(handle);
    if (!file)
        return 6;
    // An armed failure fetches up to half of the requested bytes before reporting the error, and
    // leaves the position unmoved, so a retry starts from the same place.
    if (readFailure) {
        int failure = readFailure;
        readFailure = 0;
        read = static_cast<uint16_t>(::pread(file->fd, data, count / 2, file->position));
        return failure;
    }
    ssize_t got = ::pread(file->fd, data, count, file->position);
    if (got < 0)
        return 5;
    file->position += got;
    // Fewer bytes than asked for, down to 0 at the end of the file, still count as success;
    // callers must check the number read.
    read = static_cast<uint16_t>(got);
    return 0;
}

int WriteFile(uint16_t handle, const void* data, uint16_t count, uint16_t& written)
{
    // Handle 1 is standard output. It has no entry in the file list, so it must be handled before
    // the lookup.
    if (handle == 1) {
        standardOutput.append(static_cast<const char*>(data), count);
        written = count;
        return 0;
    }
    OpenFileEntry* file = Entry(handle);
    if (!file)
        return 6;
    Drive& drive = drives[file->drive];
    // A full disk is not an error code: the part that fits is written and 0 returned, so callers
    // must compare written with count. With capacity 100 and 90 used, a write of 20 puts 10.
    uint16_t fits = count;
    if (drive.capacity >= 0 && drive.used + count > drive.capacity)
        fits = static_cast<uint16_t>(drive.capacity - drive.used);
    written = 0;
    if (fits > 0) {
        ssize_t put = ::pwrite(file->fd, data, fits, file->position);
        if (put != fits)
            return 5;
        file->position += fits;
        drive.used += fits;
        written = fits;
    }
    return 0;
}

const std::string& StandardOutput() { return standardOutput; }

int CloseFile(uint16_t handle)
{
    OpenFileEntry* file = Entry(handle);
    if (!file)
        return 6;
    ::close(file->fd);
    // The slot is freed even when an armed failure is about to be returned, so the handle is
    // invalid afterwards either way.
    file->fd = -1;
    int failure = closeFailure;
    closeFailure = 0;
    return failure;
}

// Records the size the file has now; bytes written later do not count as committed until the next
// call.
int CommitFile(uint16_t handle)
{
    OpenFileEntry* file = Entry(handle);
    if (!file)
        return 6;
    struct stat info;
    ::fstat(file->fd, &info);
    committedSizes[file->hostPath] = static_cast<long>(info.st_size);
    return 0;
}

// -1 means no commit of that file since the last Reset, which differs from a file committed at
// length 0.
long CommittedSize(const std::string& dosPath)
{
    auto found = committedSizes.find(HostPath(dosPath));
    return found == committedSizes.end() ? -1 : found->second;
}

int DeleteFile(const std::string& dosPath)
{
    std::string hostPath = HostPath(dosPath);
    if (hostPath.empty())
        return 15;
    if (drives[DriveOf(dosPath)].readOnly)
        return 5;
    if (::unlink(hostPath.c_str()) != 0)
        return errno == ENOENT ? 2 : 5;
    // Forgets the hidden mark, so a file created later under the same name does not inherit it.
    hiddenFiles.erase(hostPath);
    return 0;
}

// Hidden (02h) and read-only (01h) are kept in the sets above and the host file's permissions stay
// untouched. Each call replaces both marks, so a clear bit removes its mark; other bits are
// ignored.
int SetFileAttributes(const std::string& dosPath, uint8_t attributes)
{
    std::string hostPath = HostPath(dosPath);
    struct stat info;
    if (hostPath.empty() || ::stat(hostPath.c_str(), &info) != 0)
        return 2;
    if (attributes & 0x02)
        hiddenFiles.insert(hostPath);
    else
        hiddenFiles.erase(hostPath);
    if (attributes & 0x01)
        readOnlyFiles.insert(hostPath);
    else
        readOnlyFiles.erase(hostPath);
    return 0;
}

int FileAttributes(const std::string& dosPath, uint8_t& attributes)
{
    std::string hostPath = HostPath(dosPath);
    struct stat info;
    if (hostPath.empty() || ::stat(hostPath.c_str(), &info) != 0)
        return 2;
    attributes = static_cast<uint8_t>((hiddenFiles.count(hostPath) ? 0x02 : 0x00) |
                                      (readOnlyFiles.count(hostPath) ? 0x01 : 0x00));
    return 0;
}

void SetCloseFailure(int dosCode) { closeFailure = dosCode; }
void SetReadFailure(int dosCode) { readFailure = dosCode; }

// Slots of closed files remain in the list, so its size would count too many.
size_t OpenFileCount()
{
    size_t count = 0;
    for (const auto& f : openFiles)
        count += f.fd >= 0;
    return count;
}

// ---- expanded memory ----

void SetExpandedMemory(uint16_t freePages)
{
    emsPresent = true;
    emsFree = freePages;
}

bool ExpandedMemoryPresent() { return emsPresent; }
uint16_t ExpandedMemoryFree() { return emsFree; }

// All or nothing: with 3 pages free, a request for 4 fails and takes none. No owner is recorded,
// so the caller must give the same number back to FreeExpandedMemory.
bool TakeExpandedMemory(uint16_t pages)
{
    if (!emsPresent || emsFree < pages)
        return false;
    emsFree = static_cast<uint16_t>(emsFree - pages);
    return true;
}

void FreeExpandedMemory(uint16_t pages) { emsFree = static_cast<uint16_t>(emsFree + pages); }

// ---- memory blocks ----

void SetProgramParagraphs(uint16_t paragraphs) { programParagraphs = paragraphs; }
uint16_t ProgramParagraphs() { return programParagraphs; }
void SetProgramFreed(bool freed) { programFreed = freed; }
bool ProgramFreed() { return programFreed; }


// Writes one header paragraph before each block: M, or Z for the last, then owner and size as
// low-byte-first words. A header at 1000h for 20h paragraphs puts the block's memory at 1001h and
// the next header at 1021h. Only these five bytes change, so block contents outside the headers
// survive. The blocks must fit in memory; an empty list writes nothing.
void SetMemoryChain(const std::vector<MemoryBlock>& blocks)
{
    uint32_t header = FirstMcb;
    for (size_t i = 0; i < blocks.size(); ++i) {
        uint8_t* m = &memory[header * 16];
        m[0] = i + 1 == blocks.size() ? 'Z' : 'M';
        m[1] = static_cast<uint8_t>(blocks[i].owner);
        m[2] = static_cast<uint8_t>(blocks[i].owner >> 8);
        m[3] = static_cast<uint8_t>(blocks[i].paragraphs);
        m[4] = static_cast<uint8_t>(blocks[i].paragraphs >> 8);
        header += blocks[i].paragraphs + 1u;
    }
}

static uint16_t McbWord(uint32_t header, int at) { return memory[header * 16 + at] | memory[header * 16 + at + 1] << 8; }

// Pairs each block with the segment of its memory, one above its header. The walk ends at the Z
// block or at the first header marked neither M nor Z, so a damaged chain comes back short.
std::vector<std::pair<uint16_t, MemoryBlock>> MemoryChain()
{
    std::vector<std::pair<uint16_t, MemoryBlock>> chain;
    for (uint32_t header = FirstMcb; header < 0xFFFF;) {
        uint8_t kind = memory[header * 16];
        if (kind != 'M' && kind != 'Z')
            break;
        MemoryBlock block{McbWord(header, McbOwner), McbWord(header, McbSize)};
        chain.push_back({static_cast<uint16_t>(header + 1), block});
        if (kind == 'Z')
            break;
        header += block.paragraphs + 1u;
    }
    return chain;
}

// First fit: the first free block that is large enough is used, and belongs to the current PSP.
// Error 8 means none was found, and leaves the chain and segment untouched.
int AllocateMemory(uint16_t paragraphs, uint16_t& segment)
{
    std::vector<std::pair<uint16_t, MemoryBlock>> chain = MemoryChain();
    std::vector<MemoryBlock> blocks;
    bool done = false;
    for (const auto& b : chain) {
        if (!done && b.second.owner == 0 && b.second.paragraphs >= paragraphs) {
            done = true;
            segment = b.first;
            blocks.push_back({currentPsp, paragraphs});
            // The remainder gives up one paragraph for its own header: taking 40 out of 100 leaves
            // 59. An exact fit has no remainder and needs no new header.
            if (b.second.paragraphs > paragraphs)
                blocks.push_back({0, static_cast<uint16_t>(b.second.paragraphs - paragraphs - 1)});
            continue;
        }
        blocks.push_back(b.second);
    }
    if (!done)
        return 8;
    SetMemoryChain(blocks);
    return 0;
}

// The segment must be one that starts a block's memory; otherwise error 9 is returned and the
// chain stays as it was.
int FreeMemory(uint16_t segment)
{
    std::vector<std::pair<uint16_t, MemoryBlock>> chain = MemoryChain();
    std::vector<MemoryBlock> blocks;
    bool found = false;
    for (size_t i = 0; i < chain.size(); ++i) {
        MemoryBlock block = chain[i].second;
        if (chain[i].first == segment) {
            found = true;
            block.owner = 0;
            // A free block right after it is merged, and its header paragraph is regained: 40 and
            // 59 become 100. Advancing the index skips the absorbed block, which would otherwise
            // be listed twice. A free block before it is not merged.
            if (i + 1 < chain.size() && chain[i + 1].second.owner == 0)
                block.paragraphs = static_cast<uint16_t>(block.paragraphs + chain[++i].second.paragraphs + 1);
        }
        blocks.push_back(block);
    }
    if (!found)
        return 9;
    SetMemoryChain(blocks);
    return 0;
}

void SetStackSegment(uint16_t segment) { stackSegment = segment; }
uint16_t StackSegment() { return stackSegment ? stackSegment : currentPsp; }

// ---- the run ----

RunResult Run(const std::function<void()>& program)
{
    if (programState == ProgramState::Running || programState == ProgramState::Sleeping) {
        std::fprintf(stderr, "simulated PC: a program is already in memory\n");
        std::abort();
    }
    // Kept as a copy, because a program that goes to sleep may continue after this call has
    // returned.
    programBody = program;
    lastRun = RunResult();
    programParagraphs = 0;
    programFreed = false;
    currentPsp = ProgramPsp;
    ::getcontext(&programContext);
    programContext.uc_stack.ss_sp = programStack.data();
    programContext.uc_stack.ss_size = programStack.size();
    // With no successor context, returning from ProgramEntry would end the thread; it leaves
    // through Finish instead.
    programContext.uc_link = nullptr;
    ::makecontext(&programContext, ProgramEntry, 0);
    programState = ProgramState::Running;
    ::swapcontext(&callerContext, &programContext);
    // Control comes back here when the program finishes or first goes to sleep; lastRun says
    // which.
    return lastRun;
}

RunResult LastRun() { return lastRun; }

void EndRun(bool starved, int exitCode)
{
    // Outside a run callerContext no longer names a live place to return to, so jumping there must
    // be prevented.
    if (programState != ProgramState::Running) {
        std::fprintf(stderr, "simulated PC: program ended outside a run (code %d)\n", exitCode);
        std::abort();
    }
    RunResult result;
    result.ended = !starved;
    result.starved = starved;
    result.exitCode = exitCode;
    Finish(result);
}

// To the program this is a call that returns only when Resume wakes it. To the host, the pending
// Run or Resume returns, with a result marked resident.
void Suspend()
{
    if (programState != ProgramState::Running) {
        std::fprintf(stderr, "simulated PC: a program sleeps that does not run\n");
        std::abort();
    }
    lastRun = RunResult();
    lastRun.resident = true;
    programState = ProgramState::Sleeping;
    ::swapcontext(&programContext, &callerContext);
}

// Returns false at once unless a program is asleep. Otherwise it returns true when the program
// sleeps again or finishes, and LastRun tells the two apart.
bool Resume()
{
    if (programState != ProgramState::Sleeping)
        return false;
    programState = ProgramState::Running;
    ucontext_t outer = callerContext;   // a wake-up from inside a run keeps that run's way back
    ::swapcontext(&callerContext, &programContext);
    // The switch above stored this wake-up's return point in callerContext; the former one has to
    // be put back once the program has left.
    callerContext = outer;
    return true;
}

bool ProgramRunning() { return programState == ProgramState::Running; }

} // namespace SimulatedPc
