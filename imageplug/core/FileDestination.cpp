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
#include <ctime>
#include <mutex>
#include <unordered_map>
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

// The system's text for error.
std::string Why(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

// "what: the system's text for error".
std::string Why(const char* what, int error) { return std::string(what) + ": " + Why(error); }

// Why a turn is refused.
const char kHeldInThisThread[] = "the file is being written in this thread already";
const char kNeverEnds[] =
    "waiting for the file would never end (its writer waits for a file this thread is writing)";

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
//
// A writer holds a file's turn through the advisory lock (flock) of a descriptor of its own,
// and another writer waits for the lock. A table tells which thread of this process holds which
// file through which descriptor, and which file each of its waiting threads waits for. A free
// file is taken at once, whatever else the thread holds; only a thread that must wait does more.
//
// A wait that can never end is refused: a thread that would wait for a file whose holder waits,
// directly or through other holders, for a file this thread holds. Within the process the table
// tells the chain. Across processes a waiting thread shows what it waits for on every file it
// holds, as open file description locks of single bytes far beyond any file's end (they touch
// no data, and go with the descriptor when it is closed): a byte in the first range below says
// which file it waits for (a hash of its device and inode), one in the second its process and
// the descriptor it waits through, by which another process reaches that file
// (/proc/PID/fd/FD). A chain is followed from the file waited for to its holder's file and on,
// until a file this thread holds (the wait would never end), or a holder that does not wait, or
// what cannot be seen (another user's process, a volume without such locks): the wait goes on.
//
// A waiting thread shows its wait before it follows the chain: of the threads whose waits close
// a circle, the last to show its wait sees every other one, so at least one of them is refused.
// Within the process the table's lock makes showing and following one step, so exactly one is.
//
// Another program's fcntl lock over those bytes (a lock of the whole file) can keep a mark from
// being placed while it lasts, or hide the marks behind it from a thread that reads them. A
// waiting thread that met such a lock, showing its wait or following the chain, has not seen
// the chain as it is: it tries the file's lock again and again instead of sleeping in it, and
// shows its wait and follows the chain anew each time, until it gets the file, or is refused,
// or sees the whole chain (it then sleeps in the lock as any waiter does).

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};

uint64_t FileKey(dev_t device, ino_t inode);

struct FileIdHash {
  size_t operator()(const FileId& id) const { return static_cast<size_t>(FileKey(id.device, id.inode)); }
};

struct Turn {
  dev_t device;
  ino_t inode;
  pthread_t thread;
  int fd;
};

// A thread waiting for the file it opened through fd.
struct Wait {
  pthread_t thread;
  dev_t device;
  ino_t inode;
  int fd;
};

struct TurnTable {
  std::mutex mutex;
  std::unordered_map<FileId, Turn, FileIdHash> held;  // one holder a file
  std::vector<Wait> waits;
};

TurnTable& Table();

// A child process that fork made has one thread and the descriptors, with their locks, of the
// whole process: that thread holds every turn (a wait of its own for one of those files would
// never end), and nobody waits.
void LockTable() { Table().mutex.lock(); }
void UnlockTable() { Table().mutex.unlock(); }
void InChild() {
  TurnTable& table = Table();
  for (auto& entry : table.held) entry.second.thread = pthread_self();
  table.waits.clear();
  table.mutex.unlock();
}

TurnTable& Table() {
  static TurnTable* table = [] {
    pthread_atfork(LockTable, UnlockTable, InChild);
    return new TurnTable;
  }();
  return *table;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the marks of a waiting thread lie: a hash of the file it waits for, then its process
// and descriptor (process ids stay below 2^22).
constexpr off_t kWaitedFile = off_t{1} << 62;
constexpr off_t kWaitedFileSpan = off_t{1} << 61;
constexpr int kFdBits = 21;
constexpr off_t kWaiter = kWaitedFile + kWaitedFileSpan;
constexpr off_t kWaiterSpan = off_t{1} << (22 + kFdBits);

uint64_t FileKey(dev_t device, ino_t inode) {
  uint64_t x = static_cast<uint64_t>(device) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(inode);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return (x ^ (x >> 31)) >> 3;
}

// Places (or takes back, with F_UNLCK) a mark; false when another program's lock keeps it out
// (a volume without such locks keeps every mark out for good: nothing to wait for there).
bool Mark(int fd, off_t at, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
}

// What a read of the marks another descriptor of the file holds in [from, from + span) found.
enum class Seen { kMark, kNone, kHidden };

// The single byte another descriptor of the file holds in [from, from + span): its place.
// kHidden when a lock that is not a mark lies over the range.
Seen ReadMark(int fd, off_t from, off_t span, uint64_t* value) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = from;
  lock.l_len = span;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return Seen::kNone;
  if (lock.l_len != 1 || lock.l_start < from || lock.l_start - from >= span) return Seen::kHidden;
  *value = static_cast<uint64_t>(lock.l_start - from);
  return Seen::kMark;
}

