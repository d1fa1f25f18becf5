/*
 * Puts one set of read, write, seek and tell procedures over three kinds of stream: C FILE
 * objects, file descriptors and memory buffers. A Set function fills a TovanicIO for one kind, and
 * the handle used with it must be of that kind, because the procedures cast it without a check.
 * The memory procedures and the exported memory functions run the same internal code on the same
 * position and length, so they can be mixed on one stream. The remaining helpers convert strings
 * and numbers and offer Windows-style file calls on top of POSIX.
 */
#include "imageplug/core/TovanicIO.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "imageplug/core/LibraryFrame.h"

namespace {

// First buffer of an owning stream, and the threshold from doubling to 1.2-fold growth.
constexpr int64_t kFirstCapacity = 0x4000;
constexpr int64_t kDoublingLimit = 0xFFFFFFF;
// No stream buffer is requested beyond this size: no codec comes near it, and it keeps a
// write at an absurd position (after a far seek) away from the allocator.
constexpr int64_t kMaxStreamCapacity = int64_t{1} << 39;

// The handle is not a pointer here: the descriptor number is stored in the pointer value itself,
// and its low 32 bits are taken back out.
int DescriptorOf(void* handle) {
  return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
}

// Grows the buffer so that n bytes fit at the position; false (stream unchanged) on failure.
bool EnsureCapacity(TovanicMemory* stream, uint64_t n) {
  if (stream->position < 0) return false;
  // Checked before the addition below, which could otherwise overflow a signed 64-bit value.
  if (n > static_cast<uint64_t>(INT64_MAX - stream->position)) return false;
  const int64_t end = stream->position + static_cast<int64_t>(n);
  // The comparison is strict, so a write ending exactly at the capacity also grows the buffer, and
  // even an empty write gives a new stream its first buffer.
  if (end < stream->capacity) return true;
  const int64_t capacity = tovanic::MemoryGrowthCapacity(stream->capacity, stream->position, n);
  if (capacity <= 0 || capacity > kMaxStreamCapacity) return false;
  // On failure realloc leaves the old block in place, so data and capacity are replaced only after
  // the result is known to be non-null.
  void* grown = realloc(stream->data, static_cast<size_t>(capacity));
  if (grown == nullptr) return false;
  stream->data = static_cast<uint8_t*>(grown);
  stream->capacity = capacity;
  return true;
}

unsigned ReadFromMemory(void* buffer, unsigned size, unsigned count, TovanicMemory* stream) {
  if (stream == nullptr || count == 0) return 0;
  if (buffer == nullptr && size != 0) return 0;
  const int64_t remaining = stream->length - stream->position;
  // Items of size 0 copy nothing: all of them count as read unless the position lies beyond the
  // end, in which case it is pulled back to the end.
  if (size == 0) {
    if (remaining >= 0) return count;
    stream->position = stream->length;
    return 0;
  }
  // Whole items only, in one copy; a partial item is never copied.
  const uint64_t whole = remaining > 0 ? static_cast<uint64_t>(remaining) / size : 0;
  const unsigned done = static_cast<unsigned>(std::min<uint64_t>(count, whole));
  const size_t bytes = static_cast<size_t>(done) * size;
  if (bytes != 0) memcpy(buffer, stream->data + stream->position, bytes);
  stream->position += static_cast<int64_t>(bytes);
  // A short read ends at the end of the data and skips a partial item: with 10 bytes left, size 4
  // and count 5, two items (8 bytes) are copied and the last 2 bytes are passed over.
  if (done < count) stream->position = stream->length;
  return done;
}

// Writes everything or nothing, returning count or 0. Only a stream that owns its buffer may be
// written, since growing means reallocating it. A zero-byte write after a seek beyond the end
// still zeroes the gap and extends the length to the position.
unsigned WriteToMemory(const void* buffer, unsigned size, unsigned count, TovanicMemory* stream) {
  if (stream == nullptr) return 0;
  if (!stream->owns_buffer) {
    TOVANIC_OutputMessageProc(-1, "Memory buffer is read only");
    return 0;
  }
  const uint64_t n = static_cast<uint64_t>(size) * count;  // both below 2^32: no wrap
  if (n != 0 && buffer == nullptr) return 0;
  if (!EnsureCapacity(stream, n)) return 0;
  // Bytes between the old end and a position beyond it are zeroed, never left as they were.
  if (stream->position > stream->length)
    memset(stream->data + stream->length, 0,
           static_cast<size_t>(stream->position - stream->length));
  if (n != 0) memcpy(stream->data + stream->position, buffer, static_cast<size_t>(n));
  stream->position += static_cast<int64_t>(n);
  if (stream->length < stream->position) stream->length = stream->position;
  return count;
}

// Any origin other than SEEK_END and SEEK_CUR counts from the start. A target beyond the end is
// allowed and changes neither length nor buffer; an overflowing or negative one fails and leaves
// the position alone.
bool SeekInMemory(TovanicMemory* stream, int64_t offset, int origin) {
  if (stream == nullptr) return false;
  int64_t base = 0;
  if (origin == SEEK_END)
    base = stream->length;
  else if (origin == SEEK_CUR)
    base = stream->position;
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return false;
  stream->position = target;
  return true;
}

}  // namespace

