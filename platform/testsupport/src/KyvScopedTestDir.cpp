// ScopedTestDir: a new, empty folder of one test, removed with its content on leaving the scope.
#include "KyvScopedTestDir.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

namespace kyv {
namespace test {
namespace {

// Makes the folder from a root, the running test's name and a random suffix in the constructor,
// and deletes the whole tree in the destructor. File system errors are not thrown: an empty mPath
// is the sign that no folder was made, and the destructor then removes nothing.
std::string testRoot() {
    const char* base = std::getenv("KYV_TEST_TMPDIR");
    if (base != nullptr && base[0] == '/') return base;
    return ::testing::TempDir();
}

std::string runningTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "kyv-test";
    for (char& c : name) {
        // A parameterised name such as "Suite.Case/0" becomes "Suite.Case_0", so it stays one path
        // component.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    return name;
}

}  // namespace

ScopedTestDir::ScopedTestDir() {
    std::error_code error;
    const std::filesystem::path root = testRoot();
    std::filesystem::create_directories(root, error);
    std::string pattern = (root / (runningTestName() + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp() writes the suffix over the six X in place, hence the writable, null-terminated
    // copy.
    if (::mkdtemp(name.data()) != nullptr) mPath = name.data();
}

ScopedTestDir::~ScopedTestDir() {
    if (mPath.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // An unreadable folder ends the loop with the names found so far; their order is unspecified.
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace test
}  // namespace kyv
