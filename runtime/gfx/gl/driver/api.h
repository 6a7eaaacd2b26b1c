// OpenGL's entry points, loaded through the window system (context.h). Inside this namespace each
// name is a pointer that hides the declaration in the system's header, so the renderer calls no
// OpenGL function by the name it was linked with.
#pragma once

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
// Windows's headers, which OpenGL's include there, define these away, as words of 16-bit code.
#undef near
#undef far

#include <string_view>

#include "base/result.h"

// Those that every OpenGL 4.6 compatibility context with bindless textures has.
// clang-format off
#define KS_GL_REQUIRED(X) \
    X(glAlphaFunc) X(glAttachShader) X(glBeginQuery) X(glBindBuffer) X(glBindBufferBase) \
    X(glBindBufferRange) X(glBindFramebuffer) X(glBindImageTexture) X(glBindProgramPipeline) \
    X(glBindSampler) X(glBindTextureUnit) X(glBindVertexBuffer) X(glBlendColor) \
    X(glBlendEquationSeparatei) X(glBlendEquationi) X(glBlendFuncSeparatei) \
    X(glBlitNamedFramebuffer) X(glCheckNamedFramebufferStatus) X(glClear) X(glClearDepth) \
    X(glClearNamedFramebufferfv) X(glClearNamedFramebufferiv) X(glClearNamedFramebufferuiv) \
    X(glClearStencil) X(glClientWaitSync) X(glClipControl) X(glColorMaski) X(glCompileShader) \
    X(glCompressedTextureSubImage2D) X(glCompressedTextureSubImage3D) X(glCopyImageSubData) \
    X(glCreateBuffers) X(glCreateFramebuffers) X(glCreateProgram) X(glCreateProgramPipelines) \
    X(glCreateSamplers) X(glCreateShader) X(glCreateShaderProgramv) X(glCreateTextures) \
    X(glCullFace) X(glDebugMessageCallback) X(glDebugMessageControl) X(glDebugMessageInsert) \
    X(glDeleteBuffers) X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteProgramPipelines) \
    X(glDeleteQueries) X(glDeleteSamplers) X(glDeleteShader) X(glDeleteSync) X(glDeleteTextures) \
    X(glDepthFunc) X(glDepthMask) X(glDepthRangeIndexed) X(glDetachShader) X(glDisable) \
    X(glDisableVertexAttribArray) X(glDisablei) X(glDispatchCompute) X(glDrawArrays) \
    X(glDrawArraysInstancedBaseInstance) X(glDrawElementsInstancedBaseVertexBaseInstance) \
    X(glEnable) X(glEnableVertexAttribArray) X(glEnablei) X(glEndQuery) X(glFenceSync) \
    X(glFinish) X(glFlush) X(glFramebufferParameteri) X(glFrontFace) X(glGenQueries) \
    X(glGenTextures) X(glGetBooleanv) X(glGetCompressedTextureSubImage) X(glGetError) \
    X(glGetFloatv) X(glGetGraphicsResetStatus) X(glGetIntegerv) X(glGetNamedBufferSubData) \
    X(glGetProgramBinary) X(glGetProgramInfoLog) X(glGetProgramResourceIndex) X(glGetProgramiv) \
    X(glGetQueryObjectui64v) X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetString) \
    X(glGetTextureHandleARB) X(glGetTextureLevelParameteriv) \
    X(glGetTextureSamplerHandleARB) X(glGetTextureSubImage) X(glInvalidateFramebuffer) \
    X(glIsEnabled) X(glLineWidth) X(glLinkProgram) X(glLogicOp) \
    X(glMakeTextureHandleNonResidentARB) X(glMakeTextureHandleResidentARB) X(glMemoryBarrier) \
    X(glMinSampleShading) X(glNamedBufferData) X(glNamedBufferSubData) \
    X(glNamedFramebufferDrawBuffers) X(glNamedFramebufferParameteri) \
    X(glNamedFramebufferTexture) X(glNamedFramebufferTextureLayer) X(glObjectLabel) \
    X(glPatchParameterfv) X(glPatchParameteri) X(glPixelStorei) X(glPointSize) X(glPolygonMode) \
    X(glPolygonOffsetClamp) X(glPopAttrib) X(glPopDebugGroup) X(glPrimitiveRestartIndex) \
    X(glProgramBinary) X(glProgramParameteri) X(glProgramUniform1i) X(glProgramUniform2ui) \
    X(glProgramUniform4f) X(glPushAttrib) X(glPushDebugGroup) X(glReadPixels) X(glSampleMaski) \
    X(glSamplerParameterIiv) X(glSamplerParameterIuiv) X(glSamplerParameterf) \
    X(glSamplerParameterfv) X(glSamplerParameteri) X(glScissor) X(glScissorIndexed) \
    X(glShaderSource) X(glShaderStorageBlockBinding) X(glStencilFuncSeparate) \
    X(glStencilMaskSeparate) X(glStencilOpSeparate) X(glTextureBarrier) X(glTextureParameteri) \
    X(glTextureParameteriv) X(glTextureStorage1D) X(glTextureStorage2D) \
    X(glTextureStorage2DMultisample) X(glTextureStorage3D) X(glTextureStorage3DMultisample) \
    X(glTextureSubImage1D) X(glTextureSubImage2D) X(glTextureSubImage3D) X(glTextureView) \
    X(glUseProgram) X(glUseProgramStages) X(glVertexAttribFormat) X(glVertexAttribIFormat) \
    X(glVertexBindingDivisor) X(glViewportIndexedf) X(glWaitSync)

