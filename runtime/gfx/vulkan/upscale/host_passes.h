// The two compute passes of the host's own that frame the upscaler: camera motion vectors before
// (pass 0), sharpening after (pass 8).
#pragma once

namespace ks::gfx::vk {

// Per pixel: reprojects its depth with the change of the camera and stores where it was in the
// previous frame, in UV units.
extern const char* const camera_motion_source;

// A contrast-adaptive sharpening of the upscaled output.
extern const char* const sharpen_source;

}  // namespace ks::gfx::vk
