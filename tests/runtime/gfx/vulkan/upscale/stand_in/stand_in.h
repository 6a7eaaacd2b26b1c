// The script and the record of the stand-in vendor runtime, shared by the library and its tests.
#pragma once

#include <cstdint>

extern "C" {

struct StandInScript {
    // The upscaler versions offered.
    int version_count;
    std::uint64_t ids[16];
    const char* names[16];
    const char* provider_name;
    // Results of the calls (0 is success for the context calls, 1 for the feature calls).
    std::uint32_t query_result, create_result, dispatch_result, configure_result;
    int messages_on_create;  // the creation chain's callback is called this many times
    std::uint32_t init_result, capabilities_result, allocate_result;
    int available, needs_driver, feature_init_result;
    std::uint32_t create_feature_result, evaluate_result;

    // What the host did.
    int queries, creates, destroys, dispatches, configures, live_contexts;
    std::uint64_t chain_types[8];
    int chain_length;
    std::uint32_t create_flags, max_render[2], max_upscale[2], display[2], back_buffer_format;
    std::uint64_t override_id;
    std::uint64_t dispatch_type;
    std::uint32_t colour_format, output_usage, motion_usage;
    float motion_scale[2];
    bool reset;
    int inits, init_ext_calls, shutdowns, features_created, features_released, live_features,
        evaluations, capability_objects_live, parameters_live;
    int quality, feature_reset;
    unsigned feature_width, feature_height, out_width, out_height;
    float jitter[2], mv_scale[2];

    // Pictures: with `paint` set, the upscale and the picture in between clear their output to
    // `colour` on the command buffer they are given, through the device of the creation chain.
    bool paint;
    float colour[4];
    unsigned render[2], upscale[2];
    // Frame generation: the preparation and the picture in between.
    int prepares, generations;
    std::uint64_t prepare_frame_id, generate_frame_id;
    float position[3];
    bool generate_reset;
    std::uint32_t generate_colour_format, generated_usage;
    // DLSS frame generation.
    int fg_available;
    int last_feature_kind;
    bool hudless_given;
    unsigned back_buffer_format_ngx;
    float camera_near, camera_far;
    int dlssg_reset, dlssg_evaluations;
};

extern StandInScript stand_in;
}
