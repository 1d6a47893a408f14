// The operating system's file calls, one call each. Every one gives back
// DOS's own error code, 0 when it succeeded; platform/files.cpp turns them
// into the program's run-time errors.
// Implemented by platform/dos/dos.cpp (INT 21h) and
// platform/host/host_platform.cpp (the simulated PC's drives).
#ifndef ROWKEEP_PLATFORM_FILE_CALLS_H
#define ROWKEEP_PLATFORM_FILE_CALLS_H

#include <stdint.h>

const uint8_t HiddenFileAttribute = 0x02;
const uint8_t SeekFromStart = 0;
const uint8_t SeekFromEnd = 2;

// Opens an existing file for reading and writing (INT 21h AH=3Dh, AL=2).
uint16_t FileOpen(const char* path, uint16_t& handle);
// Creates or truncates a file with the attributes given (AH=3Ch).
uint16_t FileCreate(const char* path, uint8_t attributes, uint16_t& handle);
// Moves the file pointer (AH=42h); the new position from the start.
uint16_t FileSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position);
// Reads or writes up to `count` bytes (AH=3Fh, 40h); `done` says how many.
uint16_t FileRead(uint16_t handle, void* data, uint16_t count, uint16_t& done);
uint16_t FileWrite(uint16_t handle, const void* data, uint16_t count, uint16_t& done);
// Writes the file's buffers and directory entry to the disk (AH=68h, DOS
// 3.3 and later; older ones give back 1).
uint16_t FileCommit(uint16_t handle);
uint16_t FileClose(uint16_t handle);
uint16_t FileDelete(const char* path);

#endif
