// The tone map: the scene's light onto the screen, as it is, and opaque.
.stage fragment
IPA R4, position.w; MUFU.RCP R4, R4
IPA R6, attr0.x, R4; IPA R7, attr0.y, R4
TEX R0, R6, t0
MOV R3, 1.0
EXIT
