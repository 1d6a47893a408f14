// The platform operations on the simulated PC: each one does to the
// simulated machine what its real-mode counterpart does to the real one.
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/file_calls.h"
#include "platform/host/simulated_pc.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/process.h"

namespace Pc = SimulatedPc;

// ---- memory ----

uint8_t PeekByte(uint16_t segment, uint16_t offset) { return Pc::Memory()[Pc::Linear(segment, offset)]; }

uint16_t PeekWord(uint16_t segment, uint16_t offset)
{
    return static_cast<uint16_t>(PeekByte(segment, offset) | (PeekByte(segment, offset + 1) << 8));
}

uint16_t PeekBiosWord(uint16_t offset) { return PeekWord(BiosDataSegment, offset); }

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value)
{
    Pc::Memory()[Pc::Linear(segment, offset)] = value;
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value)
{
    PokeByte(segment, offset, static_cast<uint8_t>(value));
    PokeByte(segment, offset + 1, static_cast<uint8_t>(value >> 8));
}

void CopyFromMemory(void* target, uint16_t segment, uint16_t offset, uint16_t count)
{
    uint8_t* to = static_cast<uint8_t*>(target);
    for (uint16_t i = 0; i < count; ++i)
        to[i] = PeekByte(segment, static_cast<uint16_t>(offset + i));
}

void CopyToMemory(uint16_t segment, uint16_t offset, const void* source, uint16_t count)
{
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i < count; ++i)
        PokeByte(segment, static_cast<uint16_t>(offset + i), from[i]);
}

// ---- ports, video, keyboard, printer, clock ----

uint8_t ReadPort(uint16_t port) { return Pc::ReadStatusPort(port); }
void DisableInterrupts() { Pc::DisableInterrupts(); }
void EnableInterrupts() { Pc::EnableInterrupts(); }

// INT 10h AH=02h for the page shown.
void SetHardwareCursor(uint8_t row, uint8_t column) { Pc::SetCursor(row + 1, column + 1, Pc::ActivePage()); }

bool KeyWaiting() { return Pc::PollKeyboard(); }
uint16_t TakeKey() { return Pc::TakeKey(); }

uint8_t SendPrinterByte(uint8_t value) { return Pc::SendPrinter(value); }

uint16_t BiosTicks() { return Pc::ReadTicks(); }

// ---- files ----

uint16_t FileOpen(const char* path, uint16_t& handle)
{
    return static_cast<uint16_t>(Pc::OpenFile(path, false, handle));
}

uint16_t FileCreate(const char* path, uint8_t attributes, uint16_t& handle)
{
    uint16_t failed = static_cast<uint16_t>(Pc::OpenFile(path, true, handle));
    if (!failed && attributes)
        Pc::SetFileAttributes(path, attributes);
    return failed;
}

uint16_t FileSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position)
{
    return static_cast<uint16_t>(Pc::SeekFile(handle, offset, origin, position));
}

uint16_t FileRead(uint16_t handle, void* data, uint16_t count, uint16_t& done)
{
    return static_cast<uint16_t>(Pc::ReadFile(handle, data, count, done));
}

uint16_t FileWrite(uint16_t handle, const void* data, uint16_t count, uint16_t& done)
{
    return static_cast<uint16_t>(Pc::WriteFile(handle, data, count, done));
}

uint16_t FileCommit(uint16_t handle) { return static_cast<uint16_t>(Pc::CommitFile(handle)); }

uint16_t FileClose(uint16_t handle) { return static_cast<uint16_t>(Pc::CloseFile(handle)); }

uint16_t FileDelete(const char* path) { return static_cast<uint16_t>(Pc::DeleteFile(path)); }

// ---- the process ----

namespace {

// What the simulated program is taken to need: its image, data and stack.
const uint16_t NeededParagraphs = 0x0400;
const uint16_t LoadParagraphs = 0x9000;   // DOS gives a .COM all it has
// What RunInKeptMemory keeps: the PSP, the kernel and the kept part.
const uint16_t KeptParagraphs = 0x0090;

} // namespace

void ChangeMemoryAllocation(int32_t bytes)
{
    int32_t now = Pc::ProgramParagraphs() ? Pc::ProgramParagraphs() : LoadParagraphs;
    int32_t wanted = now + bytes / 16;
    if (wanted < NeededParagraphs)
        wanted = NeededParagraphs;
    if (wanted > LoadParagraphs)
        wanted = LoadParagraphs;
    Pc::SetProgramParagraphs(static_cast<uint16_t>(wanted));
}

void WriteStandardOutput(const char* text)
{
    uint16_t done;
    for (; *text; ++text) {
        if (*text == '\n')
            Pc::WriteFile(1, "\r", 1, done);
        Pc::WriteFile(1, text, 1, done);
    }
}

void RunInKeptMemory(void (*finish)())
{
    Pc::SetProgramParagraphs(KeptParagraphs);
    finish();
    __builtin_unreachable();
}

void CurrentDirectory(char* buffer, uint16_t size)
{
    std::string path = Pc::CurrentDirectory();
    if (size == 0)
        return;
    size_t length = path.size() < size - 1u ? path.size() : size - 1u;
    std::memcpy(buffer, path.data(), length);
    buffer[length] = 0;
}

uint8_t CommandLineCharacter(uint16_t index)
{
    return index < PeekByte(Pc::ProgramPsp, PspCommandLength) ? PeekByte(Pc::ProgramPsp, static_cast<uint16_t>(PspCommandLine + index)) : 0;
}

// A PSP without a parent stands for one started by the shell.
uint16_t ParentProcess()
{
    uint16_t parent = PeekWord(Pc::ProgramPsp, PspParent);
    return parent ? parent : Pc::ShellPsp;
}

void ExitProgram(uint8_t exitCode)
{
    // DOS closes what the process left open; the program's own record of
    // them goes with its memory, which the tests set anew (ForgetOpenFiles).
    for (uint16_t handle = 5; handle < 20; ++handle)
        Pc::CloseFile(handle);
    Pc::EndRun(false, exitCode);
}
