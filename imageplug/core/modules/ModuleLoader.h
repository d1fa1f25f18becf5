// Opening codec modules (see ModuleInterface.h). A module is looked for only in the directory
// the codec library itself was loaded from: never through the search path, the environment,
// the working directory or anything a caller passes.
#pragma once

#include <cstddef>

#include "imageplug/core/modules/ModuleInterface.h"

namespace tovanic::modules {

// The absolute directory of the loaded codec library ("" when it cannot be told).
const char* LibraryDirectory();

// Opens directory/file, calls its entry point with host and checks the descriptor it answers
// (interface version, size, short name). Null, with the module closed
// again, when any of this fails. A module that passed stays open until the process ends.
const ModuleDescriptor* OpenModule(const char* directory, const char* file, const char* name,
                                   const ModuleHost* host);

}  // namespace tovanic::modules
