#include "platform/ports.h"

uint8_t ReadPort(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "d"(port));
    return value;
}

void DisableInterrupts()
{
    asm volatile("cli" ::: "memory");
}

void EnableInterrupts()
{
    asm volatile("sti" ::: "memory");
}
