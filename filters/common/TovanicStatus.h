// Status codes of the filter library and the exception that carries one out of an inner
// class or helper to the export that ran it. Every TOVANICFILTERS_ entry point catches it
// (through RunGuarded) and returns its code; nothing else crosses the C boundary.
#pragma once

#include <cstdint>
#include <new>

namespace tn::filters {

enum FilterStatus : int32_t {
  kStatusOk = 0,
  kStatusNoLeptonicaImage = 1,  // also: an operation a class does not support
  kStatusInvalidArgument = 2,   // bad argument or unsupported pixel format
  kStatusOutOfMemory = 3,
  kStatusPictureTooSmall = 9,
  kStatusUnsupportedFormat = 62,
};

// Thrown by value, caught by reference; holds nothing but the status code.
class TovanicStatus {
 public:
  explicit TovanicStatus(int32_t status) : status_(status) {}
  int32_t GetStatus() const { return status_; }

 private:
  int32_t status_;
};

// Runs the body of an export and turns whatever it throws into a status: a TovanicStatus
// gives its own code, an allocation failure 3, and anything unforeseen 2 (no exception
// leaves the library).
template <typename Body>
int32_t RunGuarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const TovanicStatus& status) {
    return status.GetStatus();
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  } catch (...) {
    return kStatusInvalidArgument;
  }
}

}  // namespace tn::filters
