// The record of codec procedures that every format's Init function fills, and the Init
// functions of all formats, called once each when the plug-in table is built.
#pragma once

#include "imageplug/core/TovanicTypes.h"

// Comma-separated list of file extensions, lower case, without dots.
typedef const char* (*TovanicExtensionProc)();
// Opens a stream for loading (read true) or writing; the result is the plug-in data.
typedef void* (*TovanicOpenProc)(TovanicIO* io, void* handle, bool read, bool append);
typedef void (*TovanicCloseProc)(TovanicIO* io, void* handle, void* data);
typedef int (*TovanicPageCountProc)(TovanicIO* io, void* handle, void* data);
typedef TovanicBitmap* (*TovanicLoadProc)(TovanicIO* io, void* handle, int page, int flags,
                                          void* data, void* options);
typedef bool (*TovanicSaveProc)(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page,
                                int flags, void* data, double quality);
// True when the bytes at the current position look like the format; the caller restores
// the position afterwards.
typedef bool (*TovanicValidateProc)(TovanicIO* io, void* handle);
typedef void* (*TovanicGetNativeProc)(void* data);

// A null slot means the format lacks the operation.
struct Plugin {
  TovanicExtensionProc extension_proc;
  TovanicOpenProc open_proc;
  TovanicCloseProc close_proc;
  TovanicPageCountProc pagecount_proc;
  TovanicLoadProc load_proc;
  TovanicSaveProc save_proc;
  TovanicValidateProc validate_proc;
  TovanicValidateProc validate_ex_proc;
  TovanicGetNativeProc get_native_proc;
};

// Receives a zero-filled record and the format id; fills the slots the format supports.
typedef void (*TovanicInitProc)(Plugin* plugin, int format_id);

// Init functions, one per format, in format id order.
void InitBMP(Plugin* plugin, int format_id);        // 0
void InitICO(Plugin* plugin, int format_id);        // 1
void InitJPEG(Plugin* plugin, int format_id);       // 2
void InitJNG(Plugin* plugin, int format_id);        // 3
void InitKOALA(Plugin* plugin, int format_id);      // 4
void InitIFF(Plugin* plugin, int format_id);        // 5
void InitMNG(Plugin* plugin, int format_id);        // 6
void InitPNM(Plugin* plugin, int format_id);        // 7
void InitPCD(Plugin* plugin, int format_id);        // 9
void InitPCX(Plugin* plugin, int format_id);        // 10
void InitPNG(Plugin* plugin, int format_id);        // 13
void InitRAS(Plugin* plugin, int format_id);        // 16
void InitTARGA(Plugin* plugin, int format_id);      // 17
void InitTIFF(Plugin* plugin, int format_id);       // 18
void InitWBMP(Plugin* plugin, int format_id);       // 19
void InitPSD(Plugin* plugin, int format_id);        // 20
void InitCUT(Plugin* plugin, int format_id);        // 21
void InitXBM(Plugin* plugin, int format_id);        // 22
void InitXPM(Plugin* plugin, int format_id);        // 23
void InitDDS(Plugin* plugin, int format_id);        // 24
void InitGIF(Plugin* plugin, int format_id);        // 25
void InitHDR(Plugin* plugin, int format_id);        // 26
void InitG3(Plugin* plugin, int format_id);         // 27
void InitSGI(Plugin* plugin, int format_id);        // 28
void InitEXR(Plugin* plugin, int format_id);        // 29
void InitJ2K(Plugin* plugin, int format_id);        // 30
void InitJP2(Plugin* plugin, int format_id);        // 31
void InitPFM(Plugin* plugin, int format_id);        // 32
void InitPICT(Plugin* plugin, int format_id);       // 33
void InitRAW(Plugin* plugin, int format_id);        // 34
void InitJP2STREAM(Plugin* plugin, int format_id);  // 35
void InitJBIG2(Plugin* plugin, int format_id);      // 36
void InitWEBP(Plugin* plugin, int format_id);       // 37
void InitDICOM(Plugin* plugin, int format_id);      // 38
void InitWSQ(Plugin* plugin, int format_id);        // 39
void InitHEIF(Plugin* plugin, int format_id);       // 40
