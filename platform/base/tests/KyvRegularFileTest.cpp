// Tests of KyvRegularFile: what outside paths and descriptors name, and how far reads may go.
#include "KyvRegularFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KyvScopedTestDir.h"

namespace kyv {
namespace {

using R = KyvRegularFile;

// A descriptor of the test's own, closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    // A failed open leaves -1 here, so the check keeps close from being called on a number that
    // names nothing.
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, and the second close could hit an unrelated
    // descriptor that had been given the number meanwhile.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The folder every case looks into: a FIFO (held open at both ends by the
// test, so that a blocking open of it would return rather than hang), a
// directory, an empty file and a short one.
class KyvRegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first because each file below is named inside this folder. A fatal failure in
        // SetUp makes gtest skip the test body.
        ASSERT_FALSE(mDir.path().empty());
        ASSERT_EQ(::mkfifo(mDir.file("fifo").c_str(), 0600), 0);
        // On Linux, O_RDWR on a FIFO succeeds without a peer and makes this one descriptor reader
        // and writer at once.
        mFifoEnd = std::make_unique<Fd>(::open(mDir.file("fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(mFifoEnd->fd, 0);
        ASSERT_EQ(::mkdir(mDir.file("dir").c_str(), 0700), 0);
        // Opening the temporary stream creates the file, and the end of the statement closes it
        // with nothing written.
        std::ofstream(mDir.file("empty")).flush();
        // Exactly three bytes with no line end. The bounds and ranges in the cases below (2, 3, 4)
        // are chosen around this size.
        std::ofstream(mDir.file("short"), std::ios::binary) << "abc";
    }

    // Members are destroyed in reverse order, so the FIFO descriptor is closed before the folder
    // object goes.
    test::ScopedTestDir mDir;
    std::unique_ptr<Fd> mFifoEnd;
};

// Each path goes through open and readAll. The two answers differ in the last row alone: open
// takes no bound and accepts the three-byte file, while readAll with a bound of 2 refuses it.
TEST_F(KyvRegularFileTest, OpenAndReadAll_WhenPathNamesEachKind_AcceptOnlyRegularFilesWithinTheBound) {
    const struct {
        const char* what;
        std::string path;
        // The bound is inclusive: three bytes pass with 3 and are too large for 2.
        size_t maxBytes;
        R::Refusal_e open, readAll;
        // Compared just where readAll succeeds. In the refused rows the empty text is a filler.
        const char* bytes;
    } cases[] = {
            {"FIFO", mDir.file("fifo"), 16, R::KYV_FILE_NOT_REGULAR, R::KYV_FILE_NOT_REGULAR, ""},
            {"directory", mDir.file("dir"), 16, R::KYV_FILE_NOT_REGULAR, R::KYV_FILE_NOT_REGULAR, ""},
            {"character device", "/dev/zero", 16, R::KYV_FILE_NOT_REGULAR, R::KYV_FILE_NOT_REGULAR, ""},
            {"missing", mDir.file("none"), 16, R::KYV_FILE_CANNOT_OPEN, R::KYV_FILE_CANNOT_OPEN, ""},
            {"empty path", "", 16, R::KYV_FILE_EMPTY_PATH, R::KYV_FILE_EMPTY_PATH, ""},
            {"NUL inside", mDir.file("short") + std::string(1, '\0') + "x", 16, R::KYV_FILE_EMPTY_PATH,
             R::KYV_FILE_EMPTY_PATH, ""},
            {"empty file", mDir.file("empty"), 16, R::KYV_FILE_OK, R::KYV_FILE_OK, ""},
            {"short file", mDir.file("short"), 16, R::KYV_FILE_OK, R::KYV_FILE_OK, "abc"},
            {"file at the bound", mDir.file("short"), 3, R::KYV_FILE_OK, R::KYV_FILE_OK, "abc"},
            {"file beyond the bound", mDir.file("short"), 2, R::KYV_FILE_OK, R::KYV_FILE_TOO_LARGE, ""},
    };
    for (const auto& c : cases) {
        R file;
        EXPECT_EQ(R::open(c.path, file), c.open) << c.what;
        EXPECT_EQ(file.isOpen(), c.open == R::KYV_FILE_OK) << c.what;
        // The preset text tells an output left alone from one that was cleared: the empty file
        // must turn it into "", a refusal must not touch it.
        std::string out = "untouched";
        EXPECT_EQ(R::readAll(c.path, c.maxBytes, out), c.readAll) << c.what;
        EXPECT_EQ(out, c.readAll == R::KYV_FILE_OK ? std::string(c.bytes) : "untouched") << c.what;
    }
}

TEST_F(KyvRegularFileTest, Open_WhenRegular_ReadsOnlyInsideTheFile) {
    R file;
    ASSERT_EQ(R::open(mDir.file("short"), file), R::KYV_FILE_OK);
    EXPECT_EQ(file.size(), 3);
    // Opened without blocking, read as an ordinary descriptor afterwards.
    char bytes[4] = {};
    // Offset 1 plus 2 bytes ends at 3, the file's size, so this is the last two-byte range that
    // fits.
    EXPECT_TRUE(file.readAt(1, bytes, 2));
    EXPECT_EQ(std::string(bytes, 2), "bc");
    // 2 + 2 = 4 runs past the size of 3, and the read fails as a whole instead of returning the
    // one byte that is there.
    EXPECT_FALSE(file.readAt(2, bytes, 2));  // one byte short
    EXPECT_FALSE(file.readAt(-1, bytes, 1));

    // The moved-from object is inspected on purpose: it must give up the descriptor, so that a
    // single owner closes it.
    R moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(moved.isOpen());
}

TEST_F(KyvRegularFileTest, Open_WhenLinksAreNotFollowed_RefusesALinkEvenToARegularFile) {
    ASSERT_EQ(::symlink(mDir.file("short").c_str(), mDir.file("link").c_str()), 0);
    R file;
    EXPECT_EQ(R::open(mDir.file("link"), file), R::KYV_FILE_OK);
    R noLink;
    // The third argument turns link following off; the call above leaves it at its default, which
    // follows.
    EXPECT_EQ(R::open(mDir.file("link"), noLink, false), R::KYV_FILE_CANNOT_OPEN);
    // ELOOP is what open(2) reports under O_NOFOLLOW for a link, so errno has to survive until the
    // caller reads it.
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(noLink.isOpen());
    // The same object can be opened after a refusal, and turning links off does not affect a plain
    // file.
    EXPECT_EQ(R::open(mDir.file("short"), noLink, false), R::KYV_FILE_OK);
}

TEST_F(KyvRegularFileTest, CheckRange_WhenDescriptorNamesEachKind_AcceptsOnlyRangesInsideRegularFiles) {
    Fd dir(::open(mDir.file("dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    Fd empty(::open(mDir.file("empty").c_str(), O_RDONLY | O_CLOEXEC));
    Fd shortFile(::open(mDir.file("short").c_str(), O_RDONLY | O_CLOEXEC));
    // Opened after the other descriptors and then closed, so that no later open in this test can
    // take over the number.
    int closed = ::open(mDir.file("short").c_str(), O_RDONLY | O_CLOEXEC);
    ::close(closed);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    const struct {
        const char* what;
        int fd;
        // Offset 2 with a size of INT64_MAX would overflow if the two were simply added, so the
        // check must refuse it without forming that sum. Offset 4 with size 0 is refused too: an
        // empty range still has to start within the file.
        int64_t offset, size;
        R::Refusal_e expected;
    } cases[] = {
            {"FIFO", mFifoEnd->fd, 0, 1, R::KYV_FILE_NOT_REGULAR},
            {"directory", dir.fd, 0, 1, R::KYV_FILE_NOT_REGULAR},
            {"character device with the largest size", zero.fd, 0, kInt32Max, R::KYV_FILE_NOT_REGULAR},
            {"closed descriptor", closed, 0, 1, R::KYV_FILE_CANNOT_OPEN},
            {"no descriptor", -1, 0, 1, R::KYV_FILE_CANNOT_OPEN},
            {"empty file", empty.fd, 0, 1, R::KYV_FILE_OUT_OF_RANGE},
            {"short file, size beyond", shortFile.fd, 0, 4, R::KYV_FILE_OUT_OF_RANGE},
            {"short file, offset beyond", shortFile.fd, 4, 0, R::KYV_FILE_OUT_OF_RANGE},
            {"declared size far beyond", shortFile.fd, 1, kInt32Max, R::KYV_FILE_OUT_OF_RANGE},
            {"sum past the top", shortFile.fd, 2, kMax, R::KYV_FILE_OUT_OF_RANGE},
            {"negative offset", shortFile.fd, -1, 1, R::KYV_FILE_OUT_OF_RANGE},
            {"negative size", shortFile.fd, 0, -1, R::KYV_FILE_OUT_OF_RANGE},
            {"whole file", shortFile.fd, 0, 3, R::KYV_FILE_OK},
            {"last byte", shortFile.fd, 2, 1, R::KYV_FILE_OK},
    };
    for (const auto& c : cases) EXPECT_EQ(R::checkRange(c.fd, c.offset, c.size), c.expected) << c.what;
}

}  // namespace
}  // namespace kyv
