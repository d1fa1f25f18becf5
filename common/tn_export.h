// The one export macro of the engine. Every library is built with hidden visibility;
// only declarations marked TN_EXPORT leave the shared object. Plain C exports are also
// wrapped in TN_EXTERN_C so that their names stay undecorated.
#pragma once

#define TN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define TN_EXTERN_C extern "C"
#else
#define TN_EXTERN_C
#endif
