// A glyph from its nearness to the strokes: a solid tube, and the light around it.
.stage fragment
IPA R4, position.w; MUFU.RCP R4, R4
IPA R6, attr0.x, R4; IPA R7, attr0.y, R4
TEX R8, R6, t0

IPA R6, attr0.z, R4  // the nearness at the tube's edge
IPA R7, attr0.w, R4  // pixels for a nearness of 1
FADD R6, R11, -R6
FMUL R6, R6, R7
FADD.SAT R6, R6, 0.5  // how much of the pixel the tube covers

FMUL R7, R11, R11; FMUL R7, R7, R11; FMUL R7, R7, 0.375
FMNMX R7, R7, R6, !PT  // the light, or the tube where that is more

IPA R0, attr1.x, R4; FMUL R0, R0, R7
IPA R1, attr1.y, R4; FMUL R1, R1, R7
IPA R2, attr1.z, R4; FMUL R2, R2, R7
IPA R3, attr1.w, R4; FMUL R3, R3, R6
EXIT
