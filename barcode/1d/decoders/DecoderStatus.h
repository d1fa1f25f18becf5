// Status values of the symbology decoders.
#pragma once

#include <cstdint>

namespace tnbc {

enum DecoderStatus : int32_t {
  kDecodeOk = 0,                 // decoded; check verified, or none to verify
  kDecodeNoRawRoute = 18,        // the class has no decoding of raw runs
  kDecodeInvalidSymbol = 5013,   // not a valid symbol, or a required check failed
  kDecodeCheckNotVerified = 5014,  // decoded, check character not verified
};

// Character indexes a decoder keeps on its stack (at most 100 characters per symbol).
constexpr unsigned kMaxDecodedCharacters = 104;

}  // namespace tnbc
