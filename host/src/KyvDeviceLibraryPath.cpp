// KyvDeviceLibraryPath: merging the device's folders into the search path and starting the program again with it.
#include "KyvDeviceLibraryPath.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kyv {
namespace KyvDeviceLibraryPath {

namespace {

// Adds folders to LD_LIBRARY_PATH and, if that changes it, replaces the process with a new run of
// the same program. restartWithFolders gets the merged path from withFolders, which uses split and
// holds to leave out folders already listed.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= path.size()) {
        // Without a further colon, npos is cut to the path's size, so the last entry is taken and
        // the loop ends.
        const size_t end = std::min(path.find(':', start), path.size());
        entries.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

bool holds(const std::vector<std::string>& entries, const std::string& folder) {
    for (const std::string& entry : entries) {
        if (entry == folder) return true;
    }
    return false;
}

}  // namespace

std::string withFolders(const std::string& current, const std::string& folders) {
    std::vector<std::string> held = current.empty() ? std::vector<std::string>{} : split(current);
    std::string result = current;
    for (const std::string& folder : split(folders)) {
        // The loader would read an empty entry as the current directory. "/a:/b" with "/b::/c"
        // gives "/a:/b:/c".
        if (folder.empty() || holds(held, folder)) continue;
        if (!result.empty()) result += ':';
        result += folder;
        held.push_back(folder);
    }
    return result;
}

void restartWithFolders(char** argv, const std::string& folders) {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    const std::string current = value != nullptr ? value : "";
    const std::string wanted = withFolders(current, folders);
    // The restarted program finds its folders present and returns here, so it does not restart
    // forever.
    if (wanted == current) return;
    if (setenv("LD_LIBRARY_PATH", wanted.c_str(), 1) != 0) {
        std::fprintf(stderr, "cannot set LD_LIBRARY_PATH: %s; libraries opened by name may be missing\n",
                     std::strerror(errno));
        return;
    }
    // The loader reads the variable at program start, hence the exec, which returns only on
    // failure.
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot start again with the device libraries: %s; libraries opened by name may be missing\n",
                 std::strerror(errno));
}

}  // namespace KyvDeviceLibraryPath
}  // namespace kyv
