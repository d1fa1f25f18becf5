// A host's stream for the codec library's I/O procedures: bytes in a vector, and a way to
// make writes fail the way a full or failing volume does, either from a position on or after
// a number of bytes written (in the order they were written).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imageplug/core/TovanicTypes.h"

namespace tntest {

struct HostStream {
  std::vector<uint8_t> data;
  int64_t position = 0;
  int64_t room = -1;    // bytes at this position and beyond are refused (-1: no limit)
  int64_t budget = -1;  // bytes still taken, in write order (-1: no limit)
  int64_t written = 0;  // bytes taken so far

  static HostStream* Of(void* handle) { return static_cast<HostStream*>(handle); }

  static unsigned Read(void* buffer, unsigned size, unsigned count, void* handle) {
    HostStream* s = Of(handle);
    if (size == 0 || s->position >= static_cast<int64_t>(s->data.size())) return 0;
    const uint64_t left = s->data.size() - static_cast<uint64_t>(s->position);
    const uint64_t items = std::min<uint64_t>(count, left / size);
    memcpy(buffer, s->data.data() + s->position, items * size);
    s->position += static_cast<int64_t>(items * size);
    return static_cast<unsigned>(items);
  }

  // Like fwrite on a volume that fills up: the bytes that fit are written, the count of whole
  // items written is answered.
  static unsigned Write(void* buffer, unsigned size, unsigned count, void* handle) {
    HostStream* s = Of(handle);
    if (size == 0) return 0;
    int64_t take = static_cast<int64_t>(uint64_t{size} * count);
    if (s->room >= 0) take = std::min(take, std::max<int64_t>(0, s->room - s->position));
    if (s->budget >= 0) take = std::min(take, s->budget);
    if (s->budget >= 0) s->budget -= take;
    if (s->position + take > static_cast<int64_t>(s->data.size()))
      s->data.resize(static_cast<size_t>(s->position + take));
    memcpy(s->data.data() + s->position, buffer, static_cast<size_t>(take));
    s->position += take;
    s->written += take;
    return static_cast<unsigned>(static_cast<uint64_t>(take) / size);
  }

  static int Seek(void* handle, int64_t offset, int origin) {
    HostStream* s = Of(handle);
    const int64_t base = origin == SEEK_SET   ? 0
                         : origin == SEEK_CUR ? s->position
                                              : static_cast<int64_t>(s->data.size());
    if (base + offset < 0) return -1;
    s->position = base + offset;
    return 0;
  }

  static int64_t Tell(void* handle) { return Of(handle)->position; }

  static TovanicIO* Io() {
    static TovanicIO io = {Read, Write, Seek, Tell};
    return &io;
  }
};

}  // namespace tntest
