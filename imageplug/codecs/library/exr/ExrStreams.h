// OpenEXR's abstract streams over the engine's I/O procedures.
#pragma once

#include <OpenEXR/ImfIO.h>

#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::exrcodec {

// Reads through io and handle (neither owned). A read that cannot deliver every byte asked
// for throws Iex::InputExc (OpenEXR's contract: a short read is an error); otherwise read
// answers whether data remains after the bytes read.
class C_IStream : public Imf::IStream {
 public:
  C_IStream(TovanicIO* io, void* handle);
  bool read(char c[], int n) override;
  uint64_t tellg() override;
  void seekg(uint64_t position) override;
  void clear() override {}
  // Bytes from the position at construction to the end of the stream.
  uint64_t length() const { return end_ > start_ ? end_ - start_ : 0; }
  uint64_t start() const { return start_; }

 private:
  TovanicIO* io_;
  void* handle_;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
};

// Writes through io and handle; a short write throws OpenEXR's errno exception.
class C_OStream : public Imf::OStream {
 public:
  C_OStream(TovanicIO* io, void* handle);
  void write(const char c[], int n) override;
  uint64_t tellp() override;
  void seekp(uint64_t position) override;
  // True once a write, a seek or a tell has failed. OpenEXR writes the line offset table when its
  // output file is destroyed and drops what the stream throws there; this keeps the failure.
  bool failed() const { return failed_; }

 private:
  TovanicIO* io_;
  void* handle_;
  bool failed_ = false;
};

}  // namespace tovanic::exrcodec
