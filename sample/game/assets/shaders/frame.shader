// A picture of the whole frame: c[7] holds its tint and, from 0x40, the rows of its 4 x 4 matrix.
.stage vertex
ALD.128 R0, attr0
FMUL R4, R0, c[7][0x40]; FFMA R4, R1, c[7][0x44], R4; FADD R4, R4, c[7][0x4c]
FMUL R5, R0, c[7][0x50]; FFMA R5, R1, c[7][0x54], R5; FADD R5, R5, c[7][0x5c]
MOV R6, 0
MOV R7, 0x3f800000
AST.128 position, R4

ALD.128 R8, attr5  // the texture coordinates
AST.128 attr0, R8
MOV R12, c[7][0x0]; MOV R13, c[7][0x4]; MOV R14, c[7][0x8]; MOV R15, c[7][0xc]
AST.128 attr1, R12
EXIT
