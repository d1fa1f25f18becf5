// The stream of a file that pages are added to, as its plug-in reaches it. Every call passes
// through to the stream. While a page is being added, the bytes that the page's writes land on
// inside what the stream held before the page are read and kept first (a write whose bytes
// cannot be kept is refused), so that a page that fails can be taken out again: the kept bytes
// are put back, a file is cut back to its earlier length, and the stream is left where the page
// started. A host's stream cannot be shortened: what a failed page wrote past the earlier end
// stays there, after the end the file's own structure marks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic {

class WriteJournal {
 public:
  // Over the caller's procedures and handle. file: the standard I/O stream the engine opened
  // for a path, which is the handle (bytes are then kept and put back through its descriptor,
  // and the file is cut back); null for a host's stream.
  WriteJournal(const TovanicIO& io, void* handle, FILE* file);
  WriteJournal(const WriteJournal&) = delete;
  WriteJournal& operator=(const WriteJournal&) = delete;

  // The procedures to hand the plug-in, with this journal as their handle.
  static const TovanicIO& Procedures();
  void* Handle() { return this; }
  // The stream underneath, and the file when the engine owns one.
  void* Stream() const { return handle_; }
  FILE* File() const { return file_; }
  // The file the record writes from now on (a file renamed over the earlier one).
  void ReplaceFile(FILE* file);

  // While set, every write is refused: a file opened to have pages added is only read then.
  void RefuseWrites(bool refuse) { refuse_ = refuse; }
  // Whether anything was written outside a page (a plug-in's Open writing a file's header).
  bool WroteOutsidePages() const { return writtenOutside_ > 0; }
  // The bytes written outside pages so far.
  uint64_t WrittenOutsidePages() const { return writtenOutside_; }

  // Starts a page: notes the stream's length and position. False, with nothing written, when
  // they cannot be told.
  bool BeginPage();
  // Cuts a file to length within the page (its bytes past length are kept first); false when it
  // cannot be cut.
  bool CutTo(int64_t length);
  // The page is complete: what was kept is dropped.
  void EndPage();
  // The page failed: see above. False when the stream could not be put back as it was.
  bool UndoPage();

 private:
  static unsigned Read(void* buffer, unsigned size, unsigned count, void* handle);
  static unsigned Write(void* buffer, unsigned size, unsigned count, void* handle);
  static int Seek(void* handle, int64_t offset, int origin);
  static int64_t Tell(void* handle);

  unsigned WriteKept(void* buffer, unsigned size, unsigned count);
  int64_t Position();
  // Reads (or writes) the n bytes at at; false when any of them cannot be.
  bool Transfer(int64_t at, uint8_t* bytes, uint64_t n, bool write);
  bool Keep(int64_t at, uint64_t n);

  TovanicIO io_;
  void* handle_;
  FILE* file_;
  bool refuse_ = false;
  uint64_t writtenOutside_ = 0;
  bool inPage_ = false;
  bool broken_ = false;  // a write's bytes could not be kept: the page's later writes fail too
  int64_t position_ = -1;  // where the stream stands, -1 when not known
  int64_t start_ = 0;      // where the page started
  int64_t length_ = 0;     // the stream's length before the page
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> kept_;
};

}  // namespace tovanic
