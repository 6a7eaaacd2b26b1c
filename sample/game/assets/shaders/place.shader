// From pixels to the screen: c[3] holds a scale and an offset.
.stage vertex
ALD.64 R0, attr0
MOV R2, c[3][0x8]
MOV R3, c[3][0xc]
FFMA R0, R0, c[3][0x0], R2
FFMA R1, R1, c[3][0x4], R3
MOV R2, 0
MOV R3, 0x3f800000
AST.128 position, R0

ALD.128 R4, attr1  // the texture coordinates, and for text its weight and sharpness
AST.128 attr0, R4
ALD.128 R8, attr2  // the tint
AST.128 attr1, R8
EXIT