// Those that are null unless the driver has the extension beside them.
#define KS_GL_OPTIONAL(X) \
    X(glBindProgramARB, "GL_NV_gpu_program5") \
    X(glDeleteProgramsARB, "GL_NV_gpu_program5") \
    X(glGenProgramsARB, "GL_NV_gpu_program5") \
    X(glProgramStringARB, "GL_NV_gpu_program5") \
    X(glBlendParameteriNV, "GL_NV_blend_equation_advanced") \
    X(glConservativeRasterParameterfNV, "GL_NV_conservative_raster_dilate") \
    X(glCoverageModulationNV, "GL_NV_framebuffer_mixed_samples") \
    X(glCoverageModulationTableNV, "GL_NV_framebuffer_mixed_samples") \
    X(glDepthBoundsEXT, "GL_EXT_depth_bounds_test") \
    X(glDrawTextureNV, "GL_NV_draw_texture") \
    X(glFragmentCoverageColorNV, "GL_NV_fragment_coverage_to_color") \
    X(glFramebufferSampleLocationsfvNV, "GL_NV_sample_locations") \
    X(glRasterSamplesEXT, "GL_EXT_raster_multisample") \
    X(glSubpixelPrecisionBiasNV, "GL_NV_conservative_raster") \
    X(glViewportSwizzleNV, "GL_NV_viewport_swizzle")
// clang-format on

namespace ks::gfx::gl {

#define KS_POINTER(name, ...) inline decltype(&::name) name = nullptr;
KS_GL_REQUIRED(KS_POINTER)
KS_GL_OPTIONAL(KS_POINTER)
#undef KS_POINTER

// For the current context, and so for every other one of its driver. Prints which driver it is,
// and fails with a line that names all that it lacks.
Result<> load_entry_points();

// Of the current context; the window system's half answers.
bool has_extension(const char* name);
std::string_view driver_string(GLenum name);
GLint get_integer(GLenum name);

// Whether a feature can be had; if not, says so.
bool nvn_gl_require(bool present, const char* name);
#define KS_GL_HAS(function) ::ks::gfx::gl::nvn_gl_require(function != nullptr, #function)

// The oldest error that is pending, or GL_NO_ERROR. Afterwards none is.
GLenum take_error();

inline void set_enabled(GLenum capability, bool on) { (on ? glEnable : glDisable)(capability); }

// Turns a capability off for its lifetime.
class ScopedDisable {
public:
    explicit ScopedDisable(GLenum capability)
        : capability_(capability), was_on_(glIsEnabled(capability)) {
        glDisable(capability);
    }
    ScopedDisable(const ScopedDisable&) = delete;
    ~ScopedDisable() { set_enabled(capability_, was_on_); }

private:
    GLenum capability_;
    bool was_on_;
};

}  // namespace ks::gfx::gl
