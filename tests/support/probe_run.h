// Running the small hosts that open one of our shared libraries in a process of their own
// (support/probe_host.h), and reading their answers. Header-only, for gtest programs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/tn_test_support.h"

namespace tntest {

// Runs probe on library with the commands (after the shell words in environment: a folder
// change, variables); its standard output, and a failure when it does not end with 0.
inline std::string RunProbe(const std::string& probe, const std::string& library,
                            const std::string& commands, const std::string& environment = "") {
  int status = -1;
  const std::string out =
      RunOutput(environment + " " + Quote(probe) + " " + Quote(library) + " " + commands, &status);
  EXPECT_EQ(status, 0) << commands << "\n" << out;
  return out;
}

inline bool Has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

inline size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A fresh folder dir holding a copy of library and nothing else: 0 when made.
inline int CopyLibraryAlone(const std::string& library, const std::string& dir) {
  return Run("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir) + " && cp " + Quote(library) +
             " " + Quote(dir));
}

}  // namespace tntest