namespace tovanic {

// Chooses the next capacity, or 0 for invalid input. From 0, n = 100 gives 16384 and n = 20000
// gives 24000. From 16384, n = 1000 doubles to 32768, while n = 20000 gives 43660, 1.2 times the
// sum. Above kDoublingLimit only the 1.2-fold rule applies.
int64_t MemoryGrowthCapacity(int64_t capacity, int64_t position, uint64_t n) {
  if (capacity < 0 || position < 0) return 0;
  if (n > static_cast<uint64_t>(INT64_MAX - position)) return 0;
  const int64_t end = position + static_cast<int64_t>(n);
  // 1.2-fold sizes are taken in double and truncated; beyond the 64-bit range the end wins.
  auto scaled = [](double v) -> int64_t {
    // Converting a double outside the int64_t range is undefined, so large values are replaced by
    // INT64_MAX before the cast.
    const double x = v * 1.2;
    return x >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(x);
  };
  int64_t grown;
  if (capacity == 0) {
    grown = scaled(static_cast<double>(n));
    if (grown < kFirstCapacity + 1) grown = kFirstCapacity;
  } else if (capacity <= kDoublingLimit) {
    grown = scaled(static_cast<double>(capacity) + static_cast<double>(n));
    if (grown < 2 * capacity) grown = 2 * capacity;
  } else {
    grown = scaled(static_cast<double>(capacity) + static_cast<double>(n));
  }
  // The rules above ignore the position, so a write after a far seek may need more: capacity 0,
  // position 50000 and n = 10 give 50010, not 16384.
  return grown < end ? end : grown;
}

}  // namespace tovanic

// ---- Standard I/O streams ------------------------------------------------------------------

unsigned _FileReadProc(void* buffer, unsigned size, unsigned count, void* handle) {
  if (handle == nullptr) return 0;
  return static_cast<unsigned>(fread(buffer, size, count, static_cast<FILE*>(handle)));
}

