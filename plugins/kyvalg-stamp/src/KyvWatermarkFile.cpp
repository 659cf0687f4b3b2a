// KyvWatermarkFile: component-by-component walk below the watermark directory without following links.
#include "KyvWatermarkFile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

// Turns a watermark file name and its directory into a path that may be opened, or into an empty
// string with a logged reason. The directory is resolved first, links included, and the name is
// reduced to a part relative to it. That part is split at its slashes, and each step down is
// examined with lstat, which reports a link as a link instead of following it.
#define LOG_TAG "KyvWatermarkWrapper"
#include "KyvLog.h"

namespace kyv {
namespace {

// Empty parts and "." are dropped, so "a//./b/" gives "a" and "b". A ".." is kept, because the
// caller has to see it to refuse it.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// With a null buffer realpath allocates its result with malloc, hence the free deleter. A failure
// gives a null pointer, which becomes the empty string.
std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string resolveWatermarkFile(const std::string& directory, const std::string& file, size_t maxBytes) {
    if (directory.empty() || file.empty()) {
        KYV_LOGE("%s: no watermark directory or file", __func__);
        return {};
    }
    const std::string base = canonical(directory);
    if (base.empty()) {
        KYV_LOGE("%s: watermark directory %s not found", __func__, directory.c_str());
        return {};
    }
    std::string relative = file;
    if (file[0] == '/') {
        // An absolute name must start with the directory as given or as resolved.
        std::string prefix;
        // The directory as given may itself pass through a link, so a name may begin with either
        // spelling.
        for (const std::string& candidate : {directory, base}) {
            std::string dir = candidate;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            // The slash belongs to the comparison: with directory "/data/marks", the name
            // "/data/marks2/a.png" does not match.
            if (file.compare(0, dir.size() + 1, dir + "/") == 0) {
                prefix = dir;
                break;
            }
        }
        if (prefix.empty()) {
            KYV_LOGE("%s: watermark file %s outside %s", __func__, file.c_str(), directory.c_str());
            return {};
        }
        relative = file.substr(prefix.size() + 1);
    }
    const std::vector<std::string> parts = components(relative);
    if (parts.empty()) {
        KYV_LOGE("%s: watermark file %s names no file", __func__, file.c_str());
        return {};
    }
    // A base of "/" is emptied so that appending "/" and a part gives "/a" and not "//a".
    std::string path = base == "/" ? std::string() : base;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            KYV_LOGE("%s: watermark file %s leaves its directory", __func__, file.c_str());
            return {};
        }
        path += "/" + parts[i];
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            KYV_LOGE("%s: watermark file %s not found", __func__, file.c_str());
            return {};
        }
        const bool last = i + 1 == parts.size();
        if (S_ISLNK(info.st_mode) || (!last && !S_ISDIR(info.st_mode))) {
            KYV_LOGE("%s: watermark file %s: %s is a link or not a directory", __func__, file.c_str(), path.c_str());
            return {};
        }
        // st_size is signed, so zero and negative values are ruled out before the cast to size_t.
        if (last && (!S_ISREG(info.st_mode) || info.st_size <= 0 || static_cast<size_t>(info.st_size) > maxBytes)) {
            KYV_LOGE("%s: watermark file %s is not a regular file of 1..%zu bytes", __func__, file.c_str(), maxBytes);
            return {};
        }
    }
    return path;
}

}  // namespace kyv
