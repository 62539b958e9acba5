// Where a plugin finds the folder that holds QXdata: QUEXAL_DATA when set,
// else a place relative to the plugin file itself, so that neither the
// build tree nor an installation (moved or not) needs environment variables.
#pragma once

#include <initializer_list>
#include <string>

namespace quexal::host {

// The file of the loaded module (shared object) that holds `address`; empty
// when it cannot be told.
std::string moduleFile(const void* address);

// The first of `relativeFolders` (relative to the folder of the module that
// holds `address`) that has a QXdata folder, or QUEXAL_DATA when that is set.
// Without either, the first candidate, so that the library's refusal names a
// real place.
std::string findDataFolder(const void* address, std::initializer_list<const char*> relativeFolders);

}  // namespace quexal::host
