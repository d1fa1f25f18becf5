// The plug-in registry: one entry per format in TOVANIC_FORMAT id order, built when the
// library is loaded; look-ups by id and extension, and format detection by signature.
#pragma once

#include <cstddef>

#include "common/tn_export.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicTypes.h"

// One registry entry: the procedures a format's Init function filled.
class CImageIoPlugin {
 public:
  static constexpr size_t kMaxExtensionLength = 259;

  CImageIoPlugin(TovanicInitProc init, int format);
  virtual ~CImageIoPlugin();
  CImageIoPlugin(const CImageIoPlugin&) = delete;
  CImageIoPlugin& operator=(const CImageIoPlugin&) = delete;

  int GetFormat() const { return format_; }
  const char* GetExtensions() const { return extensions_; }
  const Plugin& Procs() const { return procs_; }

  // True when one piece of the extension list equals ext, ignoring case.
  bool IsSupportedExtension(const char* ext) const;
  // Signature tests; the stream position is restored afterwards. False without the proc.
  bool IsValid(TovanicIO* io, void* handle) const;
  bool IsValidEx(TovanicIO* io, void* handle) const;

  void* Open(TovanicIO* io, void* handle, bool read, bool append) const;
  void Close(TovanicIO* io, void* handle, void* data) const;
  int PageCount(TovanicIO* io, void* handle, void* data) const;
  TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data,
                      void* options) const;
  bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags, void* data,
            double quality) const;
  void* GetNative(void* data) const;

 private:
  int format_;
  char extensions_[kMaxExtensionLength + 1];
  Plugin procs_;  // the extension proc is not kept: its text is copied above
};

// Static functions over the table; an unknown id answers like an absent proc.
class CImageIo {
 public:
  static const CImageIoPlugin* GetPlugin(int format);
  static int GetFormatFromExtension(const char* name);
  static bool IsValid(int format, TovanicIO* io, void* handle);
  static void* Open(int format, TovanicIO* io, void* handle, bool read, bool append);
  static void Close(int format, TovanicIO* io, void* handle, void* data);
  static int PageCount(int format, TovanicIO* io, void* handle, void* data);
  static TovanicBitmap* Load(int format, TovanicIO* io, void* handle, int page, int flags,
                             void* data, void* options);
  static bool Save(int format, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page,
                   int flags, void* data, double quality);
  static void* GetNative(int format, void* data);
  static int GetFileTypeFromHandle(TovanicIO* io, void* handle);
};

// Builds the table (once; later calls do nothing) and destroys it.
void InitPluginTable();
void DestroyPluginTable();

// ---- Detection exports -------------------------------------------------------------------
TN_EXTERN_C TN_EXPORT TOVANIC_FORMAT TOVANIC_GetFileTypeFromHandle(TovanicIO* io, void* handle);
TN_EXTERN_C TN_EXPORT TOVANIC_FORMAT TOVANIC_GetFileTypeFromMemory(TovanicMemory* stream,
                                                                   int unused);
TN_EXTERN_C TN_EXPORT TOVANIC_FORMAT TOVANIC_GetFileTypeFromHandle2(const char* name,
                                                                    TovanicIO* io, void* handle);
TN_EXTERN_C TN_EXPORT TOVANIC_FORMAT TOVANIC_GetFileTypeFromPathU(const char* path, int probe);

namespace tovanic {

// A sequence of registry entries in id order (the library's table, or a test's own).
struct PluginTableView {
  CImageIoPlugin* const* entries;
  size_t count;
};

PluginTableView PluginTable();

// The detection rules over any table.
int FormatFromExtension(PluginTableView table, const char* name);
int ProbeSignature(PluginTableView table, TovanicIO* io, void* handle);
int FileTypeFromNameAndStream(PluginTableView table, const char* name, TovanicIO* io,
                              void* handle);

}  // namespace tovanic
