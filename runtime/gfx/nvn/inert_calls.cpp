// The entry points that the host accepts and leaves without effect.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

// The function is a template argument of noticed_call and the group stays 0, so the rows below
// that name this handler share one log. Three calls to nvnCommandBufferBindSeparateSampler use up
// its notices, and a later first call to nvnCommandBufferBeginTransformFeedback then prints
// nothing. A feature that needs notices of its own needs another group number.
constexpr core::Handler unsupported{noticed_call<does_nothing.function>,
                                    core::Handler::Kind::empty};

// The value is given twice, to the function that answers the game and to the handler's own field,
// and the two must agree. A different value makes a different function and so a separate log: the
// rows with 1 share three notices, and the row with 0 has three to itself.
template <int value>
constexpr core::Handler unsupported_with{noticed_call<returns<value>.function>,
                                         core::Handler::Kind::constant, value};

// A name in no table at all is bound to missing_function, which stops the game when called unless
// the settings say to warn, so a row here is what lets such a call pass. nvn_api_lookup takes the
// first row that matches and searches this table before memory_calls, ordering_commands and those
// after them. A call that gains a real implementation in one of those must therefore lose its row
// here, or the real one is never reached.
constexpr host_handler_entry rows[] = {
    // Hints to the console's GPU and tools, which mean nothing here.
    {"nvnDeviceInstallDebugCallback", does_nothing},
    {"nvnCommandBufferSetShaderScratchMemory", does_nothing},
    {"nvnSetExternalDebuggerEnabledNVX", does_nothing},
    {"nvnDeviceSetIntermediateShaderCache", does_nothing},
    {"nvnDeviceWalkDebugDatabase", does_nothing},
    {"nvnCommandBufferSetTiledCacheAction", does_nothing},
    {"nvnCommandBufferSetTiledCacheTileSize", does_nothing},
    {"nvnCommandBufferSaveZCullData", does_nothing},
    {"nvnCommandBufferRestoreZCullData", does_nothing},
    {"nvnCommandBufferSetStencilCullCriteria", does_nothing},
    {"nvnCommandBufferResolveDepthBuffer", does_nothing},
    {"nvnCommandBufferSetColorReductionEnable", does_nothing},
    {"nvnCommandBufferSetColorReductionThresholds", does_nothing},
    {"nvnBufferInvalidateMappedRange", does_nothing},
    {"nvnMemoryPoolInvalidateMappedRange", does_nothing},
    {"nvnBufferGetDebugID", does_nothing},
    {"nvnSamplerGetDebugID", does_nothing},
    {"nvnTextureGetDebugID", does_nothing},
    {"nvnDeviceRegisterFastClearColor", returns<1>},
    {"nvnDeviceRegisterFastClearColori", returns<1>},
    {"nvnDeviceRegisterFastClearColorui", returns<1>},
    {"nvnDeviceRegisterFastClearDepth", returns<1>},
    {"nvnDeviceIsExternalDebuggerAttached", returns<0>},
    {"nvnTextureBuilderGetZCullStorageSize", returns<0>},
    {"nvnTextureGetZCullStorageSize", returns<0>},
    {"nvnSyncCreateGLSync", returns<0>},
    {"nvnSyncInitializeFromFencedGLSync", returns<0>},

    // Features that the game is not known to use, so a call is worth a notice.
    {"nvnCommandBufferBindSeparateSampler", unsupported},
    {"nvnCommandBufferBindSeparateSamplers", unsupported},
    {"nvnCommandBufferBindSeparateSamplersDeferred", unsupported},
    {"nvnCommandBufferBindTransformFeedbackBuffer", unsupported},
    {"nvnCommandBufferBindTransformFeedbackBuffers", unsupported},
    {"nvnCommandBufferBeginTransformFeedback", unsupported},
    {"nvnCommandBufferEndTransformFeedback", unsupported},
    {"nvnCommandBufferPauseTransformFeedback", unsupported},
    {"nvnCommandBufferResumeTransformFeedback", unsupported},
    {"nvnCommandBufferDrawTransformFeedback", unsupported},
    {"nvnCommandBufferSetProgramSubroutines", unsupported},
    {"nvnCommandBufferOverrideSubtileSize", unsupported},
    {"nvnCommandBufferInsertCheckpointStatic", unsupported},
    {"nvnCommandBufferInsertCheckpointDynamic", unsupported},
    {"nvnDeviceSetAutomaticCheckpointsEnable", unsupported},
    {"nvnDeviceSetAutomaticCheckpointsMask", unsupported},
    {"nvnDeviceSetAutomaticCheckpointsSamplingInterval", unsupported},
    {"nvnDeviceSetAutomaticCheckpointsByDebugGroup", unsupported},
    {"nvnDeviceSetCheckpointCallStacksEnable", unsupported},
    {"nvnDeviceSetCheckpointMaxCallStacksDepth", unsupported},
    {"nvnCommandBufferSetZCullZF32CompressionEnable", unsupported},
    {"nvnProgramSetSubroutineLinkage", unsupported_with<1>},
    {"nvnMemoryPoolMapVirtual", unsupported_with<1>},
    {"nvnProgramGetSubtileSize", unsupported_with<0>},
};

}  // namespace

// The extern declaration in procedures.h gives this const external linkage; without that include
// it would be local to the file and nvn_api_lookup could not link to it.
const core::HandlerTable inert_calls = rows;

}  // namespace ks::nvn
