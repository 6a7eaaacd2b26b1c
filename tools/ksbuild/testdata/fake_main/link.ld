/* The console's layout: text at 0, read-only data and data, each on pages of its own, with the
   dynamic symbols directly before their names. sample/make-dump links with this script too. */
PHDRS {
    text PT_LOAD FLAGS(5);
    rodata PT_LOAD FLAGS(4);
    data PT_LOAD FLAGS(6);
    dynamic PT_DYNAMIC;
    tls PT_TLS;
}

SECTIONS {
    . = 0;
    .text : { KEEP(*(.text.mod0)) *(.text .text.*) } :text
    .plt : { *(.plt) } :text

    . = ALIGN(0x1000);
    .rela.dyn : { *(.rela.dyn) } :rodata
    .rela.plt : { *(.rela.plt) }
    .hash : { *(.hash) }
    .dynsym : { *(.dynsym) }
    .dynstr : { *(.dynstr) }
    .rodata : { *(.rodata .rodata.*) }
    .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
    .eh_frame_hdr : {
        HIDDEN(__eh_frame_hdr_start = .);
        *(.eh_frame_hdr)
        HIDDEN(__eh_frame_hdr_end = .);
    }
    .eh_frame : { KEEP(*(.eh_frame)) }

    . = ALIGN(0x1000);
    .data : { *(.data .data.*) } :data
    .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array)) }
    /* Offsets from the thread pointer come out as the host lays them only from an aligned start. */
    . = ALIGN(256);
    .tdata : {
        PROVIDE_HIDDEN(__tdata_start = .);
        *(.tdata .tdata.*)
        PROVIDE_HIDDEN(__tdata_end = .);
    } :data :tls
    .tbss : {
        *(.tbss .tbss.*)
        PROVIDE_HIDDEN(__tbss_end = .);
    }
    .dynamic : { *(.dynamic) } :data :dynamic
    .got : { *(.got) } :data
    .got.plt : { *(.got.plt) }
    .bss : ALIGN(16) {
        HIDDEN(__bss_start = .);
        *(.bss .bss.* COMMON)
        HIDDEN(__bss_end = .);
    }

    /* Position-independent code can read a number of the linker's only as a distance. */
    PROVIDE_HIDDEN(__tls_alignment_end = ADDR(.tdata) + MAX(ALIGNOF(.tdata), ALIGNOF(.tbss)));

    /DISCARD/ : { *(.comment .note .note.*) }
}
