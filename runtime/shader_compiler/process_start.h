// glslang's process-wide start, which each system makes once in its own way.
#pragma once

namespace ks::shader_compiler {

// Starts glslang for the process, once; after a failure the next call tries again. Only the calls
// that come while it runs wait, never those after it.
bool start_glslang_once();

}  // namespace ks::shader_compiler
