/* Tiny-model .COM: one segment, loaded at offset 0x100 after the PSP.

   The resident kernel comes first: the entry jump, then kernel.S's common
   part, then the store slot (__store_slot) with each store's routines
   linked at it and laid one after the other in the file (the whole one,
   EMS, the swap file, XMS, in the order of KernelSwapWhole...), then the
   place rule that the swap file and XMS share, up to __kernel_end. The installation copies the chosen store into the slot
   (and the place rule after it, for those two) and keeps the PSP up to
   their end. The program follows with its code, data, .bss and its own
   stack, up to __image_end. Going resident keeps __kernel_paragraphs when
   the program can be swapped out, __image_paragraphs when it stays whole.
   Swapped, the program runs wherever the kernel puts it, in a segment whose
   offsets from __kernel_end on are its own (platform/dos/kernel_contract.h). */
OUTPUT_FORMAT(binary)
ENTRY(_start)

ProgramStackBytes = 4096;
/* What the sleeping program keeps of conventional memory: the kernel with
   its PSP, and DOS's 16-byte memory block header before them (asserted at
   the end; the size report reads it from the ELF). */
__resident_budget = 1600;

SECTIONS
{
    . = 0x100;
    .kernel : {
        KEEP(*(.text.entry))
        KEEP(*(.kernel))
    }
    __store_slot = .;
    OVERLAY __store_slot : NOCROSSREFS AT(__store_slot) {
        .store_whole { KEEP(*(.kernel.store.whole)) }
        .store_ems { KEEP(*(.kernel.store.ems)) }
        .store_file { KEEP(*(.kernel.store.file)) }
        .store_xms { KEEP(*(.kernel.store.xms)) }
        /* The place rule, after the swap file's or XMS's routines. */
        .store_place { KEEP(*(.kernel.store.place)) }
    }
    /* What stays resident with each store: the PSP, the common part and
       that store's routines, and DOS's block header. */
    __resident_ems = ALIGN(__store_slot + SIZEOF(.store_ems), 16) + 16;
    __resident_file = ALIGN(__store_slot + SIZEOF(.store_file) + SIZEOF(.store_place), 16) + 16;
    /* XMS's frames, where its calls keep the kernel's stack, follow the
       place rule (kernel.S, XmsCall). */
    __xms_frames = XmsPlace + SIZEOF(.store_place);
    __xms_frames_end = __xms_frames + XmsFrameBytes;
    __resident_xms = ALIGN(__xms_frames_end, 16) + 16;
    __store_place_bytes = SIZEOF(.store_place);
    . = ALIGN(__load_stop_store_place, 16);
    __kernel_end = .;
    __kernel_paragraphs = __kernel_end / 16;

    /* What RunInKeptMemory keeps (platform/process.h): the kept code, its
       constants and the start-up's, and RegisterBlock. It may refer to
       nothing above it (NOCROSSREFS_TO below). */
    .kept __kernel_end : AT(__kernel_end) {
        *(.text.kept)
        *(.rodata.kept .rodata.kept.*)
        *shell_startup.cpp.o(.rodata .rodata.*)
        /* The one variable below __variable_start: a sleep need not write
           it back, since every wake-up fills it anew. */
        __kept_data = .;
        *(.data.kept)
        __kept_data_end = .;
    }
    __kept_paragraphs = (. + 15) / 16;

    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    /* Everything above here is code and constants, but the kept part's
       variable: a sleep writes back only what lies from here on. */
    . = ALIGN(2);   /* an XMS move takes an even count */
    __variable_start = .;
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __stack_bottom = .;
        . += ProgramStackBytes;
        __stack_top = .;
        __bss_end = .;
    }
    __image_end = .;
    __image_paragraphs = __image_end / 16;
    /* The region a swap store exchanges: the program above the kernel. */
    __swap_bytes = __image_end - __kernel_end;
    __swap_words = __swap_bytes / 2;
    __swap_paragraphs = __swap_bytes / 16;
    __swap_file_bytes = 2 * __swap_bytes;   /* its two slots: the image, the frozen bytes */
    __xms_kilobytes = (__swap_file_bytes + 1023) / 1024;   /* the XMS block's, alike */
    __variable_offset = __variable_start - __kernel_end;
    __variable_bytes = __image_end - __variable_start;
    /* The 16 KB EMS pages the program takes, mapped from the frame's start. */
    __ems_pages = (__swap_bytes + 16383) / 16384;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.got*) *(.rel*) }
}

NOCROSSREFS_TO(.text .kept)
NOCROSSREFS_TO(.rodata .kept)
NOCROSSREFS_TO(.data .kept)
NOCROSSREFS_TO(.bss .kept)

ASSERT(__resident_ems <= __resident_budget, "the resident kernel with EMS, its PSP and memory block header is over its budget")
/* Each store's first bytes are short jumps to its SwapOut and ReleaseStore
   (kernel.S's StoreEntries), then its SwapIn. */
ASSERT(UnmapImage - EmsSwapIn <= 125 && EmsRelease - EmsSwapIn <= 127, "the EMS store's entries do not reach")
ASSERT(FileSwapOut - FileSwapIn <= 125 && FileRelease - FileSwapIn <= 127, "the swap file store's entries do not reach")
ASSERT(XmsSwapOut - XmsSwapIn <= 125 && XmsRelease - XmsSwapIn <= 127, "the XMS store's entries do not reach")
ASSERT(FilePlace == __store_slot + SIZEOF(.store_file) && XmsPlace == __store_slot + SIZEOF(.store_xms), "a store's end label is not where the place rule is copied")
ASSERT(__resident_xms <= __resident_budget, "the resident kernel with XMS, its PSP and memory block header is over its budget")
ASSERT(__resident_file <= __resident_budget, "the resident kernel with the swap file, its PSP and memory block header is over its budget")
ASSERT(__ems_pages <= 4, "the program is over the 64 KB that an EMS page frame holds")
ASSERT(__image_end <= 0xFF00, "the program with its data and stack is over one segment")
