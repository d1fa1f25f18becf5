/*
 * Fills a fixed array of plug-in entries from a constant list of Init functions and answers
 * look-ups by scanning that array. An entry runs its Init function once, in its constructor, and
 * afterwards only forwards calls to the procedures it was given, with a default answer for an
 * absent one. The front class finds an entry by format id and forwards to it, while detection
 * weighs a name's extension against signature tests that put the stream position back. The array
 * and its count are shared without a lock, so build the table before the first look-up and destroy
 * it only when no entry is in use.
 */
#include "imageplug/core/PluginRegistry.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "imageplug/core/TovanicIO.h"

namespace {

// Pairs an Init function with the id its entry will report; the same id is handed to the Init
// function.
struct TableRow {
  TovanicInitProc init;
  int format;
};

// Every format, in id order.
constexpr TableRow kFormats[] = {
    {InitBMP, TOVANIC_FORMAT_BMP},          {InitICO, TOVANIC_FORMAT_ICO},
    {InitJPEG, TOVANIC_FORMAT_JPEG},        {InitJNG, TOVANIC_FORMAT_JNG},
    {InitKOALA, TOVANIC_FORMAT_KOALA},      {InitIFF, TOVANIC_FORMAT_IFF},
    {InitMNG, TOVANIC_FORMAT_MNG},          {InitPNM, TOVANIC_FORMAT_PNM},
    {InitPCD, TOVANIC_FORMAT_PCD},          {InitPCX, TOVANIC_FORMAT_PCX},
    {InitPNG, TOVANIC_FORMAT_PNG},          {InitRAS, TOVANIC_FORMAT_RAS},
    {InitTARGA, TOVANIC_FORMAT_TARGA},      {InitTIFF, TOVANIC_FORMAT_TIFF},
    {InitWBMP, TOVANIC_FORMAT_WBMP},        {InitPSD, TOVANIC_FORMAT_PSD},
    {InitCUT, TOVANIC_FORMAT_CUT},          {InitXBM, TOVANIC_FORMAT_XBM},
    {InitXPM, TOVANIC_FORMAT_XPM},          {InitDDS, TOVANIC_FORMAT_DDS},
    {InitGIF, TOVANIC_FORMAT_GIF},          {InitHDR, TOVANIC_FORMAT_HDR},
    {InitG3, TOVANIC_FORMAT_G3},            {InitSGI, TOVANIC_FORMAT_SGI},
    {InitEXR, TOVANIC_FORMAT_EXR},          {InitJ2K, TOVANIC_FORMAT_J2K},
    {InitJP2, TOVANIC_FORMAT_JP2},          {InitPFM, TOVANIC_FORMAT_PFM},
    {InitPICT, TOVANIC_FORMAT_PICT},        {InitRAW, TOVANIC_FORMAT_RAW},
    {InitJP2STREAM, TOVANIC_FORMAT_JP2STREAM}, {InitJBIG2, TOVANIC_FORMAT_JBIG2},
    {InitWEBP, TOVANIC_FORMAT_WEBP},        {InitDICOM, TOVANIC_FORMAT_DICOM},
    {InitWSQ, TOVANIC_FORMAT_WSQ},          {InitHEIF, TOVANIC_FORMAT_HEIF},
};
// An id is not an array position: ids 8, 11, 12, 14 and 15 have no row, so PNG has id 13 but index
// 10. Look-ups therefore compare GetFormat() instead of indexing.
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
static_assert(kFormatCount == 36, "one entry per format");

// Plain storage, zero before any constructor runs, so the table may be built from any
// static initializer of the library.
CImageIoPlugin* g_table[kFormatCount];
// Set only after the slots are filled, and doubles as the already-built flag of InitPluginTable.
size_t g_tableCount = 0;

// Formats whose files carry no usable signature: the probe is asked first.
bool HasNoSignature(int format) {
  return format == TOVANIC_FORMAT_PCD || format == TOVANIC_FORMAT_WBMP ||
         format == TOVANIC_FORMAT_CUT || format == TOVANIC_FORMAT_G3;
}

// Linear scan by id; null when the table has no such entry.
const CImageIoPlugin* FindIn(tovanic::PluginTableView table, int format) {
  for (size_t i = 0; i < table.count; ++i)
    if (table.entries[i] != nullptr && table.entries[i]->GetFormat() == format)
      return table.entries[i];
  return nullptr;
}

// Builds the table when the library is loaded and destroys it at process exit.
struct PluginTableLifetime {
  PluginTableLifetime() { InitPluginTable(); }
  ~PluginTableLifetime() { DestroyPluginTable(); }
};
// Its constructor runs with the library's other static initializers; if one of them has already
// called InitPluginTable, the second call changes nothing.
const PluginTableLifetime g_pluginTableLifetime;

}  // namespace

