# Writes OUTPUT, a C++ file that carries the FSR 3.1 upscaler's 27 GLSL sources found anywhere
# under FOLDER as text. When any is missing the table is empty and says how many were missing.
set(names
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

set(found "")
set(missing 0)
if(IS_DIRECTORY "${FOLDER}")
    file(GLOB_RECURSE files "${FOLDER}/*.h" "${FOLDER}/*.glsl")
endif()
foreach(name IN LISTS names)
    set(path "")
    foreach(file IN LISTS files)
        get_filename_component(base "${file}" NAME)
        if(base STREQUAL name)
            set(path "${file}")
            break()
        endif()
    endforeach()
    if(path)
        list(APPEND found "${path}")
    else()
        math(EXPR missing "${missing} + 1")
    endif()
endforeach()

set(text "// Made by embed_sources.cmake from the FidelityFX shader sources; do not edit.\n")
string(APPEND text "#include \"gfx/vulkan/upscale/embedded_sources.h\"\n\nnamespace ks::gfx::vk {\n")
if(missing EQUAL 0)
    string(APPEND text "const EmbeddedSource fidelityfx_sources[] = {\n")
    foreach(path IN LISTS found)
        get_filename_component(base "${path}" NAME)
        file(READ "${path}" body)
        string(APPEND text "    {\"${base}\", R\"ksffx(${body})ksffx\"},\n")
    endforeach()
    string(APPEND text "};\nconst std::size_t fidelityfx_source_count = 27;\n")
    string(APPEND text "const int fidelityfx_missing = 0;\n")
else()
    string(APPEND text "const EmbeddedSource fidelityfx_sources[] = {{\"\", \"\"}};\n")
    string(APPEND text "const std::size_t fidelityfx_source_count = 0;\n")
    string(APPEND text "const int fidelityfx_missing = ${missing};\n")
endif()
string(APPEND text "}  // namespace ks::gfx::vk\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
