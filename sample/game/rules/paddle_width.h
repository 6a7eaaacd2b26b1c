// The paddle's width in pixels. It is a function in a file of its own, which no caller can inline,
// so that the wide-paddle mod has one instruction to replace.
#pragma once

extern "C" int paddle_width();
