// Tests of the host's scene model file: the descriptor it holds and the event that hands it over.
#include "KyvSceneModelFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "KyvScopedTestDir.h"

namespace kyv {
namespace {

TEST(KyvSceneModelFileTest, Open_TheRulesOfTheBuild_HoldsTheFileUntilItGoes) {
    int fd = -1;
    {
        KyvSceneModelFile model;
        ASSERT_TRUE(model.open(KyvSceneModelFile::defaultPath()));
        fd = model.fd();
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(model.size(), static_cast<int32_t>(st.st_size));
        EXPECT_EQ(model.eventParam(), "{\"FppAISDModelFD\":{\"modelFD\":" + std::to_string(fd) +
                                              ",\"modelOffset\":0,\"modelSize\":" + std::to_string(model.size()) + "}}");
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// A FIFO without a writer is refused at once: opening it for reading as a
// plain open does would wait for good.
TEST(KyvSceneModelFileTest, Open_WhenThePathIsNoModel_HoldsNothing) {
    test::ScopedTestDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    KyvSceneModelFile model;
    for (const std::string& path : {dir.file("missing.txt"), dir.path(), dir.file("fifo"), std::string("/dev/zero")}) {
        EXPECT_FALSE(model.open(path)) << path;
        EXPECT_FALSE(model.isOpen()) << path;
        EXPECT_EQ(model.eventParam(), "") << path;
    }
}

}  // namespace
}  // namespace kyv
