// Call-frame instructions that compilers seldom write.
rare:
    .cfi_startproc
    nop
    .cfi_escape 0x12, 29, 0x7c  // def_cfa_sf x29, -4
    .cfi_escape 0x11, 19, 0x7e  // offset_extended_sf x19, -2
    .cfi_offset d15, -32
    .cfi_register x20, x21
    .cfi_negate_ra_state
    .skip 0x100
    .cfi_escape 0x13, 0x70  // def_cfa_offset_sf -16
    .cfi_escape 0x2e, 0x0c  // GNU_args_size
    .cfi_escape 0x05, 120, 2  // offset_extended of a register that does not exist
    .cfi_register x30, x22
    .cfi_same_value x19
    .skip 0x1000
    .cfi_restore d15
    .cfi_undefined x20
    .cfi_def_cfa_register x19
    .skip 0x50000
    .cfi_def_cfa sp, 16
    nop
    .cfi_escape 0x0f, 2, 0x8f, 0  // def_cfa_expression, which is refused
    nop
    .cfi_endproc
