#include "imageplug/core/MultiPage.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/FileDestination.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/WriteJournal.h"
#include "imageplug/core/metadata/TiffExif.h"

namespace {

const char kAppendOpenFailed[] = "TOVANIC_LoadAppendU: failed to open input file";
const char kSinglePage[] = "TOVANIC_AppendPage: the format holds a single page";
const char kCloseFailed[] = "TOVANIC_Unload: the file could not be completed";
const char kPageNotWritten[] = "TOVANIC_AppendPage: the page could not be written to the file";
const char kNotWritable[] = "TOVANIC_BeginMultiBitmapToFile: the format cannot be written";
const char kNotCreated[] = "TOVANIC_BeginMultiBitmapToFile: the file cannot be created";
const char kInvalid[] = "TOVANIC_AppendPage: invalid parameters";
const char kNotAdded[] = "TOVANIC_AppendPage: the page could not be written";
const char kNoStart[] =
    "TOVANIC_AppendPage: the length of the file and the position in it cannot be told";
const char kNotTakenOut[] =
    "TOVANIC_AppendPage: the failed page could not be taken out of the file again";
const char kHeaderNotWritten[] = "TOVANIC_BeginMultiBitmapToFile: the file's header cannot be written";
const char kNoPage[] = "the file holds no page";
const char kOtherProcess[] =
    "TOVANIC_AppendPage: the record was opened by another process, which alone adds pages to it";

namespace files = tovanic::files;
using tovanic::WriteJournal;

// The standard I/O stream a record owns (it closes it), or null.
FILE* OwnedFile(const TovanicBitmap* record) {
  if (!record->close_file) return nullptr;
  return static_cast<FILE*>(record->page_journal != nullptr ? record->page_journal->Stream()
                                                            : record->page_handle);
}

// Whether the record's file was opened by another process: a child that fork made, holding a
// copy of its parent's record. Such a copy writes nothing: the parent's record goes on with
// the file, and pages the child wrote would be lost under the parent's.
bool Inherited(const TovanicBitmap* record) {
  return OwnedFile(record) != nullptr && record->page_owner != 0 &&
         record->page_owner != static_cast<int32_t>(getpid());
}

// Lets go of an inherited record's copy of its file without a byte written to it or its
// position moved: the descriptor this process holds is closed (the lock stays with the
// opener's), and the stream is left to close over nothing.
void LetGoOfInherited(TovanicBitmap* record) {
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(record->format);
  FILE* file = OwnedFile(record);
  if (record->page_journal != nullptr) record->page_journal->RefuseWrites(true);
  if (record->plugin_data != nullptr && plugin != nullptr && record->page_io != nullptr) {
    try {
      plugin->Close(record->page_io, record->page_handle, record->plugin_data);
    } catch (...) {
    }
  }
  record->plugin_data = nullptr;
  files::EndTurn(fileno(file));
  __fpurge(file);
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0 || dup3(nothing, fileno(file), O_CLOEXEC) < 0) {
    // The stream's buffer is empty: closing it closes the descriptor alone.
  }
  if (nothing >= 0) close(nothing);
  fclose(file);
  record->page_handle = nullptr;
  record->close_file = 0;
}

// Closes what a page-by-page record holds open; the bitmap release frees the rest. The only
// bytes a close still writes are the EXIF and GPS directories of a TIFF file's first page;
// when they cannot be written the host is told through the message callbacks.
void UnloadPageRecord(TovanicBitmap* record) {
  if (Inherited(record)) {
    LetGoOfInherited(record);
    return;
  }
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(record->format);
  if (record->write_mode && record->kept_metadata != nullptr &&
      record->format == TOVANIC_FORMAT_TIFF && record->plugin_data != nullptr &&
      (TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_EXIF, record->kept_metadata) > 0 ||
       TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_GPS, record->kept_metadata) > 0) &&
      !tiff_write_exif_custom_profile(record->plugin_data, record->kept_metadata)) {
    TOVANIC_OutputMessageProc(record->format, kCloseFailed);
  }
  if (record->plugin_data != nullptr && plugin != nullptr && record->page_io != nullptr)
    plugin->Close(record->page_io, record->page_handle, record->plugin_data);
  record->plugin_data = nullptr;
  if (FILE* file = OwnedFile(record); file != nullptr) {
    files::EndTurn(fileno(file));
    if (!files::CloseWritten(file)) TOVANIC_OutputMessageProc(record->format, kCloseFailed);
  }
  record->page_handle = nullptr;
  record->close_file = 0;
}