// Shows (or takes back, with F_UNLCK) on every file self holds that it waits for the file of
// st through fd; false when another program's lock kept a mark out.
bool ShowWait(const TurnTable& table, pthread_t self, const struct stat& st, int fd, short type) {
  const uint64_t key = FileKey(st.st_dev, st.st_ino);
  const uint64_t pid = static_cast<uint64_t>(getpid());
  const bool reachable = fd < (1 << kFdBits) && pid < (uint64_t{1} << 22);
  bool shown = true;
  for (const auto& entry : table.held) {
    const Turn& t = entry.second;
    if (!pthread_equal(t.thread, self)) continue;
    shown &= Mark(t.fd, kWaitedFile + static_cast<off_t>(key), type);
    if (reachable)
      shown &= Mark(t.fd, kWaiter + static_cast<off_t>(pid << kFdBits | static_cast<uint64_t>(fd)), type);
  }
  return shown;
}

const Turn* HolderOf(const TurnTable& table, dev_t device, ino_t inode) {
  const auto found = table.held.find(FileId{device, inode});
  return found != table.held.end() ? &found->second : nullptr;
}

// Opens the file another process waits for through its descriptor; -1 when it cannot.
int OpenWaitedFile(uint64_t waiter) {
  char name[64];
  snprintf(name, sizeof name, "/proc/%llu/fd/%llu",
           static_cast<unsigned long long>(waiter >> kFdBits),
           static_cast<unsigned long long>(waiter & ((uint64_t{1} << kFdBits) - 1)));
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  return fd >= 0 ? fd : open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// What following the chain from a waiting thread found.
enum class Chain { kEnds, kNeverEnds, kHidden };

// Where the chain of self, waiting for the file of st through fd, leads (see above). Called
// with the table's lock held.
Chain Follow(const TurnTable& table, pthread_t self, int fd, const struct stat& st) {
  std::vector<int> opened;
  std::vector<std::pair<dev_t, ino_t>> seen;
  Chain found = Chain::kEnds;
  int at = fd;
  dev_t device = st.st_dev;
  ino_t inode = st.st_ino;
  auto moveTo = [&](int next, dev_t d, ino_t i) {
    at = next;
    device = d;
    inode = i;
  };
  for (;;) {
    // A circle of others (this thread waits behind it): one of them is refused, not this one.
    if (std::find(seen.begin(), seen.end(), std::make_pair(device, inode)) != seen.end()) break;
    seen.emplace_back(device, inode);
    if (const Turn* holder = HolderOf(table, device, inode)) {
      if (pthread_equal(holder->thread, self)) {
        found = Chain::kNeverEnds;
        break;
      }
      const auto wait = std::find_if(table.waits.begin(), table.waits.end(), [&](const Wait& w) {
        return pthread_equal(w.thread, holder->thread);
      });
      if (wait == table.waits.end()) break;  // a holder that does not wait
      moveTo(wait->fd, wait->device, wait->inode);
      continue;
    }
    // Held by another process (or by none now): what its holder waits for, if it waits.
    uint64_t key = 0, waiter = 0;
    const Seen waited = ReadMark(at, kWaitedFile, kWaitedFileSpan, &key);
    if (waited != Seen::kMark) {
      if (waited == Seen::kHidden) found = Chain::kHidden;
      break;
    }
    const Turn* ours = nullptr;
    for (const auto& entry : table.held)
      if (FileKey(entry.second.device, entry.second.inode) == key) ours = &entry.second;
    if (ours != nullptr) {
      moveTo(ours->fd, ours->device, ours->inode);
      continue;
    }
    const auto wait = std::find_if(table.waits.begin(), table.waits.end(), [&](const Wait& w) {
      return FileKey(w.device, w.inode) == key;
    });
    if (wait != table.waits.end()) {
      moveTo(wait->fd, wait->device, wait->inode);
      continue;
    }
    const Seen through = ReadMark(at, kWaiter, kWaiterSpan, &waiter);
    if (through != Seen::kMark) {
      if (through == Seen::kHidden) found = Chain::kHidden;
      break;
    }
    const int next = OpenWaitedFile(waiter);
    if (next < 0) break;
    opened.push_back(next);
    struct stat there;
    if (fstat(next, &there) != 0 || FileKey(there.st_dev, there.st_ino) != key) break;
    moveTo(next, there.st_dev, there.st_ino);
  }
  for (int d : opened) close(d);
  return found;
}

// Shows self's wait for the file of st through fd and follows the chain: kHidden also when a
// mark could not be shown. Called with the table's lock held.
Chain ShowAndFollow(const TurnTable& table, pthread_t self, int fd, const struct stat& st) {
  const bool shown = ShowWait(table, self, st, fd, F_RDLCK);
  const Chain chain = Follow(table, self, fd, st);
  return chain == Chain::kEnds && !shown ? Chain::kHidden : chain;
}

// Takes the lock of fd (signals interrupting a wait are waited through): true when it is taken
// or the volume keeps no locks (which leaves the writers without turns, as they were before
// there were any), false when another holds it and how does not wait.
bool Lock(int fd, int how) {
  for (;;) {
    if (flock(fd, how) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return true;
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
  std::string why;
  const int fd = OpenInTurn(target.path.c_str(), O_RDWR | O_CREAT, 0666, &why);
  if (fd < 0) {
    *reason = errno == EDEADLK ? why : "the file cannot be opened for writing: " + why;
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

// Gives the new file made its name at path where no file is: false with EEXIST when one was
// made there meanwhile.
bool PlaceNew(const std::string& made, const std::string& path) {
  if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A volume that cannot rename without replacing: a second name is never made over a file.
  if (link(made.c_str(), path.c_str()) == 0) {
    unlink(made.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  return rename(made.c_str(), path.c_str()) == 0;  // nor links: as it was before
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

int OpenInTurn(const char* path, int flags, mode_t mode, std::string* why) {
  TurnTable& table = Table();
  const pthread_t self = pthread_self();
  auto dropWait = [&] {
    const auto mine = std::find_if(table.waits.begin(), table.waits.end(),
                                   [&](const Wait& w) { return pthread_equal(w.thread, self); });
    if (mine != table.waits.end()) table.waits.erase(mine);
  };
  // A writer that replaced the file (renamed a new one over it) or removed it while this one
  // waited leaves the path naming another file, or none: it is opened again, for as long as
  // writers keep replacing it.
  for (;;) {
    const int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) {
      *why = Why(errno);
      return -1;
    }
    struct stat st;
    const char* refusal = nullptr;
    int error = 0;
    bool waited = false;
    if (fstat(fd, &st) != 0) {
      error = errno;
    } else {
      std::lock_guard<std::mutex> hold(table.mutex);
      const Turn* holder = HolderOf(table, st.st_dev, st.st_ino);
      if (holder != nullptr && pthread_equal(holder->thread, self)) refusal = kHeldInThisThread;
    }
    if (refusal == nullptr && error == 0 && !Lock(fd, LOCK_EX | LOCK_NB)) {
      // Another holds the file: this thread waits.
      waited = true;
      Chain chain = Chain::kEnds;
      bool locked = false;
      {
        std::lock_guard<std::mutex> hold(table.mutex);
        try {
          table.waits.push_back({self, st.st_dev, st.st_ino, fd});
          chain = ShowAndFollow(table, self, fd, st);
        } catch (const std::bad_alloc&) {
          error = ENOMEM;
        }
      }
      // A chain not seen whole is looked at again while the lock is tried, until it is.
      struct timespec pause {0, 2000000};
      while (error == 0 && chain == Chain::kHidden) {
        nanosleep(&pause, nullptr);
        pause.tv_nsec = std::min<long>(pause.tv_nsec * 2, 100000000);
        if (Lock(fd, LOCK_EX | LOCK_NB)) {
          locked = true;
          break;
        }
        std::lock_guard<std::mutex> hold(table.mutex);
        chain = ShowAndFollow(table, self, fd, st);
      }
      if (chain == Chain::kNeverEnds || error != 0) {
        std::lock_guard<std::mutex> hold(table.mutex);
        ShowWait(table, self, st, fd, F_UNLCK);
        dropWait();
        refusal = error == 0 ? kNeverEnds : nullptr;
      } else if (!locked) {
        Lock(fd, LOCK_EX);
      }
    }
    if (refusal != nullptr || error != 0) {
      close(fd);
      *why = refusal != nullptr ? refusal : Why(error);
      errno = refusal != nullptr ? EDEADLK : error;
      return -1;
    }
    struct stat now;
    const bool same = stat(path, &now) == 0 && SameFile(st, now);
    {
      std::lock_guard<std::mutex> hold(table.mutex);
      if (waited) {
        ShowWait(table, self, st, fd, F_UNLCK);
        dropWait();
      }
      try {
        if (same) {
          table.held[FileId{st.st_dev, st.st_ino}] = Turn{st.st_dev, st.st_ino, self, fd};
          return fd;
        }
      } catch (const std::bad_alloc&) {
        error = ENOMEM;
      }
    }
    close(fd);
    if (error != 0) {
      *why = Why(error);
      errno = error;
      return -1;
    }
  }
}

bool TakeTurn(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  Lock(fd, LOCK_EX | LOCK_NB);
  TurnTable& table = Table();
  try {
    std::lock_guard<std::mutex> hold(table.mutex);
    table.held[FileId{st.st_dev, st.st_ino}] = Turn{st.st_dev, st.st_ino, pthread_self(), fd};
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

void EndTurn(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return;
  TurnTable& table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  table.held.erase(FileId{st.st_dev, st.st_ino});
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
  for (;;) {
    Destination target;
    if (!WritableTarget(path, &target, reason)) return 12;
    if (!ReplaceableBeside(target)) return WriteInPlace(target, write, reason);
    // The save takes its turn with the records and in-place saves of the file it replaces and
    // keeps it until the new file is at the path: pages a record added meanwhile would go to a
    // file no longer there.
    int turn = -1;
    if (target.exists) {
      std::string why;
      turn = OpenInTurn(target.path.c_str(), O_RDONLY | O_NOCTTY, 0, &why);
      if (turn < 0 && errno == EACCES)
        turn = OpenInTurn(target.path.c_str(), O_WRONLY | O_NOCTTY, 0, &why);
      if (turn < 0 && errno == ENOENT) continue;  // removed meanwhile: a new file
      if (turn < 0) {
        *reason = errno == EDEADLK ? why : "the file cannot be opened: " + why;
        return 12;
      }
    }
    auto endTurn = [&turn] {
      if (turn < 0) return;
      EndTurn(turn);
      close(turn);
      turn = -1;
    };
    // After a wait the path may name another file (one an append renamed over it).
    if (turn >= 0 && (fstat(turn, &target.st) != 0 || !ReplaceableBeside(target))) {
      endTurn();
      continue;
    }
    std::string temporary;
    const int fd = CreateSibling(target, &temporary);
    if (fd < 0) {
      const int error = errno;
      endTurn();
      // Out of room for a second file: writing in place would lose the old one as well.
      if (target.exists && OutOfRoom(error)) {
        *reason = Why("no file can be made beside the one it replaces", error);
        return 12;
      }
      return WriteInPlace(target, write, reason);
    }
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
      *reason = Why("the file cannot be created", errno);
      close(fd);
      unlink(temporary.c_str());
      endTurn();
      return 12;
    }
    TovanicIO io;
    SetFileIO(&io);
    const bool written = write(&io, file);
    const bool closed = CloseWritten(file);
    if (written && !closed) *reason = Why("the file cannot be written", errno);
    if (written && closed) {
      if (turn >= 0 ? rename(temporary.c_str(), target.path.c_str()) == 0
                    : PlaceNew(temporary, target.path)) {
        endTurn();
        return 0;
      }
      const int error = errno;
      unlink(temporary.c_str());
      if (turn < 0 && error == EEXIST) continue;  // a file made there meanwhile: its turn first
      endTurn();
      *reason = Why(turn >= 0 ? "the file cannot be renamed over the earlier one"
                              : "the file cannot be given its name",
                    error);
      return 1;
    }
    unlink(temporary.c_str());
    endTurn();
    return 1;
  }
}

}  // namespace tovanic::files
