// A quad given in the screen's own coordinates, as the tone map draws its whole picture.
.stage vertex
ALD.128 R0, attr0
AST.128 position, R0
ALD.128 R4, attr5  // the texture coordinates
AST.128 attr0, R4
EXIT
