// TIFF plug-in registration: Extension, Open, Close, Validate and GetNative, and the
// process-wide output model.
#include <cstdlib>
#include <cstring>

#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/codecs/library/tiff/TiffPlugin.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/metadata/TiffExif.h"

namespace {

int s_format_id = -1;
// Read when Open picks the mode, so a change leaves files that are already open as they are.
bool s_bigtiff_output = false;

const char* Extension() { return "tif,tiff"; }

// The record returned here is the data pointer that Close and GetNative receive. io and handle
// must be set before OpenClient, because libtiff already calls back through them while opening.
void* Open(TovanicIO* io, void* handle, bool read, bool append) {
  TiffClientData* client = static_cast<TiffClientData*>(malloc(sizeof(TiffClientData)));
  if (client == nullptr) return nullptr;
  client->io = io;
  client->handle = handle;
  client->tiff = nullptr;
  client->position_lost = false;
  // append wins over read, and the BigTIFF choice counts only for a new file: append and read
  // together give "a" even when s_bigtiff_output is set.
  const char* mode = append ? "a" : read ? "r" : s_bigtiff_output ? "w8" : "w";
  TIFF* tif = tovanic::tiffcodec::OpenClient(client, mode);
  if (tif == nullptr) {
    free(client);
    TOVANIC_OutputMessageProc(s_format_id, "Error while opening TIFF: data is invalid");
    return nullptr;
  }
  client->tiff = tif;
  return client;
}

void Close(TovanicIO*, void*, void* data) {
  TiffClientData* client = static_cast<TiffClientData*>(data);
  if (client == nullptr) return;
  // TIFFClose may still flush data through the client procedures, which use the record, so it must
  // come before free. The engine's stream stays open.
  if (client->tiff != nullptr) TIFFClose(client->tiff);
  free(client);
}

bool Validate(TovanicIO* io, void* handle) {
  static const uint8_t kSignatures[4][4] = {{0x49, 0x49, 0x2A, 0x00},
                                            {0x49, 0x49, 0x2B, 0x00},
                                            {0x4D, 0x4D, 0x00, 0x2A},
                                            {0x4D, 0x4D, 0x00, 0x2B}};
  uint8_t head[4] = {0, 0, 0, 0};
  // A stream of three bytes 49 49 2A would match in a zeroed buffer: four must be read.
  if (io->read_proc(head, 1, 4, handle) != 4) return false;
  for (const auto& signature : kSignatures)
    if (memcmp(head, signature, 4) == 0) return true;
  return false;
}

// The libtiff handle still belongs to the record: it is valid until Close, which closes it.
void* GetNative(void* data) {
  return data != nullptr ? static_cast<TiffClientData*>(data)->tiff : nullptr;
}

}  // namespace

// Only 1 selects BigTIFF; another value goes back to classic TIFF.
void TOVANIC_SetTiffOutputModel(int model) { s_bigtiff_output = model == 1; }

namespace tovanic::tiffcodec {

int FormatId() { return s_format_id; }

}  // namespace tovanic::tiffcodec

void InitTIFF(Plugin* plugin, int format_id) {
  // The engine's tag extender, registered once per process together with XTIFFInitialize.
  XTIFFInitialize();
  tovanic::tiffcodec::SilenceLibtiff();
  // Kept for the messages of Open and, through FormatId, of Load.
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->pagecount_proc = tovanic::tiffcodec::PageCount;
  plugin->load_proc = tovanic::tiffcodec::Load;
  plugin->save_proc = tovanic::tiffcodec::Save;
  plugin->validate_proc = Validate;
  plugin->get_native_proc = GetNative;
}
