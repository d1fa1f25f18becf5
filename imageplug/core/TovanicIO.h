// I/O procedure sets (standard I/O streams, file descriptors, memory streams), the memory
// stream exports and the exported path and number helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// ---- Procedure sets ----------------------------------------------------------------------
// Standard I/O streams: the handle is a FILE*.
unsigned _FileReadProc(void* buffer, unsigned size, unsigned count, void* handle);
unsigned _FileWriteProc(void* buffer, unsigned size, unsigned count, void* handle);
int _FileSeekProc(void* handle, int64_t offset, int origin);
int64_t _FileTellProc(void* handle);
void SetFileIO(TovanicIO* io);

// File descriptors: the descriptor is held in the low 32 bits of the handle.
unsigned _FileDescriptorReadProc(void* buffer, unsigned size, unsigned count, void* handle);
unsigned _FileDescriptorWriteProc(void* buffer, unsigned size, unsigned count, void* handle);
int _FileDescriptorSeekProc(void* handle, int64_t offset, int origin);
int64_t _FileDescriptorTellProc(void* handle);
void SetFDIO(TovanicIO* io);

// Memory streams: the handle is a TovanicMemory*.
unsigned _MemoryReadProc(void* buffer, unsigned size, unsigned count, void* handle);
unsigned _MemoryWriteProc(void* buffer, unsigned size, unsigned count, void* handle);
int _MemorySeekProc(void* handle, int64_t offset, int origin);
int64_t _MemoryTellProc(void* handle);
void SetMemoryIO(TovanicIO* io);

// Copies the four procedures of source into destination.
void CloneIO(TovanicIO* destination, const TovanicIO* source);

// ---- Memory stream exports ----------------------------------------------------------------
TN_EXTERN_C TN_EXPORT TovanicMemory* TOVANIC_OpenMemory(uint8_t* data, uint32_t size);
TN_EXTERN_C TN_EXPORT void TOVANIC_CloseMemory(TovanicMemory* stream);
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_GetMemoryData(TovanicMemory* stream);
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_GetMemoryLen(TovanicMemory* stream);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SeekMemory(TovanicMemory* stream, int64_t offset, int origin);
TN_EXTERN_C TN_EXPORT int64_t TOVANIC_TellMemory(TovanicMemory* stream);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_ReadMemory(void* buffer, unsigned size, unsigned count,
                                                  TovanicMemory* stream);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_WriteMemory(const void* buffer, unsigned size,
                                                   unsigned count, TovanicMemory* stream);

// ---- Path and number helpers --------------------------------------------------------------
TN_EXTERN_C TN_EXPORT FILE* utf8fopen(const char* path, const char* mode);
TN_EXTERN_C TN_EXPORT FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
TN_EXTERN_C TN_EXPORT bool DeleteFile(const char* path);
TN_EXTERN_C TN_EXPORT bool DeleteFileW(const wchar_t* path);
TN_EXTERN_C TN_EXPORT char* _itoa(int value, char* buffer, int base);
TN_EXPORT std::wstring get_wstring(const std::string& text);
TN_EXPORT std::wstring UTF8_to_wchar(const char* text);
TN_EXPORT std::string convertToString(const std::wstring& text);

namespace tovanic {
// Capacity an owning memory stream grows to for a write of n bytes at position (0 when the
// request cannot be represented).
int64_t MemoryGrowthCapacity(int64_t capacity, int64_t position, uint64_t n);
}  // namespace tovanic