// Records are made from here as well as by the load routing.
const bool s_installed = (tovanic::InstallPageRecordUnload(), true);

bool HasPagePixels(TovanicBitmap* bitmap) {
  return bitmap != nullptr && TOVANIC_HasPixels(bitmap) && bitmap->bits != nullptr;
}

// A record made by a Begin function over io and handle (reached through a journal of its own),
// without plug-in data yet. file: the stream the record owns, which is the handle.
TovanicBitmap* MakeWritingRecord(int format, const TovanicIO* io, void* handle, FILE* file) {
  TovanicBitmap* record = static_cast<TovanicBitmap*>(calloc(1, sizeof(TovanicBitmap)));
  TovanicIO* copy = static_cast<TovanicIO*>(malloc(sizeof(TovanicIO)));
  WriteJournal* journal = new (std::nothrow) WriteJournal(*io, handle, file);
  if (record == nullptr || copy == nullptr || journal == nullptr) {
    free(record);
    free(copy);
    delete journal;
    return nullptr;
  }
  CloneIO(copy, &WriteJournal::Procedures());
  record->write_mode = 1;
  record->format = format;
  record->page_io = copy;
  record->page_handle = journal->Handle();
  record->page_journal = journal;
  record->close_file = file != nullptr ? 1 : 0;
  record->current_page = -1;
  return record;
}

// A reading record that pages can be added to, over a stream reached through a journal of its
// own (see TOVANIC_LoadFromHandleAppend); file: the stream a path was opened as, or null.
// function: the export's name, for the messages.
TovanicBitmap* OpenForAppending(TOVANIC_FORMAT format, TovanicIO* io, void* handle, FILE* file,
                                const char* function) {
  tovanic::InstallPageRecordUnload();
  TovanicIO real;
  if (io != nullptr)
    CloneIO(&real, io);
  else
    SetFDIO(&real);
  WriteJournal* journal = new (std::nothrow) WriteJournal(real, handle, file);
  if (journal == nullptr) return nullptr;
  int flags = TOVANIC_LOAD_HEADER_ONLY;
  if (format == TOVANIC_FORMAT_JPEG || format == TOVANIC_FORMAT_GIF ||
      format == TOVANIC_FORMAT_J2K || format == TOVANIC_FORMAT_JP2)
    flags |= TOVANIC_LOAD_FORMAT_OPTION;
  // Opening reads the file: nothing may be written to it then (a plug-in that cannot read what
  // is there must not write a new file over it).
  journal->RefuseWrites(true);
  TovanicIO procedures = WriteJournal::Procedures();
  TovanicBitmap* record = nullptr;
  const uint64_t messages = tovanic::MessagesSent();
  try {
    record = TOVANIC_LoadFromHandle_Internal(format, &procedures, journal->Handle(), flags, false,
                                             nullptr, 1.0f, true);
  } catch (...) {
    record = nullptr;
  }
  if (record == nullptr || !tovanic::IsPageRecord(record)) {
    TOVANIC_Unload(record);
    delete journal;
    // Where the plug-in told nothing, the file was read without a page to be found.
    if (tovanic::MessagesSent() == messages)
      TOVANIC_OutputMessageProc(format, "%s: %s", function, kNoPage);
    return nullptr;
  }
  journal->RefuseWrites(false);
  record->page_journal = journal;
  return record;
}

// Formats a page can be written in: WSQ and HEIF are read only (their Save procs refuse
// every picture).
bool Writable(int format, const CImageIoPlugin* plugin) {
  return plugin != nullptr && plugin->Procs().save_proc != nullptr &&
         format != TOVANIC_FORMAT_WSQ && format != TOVANIC_FORMAT_HEIF;
}

// The file a path names, kept by records over a path (null when it cannot be told).
char* DestinationOf(const char* path) {
  files::Destination target;
  return files::Resolve(path, &target) ? strdup(target.path.c_str()) : nullptr;
}

// Formats whose Save writes the whole file again from its start for every page added.
bool RewritesWholeFile(int format) { return format == TOVANIC_FORMAT_ICO; }

