#include "imageplug/core/WriteJournal.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace tovanic {

namespace {

// The procedures take 32-bit counts: longer runs go in pieces of this size.
constexpr uint64_t kChunk = uint64_t{1} << 30;

// Where a stream that stood at from (-1: not known) stands after done of count items of size
// bytes were moved: not known after a short run of items larger than a byte, which may have
// moved over part of an item.
int64_t After(int64_t from, unsigned size, unsigned count, unsigned done) {
  if (from < 0 || (size != 1 && done != count)) return -1;
  return from + static_cast<int64_t>(static_cast<uint64_t>(done) * size);
}

}  // namespace

WriteJournal::WriteJournal(const TovanicIO& io, void* handle, FILE* file)
    : io_(io), handle_(handle), file_(file) {}

const TovanicIO& WriteJournal::Procedures() {
  static const TovanicIO procedures = {Read, Write, Seek, Tell};
  return procedures;
}

void WriteJournal::ReplaceFile(FILE* file) {
  handle_ = file;
  file_ = file;
  position_ = -1;
}

// ---- Procedures ------------------------------------------------------------------------------

unsigned WriteJournal::Read(void* buffer, unsigned size, unsigned count, void* handle) {
  WriteJournal* j = static_cast<WriteJournal*>(handle);
  const unsigned got = j->io_.read_proc(buffer, size, count, j->handle_);
  j->position_ = After(j->position_, size, count, got);
  return got;
}

unsigned WriteJournal::Write(void* buffer, unsigned size, unsigned count, void* handle) {
  WriteJournal* j = static_cast<WriteJournal*>(handle);
  if (j->refuse_) return 0;
  if (j->inPage_) return j->WriteKept(buffer, size, count);
  const unsigned put = j->io_.write_proc(buffer, size, count, j->handle_);
  j->writtenOutside_ += static_cast<uint64_t>(put) * size;
  j->position_ = After(j->position_, size, count, put);
  return put;
}

int WriteJournal::Seek(void* handle, int64_t offset, int origin) {
  WriteJournal* j = static_cast<WriteJournal*>(handle);
  const int result = j->io_.seek_proc(j->handle_, offset, origin);
  if (result == 0 && origin == SEEK_SET)
    j->position_ = offset;
  else if (result == 0 && origin == SEEK_CUR && j->position_ >= 0)
    j->position_ += offset;
  else
    j->position_ = -1;
  return result;
}

int64_t WriteJournal::Tell(void* handle) {
  WriteJournal* j = static_cast<WriteJournal*>(handle);
  const int64_t at = j->io_.tell_proc(j->handle_);
  j->position_ = at >= 0 ? at : -1;
  return at;
}

// ---- Keeping and putting back ------------------------------------------------------------------

int64_t WriteJournal::Position() {
  if (position_ < 0) {
    const int64_t at = io_.tell_proc(handle_);
    position_ = at >= 0 ? at : -1;
  }
  return position_;
}

bool WriteJournal::Transfer(int64_t at, uint8_t* bytes, uint64_t n, bool write) {
  if (file_ != nullptr) {
    // Through the descriptor: the stream's position and buffer stay as they are.
    const int fd = fileno(file_);
    for (uint64_t done = 0; done < n;) {
      const size_t left = static_cast<size_t>(n - done);
      const off_t where = static_cast<off_t>(at + static_cast<int64_t>(done));
      const ssize_t moved = write ? pwrite(fd, bytes + done, left, where)
                                  : pread(fd, bytes + done, left, where);
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) return false;
      done += static_cast<uint64_t>(moved);
    }
    return true;
  }
  position_ = -1;
  if (io_.seek_proc(handle_, at, SEEK_SET) != 0) return false;
  const auto move = write ? io_.write_proc : io_.read_proc;
  for (uint64_t done = 0; done < n;) {
    const unsigned chunk = static_cast<unsigned>(std::min(n - done, kChunk));
    if (move(bytes + done, 1, chunk, handle_) != chunk) return false;
    done += chunk;
  }
  position_ = at + static_cast<int64_t>(n);
  return true;
}