// ---- Entry -------------------------------------------------------------------------------

CImageIoPlugin::CImageIoPlugin(TovanicInitProc init, int format) : format_(format) {
  extensions_[0] = '\0';
  Plugin record;
  // Slots the Init function leaves alone must read as null, because the forwarding methods below
  // test a slot for null before calling it.
  memset(&record, 0, sizeof record);
  if (init != nullptr) init(&record, format);
  if (record.extension_proc != nullptr) {
    const char* text = record.extension_proc();
    if (text != nullptr) {
      // Takes at most 259 characters, which leaves one byte of extensions_ for the terminator. A
      // longer list is cut there, even in the middle of a piece.
      const size_t n = strnlen(text, kMaxExtensionLength);
      memcpy(extensions_, text, n);
      extensions_[n] = '\0';
    }
  }
  procs_ = record;
  procs_.extension_proc = nullptr;
}

CImageIoPlugin::~CImageIoPlugin() = default;

// Compares lengths before characters, so a mere prefix does not match: with the list "tif,tiff"
// and ext "TIFF", the first piece has length 3 against 4 and is passed over, and the second
// matches. An entry with an empty list supports nothing, not even an empty ext.
bool CImageIoPlugin::IsSupportedExtension(const char* ext) const {
  if (ext == nullptr || extensions_[0] == '\0') return false;
  const size_t length = strlen(ext);
  const char* piece = extensions_;
  while (true) {
    const char* comma = strchr(piece, ',');
    const size_t n = comma != nullptr ? static_cast<size_t>(comma - piece) : strlen(piece);
    if (n == length && strncasecmp(piece, ext, n) == 0) return true;
    if (comma == nullptr) return false;
    piece = comma + 1;
  }
}

bool CImageIoPlugin::IsValid(TovanicIO* io, void* handle) const {
  if (procs_.validate_proc == nullptr || io == nullptr) return false;
  // The test moves the stream, so the position is saved first and restored whatever the answer.
  // ProbeSignature relies on this to start each format's test at the same byte.
  const int64_t position = io->tell_proc(handle);
  const bool valid = procs_.validate_proc(io, handle);
  io->seek_proc(handle, position, SEEK_SET);
  return valid;
}

// A second, finer test with the same save and restore; ProbeSignature uses it to tell RAW from
// TIFF.
bool CImageIoPlugin::IsValidEx(TovanicIO* io, void* handle) const {
  if (procs_.validate_ex_proc == nullptr || io == nullptr) return false;
  const int64_t position = io->tell_proc(handle);
  const bool valid = procs_.validate_ex_proc(io, handle);
  io->seek_proc(handle, position, SEEK_SET);
  return valid;
}

// Null means either that the format has no open procedure or that the procedure itself returned
// null; the caller cannot tell which.
void* CImageIoPlugin::Open(TovanicIO* io, void* handle, bool read, bool append) const {
  return procs_.open_proc != nullptr ? procs_.open_proc(io, handle, read, append) : nullptr;
}

void CImageIoPlugin::Close(TovanicIO* io, void* handle, void* data) const {
  if (procs_.close_proc != nullptr) procs_.close_proc(io, handle, data);
}

int CImageIoPlugin::PageCount(TovanicIO* io, void* handle, void* data) const {
  // A format without a page-count procedure is treated as having a single page.
  return procs_.pagecount_proc != nullptr ? procs_.pagecount_proc(io, handle, data) : 1;
}

TovanicBitmap* CImageIoPlugin::Load(TovanicIO* io, void* handle, int page, int flags, void* data,
                                    void* options) const {
  return procs_.load_proc != nullptr ? procs_.load_proc(io, handle, page, flags, data, options)
                                     : nullptr;
}

bool CImageIoPlugin::Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags,
                          void* data, double quality) const {
  return procs_.save_proc != nullptr
             ? procs_.save_proc(io, bitmap, handle, page, flags, data, quality)
             : false;
}

