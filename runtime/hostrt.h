/* The contract with sdkdata.c: copies of the SDK's data objects that the game imports. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SdkData {
    const char* name;
    const void* data;
    unsigned size;
} SdkData;

extern const SdkData sdk_data[];
extern const int sdk_data_count;

#ifdef __cplusplus
}
#endif