bool WriteJournal::Keep(int64_t at, uint64_t n) {
  try {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (!Transfer(at, bytes.data(), n, false)) return false;
    // A host's stream was moved to read them: back to where the write goes.
    if (file_ == nullptr) {
      if (io_.seek_proc(handle_, at, SEEK_SET) != 0) {
        position_ = -1;
        return false;
      }
      position_ = at;
    }
    kept_.emplace_back(at, std::move(bytes));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

unsigned WriteJournal::WriteKept(void* buffer, unsigned size, unsigned count) {
  if (broken_) return 0;
  const uint64_t bytes = static_cast<uint64_t>(size) * count;
  if (bytes == 0) return io_.write_proc(buffer, size, count, handle_);
  const int64_t at = Position();
  if (at < 0) {
    broken_ = true;
    return 0;
  }
  const bool keeping = at < length_;
  if (keeping && !Keep(at, std::min(bytes, static_cast<uint64_t>(length_ - at)))) {
    broken_ = true;
    return 0;
  }
  const unsigned put = io_.write_proc(buffer, size, count, handle_);
  // A file's buffer is written out at once, so that the plug-in learns of a write the file
  // does not take while it writes the page, before it counts the page as written. What such a
  // write reached of the file is not known: its kept bytes stay whole.
  if (file_ != nullptr && put == count && fflush(file_) != 0) {
    broken_ = true;
    position_ = -1;
    return 0;
  }
  if (keeping && file_ == nullptr && size == 1 && put < count) {
    // The bytes a host's write did not put are as they were.
    std::vector<uint8_t>& last = kept_.back().second;
    if (put < last.size()) last.resize(put);
    if (last.empty()) kept_.pop_back();
  }
  position_ = After(at, size, count, put);
  return put;
}

// ---- Pages -----------------------------------------------------------------------------------

bool WriteJournal::BeginPage() {
  kept_.clear();
  broken_ = false;
  inPage_ = false;
  if (file_ != nullptr) {
    struct stat st;
    if (fflush(file_) != 0 || ferror(file_) != 0 || fstat(fileno(file_), &st) != 0) return false;
    const off_t at = ftello(file_);
    if (at < 0) return false;
    start_ = at;
    length_ = st.st_size;
  } else {
    position_ = -1;
    const int64_t at = io_.tell_proc(handle_);
    if (at < 0 || io_.seek_proc(handle_, 0, SEEK_END) != 0) return false;
    const int64_t end = io_.tell_proc(handle_);
    if (io_.seek_proc(handle_, at, SEEK_SET) != 0 || end < 0) return false;
    start_ = at;
    length_ = end;
  }
  position_ = start_;
  inPage_ = true;
  return true;
}

bool WriteJournal::CutTo(int64_t length) {
  if (file_ == nullptr || !inPage_ || length < 0 || broken_) return false;
  if (fflush(file_) != 0) return false;
  if (length < length_ && !Keep(length, static_cast<uint64_t>(length_ - length))) return false;
  return ftruncate(fileno(file_), length) == 0;
}

void WriteJournal::EndPage() {
  inPage_ = false;
  broken_ = false;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>>().swap(kept_);
}

bool WriteJournal::UndoPage() {
  inPage_ = false;
  broken_ = false;
  bool ok = true;
  if (file_ != nullptr) {
    // What the stream still holds of the page is dropped, not written. A stream whose write
    // failed does not know its place in the file reliably any more: the file goes on in a new
    // stream over the same descriptor.
    __fpurge(file_);
    clearerr(file_);
    const int fd = fcntl(fileno(file_), F_DUPFD_CLOEXEC, 0);
    FILE* fresh = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
    if (fresh != nullptr) {
      fclose(file_);
      handle_ = file_ = fresh;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  // Latest first, so that the bytes kept before the page first wrote them are the last put
  // back. Bytes that are already as they were are not written again: a stream that refused
  // the page's write there did not change them.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    std::vector<uint8_t>& bytes = it->second;
    // The span from the first to the last byte that differs (all of them when they cannot
    // be read).
    size_t first = 0, end = bytes.size();
    try {
      std::vector<uint8_t> now(bytes.size());
      if (Transfer(it->first, now.data(), now.size(), false)) {
        while (first < end && now[first] == bytes[first]) ++first;
        while (end > first && now[end - 1] == bytes[end - 1]) --end;
      }
    } catch (const std::bad_alloc&) {
    }
    if (first < end &&
        !Transfer(it->first + static_cast<int64_t>(first), bytes.data() + first, end - first, true))
      ok = false;
  }
  if (file_ != nullptr) {
    struct stat st;
    const int fd = fileno(file_);
    if (fstat(fd, &st) != 0 || (st.st_size != length_ && ftruncate(fd, length_) != 0)) ok = false;
    if (fseeko(file_, start_, SEEK_SET) != 0) ok = false;
    position_ = start_;
  } else {
    position_ = io_.seek_proc(handle_, start_, SEEK_SET) == 0 ? start_ : -1;
    if (position_ < 0) ok = false;
  }
  std::vector<std::pair<int64_t, std::vector<uint8_t>>>().swap(kept_);
  return ok;
}

}  // namespace tovanic
