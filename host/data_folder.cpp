/*
 * Finds the loaded module holding a code address through dladdr, made canonical when possible, and
 * picks the data folder from it. A non-empty QUEXAL_DATA wins; otherwise the first candidate
 * beside the module that contains QXdata is chosen, else the first candidate.
 */
#include "data_folder.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quexal::host {

namespace fs = std::filesystem;

std::string moduleFile(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    const fs::path file = fs::canonical(info.dli_fname, ec);
    // When canonical fails, the name dladdr gave is used as it is.
    return ec ? std::string(info.dli_fname) : file.string();
}

std::string findDataFolder(const void* address,
                           std::initializer_list<const char*> relativeFolders) {
    const char* chosen = std::getenv("QUEXAL_DATA");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    const fs::path module = moduleFile(address);
    if (module.empty()) return {};
    std::string first;
    for (const char* relative : relativeFolders) {
        const fs::path folder = (module.parent_path() / relative).lexically_normal();
        if (first.empty()) first = folder.string();
        std::error_code ec;
        if (fs::is_directory(folder / "QXdata", ec)) return folder.string();
    }
    return first;
}

}  // namespace quexal::host