// The plug-in's Open for writing over the record's own procedures (a plug-in may keep them
// for the later calls); null without the procedure or when it fails.
void* OpenForWriting(const CImageIoPlugin* plugin, TovanicBitmap* record) {
  if (plugin == nullptr) return nullptr;
  try {
    return plugin->Open(record->page_io, record->page_handle, false, false);
  } catch (...) {
    return nullptr;
  }
}

// Ends a page written through the record's journal: a page that failed is taken out again.
// A first page that failed leaves the plug-in's data of a new file with what it made of it (an
// encoder's stream that has failed): where Open wrote nothing, the data is made afresh, so that
// the page can be given again.
void EndPage(const CImageIoPlugin* plugin, TovanicBitmap* record, bool written) {
  WriteJournal* journal = record->page_journal;
  if (journal == nullptr) return;
  if (written) {
    journal->EndPage();
    return;
  }
  if (!journal->UndoPage()) {
    TOVANIC_OutputMessageProc(record->format, kNotTakenOut);
    return;
  }
  if (!record->write_mode || record->page_count != 0 || record->plugin_data == nullptr ||
      journal->WroteOutsidePages())
    return;
  journal->RefuseWrites(true);
  try {
    plugin->Close(record->page_io, record->page_handle, record->plugin_data);
  } catch (...) {
  }
  journal->RefuseWrites(false);
  record->plugin_data = OpenForWriting(plugin, record);
}

// Save of a page through a record's own stream; a file owned by the record must hold every
// byte of the page before the append answers true. A page that fails leaves the stream as it
// was before it.
bool SaveInPlace(const CImageIoPlugin* plugin, TovanicBitmap* record, TovanicBitmap* page,
                 int flags, double quality) {
  // A stream that cannot tell its length and position (a pipe) holds nothing a page could
  // overwrite: a new file's pages go to it as they are. A file pages are added to must tell
  // them, so that what a page overwrites can be kept.
  const bool journaled = record->page_journal != nullptr && record->page_journal->BeginPage();
  if (record->page_journal != nullptr && !journaled &&
      (!record->write_mode || OwnedFile(record) != nullptr)) {
    TOVANIC_OutputMessageProc(record->format, kNoStart);
    return false;
  }
  // A page written as it is cannot be taken out again once it wrote a byte.
  const uint64_t before =
      record->page_journal != nullptr ? record->page_journal->WrittenOutsidePages() : 0;
  auto untaken = [&] {
    if (!journaled && record->page_journal != nullptr &&
        record->page_journal->WrittenOutsidePages() != before)
      TOVANIC_OutputMessageProc(record->format, kNotTakenOut);
  };
  bool ok = false;
  try {
    ok = plugin->Save(record->page_io, page, record->page_handle, record->page_count, flags,
                      record->plugin_data, quality);
    FILE* file = OwnedFile(record);
    if (ok && file != nullptr && !files::FlushWritten(file)) {
      TOVANIC_OutputMessageProc(record->format, kPageNotWritten);
      ok = false;
    }
  } catch (...) {
    if (journaled) EndPage(plugin, record, false);
    untaken();
    throw;
  }
  if (journaled) EndPage(plugin, record, ok);
  if (!ok) untaken();
  return ok;
}

// After an append written beside failed, the plug-in's data is read again from the file that
// stayed, so that it does not count a page the file does not hold.
void ReopenFromFile(const CImageIoPlugin* plugin, TovanicBitmap* record) {
  try {
    if (record->page_io->seek_proc(record->page_handle, 0, SEEK_SET) != 0) return;
    void* fresh = plugin->Open(record->page_io, record->page_handle, true, true);
    if (fresh == nullptr) return;
    plugin->Close(record->page_io, record->page_handle, record->plugin_data);
    record->plugin_data = fresh;
  } catch (...) {
  }
}

