// A tinted texel, multiplied by its opacity.
.stage fragment
IPA R4, position.w; MUFU.RCP R4, R4
IPA R6, attr0.x, R4; IPA R7, attr0.y, R4
TEX R0, R6, t0
FMUL R0, R0, R3; FMUL R1, R1, R3; FMUL R2, R2, R3

IPA R8, attr1.x, R4; FMUL R0, R0, R8
IPA R8, attr1.y, R4; FMUL R1, R1, R8
IPA R8, attr1.z, R4; FMUL R2, R2, R8
IPA R8, attr1.w, R4; FMUL R3, R3, R8
EXIT