void* CImageIoPlugin::GetNative(void* data) const {
  return procs_.get_native_proc != nullptr ? procs_.get_native_proc(data) : nullptr;
}

// ---- Table -------------------------------------------------------------------------------

void InitPluginTable() {
  // After DestroyPluginTable the count is 0 again, so the table can be rebuilt.
  if (g_tableCount != 0) return;
  size_t built = 0;
  for (const TableRow& row : kFormats) {
    CImageIoPlugin* entry = new (std::nothrow) CImageIoPlugin(row.init, row.format);
    // Running out of memory ends the build early. The filled slots then form a prefix without
    // gaps, and look-ups for the remaining formats find nothing.
    if (entry == nullptr) break;
    g_table[built++] = entry;
  }
  g_tableCount = built;
}

void DestroyPluginTable() {
  for (size_t i = 0; i < g_tableCount; ++i) {
    delete g_table[i];
    // A PluginTableView made earlier still carries the old count, so its scans must meet null
    // slots, which they skip, and not deleted entries.
    g_table[i] = nullptr;
  }
  g_tableCount = 0;
}

namespace tovanic {

// The view borrows the array but copies the count, so a view taken before the table is built stays
// empty.
PluginTableView PluginTable() { return PluginTableView{g_table, g_tableCount}; }

// Uses the text after the last dot of the whole string: "a.b.png" is looked up as "png". If
// several entries list the extension, the first in table order wins.
int FormatFromExtension(PluginTableView table, const char* name) {
  if (name == nullptr) return TOVANIC_FORMAT_UNKNOWN;
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return TOVANIC_FORMAT_UNKNOWN;
  const char* ext = dot + 1;
  for (size_t i = 0; i < table.count; ++i) {
    const CImageIoPlugin* entry = table.entries[i];
    if (entry == nullptr || entry->GetExtensions()[0] == '\0') continue;
    if (entry->IsSupportedExtension(ext)) return entry->GetFormat();
  }
  return TOVANIC_FORMAT_UNKNOWN;
}

// Returns the first match in table order, with two exceptions: a TARGA match is only remembered
// while the scan goes on, and a TIFF match gets a second test that can turn it into RAW. If TARGA
// (17) and PSD (20) both accept a stream, the result is PSD.
int ProbeSignature(PluginTableView table, TovanicIO* io, void* handle) {
  if (io == nullptr || handle == nullptr) return TOVANIC_FORMAT_UNKNOWN;
  bool targa = false;
  for (size_t i = 0; i < table.count; ++i) {
    const CImageIoPlugin* entry = table.entries[i];
    if (entry == nullptr || entry->Procs().validate_proc == nullptr) continue;
    if (!entry->IsValid(io, handle)) continue;
    const int format = entry->GetFormat();
    if (format == TOVANIC_FORMAT_TARGA) {
      // A weak signature: it counts only when nothing else matches.
      targa = true;
      continue;
    }
    if (format == TOVANIC_FORMAT_TIFF && entry->IsValidEx(io, handle)) return TOVANIC_FORMAT_RAW;
    return format;
  }
  return targa ? TOVANIC_FORMAT_TARGA : TOVANIC_FORMAT_UNKNOWN;
}

// Without a stream the extension alone answers. With one, an extension whose own signature test
// passes wins without a full probe, so a name that maps to TIFF over TIFF bytes stays TIFF and
// does not reach the RAW check in ProbeSignature.
int FileTypeFromNameAndStream(PluginTableView table, const char* name, TovanicIO* io,
                              void* handle) {
  const int ext = FormatFromExtension(table, name);
  if (io == nullptr || handle == nullptr) return ext;
  // For these formats the probe overrules the name, which is kept only if nothing matches: a CUT
  // name over a stream probed as PNG gives PNG.
  if (HasNoSignature(ext)) {
    const int probed = ProbeSignature(table, io, handle);
    return probed != TOVANIC_FORMAT_UNKNOWN ? probed : ext;
  }
  if (ext == TOVANIC_FORMAT_UNKNOWN) return ProbeSignature(table, io, handle);
  const CImageIoPlugin* entry = FindIn(table, ext);
  if (entry != nullptr && entry->IsValid(io, handle)) return ext;
  const int probed = ProbeSignature(table, io, handle);
  // A RAW name over bytes that probe as TIFF stays RAW, since RAW files can pass the TIFF test
  // too.
  if ((ext == TOVANIC_FORMAT_RAW || ext == TOVANIC_FORMAT_TIFF) && probed == TOVANIC_FORMAT_TIFF)
    return TOVANIC_FORMAT_RAW;
  // Here the content decides even when the probe finds nothing: a known extension whose test
  // failed then gives unknown, not the extension.
  return probed;
}

}  // namespace tovanic

