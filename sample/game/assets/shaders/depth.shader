// A mover of the scene's depth: its square around the origin, placed at the mover by c[14] (x, y
// and depth), through the camera's view-projection in c[3] (rows of four from 0x80).
.stage vertex
ALD.128 R0, attr0
FADD R0, R0, c[14][0x0]; FADD R1, R1, c[14][0x4]; FADD R2, R2, c[14][0x8]
FMUL R4, R0, c[3][0x80]; FFMA R4, R1, c[3][0x84], R4; FFMA R4, R2, c[3][0x88], R4
FADD R4, R4, c[3][0x8c]
FMUL R5, R0, c[3][0x90]; FFMA R5, R1, c[3][0x94], R5; FFMA R5, R2, c[3][0x98], R5
FADD R5, R5, c[3][0x9c]
FMUL R6, R0, c[3][0xa0]; FFMA R6, R1, c[3][0xa4], R6; FFMA R6, R2, c[3][0xa8], R6
FADD R6, R6, c[3][0xac]
FMUL R7, R0, c[3][0xb0]; FFMA R7, R1, c[3][0xb4], R7; FFMA R7, R2, c[3][0xb8], R7
FADD R7, R7, c[3][0xbc]
AST.128 position, R4
EXIT
