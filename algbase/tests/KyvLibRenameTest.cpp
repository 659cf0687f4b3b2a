// A library container whose name changes loads each name once into a table of its own (own executable).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLibLoader.h"

namespace kyv {
namespace {

struct NamedTable {
    std::string loadedFrom;
    int (*entry)() = nullptr;
};

int entryA() { return 1; }
int entryB() { return 2; }

std::vector<std::string> gLoads;

// Stands for a loader of a configured library: "missing..." names fail.
int32_t namedLoader(NamedTable* table, const std::string& name) {
    gLoads.push_back(name);
    if (name.rfind("missing", 0) == 0) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    table->loadedFrom = name;
    table->entry = name == "libA.so" ? &entryA : &entryB;
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

using NamedLib = KyvLibLoader::KyvLibContainerWithLibName<NamedTable, &namedLoader>;

TEST(KyvLibRenameTest, SetName_WhenLibraryRenamed_LoadsNewNameOnceAndKeepsOldTable) {
    EXPECT_EQ(NamedLib::get(), nullptr);  // no name yet: nothing to open
    EXPECT_TRUE(gLoads.empty());

    NamedLib::setName("libA.so");
    NamedTable* a = NamedLib::get();
    ASSERT_NE(a, nullptr);
    NamedLib::setName("libA.so");
    EXPECT_EQ(NamedLib::get(), a);

    NamedLib::setName("libB.so");
    NamedTable* b = NamedLib::get();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    // The table earlier callers hold is untouched by the rename.
    EXPECT_EQ(a->loadedFrom, "libA.so");
    EXPECT_EQ(a->entry(), 1);
    EXPECT_EQ(b->entry(), 2);

    NamedLib::setName("libA.so");
    EXPECT_EQ(NamedLib::get(), a);

    NamedLib::setName("missing.so");
    EXPECT_EQ(NamedLib::get(), nullptr);
    EXPECT_EQ(NamedLib::get(), nullptr);
    NamedLib::setName("libB.so");
    EXPECT_EQ(NamedLib::get(), b);
    NamedLib::setName("missing.so");
    EXPECT_EQ(NamedLib::get(), nullptr);

    EXPECT_EQ(gLoads, (std::vector<std::string>{"libA.so", "libB.so", "missing.so"}));
}

}  // namespace
}  // namespace kyv