// A page added to a file that is written again as a whole: the new file is written beside the
// old one (a copy of it, which the plug-in reads its earlier pages from) and renamed over it
// once complete, so a failed append leaves the file as it was. The copy becomes the record's
// stream. Where no file can replace the old one like for like, the file is written in place.
bool SaveBeside(const CImageIoPlugin* plugin, TovanicBitmap* record, TovanicBitmap* page,
                int flags, double quality) {
  FILE* old = OwnedFile(record);
  if (old == nullptr) return SaveInPlace(plugin, record, page, flags, quality);
  files::Destination target;
  target.path = record->page_path;
  target.exists = fstat(fileno(old), &target.st) == 0;
  std::string temporary;
  const int fd = target.exists && files::ReplaceableBeside(target)
                     ? files::CreateSibling(target, &temporary)
                     : -1;
  if (fd < 0) return SaveInPlace(plugin, record, page, flags, quality);
  FILE* copy = fdopen(fd, "w+b");
  if (copy == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return SaveInPlace(plugin, record, page, flags, quality);
  }
  // The copy holds the file's turn before it is renamed over it: a writer that waits for the
  // file meanwhile finds the copy at the path and waits for its turn.
  if (!files::TakeTurn(fd)) {
    fclose(copy);
    unlink(temporary.c_str());
    TOVANIC_OutputMessageProc(record->format, kPageNotWritten);
    return false;
  }
  auto discard = [&] {
    files::EndTurn(fd);
    fclose(copy);
    unlink(temporary.c_str());
  };
  bool ok = false, saved = false;
  // The copy is a new file of the engine's own: written straight, not through the journal.
  TovanicIO copyIo;
  SetFileIO(&copyIo);
  try {
    if (files::CopyStream(old, copy) && fseek(copy, 0, SEEK_SET) == 0) {
      saved = true;
      ok = plugin->Save(&copyIo, page, copy, record->page_count, flags, record->plugin_data,
                        quality);
      if (ok && (!files::FlushWritten(copy) || rename(temporary.c_str(), record->page_path) != 0)) {
        TOVANIC_OutputMessageProc(record->format, kPageNotWritten);
        ok = false;
      }
    } else {
      TOVANIC_OutputMessageProc(record->format, kPageNotWritten);
    }
  } catch (...) {
    discard();
    ReopenFromFile(plugin, record);
    throw;
  }
  if (!ok) {
    discard();
    if (saved) ReopenFromFile(plugin, record);
    return false;
  }
  // The file it read is no longer at the path.
  files::EndTurn(fileno(old));
  fclose(old);
  if (record->page_journal != nullptr)
    record->page_journal->ReplaceFile(copy);
  else
    record->page_handle = copy;
  return true;
}


// The append proper; a bitmap converted for the page is left in converted for the caller.
bool AddPage(TovanicBitmap* record, TovanicBitmap* bitmap, int flags, double quality,
             TovanicBitmap** converted) {
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(record->format);
  if (plugin == nullptr || plugin->Procs().save_proc == nullptr) return false;
  if (Inherited(record)) {
    TOVANIC_OutputMessageProc(record->format, kOtherProcess);
    return false;
  }
  // A format without pages (no page count) holds one picture: a second one would be written
  // over or after it.
  if (record->page_count >= 1 && plugin->Procs().pagecount_proc == nullptr) {
    TOVANIC_OutputMessageProc(record->format, kSinglePage);
    return false;
  }
  TovanicBitmap* page = bitmap;
  if (record->format == TOVANIC_FORMAT_TIFF && bitmap->image_type == TOVANIC_IT_BITMAP &&
      TOVANIC_GetBPP(bitmap) == 16) {
    *converted = TOVANIC_ConvertTo24Bits(bitmap);
    if (*converted == nullptr) return false;
    page = *converted;
  }
  const bool ok =
      record->page_path != nullptr && record->page_count > 0 && RewritesWholeFile(record->format)
          ? SaveBeside(plugin, record, page, flags, quality)
          : SaveInPlace(plugin, record, page, flags, quality);
  if (!ok) return false;
  if (record->page_count == 0) {
    TOVANIC_ReleaseMetadata(record->kept_metadata);
    record->kept_metadata = TOVANIC_CloneMetadata(bitmap->metadata);
  }
  ++record->page_count;
  return true;
}

}  // namespace

namespace tovanic {

void InstallPageRecordUnload() {
  // Unload reads the hook on every thread: it is written once, whoever calls first.
  static const bool installed = (SetPageRecordUnloadHook(UnloadPageRecord), true);
  (void)installed;
  (void)s_installed;
}

}  // namespace tovanic

// ---- Reading ---------------------------------------------------------------------------------

