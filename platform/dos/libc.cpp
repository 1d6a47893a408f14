// The few library routines the compiler itself emits calls to.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* target, const void* source, size_t count)
{
    uint32_t from = reinterpret_cast<uint32_t>(source);
    uint32_t to = reinterpret_cast<uint32_t>(target);
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+S"(from), "+D"(to), "+c"(count) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t count)
{
    unsigned char* to = static_cast<unsigned char*>(target);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (to <= from || to >= from + count)
        return memcpy(target, source, count);
    while (count--)
        to[count] = from[count];
    return target;
}

void* memset(void* target, int value, size_t count)
{
    uint32_t to = reinterpret_cast<uint32_t>(target);
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return target;
}

int memcmp(const void* a, const void* b, size_t count)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y)
            return *x - *y;
    return 0;
}

}
