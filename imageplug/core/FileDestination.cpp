#include "imageplug/core/FileDestination.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/WriteJournal.h"

namespace tovanic::files {

namespace {

constexpr int kMaxLinks = 40;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "what: the system's text for error".
std::string Why(const char* what, int error) {
  char buffer[128];
  return std::string(what) + ": " + strerror_r(error, buffer, sizeof buffer);
}

// No room for another file, or no memory to make it.
bool OutOfRoom(int error) { return error == ENOSPC || error == EDQUOT || error == ENOMEM; }

// Fills out by get(buffer, size), which answers like getxattr and listxattr; false with errno
// set when it fails.
bool Fetch(const std::function<ssize_t(char*, size_t)>& get, std::vector<char>* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    out->assign(static_cast<size_t>(size), 0);
    if (size == 0) return true;
    const ssize_t got = get(out->data(), out->size());
    if (got >= 0) {
      out->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // else it grew meanwhile: again
  }
  errno = ERANGE;
  return false;
}

// The names of a list that listxattr gave; a volume without attributes has none.
bool Names(const std::function<ssize_t(char*, size_t)>& list, std::vector<std::string>* names) {
  std::vector<char> all;
  if (!Fetch(list, &all)) return errno == ENOTSUP;
  names->clear();
  for (size_t at = 0; at < all.size();) {
    const size_t end = std::find(all.begin() + static_cast<std::ptrdiff_t>(at), all.end(), '\0') -
                       all.begin();
    if (end > at) names->emplace_back(all.data() + at, end - at);
    at = end + 1;
  }
  return true;
}

// Gives the new file to the extended attributes of the file it replaces (its access control
// list is one: system.posix_acl_access): those the new file got by itself and the old one lacks
// (a folder's default list) are removed before the mode is set, then the old file's are copied.
bool DropAttributesNotIn(const std::string& from, int to, std::vector<std::string>* theirs) {
  std::vector<std::string> ours;
  if (!Names([&](char* b, size_t n) { return listxattr(from.c_str(), b, n); }, theirs) ||
      !Names([&](char* b, size_t n) { return flistxattr(to, b, n); }, &ours))
    return false;
  for (const std::string& name : ours)
    if (std::find(theirs->begin(), theirs->end(), name) == theirs->end() &&
        fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
      return false;
  return true;
}

bool CopyAttributes(const std::string& from, int to, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::vector<char> value, now;
    if (!Fetch([&](char* b, size_t n) { return getxattr(from.c_str(), name.c_str(), b, n); },
               &value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    if (Fetch([&](char* b, size_t n) { return fgetxattr(to, name.c_str(), b, n); }, &now) &&
        now == value)
      continue;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// ---- Turns --------------------------------------------------------------------------------

// The files whose turn a thread of this process holds, and the thread.
struct Turn {
  dev_t device;
  ino_t inode;
  pthread_t thread;
};

std::mutex& TurnsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::vector<Turn>& Turns() {
  static std::vector<Turn>* turns = new std::vector<Turn>;
  return *turns;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether this thread holds the turn of the file st describes.
bool HeldHere(const struct stat& st) {
  std::lock_guard<std::mutex> hold(TurnsMutex());
  for (const Turn& t : Turns())
    if (t.device == st.st_dev && t.inode == st.st_ino && pthread_equal(t.thread, pthread_self()))
      return true;
  return false;
}

bool Note(const struct stat& st) {
  try {
    std::lock_guard<std::mutex> hold(TurnsMutex());
    Turns().push_back({st.st_dev, st.st_ino, pthread_self()});
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

// Waits for the lock of fd (signals interrupting the wait are waited through). A volume that
// keeps no locks leaves the writers without turns, as they were before there were any.
void Lock(int fd, int how) {
  while (flock(fd, how) != 0 && errno == EINTR) {
  }
}

// Writes the file the path names in place: its bytes are made in memory first, so that a
// writer that fails leaves an existing file untouched; then they are written over it through a
// journal, which keeps the bytes they replace, so that a write that fails part-way puts them
// back. Only when that fails too is the broken file removed (emptied, where it cannot be).
int WriteInPlace(const Destination& target, const std::function<bool(TovanicIO*, void*)>& write,
                 std::string* reason) {
  // Another save writing the same file in place, or a record adding pages to it, waits for
  // this one to end, so that one of the two pictures, whole, is what stays.
  const int fd = OpenInTurn(target.path.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) {
    *reason = errno == EDEADLK ? std::string("the file is being written in this thread already")
                               : Why("the file cannot be opened for writing", errno);
    return 12;
  }
  TovanicMemory* memory = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO memoryIo;
  SetMemoryIO(&memoryIo);
  const bool made = memory != nullptr && write(&memoryIo, memory);
  FILE* file = made ? fdopen(fd, "r+b") : nullptr;
  if (file == nullptr) {
    if (made) *reason = Why("the file cannot be written", errno);
    EndTurn(fd);
    close(fd);
    if (!target.exists) unlink(target.path.c_str());
    TOVANIC_CloseMemory(memory);
    return 1;
  }
  TovanicIO fileIo;
  SetFileIO(&fileIo);
  WriteJournal journal(fileIo, file, file);
  const TovanicIO& io = WriteJournal::Procedures();
  bool ok = journal.BeginPage() && io.seek_proc(journal.Handle(), 0, SEEK_SET) == 0;
  for (int64_t done = 0; ok && done < memory->length;) {
    const unsigned chunk = static_cast<unsigned>(std::min<int64_t>(memory->length - done, 1 << 30));
    ok = io.write_proc(memory->data + done, 1, chunk, journal.Handle()) == chunk;
    done += chunk;
  }
  ok = ok && journal.CutTo(memory->length) && FlushWritten(file);
  const int error = errno;
  TOVANIC_CloseMemory(memory);
  if (ok) {
    journal.EndPage();
    EndTurn(fileno(file));
    if (fclose(file) == 0) return 0;
    *reason = Why("the file cannot be closed", errno);
    return 1;
  }
  *reason = Why("the file cannot be written", error);
  // Putting the bytes back renews the stream: the file goes on in the journal's.
  const bool undone = target.exists && journal.UndoPage() && FlushWritten(journal.File());
  file = journal.File();
  if (!undone) {
    if (target.exists) *reason += ", and its earlier bytes could not be put back";
    if (ftruncate(fileno(file), 0) != 0) {
      // removed below all the same
    }
    unlink(target.path.c_str());
  }
  EndTurn(fileno(file));
  fclose(file);
  return 1;
}

// The file path names, where WriteFile can write it: an existing regular file the caller may
// write, or none yet. False with reason otherwise.
bool WritableTarget(const char* path, Destination* target, std::string* reason) {
  if (!Resolve(path, target)) {
    *reason = Why("the path cannot be followed", errno);
    return false;
  }
  if (!target->exists) return true;
  if (!S_ISREG(target->st.st_mode)) {
    *reason = "the path names something other than a file";
    return false;
  }
  if (access(target->path.c_str(), W_OK) != 0) {
    *reason = Why("the file cannot be written", errno);
    return false;
  }
  return true;
}

}  // namespace

bool Resolve(const char* path, Destination* out) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat link;
    if (lstat(current.c_str(), &link) != 0) {
      // Nothing there yet (or a folder that cannot be searched: creating fails later).
      out->path = current;
      out->exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(link.st_mode)) {
      out->path = current;
      out->exists = stat(current.c_str(), &out->st) == 0;
      return out->exists;
    }
    std::vector<char> target(static_cast<size_t>(link.st_size > 0 ? link.st_size : 255) + 2);
    const ssize_t n = readlink(current.c_str(), target.data(), target.size() - 1);
    if (n <= 0 || static_cast<size_t>(n) >= target.size() - 1) {
      if (n >= 0) errno = EIO;
      return false;
    }
    const std::string next(target.data(), static_cast<size_t>(n));
    current = next[0] == '/' ? next : Folder(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

int OpenInTurn(const char* path, int flags, mode_t mode) {
  // A writer that replaced the file (renamed a new one over it) or removed it while this one
  // waited leaves the path naming another file, or none: it is opened again.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st, now;
    int error = 0;
    if (fstat(fd, &st) != 0) {
      error = errno;
    } else if (HeldHere(st)) {
      error = EDEADLK;
    } else {
      Lock(fd, LOCK_EX);
      if (stat(path, &now) == 0 && SameFile(st, now)) {
        if (Note(st)) return fd;
        error = errno;
      }
    }
    close(fd);
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
  errno = EAGAIN;
  return -1;
}

bool TakeTurn(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  Lock(fd, LOCK_EX | LOCK_NB);
  return Note(st);
}

void EndTurn(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> hold(TurnsMutex());
  std::vector<Turn>& turns = Turns();
  for (size_t i = 0; i < turns.size(); ++i)
    if (turns[i].device == st.st_dev && turns[i].inode == st.st_ino) {
      turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

bool ReplaceableBeside(const Destination& destination) {
  if (!destination.exists) return true;
  const struct stat& st = destination.st;
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

int CreateSibling(const Destination& destination, std::string* name) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = Folder(destination.path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char leaf[48];
    snprintf(leaf, sizeof leaf, "/.tn%lx.%x.tmp", static_cast<unsigned long>(getpid()),
             counter.fetch_add(1));
    *name = folder + leaf;
    const int fd = open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (!destination.exists) return fd;
    // The replacement keeps the group, attributes and mode of the file it replaces.
    struct stat made;
    std::vector<std::string> attributes;
    bool same = false;
    try {
      same = fstat(fd, &made) == 0 &&
             (made.st_gid == destination.st.st_gid ||
              fchown(fd, static_cast<uid_t>(-1), destination.st.st_gid) == 0) &&
             DropAttributesNotIn(destination.path, fd, &attributes) &&
             fchmod(fd, destination.st.st_mode & 07777) == 0 &&
             CopyAttributes(destination.path, fd, attributes);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
    }
    if (same) return fd;
    const int error = errno;
    close(fd);
    unlink(name->c_str());
    errno = OutOfRoom(error) ? error : ENOTSUP;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

bool CopyStream(FILE* from, FILE* to) {
  if (fflush(from) != 0 || fseek(from, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const size_t n = fread(buffer, 1, sizeof buffer, from);
    if (n > 0 && fwrite(buffer, 1, n, to) != n) return false;
    if (n < sizeof buffer) break;
  }
  return ferror(from) == 0 && FlushWritten(to);
}

bool FlushWritten(FILE* file) { return fflush(file) == 0 && ferror(file) == 0; }

bool CloseWritten(FILE* file) {
  const bool flushed = FlushWritten(file);
  return fclose(file) == 0 && flushed;
}

bool Writable(const char* path, bool* created, std::string* reason, std::string* file) {
  *created = false;
  Destination target;
  if (!WritableTarget(path, &target, reason)) return false;
  if (file != nullptr) *file = target.path;
  if (target.exists) return true;
  const int fd = open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *reason = Why("the file cannot be created", errno);
    return false;
  }
  close(fd);
  *created = true;
  return true;
}

int WriteFile(const char* path, const std::function<bool(TovanicIO*, void*)>& write,
              std::string* reason) {
  // A file replaced is written beside it and renamed over it once complete, so a failed write
  // leaves it untouched. Where a new file would not be what the old one was (other links,
  // another owner, attributes that cannot be carried over), or none can be made beside it, the
  // file is written in place.
  Destination target;
  if (!WritableTarget(path, &target, reason)) return 12;
  std::string temporary;
  const bool replaceable = ReplaceableBeside(target);
  const int fd = replaceable ? CreateSibling(target, &temporary) : -1;
  if (fd < 0) {
    // Out of room for a second file: writing in place would lose the old one as well.
    if (replaceable && target.exists && OutOfRoom(errno)) {
      *reason = Why("no file can be made beside the one it replaces", errno);
      return 12;
    }
    return WriteInPlace(target, write, reason);
  }
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    *reason = Why("the file cannot be created", errno);
    close(fd);
    unlink(temporary.c_str());
    return 12;
  }
  TovanicIO io;
  SetFileIO(&io);
  const bool written = write(&io, file);
  const bool closed = CloseWritten(file);
  if (written && !closed) *reason = Why("the file cannot be written", errno);
  if (written && closed) {
    if (rename(temporary.c_str(), target.path.c_str()) == 0) return 0;
    *reason = Why("the file cannot be renamed over the earlier one", errno);
  }
  unlink(temporary.c_str());
  return 1;
}

}  // namespace tovanic::files
