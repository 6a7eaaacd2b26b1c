// Pushes whatever is linked after this file into another chunk of the lifted C.
    .text
    .rept 0xC000 / 4
    nop
    .endr
