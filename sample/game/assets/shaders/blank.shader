// For draws into depth alone: no colour is kept.
.stage fragment
MOV R0, 0; MOV R1, 0; MOV R2, 0; MOV R3, 0
EXIT