unsigned _FileWriteProc(void* buffer, unsigned size, unsigned count, void* handle) {
  if (handle == nullptr) return 0;
  return static_cast<unsigned>(fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}

int _FileSeekProc(void* handle, int64_t offset, int origin) {
  if (handle == nullptr) return -1;
  return fseeko(static_cast<FILE*>(handle), static_cast<off_t>(offset), origin);
}

int64_t _FileTellProc(void* handle) {
  if (handle == nullptr) return -1;
  return static_cast<int64_t>(ftello(static_cast<FILE*>(handle)));
}

void SetFileIO(TovanicIO* io) {
  if (io == nullptr) return;
  io->read_proc = _FileReadProc;
  io->write_proc = _FileWriteProc;
  io->seek_proc = _FileSeekProc;
  io->tell_proc = _FileTellProc;
}

// ---- File descriptors ----------------------------------------------------------------------

unsigned _FileDescriptorReadProc(void* buffer, unsigned size, unsigned count, void* handle) {
  // Also keeps the division by size at the end away from zero.
  if (size == 0 || count == 0) return 0;
  const int fd = DescriptorOf(handle);
  const uint64_t want = static_cast<uint64_t>(size) * count;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t got = 0;
  while (got < want) {
    const ssize_t r = ::read(fd, out + got, static_cast<size_t>(want - got));
    if (r < 0) {
      // A signal interrupted the call before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      if (got == 0) return 0;
      break;
    }
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  // Only whole items are reported, though the descriptor has moved past every byte read: 10 bytes
  // with size 4 count as 2 items.
  return static_cast<unsigned>(got / size);
}

// Mirrors the read loop: partial writes are continued, interrupted ones repeated, and an error
// after some progress ends the loop with the whole items written so far.
unsigned _FileDescriptorWriteProc(void* buffer, unsigned size, unsigned count, void* handle) {
  if (size == 0 || count == 0) return 0;
  const int fd = DescriptorOf(handle);
  const uint64_t want = static_cast<uint64_t>(size) * count;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint64_t put = 0;
  while (put < want) {
    const ssize_t r = ::write(fd, in + put, static_cast<size_t>(want - put));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (put == 0) return 0;
      break;
    }
    if (r == 0) break;
    put += static_cast<uint64_t>(r);
  }
  return static_cast<unsigned>(put / size);
}

int _FileDescriptorSeekProc(void* handle, int64_t offset, int origin) {
  // lseek returns the new offset, which is reduced to the 0 or -1 that the other seek procedures
  // give.
  return ::lseek(DescriptorOf(handle), static_cast<off_t>(offset), origin) == -1 ? -1 : 0;
}

int64_t _FileDescriptorTellProc(void* handle) {
  // A relative seek by 0 moves nothing and returns the current offset, or -1 where the descriptor
  // cannot seek.
  return static_cast<int64_t>(::lseek(DescriptorOf(handle), 0, SEEK_CUR));
}

void SetFDIO(TovanicIO* io) {
  if (io == nullptr) return;
  io->read_proc = _FileDescriptorReadProc;
  io->write_proc = _FileDescriptorWriteProc;
  io->seek_proc = _FileDescriptorSeekProc;
  io->tell_proc = _FileDescriptorTellProc;
}

// ---- Memory streams ------------------------------------------------------------------------

unsigned _MemoryReadProc(void* buffer, unsigned size, unsigned count, void* handle) {
  return ReadFromMemory(buffer, size, count, static_cast<TovanicMemory*>(handle));
}

unsigned _MemoryWriteProc(void* buffer, unsigned size, unsigned count, void* handle) {
  return WriteToMemory(buffer, size, count, static_cast<TovanicMemory*>(handle));
}

int _MemorySeekProc(void* handle, int64_t offset, int origin) {
  return SeekInMemory(static_cast<TovanicMemory*>(handle), offset, origin) ? 0 : -1;
}

int64_t _MemoryTellProc(void* handle) {
  const TovanicMemory* stream = static_cast<const TovanicMemory*>(handle);
  return stream == nullptr ? -1 : stream->position;
}

void SetMemoryIO(TovanicIO* io) {
  if (io == nullptr) return;
  io->read_proc = _MemoryReadProc;
  io->write_proc = _MemoryWriteProc;
  io->seek_proc = _MemorySeekProc;
  io->tell_proc = _MemoryTellProc;
}

void CloneIO(TovanicIO* destination, const TovanicIO* source) {
  if (destination == nullptr || source == nullptr) return;
  *destination = *source;
}

// With data and a non-zero size, wraps the caller's buffer without copying: it must outlive the
// stream, and writes are refused. Otherwise the stream starts empty and owns the buffer that the
// first write allocates. The calloc leaves the position at 0.
TovanicMemory* TOVANIC_OpenMemory(uint8_t* data, uint32_t size) {
  TovanicMemory* stream = static_cast<TovanicMemory*>(calloc(1, sizeof(TovanicMemory)));
  if (stream == nullptr) return nullptr;
  if (data != nullptr && size != 0) {
    stream->data = data;
    stream->length = size;
    stream->capacity = size;
    stream->owns_buffer = 0;
  } else {
    stream->owns_buffer = 1;
  }
  return stream;
}

void TOVANIC_CloseMemory(TovanicMemory* stream) {
  if (stream == nullptr) return;
  // A wrapped buffer stays with the caller; only one allocated by the stream is freed.
  if (stream->owns_buffer) free(stream->data);
  free(stream);
}

// The pointer is borrowed. A later write may reallocate the buffer and closing may free it, so
// fetch it again after writing.
uint8_t* TOVANIC_GetMemoryData(TovanicMemory* stream) {
  return stream == nullptr ? nullptr : stream->data;
}

uint32_t TOVANIC_GetMemoryLen(TovanicMemory* stream) {
  return stream == nullptr ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(stream->length));
}

