// Tests of the Face++ front end's model read: the host's descriptor, offset and size checked against the file, read without moving its position.
#include "FaceppSceneDetectPreview.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvScopedTestDir.h"

namespace kyv {
namespace {

// An open descriptor of a file with the given bytes; closed with the object.
class ModelFile {
public:
    ModelFile(const test::ScopedTestDir& dir, const std::string& bytes) {
        const std::string path = dir.file("model.bin");
        std::ofstream(path, std::ios::binary) << bytes;
        mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~ModelFile() {
        if (mFd >= 0) close(mFd);
    }
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;
    int fd() const { return mFd; }

private:
    int mFd = -1;
};

TEST(FaceppSceneDetectPreviewTest, LoadModel_WhenTheRangeFitsTheFile_ReadsItAndLeavesThePositionAlone) {
    test::ScopedTestDir dir;
    ModelFile file(dir, "headerRULES-BYTEStrailer");
    ASSERT_GE(file.fd(), 0);
    ASSERT_EQ(lseek(file.fd(), 3, SEEK_SET), 3);  // where the host left its descriptor
    FaceppSceneDetectPreview::setModelInfo(file.fd(), 6, 11);
    EXPECT_TRUE(FaceppSceneDetectPreview::isReadyToInit());
    const sp<KyvAdvBuffer> model = FaceppSceneDetectPreview::loadModelFacepp();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(model->getData()), model->getSize()), "RULES-BYTES");
    EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), 3);
    FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
    EXPECT_FALSE(FaceppSceneDetectPreview::isReadyToInit());
}

// No size bound of its own: a model of 64 MiB and more that lies inside the
// file is read whole (the file is sparse, so the test writes little).
TEST(FaceppSceneDetectPreviewTest, LoadModel_WhenALargeRangeFitsTheFile_ReadsItWhole) {
    test::ScopedTestDir dir;
    ModelFile file(dir, "");
    ASSERT_GE(file.fd(), 0);
    constexpr int kSize = 64 * 1024 * 1024 + 16;
    {
        const int fd = open(dir.file("model.bin").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSize + 8), 0);
        ASSERT_EQ(pwrite(fd, "TAIL", 4, kSize + 4 - 4), 4);
        close(fd);
    }
    FaceppSceneDetectPreview::setModelInfo(file.fd(), 4, kSize);
    const sp<KyvAdvBuffer> model = FaceppSceneDetectPreview::loadModelFacepp();
    FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->getSize(), static_cast<size_t>(kSize));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(model->getData()) + kSize - 4, 4), "TAIL");
}

TEST(FaceppSceneDetectPreviewTest, LoadModel_WhenTheHostsNumbersDoNotFit_ReadsNothing) {
    test::ScopedTestDir dir;
    ModelFile file(dir, "0123456789");
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "0123456789", 10), 10);
    const struct {
        const char* title;
        int fd, offset, size;
        const char* line;
    } cases[] = {
        {"not yet sent", -1, -1, -1, "Model file descriptors not yet available or invalid."},
        {"negative offset", file.fd(), -4, 4, "Model file descriptors not yet available or invalid."},
        {"past the end", file.fd(), 4, 7, "model range 4+7 outside the file of 10 bytes"},
        {"offset past the end", file.fd(), 11, 1, "model range 11+1 outside the file of 10 bytes"},
        {"empty", file.fd(), 4, 0, "empty model range at 4"},
        {"a pipe", pipeFds[0], 0, 4, "is not a readable file"},
        {"closed descriptor", 987, 0, 4, "is not a readable file"},
    };
    for (const auto& c : cases) {
        FaceppSceneDetectPreview::setModelInfo(c.fd, c.offset, c.size);
        test::LogCollector log;
        EXPECT_EQ(FaceppSceneDetectPreview::loadModelFacepp(), nullptr) << c.title;
        EXPECT_EQ(log.countContaining(c.line), 1u) << c.title;
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
}

}  // namespace
}  // namespace kyv