// ---- Front -------------------------------------------------------------------------------

const CImageIoPlugin* CImageIo::GetPlugin(int format) {
  // The entry still belongs to the table; the pointer is dead after DestroyPluginTable.
  return FindIn(tovanic::PluginTable(), format);
}

int CImageIo::GetFormatFromExtension(const char* name) {
  return tovanic::FormatFromExtension(tovanic::PluginTable(), name);
}

bool CImageIo::IsValid(int format, TovanicIO* io, void* handle) {
  const CImageIoPlugin* entry = GetPlugin(format);
  return entry != nullptr && entry->IsValid(io, handle);
}

void* CImageIo::Open(int format, TovanicIO* io, void* handle, bool read, bool append) {
  const CImageIoPlugin* entry = GetPlugin(format);
  return entry != nullptr ? entry->Open(io, handle, read, append) : nullptr;
}

void CImageIo::Close(int format, TovanicIO* io, void* handle, void* data) {
  const CImageIoPlugin* entry = GetPlugin(format);
  if (entry != nullptr) entry->Close(io, handle, data);
}

int CImageIo::PageCount(int format, TovanicIO* io, void* handle, void* data) {
  const CImageIoPlugin* entry = GetPlugin(format);
  return entry != nullptr ? entry->PageCount(io, handle, data) : 1;
}

TovanicBitmap* CImageIo::Load(int format, TovanicIO* io, void* handle, int page, int flags,
                              void* data, void* options) {
  const CImageIoPlugin* entry = GetPlugin(format);
  return entry != nullptr ? entry->Load(io, handle, page, flags, data, options) : nullptr;
}

bool CImageIo::Save(int format, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page,
                    int flags, void* data, double quality) {
  const CImageIoPlugin* entry = GetPlugin(format);
  return entry != nullptr && entry->Save(io, bitmap, handle, page, flags, data, quality);
}

void* CImageIo::GetNative(int format, void* data) {
  const CImageIoPlugin* entry = GetPlugin(format);
  return entry != nullptr ? entry->GetNative(data) : nullptr;
}

int CImageIo::GetFileTypeFromHandle(TovanicIO* io, void* handle) {
  return tovanic::ProbeSignature(tovanic::PluginTable(), io, handle);
}

// ---- Detection exports -------------------------------------------------------------------

TOVANIC_FORMAT TOVANIC_GetFileTypeFromHandle(TovanicIO* io, void* handle) {
  return static_cast<TOVANIC_FORMAT>(CImageIo::GetFileTypeFromHandle(io, handle));
}

// The memory stream itself is the handle for the memory procedures. Probing starts at its current
// position, not at its first byte, and leaves that position unchanged.
TOVANIC_FORMAT TOVANIC_GetFileTypeFromMemory(TovanicMemory* stream, int /*unused*/) {
  if (stream == nullptr) return TOVANIC_FORMAT_UNKNOWN;
  TovanicIO io;
  SetMemoryIO(&io);
  return static_cast<TOVANIC_FORMAT>(CImageIo::GetFileTypeFromHandle(&io, stream));
}

TOVANIC_FORMAT TOVANIC_GetFileTypeFromHandle2(const char* name, TovanicIO* io, void* handle) {
  return static_cast<TOVANIC_FORMAT>(
      tovanic::FileTypeFromNameAndStream(tovanic::PluginTable(), name, io, handle));
}

// With probe 0 the file is not opened and the extension decides; the same answer is given when the
// file cannot be opened. Otherwise name and content are weighed together, and the file is closed
// again before returning.
TOVANIC_FORMAT TOVANIC_GetFileTypeFromPathU(const char* path, int probe) {
  const int ext = CImageIo::GetFormatFromExtension(path);
  if (probe == 0 || path == nullptr) return static_cast<TOVANIC_FORMAT>(ext);
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return static_cast<TOVANIC_FORMAT>(ext);
  TovanicIO io;
  SetFileIO(&io);
  const TOVANIC_FORMAT format = TOVANIC_GetFileTypeFromHandle2(path, &io, file);
  fclose(file);
  return format;
}
