#include "imageplug/core/FileDestination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace tovanic::files {

namespace {

constexpr int kMaxLinks = 40;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool Resolve(const char* path, Destination* out) {
  if (path == nullptr || path[0] == '\0') return false;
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
    if (n <= 0 || static_cast<size_t>(n) >= target.size() - 1) return false;
    const std::string next(target.data(), static_cast<size_t>(n));
    current = next[0] == '/' ? next : Folder(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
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
    // The replacement keeps the mode and group of the file it replaces.
    struct stat made;
    const bool sameGroup = fstat(fd, &made) == 0 &&
                           (made.st_gid == destination.st.st_gid ||
                            fchown(fd, static_cast<uid_t>(-1), destination.st.st_gid) == 0);
    if (sameGroup && fchmod(fd, destination.st.st_mode & 07777) == 0) return fd;
    close(fd);
    unlink(name->c_str());
    errno = EPERM;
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

}  // namespace tovanic::files