TovanicBitmap* TOVANIC_LoadFromHandleAppend(TOVANIC_FORMAT format, TovanicIO* io, void* handle) {
  return OpenForAppending(format, io, handle, nullptr, "TOVANIC_LoadFromHandleAppend");
}

TovanicBitmap* TOVANIC_LoadAppendU(TOVANIC_FORMAT* format, const char* path) {
  // The file is read, changed and written back by this record alone: another record adding
  // pages to it, or a save of it, waits until this one is unloaded.
  std::string why = "invalid parameters";
  const int fd = path != nullptr ? files::OpenInTurn(path, O_RDWR, 0, &why) : -1;
  FILE* file = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
  if (file == nullptr) {
    char text[128];
    if (fd >= 0) why = strerror_r(errno, text, sizeof text);
    TOVANIC_OutputMessageProc(-1, "%s: %s", kAppendOpenFailed, why.c_str());
    if (fd >= 0) {
      files::EndTurn(fd);
      close(fd);
    }
    return nullptr;
  }
  auto release = [file] {
    files::EndTurn(fileno(file));
    fclose(file);
  };
  TovanicIO io;
  SetFileIO(&io);
  const TOVANIC_FORMAT detected = TOVANIC_GetFileTypeFromHandle2(path, &io, file);
  if (format != nullptr) *format = detected;
  if (detected == TOVANIC_FORMAT_UNKNOWN) {
    release();
    return nullptr;
  }
  TovanicBitmap* record = OpenForAppending(detected, &io, file, file, "TOVANIC_LoadAppendU");
  if (record == nullptr) {
    release();
    return nullptr;
  }
  record->close_file = 1;  // the record owns the file
  record->page_path = DestinationOf(path);
  record->page_owner = static_cast<int32_t>(getpid());
  return record;
}

int TOVANIC_GetPageCount(TovanicBitmap* record) {
  return record != nullptr ? record->page_count : 0;
}

TovanicBitmap* TOVANIC_SelectPage(TovanicBitmap* record, int page, bool headerOnly) {
  if (record == nullptr || record->write_mode || record->plugin_data == nullptr ||
      record->page_io == nullptr)
    return nullptr;
  try {
    const bool compose = record->format == TOVANIC_FORMAT_GIF &&
                         (record->page_flags & TOVANIC_LOAD_FORMAT_OPTION) != 0;
    // GIF frames selected one by one upwards are composed on the previous frame.
    void* options = compose && page > 0 && page == record->current_page + 1
                        ? record->current_page_bitmap
                        : nullptr;
    const int flags = record->page_flags | (headerOnly ? TOVANIC_LOAD_HEADER_ONLY : 0);
    TovanicBitmap* bitmap =
        TOVANIC_LoadHandler(record->format, record->page_io, record->page_handle, page, flags,
                            record->plugin_data, options, record->page_scale);
    if (bitmap == nullptr) return nullptr;
    if (compose) {
      TOVANIC_Unload(record->current_page_bitmap);
      record->current_page = page;
      record->current_page_bitmap = TOVANIC_Clone(bitmap);
    }
    return bitmap;
  } catch (...) {
    return nullptr;
  }
}

void* TOVANIC_GetNativePluginHandle(TovanicBitmap* record) {
  if (record == nullptr || record->plugin_data == nullptr) return nullptr;
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(record->format);
  return plugin != nullptr ? plugin->GetNative(record->plugin_data) : nullptr;
}

int TOVANIC_GetGifFramesDelay(TovanicBitmap* record, int frameCount, int32_t* delays) {
  if (record == nullptr || record->page_handle == nullptr || record->page_io == nullptr ||
      record->format != TOVANIC_FORMAT_GIF)
    return 1;
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(TOVANIC_FORMAT_GIF);
  if (plugin == nullptr) return 1;
  try {
    record->page_io->seek_proc(record->page_handle, 0, SEEK_SET);
    void* data = plugin->Open(record->page_io, record->page_handle, true, false);
    plugin->Load(record->page_io, record->page_handle, frameCount, 4, data, delays);
    plugin->Close(record->page_io, record->page_handle, data);
  } catch (...) {
  }
  return 0;
}

// ---- Writing ---------------------------------------------------------------------------------

int TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT format, const char* path,
                                   TovanicBitmap** record) {
  tovanic::InstallPageRecordUnload();
  if (path == nullptr || record == nullptr) {
    TOVANIC_OutputMessageProc(format, "%s: %s", kNotCreated, "invalid parameters");
    return 12;
  }
  // A format that cannot be written is refused before the file is touched.
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(format);
  if (!Writable(format, plugin)) {
    TOVANIC_OutputMessageProc(format, kNotWritable);
    return 12;
  }
  // The file is written page by page by this record alone: another record adding pages to it,
  // or a save of it, waits until this one is unloaded; the file is emptied once
  // its turn has come. A file the call makes is removed again when the call fails (a link that
  // led to it stays).
  files::Destination target;
  const bool made = files::Resolve(path, &target) && !target.exists;
  char reason[128];
  std::string why;
  const int fd = files::OpenInTurn(path, O_RDWR | O_CREAT, 0666, &why);
  if (fd < 0) {
    TOVANIC_OutputMessageProc(format, "%s: %s", kNotCreated, why.c_str());
    return 12;
  }
  struct stat st;
  const bool emptied = fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0);
  FILE* file = emptied ? fdopen(fd, "w+b") : nullptr;
  if (file == nullptr) {
    TOVANIC_OutputMessageProc(format, "%s: %s", kNotCreated, strerror_r(errno, reason, sizeof reason));
    if (made) unlink(target.path.c_str());
    files::EndTurn(fd);
    close(fd);
    return 12;
  }
  TovanicIO io;
  SetFileIO(&io);
  TovanicBitmap* writing = MakeWritingRecord(format, &io, file, file);
  if (writing == nullptr) {
    if (made) unlink(target.path.c_str());
    files::EndTurn(fd);
    fclose(file);
    TOVANIC_OutputMessageProc(format, "%s: %s", kNotCreated, "out of memory");
    return 12;
  }
  writing->page_path = DestinationOf(path);
  writing->page_owner = static_cast<int32_t>(getpid());
  writing->plugin_data = OpenForWriting(plugin, writing);
  // What the plug-in's Open wrote (a file's header) must be in the file: the record's later
  // pages follow it.
  if (!files::FlushWritten(file)) {
    TOVANIC_OutputMessageProc(format, "%s: %s", kHeaderNotWritten,
                              strerror_r(errno, reason, sizeof reason));
    // Nothing more reaches the file.
    writing->page_journal->RefuseWrites(true);
    __fpurge(file);
    clearerr(file);
    if (made) {
      unlink(target.path.c_str());
    } else if (S_ISREG(st.st_mode) && ftruncate(fileno(file), 0) != 0) {
      // left with what the header put there
    }
    TOVANIC_Unload(writing);
    return 12;
  }
  *record = writing;
  return 0;
}

TovanicBitmap* TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT format, TovanicIO* io,
                                                void* handle) {
  tovanic::InstallPageRecordUnload();
  if (io == nullptr || handle == nullptr) return nullptr;
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(format);
  if (plugin == nullptr || plugin->Procs().open_proc == nullptr) return nullptr;
  TovanicBitmap* made = MakeWritingRecord(format, io, handle, nullptr);
  if (made == nullptr) return nullptr;
  made->plugin_data = OpenForWriting(plugin, made);
  if (made->plugin_data == nullptr) {
    TOVANIC_Unload(made);
    return nullptr;
  }
  return made;
}

bool TOVANIC_AppendPage(TovanicBitmap* record, TovanicBitmap* bitmap, int flags,
                        double quality) {
  if (record == nullptr || record->page_io == nullptr || !HasPagePixels(bitmap)) {
    TOVANIC_OutputMessageProc(record != nullptr ? record->format : -1, kInvalid);
    return false;
  }
  const uint64_t messages = tovanic::MessagesSent();
  TovanicBitmap* converted = nullptr;
  bool ok = false;
  try {
    ok = AddPage(record, bitmap, flags, quality, &converted);
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(record->format, text);
    ok = false;
  } catch (...) {
    ok = false;
  }
  TOVANIC_Unload(converted);
  // An append that answers false always tells why.
  if (!ok && tovanic::MessagesSent() == messages) TOVANIC_OutputMessageProc(record->format, kNotAdded);
  return ok;
}
