# The FSR 3.1 upscaler's shader sources that the host carries: 20 headers and the 7 pass files.
set(fidelityfx_files
    ffx_common_types.h ffx_core.h ffx_core_glsl.h ffx_core_gpu_common.h
    ffx_core_gpu_common_half.h ffx_core_portability.h ffx_spd.h
    ffx_fsr3upscaler_callbacks_glsl.h ffx_fsr3upscaler_resources.h ffx_fsr3upscaler_common.h
    ffx_fsr3upscaler_prepare_inputs.h ffx_fsr3upscaler_luma_pyramid.h
    ffx_fsr3upscaler_shading_change_pyramid.h ffx_fsr3upscaler_shading_change.h
    ffx_fsr3upscaler_prepare_reactivity.h ffx_fsr3upscaler_luma_instability.h
    ffx_fsr3upscaler_sample.h ffx_fsr3upscaler_upsample.h ffx_fsr3upscaler_reproject.h
    ffx_fsr3upscaler_accumulate.h
    ffx_fsr3upscaler_prepare_inputs_pass.glsl ffx_fsr3upscaler_luma_pyramid_pass.glsl
    ffx_fsr3upscaler_shading_change_pyramid_pass.glsl ffx_fsr3upscaler_shading_change_pass.glsl
    ffx_fsr3upscaler_prepare_reactivity_pass.glsl ffx_fsr3upscaler_luma_instability_pass.glsl
    ffx_fsr3upscaler_accumulate_pass.glsl)
