#include "platform/host/simulated_pc.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/printer.h"
#include "platform/runtime.h"

namespace {

std::vector<uint8_t> memory(SimulatedPc::MemorySize);
uint32_t statusReads = 0;
uint32_t retraceStarts = 0;
uint32_t interruptsDisabled = 0;
bool interruptsOn = true;
bool retraceBit = false;
std::function<void()> statusPortHook;

std::deque<uint16_t> keys;
std::function<void()> keyboardIdle;
uint32_t emptyPolls = 0;

uint8_t printerStatus = 0x90;
size_t printerAccepted = 0;
std::vector<uint8_t> printerBytes;

struct Drive {
    std::string folder;
    long capacity = -1;
    long used = 0;
    bool readOnly = false;
};
std::map<char, Drive> drives;
char currentDrive = 'C';

struct OpenFile {
    int fd;
    off_t position;
    char drive;
};
std::vector<OpenFile> openFiles;

bool running = false;
std::jmp_buf runEnd;
SimulatedPc::RunResult result;

[[noreturn]] void EndRun(bool starved, int exitCode)
{
    if (!running) {
        std::fprintf(stderr, "simulated PC: program ended outside a run (code %d)\n", exitCode);
        std::abort();
    }
    result.ended = !starved;
    result.starved = starved;
    result.exitCode = exitCode;
    std::longjmp(runEnd, 1);
}

// Looks for a key; with none queued the test's idle hook may queue more.
bool EnsureKey()
{
    if (!keys.empty())
        return true;
    if (keyboardIdle) {
        keyboardIdle();
        if (keys.empty())
            EndRun(true, 0);
        return true;
    }
    return false;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

} // namespace

namespace SimulatedPc {

void Reset()
{
    std::fill(memory.begin(), memory.end(), 0);
    SetColumns(80);
    SetCrtPort(0x3D4);
    for (uint32_t i = 0; i < 4000; i += 2) {
        memory[0xB8000 + i] = ' ';
        memory[0xB8000 + i + 1] = 0x07;
    }
    statusReads = retraceStarts = interruptsDisabled = 0;
    interruptsOn = true;
    retraceBit = false;
    statusPortHook = nullptr;
    keys.clear();
    keyboardIdle = nullptr;
    emptyPolls = 0;
    printerStatus = 0x90;
    printerAccepted = 0;
    printerBytes.clear();
    for (auto& f : openFiles)
        ::close(f.fd);
    openFiles.clear();
    drives.clear();
    currentDrive = 'C';
    SetConsoleColours(7, 0);
    SetErrorTrap(0);
    ResetPrinterChannel();
}

uint8_t* Memory() { return memory.data(); }

uint32_t Linear(uint16_t segment, uint16_t offset)
{
    return (static_cast<uint32_t>(segment) * 16 + offset) & (MemorySize - 1);
}

void SetColumns(uint16_t columns)
{
    memory[0x44A] = static_cast<uint8_t>(columns);
    memory[0x44B] = static_cast<uint8_t>(columns >> 8);
}

void SetCrtPort(uint16_t port)
{
    memory[0x463] = static_cast<uint8_t>(port);
    memory[0x464] = static_cast<uint8_t>(port >> 8);
}

std::vector<uint8_t> TextPage(uint16_t segment)
{
    uint32_t base = Linear(segment, 0);
    return std::vector<uint8_t>(memory.begin() + base, memory.begin() + base + 4000);
}

void SetTextPage(const std::vector<uint8_t>& page, uint16_t segment)
{
    std::copy(page.begin(), page.begin() + std::min<size_t>(page.size(), 4000),
              memory.begin() + Linear(segment, 0));
}

uint8_t CellCharacter(int row, int column, uint16_t segment)
{
    return memory[Linear(segment, static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1)))];
}

uint8_t CellAttribute(int row, int column, uint16_t segment)
{
    return memory[Linear(segment, static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1) + 1))];
}

int CursorRow() { return memory[0x451] + 1; }
int CursorColumn() { return memory[0x450] + 1; }

uint32_t StatusPortReads() { return statusReads; }
uint32_t RetraceStarts() { return retraceStarts; }
uint32_t InterruptsDisabled() { return interruptsDisabled; }
bool InterruptsEnabled() { return interruptsOn; }
void SetStatusPortHook(std::function<void()> hook) { statusPortHook = std::move(hook); }

void PushKey(uint8_t character, uint8_t scan)
{
    keys.push_back(static_cast<uint16_t>(character | (scan << 8)));
}

void PushText(const std::string& text)
{
    for (char c : text)
        PushKey(static_cast<uint8_t>(c), 0);
}

size_t KeysQueued() { return keys.size(); }

void SetKeyboardIdle(std::function<void()> idle) { keyboardIdle = std::move(idle); }

