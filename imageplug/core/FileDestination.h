// Where a file written to a path goes. A picture replacing an existing file is written to a
// new file beside it and renamed over it once every byte is written, so that a failed write
// leaves the earlier file as it was. That replacement is made only where the new file is
// the same kind of file as the old one (its mode, group, extended attributes and access
// control list carried over); otherwise the file the path names is written in place, with
// the bytes it overwrites kept until the write is complete.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "imageplug/core/TovanicTypes.h"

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
// existing file's mode, group, extended attributes and access control list; -1 with errno set
// when none can be made (ENOTSUP when the attributes cannot be carried over).
int CreateSibling(const Destination& destination, std::string* name);

// Copies the whole of from (from its start) to the end of to; false when a byte is lost.
bool CopyStream(FILE* from, FILE* to);

// Flushes and closes a stream written through the standard I/O procedures: false when any
// byte written through it did not reach the file.
bool CloseWritten(FILE* file);

// Flushes a stream: false when any byte written so far did not reach the file (the stream's
// error indicator stays set, so every later check fails too).
bool FlushWritten(FILE* file);

// Saves and records that write a file page by page or add pages to it take turns: each holds
// the file's advisory lock (flock) from opening the file until it is done with it, and another
// waits meanwhile (a save that replaces the file waits too, and keeps the turn until the new
// file is at the path).
//
// Opens the file path names (links followed) with the open flags and mode, and waits for its
// turn, for as long as its holder keeps it; a file that another writer replaced or removed
// meanwhile is opened again. The descriptor, or -1 with errno set and why telling the reason:
// EDEADLK when the wait would never end (this thread holds the file's turn already through
// another descriptor, or the file's holder waits, directly or through other holders in this
// process or others, for a file this thread holds).
int OpenInTurn(const char* path, int flags, mode_t mode, std::string* why);
// Takes the turn of a new file nobody else has open yet (a file made beside another); false
// with errno set when it cannot be taken.
bool TakeTurn(int fd);
// The turn taken through fd ends (called before the descriptor is closed, which releases the
// lock).
void EndTurn(int fd);

// Writes the whole file a path names, as TOVANIC_SaveToFile does, in the file's turn: beside
// and renamed over an existing file, or in place (see above); a new file is never renamed over
// one made at the path meanwhile. write is called once with the procedures and handle
// the file's bytes go through, from the start; it answers false when it fails. Answers 0
// written, 1 not written (an earlier file as it was, a new one not left behind), 12 when the
// file cannot be made or written at that path. When the failure is the file's own (not the
// writer's), reason tells it.
int WriteFile(const char* path, const std::function<bool(TovanicIO*, void*)>& write,
              std::string* reason);

// Whether WriteFile can write at path: an existing regular file the caller may write, or a new
// one, which is made here, empty (created is then set). False with reason otherwise. file, when
// given, receives the file the path names (links followed): a new file is made there, and
// removing it again takes that name, not the path's (a link that led to it stays).
bool Writable(const char* path, bool* created, std::string* reason, std::string* file = nullptr);

}  // namespace tovanic::files
