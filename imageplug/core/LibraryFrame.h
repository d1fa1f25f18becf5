// Library frame of the codec library: the message channel to the host, the version,
// the engine count, the thread count and the exports kept for the host's interface.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Message callbacks: (format id, finished message text).
typedef void (*TovanicOutputMessageFunction)(int format, const char* message);
typedef void (*TovanicOutputMessageFunctionStdCall)(TOVANIC_FORMAT format, const char* message);

// Size of the message buffer, terminating zero included.
constexpr int kTovanicMessageBufferSize = 512;

TN_EXTERN_C TN_EXPORT void TOVANIC_SetOutputMessage(TovanicOutputMessageFunction callback);
TN_EXTERN_C TN_EXPORT void TOVANIC_SetOutputMessageEx(TovanicOutputMessageFunction callback);
TN_EXTERN_C TN_EXPORT void TOVANIC_SetOutputMessageStdCall(
    TovanicOutputMessageFunctionStdCall callback);

// Expands %d %i %o %x %s %% (case-insensitive letters, no widths) into a 512-byte buffer
// and hands the message with the format id (-1 for the core) to the callbacks.
TN_EXTERN_C TN_EXPORT void TOVANIC_OutputMessageProc(int format, const char* fmt, ...);

TN_EXTERN_C TN_EXPORT int TOVANIC_GetVersionEx();
TN_EXTERN_C TN_EXPORT void TOVANIC_Initialize();
TN_EXTERN_C TN_EXPORT void TOVANIC_DeInitialize();
TN_EXTERN_C TN_EXPORT int TOVANIC_SetThreadingOptions(int count);
TN_EXTERN_C TN_EXPORT int TovanicGetMaxThread();
TN_EXTERN_C TN_EXPORT void TOVANIC_ClearCache();

// Allocation hooks with the signatures of Leptonica's memory manager.
TN_EXTERN_C TN_EXPORT void* leptonica_tovanic_calloc(size_t count, size_t size);
TN_EXTERN_C TN_EXPORT void leptonica_tovanic_free(void* block);

// Loader entry point kept for the host's interface; it does nothing.
TN_EXTERN_C TN_EXPORT int DllMain(void* module, unsigned reason, void* reserved);

namespace tovanic {
// Engine count kept by Initialize/DeInitialize (read by nothing else).
int EngineCount();
// Messages sent so far on the calling thread: an operation that answers false tells the host why
// when nothing it called has.
uint64_t MessagesSent();
}  // namespace tovanic
