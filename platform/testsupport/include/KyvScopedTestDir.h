// ScopedTestDir: a new, empty folder of one test, removed with its content on leaving the scope.
#pragma once

#include <string>
#include <vector>

namespace kyv {
namespace test {

// Made under the test temp folder: KYV_TEST_TMPDIR (set by CTest for each
// suite) when it is absolute, GoogleTest's temp folder otherwise. The name
// carries the running test's name and a unique suffix, so that repeated,
// shuffled or parallel runs never share files. path() is empty when the
// folder could not be made (check it with ASSERT_FALSE(dir.path().empty())).
class ScopedTestDir {
public:
    ScopedTestDir();
    ~ScopedTestDir();
    ScopedTestDir(const ScopedTestDir&) = delete;
    ScopedTestDir& operator=(const ScopedTestDir&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + name.
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// The names of the entries of a folder (no "." or ".."), in no set order;
// empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace test
}  // namespace kyv
