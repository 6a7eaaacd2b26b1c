// The two storage queries whose first instructions `ksbuild tables` reads. x0 = the builder.

    .text

// Its first load through a slot shows where the format table is.
    .globl nvnTextureBuilderGetStorageAlignment
    .hidden nvnTextureBuilderGetStorageAlignment
nvnTextureBuilderGetStorageAlignment:
    adrp x1, :got:nvn_format_table
    ldr x1, [x1, :got_lo12:nvn_format_table]
    b nvn_storage_alignment

// Its first call shows which routine lays a texture out.
    .globl nvnTextureBuilderGetStorageSize
    .hidden nvnTextureBuilderGetStorageSize
nvnTextureBuilderGetStorageSize:
    stp x29, x30, [sp, #-64]!
    mov x1, x0
    add x0, sp, #16  // room for a Storage, whose first member is the size
    bl nvn_texture_layout
    ldr x0, [sp, #16]
    ldp x29, x30, [sp], #64
    ret
