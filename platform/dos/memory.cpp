// Other segments are reached through FS, which the compiler never uses; ES
// is saved around string moves because the compiler relies on ES == DS.
#include "platform/memory.h"

uint8_t PeekByte(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

uint16_t PeekWord(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

uint16_t PeekBiosWord(uint16_t offset)
{
    return PeekWord(BiosDataSegment, offset);
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %1, %%fs:(%2)"
                 :
                 : "r"(segment), "q"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovw %1, %%fs:(%2)"
                 :
                 : "r"(segment), "r"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void CopyFromMemory(void* target, uint16_t segment, uint16_t offset, uint16_t count)
{
    uint32_t source = offset;
    uint32_t destination = reinterpret_cast<uint32_t>(target);
    uint32_t length = count;
    asm volatile("movw %w3, %%fs\n\trep movsb %%fs:(%%esi), %%es:(%%edi)"
                 : "+S"(source), "+D"(destination), "+c"(length)
                 : "r"(segment)
                 : "memory");
}

void CopyToMemory(uint16_t segment, uint16_t offset, const void* source, uint16_t count)
{
    uint32_t from = reinterpret_cast<uint32_t>(source);
    uint32_t destination = offset;
    uint32_t length = count;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+S"(from), "+D"(destination), "+c"(length)
                 : "r"(segment)
                 : "memory");
}
