// Runs trials on the emulated processor. Standard input is a file of MachineState records, which is
// changed in place: each is loaded, run from its entry until the code there branches to `finish`,
// and stored again with an entry of 0.
        .set    STATE_SP, 248
        .set    STATE_V, 256
        .set    STATE_NZCV, 768
        .set    STATE_ENTRY, 776
        .set    STATE_FPCR, 784
        .set    STATE_SIZE, 928
        .set    SYS_LSEEK, 62
        .set    SYS_MMAP, 222
        .set    SYS_EXIT, 93

        // Loads or stores x1 to x29 and the vector registers at x0.
        .macro  transfer op
        .irp    n, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29
        \op     x\n, [x0, 8 * \n]
        .endr
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        \op     q\n, [x0, STATE_V + 16 * \n]
        .endr
        .endm

        // Copies a record from x1 to x2, and advances both.
        .macro  copy_record
        .rept   STATE_SIZE / 16
        ldp     x3, x4, [x1], 16
        stp     x3, x4, [x2], 16
        .endr
        .endm

        .section .state, "aw"
state:  .zero   STATE_SIZE
cursor: .quad   0, 0            // the current record, and the end of the file

        // Its first word is the runner's; the trials follow.
        .section .trials, "ax"
        b       finish
        .incbin "trials.bin", 4

        .globl  _start
finish: msr     tpidr_el0, x0
        adrp    x0, state
        transfer str
        str     x30, [x0, 8 * 30]
        mrs     x1, tpidr_el0
        str     x1, [x0]
        mov     x1, sp
        str     x1, [x0, STATE_SP]
        mrs     x1, nzcv
        str     x1, [x0, STATE_NZCV]
        mrs     x1, fpcr
        str     x1, [x0, STATE_FPCR]
        str     xzr, [x0, STATE_ENTRY]
        mov     x1, x0
        ldr     x2, [x0, :lo12:cursor]
        copy_record
        str     x2, [x0, :lo12:cursor]

next:   ldr     x1, [x0, :lo12:cursor]
        ldr     x2, [x0, :lo12:cursor + 8]
        cmp     x1, x2
        b.eq    done
        mov     x2, x0
        copy_record
        clrex
        ldr     x1, [x0, STATE_NZCV]
        msr     nzcv, x1
        ldr     x1, [x0, STATE_FPCR]
        msr     fpcr, x1
        ldr     x1, [x0, STATE_SP]
        mov     sp, x1
        // The jump takes up x30, so a trial begins by fetching its value from the thread pointer.
        ldr     x1, [x0, 8 * 30]
        msr     tpidr_el0, x1
        ldr     x30, [x0, STATE_ENTRY]
        transfer ldr
        ldr     x0, [x0]
        br      x30

_start: mov     x0, 0
        mov     x1, 0
        mov     x2, 2           // from the end
        mov     x8, SYS_LSEEK
        svc     0
        mov     x1, x0
        mov     x0, 0
        mov     x2, 3           // readable and writable
        mov     x3, 1           // shared
        mov     x4, 0
        mov     x5, 0
        mov     x8, SYS_MMAP
        svc     0
        add     x1, x0, x1
        adr     x2, cursor
        stp     x0, x1, [x2]
        adrp    x0, state
        b       next

done:   mov     x8, SYS_EXIT
        svc     0