void SetPrinterStatus(uint8_t status, size_t acceptedBytes)
{
    printerStatus = status;
    printerAccepted = printerBytes.size() + acceptedBytes;
}

const std::vector<uint8_t>& PrinterBytes() { return printerBytes; }

void MapDrive(char drive, const std::string& folder)
{
    drives[Upper(drive)].folder = folder;
}

void SetDriveCapacity(char drive, long bytes) { drives[Upper(drive)].capacity = bytes; }
void SetDriveReadOnly(char drive, bool readOnly) { drives[Upper(drive)].readOnly = readOnly; }
void SetCurrentDrive(char drive) { currentDrive = Upper(drive); }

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

RunResult Run(const std::function<void()>& program)
{
    result = RunResult();
    running = true;
    if (setjmp(runEnd) == 0) {
        program();
        result = RunResult();
    }
    running = false;
    return result;
}

} // namespace SimulatedPc

// ---- the platform operations, on the simulated PC ----

uint8_t PeekByte(uint16_t segment, uint16_t offset) { return memory[SimulatedPc::Linear(segment, offset)]; }

uint16_t PeekWord(uint16_t segment, uint16_t offset)
{
    return static_cast<uint16_t>(PeekByte(segment, offset) | (PeekByte(segment, offset + 1) << 8));
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value)
{
    memory[SimulatedPc::Linear(segment, offset)] = value;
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

uint8_t ReadPort(uint16_t port)
{
    uint16_t statusPort = static_cast<uint16_t>(PeekWord(BiosDataSegment, BiosCrtPortOffset) + 6);
    if (port != statusPort)
        return 0xFF;
    ++statusReads;
    if (statusPortHook)
        statusPortHook();
    // The bit alternates read by read, as if each read took half a line.
    bool inRetrace = retraceBit;
    retraceBit = !retraceBit;
    if (inRetrace)
        ++retraceStarts;
    return inRetrace ? 0x01 : 0x00;
}

void DisableInterrupts()
{
    ++interruptsDisabled;
    interruptsOn = false;
}

void EnableInterrupts() { interruptsOn = true; }

void SetHardwareCursor(uint8_t row, uint8_t column)
{
    memory[0x450] = column;
    memory[0x451] = row;
}

bool KeyWaiting()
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
    if (!EnsureKey())
        EndRun(true, 0);
    uint16_t key = keys.front();
    keys.pop_front();
    return key;
}

uint8_t SendPrinterByte(uint8_t value)
{
    if (printerBytes.size() >= printerAccepted && (printerStatus & 0x29))
        return printerStatus;
    printerBytes.push_back(value);
    return printerBytes.size() > printerAccepted ? printerStatus : 0x90;
}

int16_t OpenFileForAppend(const char* path)
{
    if (openFiles.size() >= static_cast<size_t>(MaxOpenFiles))
        RaiseError(ErrorTooManyFiles);
    std::string dosPath(path);
    char drive = dosPath.size() >= 2 && dosPath[1] == ':' ? Upper(dosPath[0]) : currentDrive;
    std::string hostPath = SimulatedPc::HostPath(dosPath);
    if (hostPath.empty())
        RaiseError(ErrorDeviceUnavailable);
    if (drives[drive].readOnly)
        RaiseError(ErrorPathFileAccess);
    int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        RaiseError(errno == ENOENT ? ErrorPathNotFound : ErrorPathFileAccess);
    off_t size = ::lseek(fd, 0, SEEK_END);
    off_t position = size;
    if (size > 0) {
        uint8_t last = 0;
        if (::pread(fd, &last, 1, size - 1) == 1 && last == 26)
            position = size - 1;
    }
    openFiles.push_back(OpenFile{fd, position, drive});
    return static_cast<int16_t>(openFiles.size() + 4);   // DOS hands out 5 and up
}

void WriteFile(int16_t handle, const void* data, uint16_t count)
{
    size_t index = static_cast<size_t>(handle - 5);
    if (handle < 5 || index >= openFiles.size())
        RaiseError(ErrorDeviceIo);
    OpenFile& file = openFiles[index];
    Drive& drive = drives[file.drive];
    uint16_t fits = count;
    if (drive.capacity >= 0 && drive.used + count > drive.capacity)
        fits = static_cast<uint16_t>(drive.capacity - drive.used);
    if (fits > 0) {
        ssize_t written = ::pwrite(file.fd, data, fits, file.position);
        if (written != fits)
            RaiseError(ErrorDeviceIo);
        file.position += fits;
        drive.used += fits;
    }
    if (fits != count)
        RaiseError(ErrorDiskFull);
}

void CloseAllFiles()
{
    for (auto& f : openFiles)
        ::close(f.fd);
    openFiles.clear();
}

bool AnyFileOpen() { return !openFiles.empty(); }

void ExitProgram(uint8_t exitCode)
{
    EndRun(false, exitCode);
}
