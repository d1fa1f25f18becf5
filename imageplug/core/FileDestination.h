// Where a file written to a path goes. A picture replacing an existing file is written to a
// new file beside it and renamed over it once every byte is written, so that a failed write
// leaves the earlier file as it was. That replacement is made only where the new file is
// the same kind of file as the old one; otherwise the file the path names is written in
// place.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace tovanic::files {

struct Destination {
  std::string path;  // the file the path names: symbolic links followed, a dangling one too
  bool exists = false;
  struct stat st {};
};

// Follows the symbolic links of path; false when a link cannot be read or they loop.
bool Resolve(const char* path, Destination* out);

// Whether a new file renamed over the destination keeps what the old one was: true for a new
// name and for a regular file with a single link owned by the caller's user.
bool ReplaceableBeside(const Destination& destination);

// A new, empty file in the destination's folder (short name, opened exclusively) with the
// existing file's mode and group; -1 with errno set when none can be made.
int CreateSibling(const Destination& destination, std::string* name);

// Copies the whole of from (from its start) to the end of to; false when a byte is lost.
bool CopyStream(FILE* from, FILE* to);

// Flushes and closes a stream written through the standard I/O procedures: false when any
// byte written through it did not reach the file.
bool CloseWritten(FILE* file);

// Flushes a stream: false when any byte written so far did not reach the file (the stream's
// error indicator stays set, so every later check fails too).
bool FlushWritten(FILE* file);

}  // namespace tovanic::files