bool TOVANIC_SeekMemory(TovanicMemory* stream, int64_t offset, int origin) {
  return SeekInMemory(stream, offset, origin);
}

int64_t TOVANIC_TellMemory(TovanicMemory* stream) {
  return stream == nullptr ? -1 : stream->position;
}

unsigned TOVANIC_ReadMemory(void* buffer, unsigned size, unsigned count, TovanicMemory* stream) {
  return ReadFromMemory(buffer, size, count, stream);
}

unsigned TOVANIC_WriteMemory(const void* buffer, unsigned size, unsigned count,
                             TovanicMemory* stream) {
  return WriteToMemory(buffer, size, count, stream);
}

// ---- Path and number helpers ---------------------------------------------------------------

FILE* utf8fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return fopen(path, mode);
}

std::wstring get_wstring(const std::string& text) {
  // The first pass only counts characters, and -1 marks a sequence that is invalid in the current
  // locale, which yields an empty string.
  const size_t n = mbstowcs(nullptr, text.c_str(), 0);
  if (n == static_cast<size_t>(-1)) return std::wstring();
  std::wstring out(n, L'\0');
  if (n != 0) mbstowcs(&out[0], text.c_str(), n);
  return out;
}

// Decodes by hand, independent of the locale. A lead byte starts the code and each continuation
// byte adds six bits: E2 82 AC runs through 0x2 and 0x82 to 0x20AC.
std::wstring UTF8_to_wchar(const char* text) {
  std::wstring out;
  if (text == nullptr) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t code = 0;
  while (*p != 0) {
    const unsigned char ch = *p;
    if (ch < 0x80)
      code = ch;
    else if (ch <= 0xBF)
      code = (code << 6) | (ch & 0x3Fu);
    else if (ch <= 0xDF)
      code = ch & 0x1Fu;
    else if (ch <= 0xEF)
      code = ch & 0x0Fu;
    else
      code = ch & 0x07u;
    ++p;
    // A character is complete when the next byte is no continuation byte; the terminating zero
    // counts as such, so the last character is stored too. Codes above 0x10FFFF are dropped.
    if ((*p & 0xC0) != 0x80 && code <= 0x10FFFF) out.push_back(static_cast<wchar_t>(code));
  }
  return out;
}

std::string convertToString(const std::wstring& text) {
  std::string out(text.size(), '\0');
  if (text.empty()) return out;
  const size_t n = wcstombs(&out[0], text.c_str(), out.size());
  if (n == static_cast<size_t>(-1)) return std::string();
  out.resize(n);
  return out;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  const std::string narrowPath = convertToString(path);
  std::string narrowMode = convertToString(mode);
  // Removes one 'b', or failing that one 't', so "rb" and "rt" both open as "r". POSIX makes no
  // difference between text and binary, and 't' is not a standard mode letter.
  size_t at = narrowMode.find('b');
  if (at == std::string::npos) at = narrowMode.find('t');
  if (at != std::string::npos) narrowMode.erase(at, 1);
  return fopen(narrowPath.c_str(), narrowMode.c_str());
}

bool DeleteFile(const char* path) { return path != nullptr && unlink(path) == 0; }

bool DeleteFileW(const wchar_t* path) {
  if (path == nullptr) return false;
  return unlink(convertToString(path).c_str()) == 0;
}

// Writes a minus sign for negative values in every base: -255 in base 16 gives "-ff". The buffer
// must hold up to 34 bytes, for a sign, 32 binary digits and the terminator. A base outside 2 to
// 36 gives an empty string.
char* _itoa(int value, char* buffer, int base) {
  if (buffer == nullptr) return nullptr;
  if (base < 2 || base > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  char digits[40];
  int n = 0;
  // Negating as unsigned also works for the smallest int, whose magnitude 2147483648 does not fit
  // in an int.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    const uint32_t d = magnitude % static_cast<uint32_t>(base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= static_cast<uint32_t>(base);
  } while (magnitude != 0);
  // The digits were produced lowest first, so they are copied out in reverse.
  int k = 0;
  if (value < 0) buffer[k++] = '-';
  while (n > 0) buffer[k++] = digits[--n];
  buffer[k] = '\0';
  return buffer;
}
