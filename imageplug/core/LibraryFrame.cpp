#include "imageplug/core/LibraryFrame.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "imageplug/core/TagLib.h"

// Built by the plug-in registry at library load, destroyed at process exit.
void InitPluginTable() __attribute__((weak));
void DestroyPluginTable() __attribute__((weak));

namespace {

TovanicOutputMessageFunction g_messageCallback = nullptr;
TovanicOutputMessageFunctionStdCall g_messageCallbackStdCall = nullptr;
int g_engineCount = 0;
int g_threadCount = 1;
// The count of messages sent on each thread (whether or not a callback takes them), kept as
// the value of a thread-specific key: no thread-local storage, which LeakSanitizer cannot walk
// in a library the host opens at run time.
struct MessageCount {
  pthread_key_t key{};
  bool ready = pthread_key_create(&key, nullptr) == 0;
};
const MessageCount& Counter() {
  static const MessageCount count;
  return count;
}

// 'z'..'a', '9'..'1', '0', '1'..'9', 'a'..'z': index 35 + (value mod base), so a negative
// remainder picks the same digit as a positive one.
constexpr char kDigits[] =
    "zyxwvutsrqponmlkjihgfedcba987654321"
    "0"
    "123456789abcdefghijklmnopqrstuvwxyz";
static_assert(sizeof(kDigits) == 72, "71 digits and a zero");

// Writes the digits of value in base (sign first for a negative value) into out; returns
// the number of characters.
int FormatNumber(int value, int base, char* out) {
  char reversed[40];
  int n = 0;
  int v = value;
  do {
    reversed[n++] = kDigits[35 + v % base];
    v /= base;
  } while (v != 0);
  int length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = reversed[--n];
  return length;
}

struct MessageBuffer {
  char text[kTovanicMessageBufferSize] = {};
  int length = 0;
  bool full = false;

  // Appends what fits below the 511-character bound; once something is cut, stops.
  void Append(const char* s, size_t n) {
    if (full) return;
    const size_t room = static_cast<size_t>(kTovanicMessageBufferSize - 1 - length);
    if (n > room) {
      n = room;
      full = true;
    }
    memcpy(text + length, s, n);
    length += static_cast<int>(n);
    if (length == kTovanicMessageBufferSize - 1) full = true;
  }
  void Append(char c) { Append(&c, 1); }
};

// Start and end of the library. The plug-in registry provides InitPluginTable and
// DestroyPluginTable; until it is linked in, there is nothing to build.
struct LibraryLifetime {
  LibraryLifetime() {
    if (InitPluginTable != nullptr) InitPluginTable();
  }
  ~LibraryLifetime() {
    if (DestroyPluginTable != nullptr) DestroyPluginTable();
  }
};
const LibraryLifetime g_libraryLifetime;

}  // namespace

void TOVANIC_SetOutputMessage(TovanicOutputMessageFunction callback) {
  g_messageCallback = callback;
}

void TOVANIC_SetOutputMessageEx(TovanicOutputMessageFunction callback) {
  if (callback != nullptr) g_messageCallback = callback;
}

void TOVANIC_SetOutputMessageStdCall(TovanicOutputMessageFunctionStdCall callback) {
  g_messageCallbackStdCall = callback;
}

void TOVANIC_OutputMessageProc(int format, const char* fmt, ...) {
  const TovanicOutputMessageFunction first = g_messageCallback;
  const TovanicOutputMessageFunctionStdCall second = g_messageCallbackStdCall;
  if (const MessageCount& count = Counter(); fmt != nullptr && count.ready) {
    const uintptr_t sent = reinterpret_cast<uintptr_t>(pthread_getspecific(count.key));
    pthread_setspecific(count.key, reinterpret_cast<void*>(sent + 1));
  }
  if (fmt == nullptr || (first == nullptr && second == nullptr)) return;

  MessageBuffer message;
  const size_t fmtLength = strnlen(fmt, kTovanicMessageBufferSize);
  va_list args;
  va_start(args, fmt);
  for (size_t i = 0; i < fmtLength && !message.full; ++i) {
    const char c = fmt[i];
    if (c != '%') {
      message.Append(c);
      continue;
    }
    if (i + 1 >= fmtLength) {  // a '%' that is the last character read
      message.Append('%');
      break;
    }
    const char letter = fmt[++i];
    char digits[40];
    switch (letter) {
      case 'd': case 'D': case 'i': case 'I':
        message.Append(digits, FormatNumber(va_arg(args, int), 10, digits));
        break;
      case 'o': case 'O':
        message.Append(digits, FormatNumber(va_arg(args, int), 8, digits));
        break;
      case 'x': case 'X':
        message.Append(digits, FormatNumber(va_arg(args, int), 16, digits));
        break;
      case 's': case 'S': {
        const char* s = va_arg(args, const char*);
        if (s != nullptr) message.Append(s, strlen(s));
        break;
      }
      case '%':
        message.Append('%');
        break;
      default:  // not a conversion: the '%' is dropped, the character kept
        message.Append(letter);
        break;
    }
  }
  va_end(args);

  if (first != nullptr) first(format, message.text);
  if (second != nullptr) second(static_cast<TOVANIC_FORMAT>(format), message.text);
}

int TOVANIC_GetVersionEx() { return 14037; }

void TOVANIC_Initialize() {
  if (g_engineCount++ == 0) tovanic::TagLib::instance();
}

void TOVANIC_DeInitialize() { --g_engineCount; }

int TOVANIC_SetThreadingOptions(int count) {
  g_threadCount = count < 2 ? 1 : count;
  return g_threadCount;
}

int TovanicGetMaxThread() { return g_threadCount; }

void TOVANIC_ClearCache() {}

void* leptonica_tovanic_calloc(size_t count, size_t size) { return calloc(count, size); }

void leptonica_tovanic_free(void* block) {
  if (block != nullptr) free(block);
}

int DllMain(void* /*module*/, unsigned /*reason*/, void* /*reserved*/) { return 1; }

namespace tovanic {
int EngineCount() { return g_engineCount; }

uint64_t MessagesSent() {
  const MessageCount& count = Counter();
  return count.ready ? reinterpret_cast<uintptr_t>(pthread_getspecific(count.key)) : 0;
}
}  // namespace tovanic
