// LibRaw's input stream over the engine's I/O procedures, with a read-ahead block for the
// many single-byte reads of LibRaw's parsers.
#pragma once

#include <libraw/libraw_datastream.h>

#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::rawcodec {

class LibRaw_tovanic_datastream : public LibRaw_abstract_datastream {
 public:
  static constexpr int kBlock = 8192;
  // Longest token scanf_one reads; longer tokens are cut there.
  static constexpr int kToken = 64;

  LibRaw_tovanic_datastream(TovanicIO* io, void* handle);
  ~LibRaw_tovanic_datastream() override = default;
  int valid() override;
  int read(void* buffer, size_t size, size_t count) override;
  int seek(INT64 offset, int origin) override;
  INT64 tell() override;
  INT64 size() override;
  int get_char() override;
  char* gets(char* string, int n) override;
  int scanf_one(const char* format, void* value) override;
  int eof() override;
  void* make_jas_stream() override { return nullptr; }

 private:
  // Ends the read-ahead: the handle moves to the logical position.
  void EndBuffering();

  TovanicIO* io_;
  void* handle_;
  int64_t end_ = 0;
  int64_t length_ = 0;
  bool buffered_ = false;
  uint8_t block_[kBlock];
  int block_position_ = 0;
};

}  // namespace tovanic::rawcodec
