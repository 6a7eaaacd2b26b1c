// From an element's pixels to the screen: c[16] holds the element's transform (two rows of four,
// its place), c[15] the layer's projection (rows of four).
.stage vertex
ALD.128 R0, attr0
FMUL R4, R0, c[16][0x0]; FFMA R4, R1, c[16][0x4], R4; FFMA R4, R2, c[16][0x8], R4
FADD R4, R4, c[16][0xc]
FMUL R5, R0, c[16][0x10]; FFMA R5, R1, c[16][0x14], R5; FFMA R5, R2, c[16][0x18], R5
FADD R5, R5, c[16][0x1c]
FMUL R8, R4, c[15][0x0]; FFMA R8, R5, c[15][0x4], R8; FADD R8, R8, c[15][0xc]
FMUL R9, R4, c[15][0x10]; FFMA R9, R5, c[15][0x14], R9; FADD R9, R9, c[15][0x1c]
MOV R10, 0
MOV R11, 0x3f800000
AST.128 position, R8

ALD.128 R12, attr5  // the texture coordinates, and for text its weight and sharpness
AST.128 attr0, R12
ALD.128 R12, attr8  // the tint
AST.128 attr1, R12
EXIT
