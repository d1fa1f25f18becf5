// The deadline of a recognition inside one word. The OCR library looks at its progress
// record only between words, and one word can take minutes (a search over a long line's
// output, a legacy classifier that meets thousands of blobs). Three places inside a word look
// at the deadline as well:
//  - the line recognizer's network is wrapped: the deadline is looked at before every forward
//    run (a line runs whole, as the library runs it, so what a call that ends in time reads is
//    the library's own reading);
//  - the search over the network's output asks the line recognizer's dictionary about its
//    letters: while a recognition is watched, the dictionary's word lists look at the deadline;
//  - the legacy engine's static classifier (the library lets its owner replace it) looks at
//    the deadline before every blob it classifies.
// Work the deadline leaves undone reads as nothing (the network's null label, no character
// for the search, no shape for the blob), so the word ends soon and the pass stops at the next
// word.
#pragma once

#include <memory>
#include <vector>

namespace tesseract {
class ETEXT_DESC;
class Tesseract;
}  // namespace tesseract

namespace tn::ocr {

class DictionaryWatch;

// The deadline of one recognition (none without a progress record).
class DeadlineWatch {
 public:
  explicit DeadlineWatch(const tesseract::ETEXT_DESC* monitor) noexcept : monitor_(monitor) {}
  // True once the deadline has passed; the caller leaves work undone, which is remembered.
  bool Passed() noexcept;
  // Whether some work inside a word was left undone for the deadline: the recognition is then
  // incomplete even when the library's passes answer success.
  bool CutShort() const noexcept { return cutShort_; }

 private:
  const tesseract::ETEXT_DESC* monitor_;
  bool cutShort_ = false;
};

// While alive, the line recognizers, their dictionaries and the legacy classifiers of `t` and
// of its sub-languages look at `watch` (installing the library-side wrappers of the networks
// and classifiers the first time they meet a recognizer; the dictionaries' for this time
// only); afterwards they look at no deadline.
class WatchedRecognizers {
 public:
  WatchedRecognizers(tesseract::Tesseract& t, DeadlineWatch* watch);
  ~WatchedRecognizers();
  WatchedRecognizers(const WatchedRecognizers&) = delete;
  WatchedRecognizers& operator=(const WatchedRecognizers&) = delete;

  // The watch slots of the wrappers in front of the recognizers.
  using Slot = DeadlineWatch*;

 private:
  std::vector<Slot*> slots_;
  std::vector<std::unique_ptr<DictionaryWatch>> dictionaries_;
};

}  // namespace tn::ocr
