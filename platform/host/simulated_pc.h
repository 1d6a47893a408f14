// The simulated PC behind the host build: 1 MiB of memory with the BIOS data
// area and the text pages at their real addresses, a CRT status port whose
// retrace bit toggles on every read, a BIOS keyboard queue, printer 0 with a
// settable status and a captured byte stream, and drives mapped to folders.
#ifndef ROWKEEP_PLATFORM_HOST_SIMULATED_PC_H
#define ROWKEEP_PLATFORM_HOST_SIMULATED_PC_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SimulatedPc {

const uint32_t MemorySize = 1u << 20;

// A colour PC in 80 x 25 text mode with a blank page, nothing queued, the
// printer ready and no drives; console colours back to 7 on 0.
void Reset();

uint8_t* Memory();
uint32_t Linear(uint16_t segment, uint16_t offset);

void SetColumns(uint16_t columns);
void SetCrtPort(uint16_t port);

// The 4000 bytes of the text page at the segment.
std::vector<uint8_t> TextPage(uint16_t segment = 0xB800);
void SetTextPage(const std::vector<uint8_t>& page, uint16_t segment = 0xB800);
uint8_t CellCharacter(int row, int column, uint16_t segment = 0xB800);
uint8_t CellAttribute(int row, int column, uint16_t segment = 0xB800);
// The cursor of page 0, from 1.
int CursorRow();
int CursorColumn();

// Retrace starts seen through the status port (reads of bit 0 going from 0
// to 1), and how often interrupts were switched off.
uint32_t StatusPortReads();
uint32_t RetraceStarts();
uint32_t InterruptsDisabled();
bool InterruptsEnabled();
// Called on every read of the status port, before it answers.
void SetStatusPortHook(std::function<void()> hook);

// Keys as the BIOS queues them: character code and scan code.
void PushKey(uint8_t character, uint8_t scan);
void PushText(const std::string& text);
size_t KeysQueued();
// Called whenever the program looks for a key and none is queued; it may
// look at the screen and queue more. If it queues none, the run ends as
// starved.
void SetKeyboardIdle(std::function<void()> idle);

// The status the printer answers: the first `acceptedBytes` bytes are taken
// with a ready status, every later one gets `status` (error bits 5, 3, 0
// refuse the byte).
void SetPrinterStatus(uint8_t status, size_t acceptedBytes = 0);
const std::vector<uint8_t>& PrinterBytes();

// Drive letter to host folder; file names there are upper case. A capacity
// limits how many bytes writes may add to the drive.
void MapDrive(char drive, const std::string& folder);
void SetDriveCapacity(char drive, long bytes);
void SetDriveReadOnly(char drive, bool readOnly);
void SetCurrentDrive(char drive);
std::string HostPath(const std::string& dosPath);

struct RunResult {
    bool ended = false;     // the program ended (exit or run-time error)
    bool starved = false;   // it waited for a key that never came
    int exitCode = 0;
};

// Runs the program until it ends or starves for keys.
RunResult Run(const std::function<void()>& program);

} // namespace SimulatedPc

#endif
