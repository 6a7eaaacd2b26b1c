// KS_NVN_GLTEST: checks on the player's own driver that DrawTexture puts its texels where the
// console does.
#pragma once

namespace ks::gfx::gl {

// Prints what is wrong and returns the number of failures. It leaves OpenGL's state unfit for a
// game.
int nvn_gl_selftest();

}  // namespace ks::gfx::gl
