/*
 * Copies the whole hand-over block between the program and the kernel's segment, noted at start
 * before the program can move.
 */
#include "platform/dos/hand_over.h"

#include "platform/dos/calls.h"
#include "platform/memory.h"

KernelHandOverBlock Kernel;

const uint16_t KernelSegment = OurSegment();

void TakeHandOver()
{
    CopyFromMemory(&Kernel, KernelSegment, Near(KernelHandOver), sizeof Kernel);
}

void GiveHandOver()
{
    CopyToMemory(KernelSegment, Near(KernelHandOver), &Kernel, sizeof Kernel);
}
