/*
 * Returns a fixed width, which the world asks for whenever it works out the paddle's rectangle.
 */
#include "sample/game/rules/paddle_width.h"

int paddle_width() { return 120; }
