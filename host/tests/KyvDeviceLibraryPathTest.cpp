// Tests of the search path that holds the device's library folders: what is added, what is kept.
#include "KyvDeviceLibraryPath.h"

#include <string>

#include <gtest/gtest.h>

namespace kyv {
namespace {

TEST(KyvDeviceLibraryPathTest, WithFolders_AppendsOnlyTheMissingFoldersOnceAndKeepsTheCurrentPathFirst) {
    struct Case {
        const char* name;
        const char* current;
        const char* folders;
        const char* expected;
    };
    const Case cases[] = {
            {"unset path", "", "/b/arc:/b/quorin", "/b/arc:/b/quorin"},
            {"some held", "/b/quorin", "/b/arc:/b/quorin:/b/scene", "/b/quorin:/b/arc:/b/scene"},
            {"all held in another order", "/b/quorin:/x:/b/arc", "/b/arc:/b/quorin", "/b/quorin:/x:/b/arc"},
            {"a folder named twice", "/x", "/b/arc:/b/arc", "/x:/b/arc"},
            {"empty folder entries", "/x", ":/b/arc::", "/x:/b/arc"},
            // An empty entry of the current path (the working directory to
            // the loader) stays as it was.
            {"current with an empty entry", "/x::/y", "/b/arc", "/x::/y:/b/arc"},
            {"a folder that only starts like a held one", "/b/arc2", "/b/arc", "/b/arc2:/b/arc"},
            {"no folders", "/x", "", "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KyvDeviceLibraryPath::withFolders(c.current, c.folders), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kyv
