// The readers of an algorithm's element: what ends a list, what drops an entry, defaults and the main library's keys.
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "AlgorithmBase.h"

namespace kyv {
namespace {

// Small JSON texts go through parsed() into the static readers of AlgorithmBase, and the returned
// lists and structures are checked field by field. The cases separate three outcomes for bad
// input: the list ends at the element, the entry alone is dropped, or the field keeps its default.
// No state is shared between tests.
rapidjson::Document parsed(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    // An EXPECT, because gtest's ASSERT macros need a function returning void. A typo in a test's
    // text is therefore reported here, and the reader still runs on the failed document.
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

TEST(JobDescriptionReaderTest, ParseJsonInputs_WhenAnElementIsUnreadable_EndsTheListThere) {
    struct ListCase {
        const char* name;
        std::string inputs;
        size_t count;
    };
    const std::string good = "{\"imagerIndex\":0,\"format\":\"nv12\",\"source\":\"buffer-pool\"}";
    // A bad element stands between two good ones, so the count tells the rules apart: 1 means the
    // list ended there, 2 would mean that only the bad element was dropped, and 0 that the whole
    // list was lost.
    const ListCase cases[] = {
            {"all readable", "[" + good + "," + good + "]", 2},
            {"a jpeg input", "[" + good + ",{\"format\":\"jpeg\"}," + good + "]", 1},
            {"an unknown source", "[" + good + ",{\"source\":\"camera\"}," + good + "]", 1},
            {"a source that is not text", "[{\"source\":3}," + good + "]", 0},
            {"an element that is not an object", "[" + good + ",7," + good + "]", 1},
            {"an nv12 value that is not an object", "[{\"format\":\"nv12\",\"nv12\":[]}]", 0},
            {"no format and no source: kept with code 0", "[{}]", 1},
            {"not an array", "{}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlgorithmBase::parseJsonInputs(parsed(c.inputs)).size(), c.count);
    }
}

TEST(JobDescriptionReaderTest, ParseJsonInputs_WhenCountIsNotAnInt_KeepsTheDefault) {
    // The text "2" is not converted and leaves -1, yet its element stays in the list. An explicit
    // 0 is a value of its own and must not be mistaken for a missing count.
    const auto inputs = AlgorithmBase::parseJsonInputs(parsed("[{\"count\":\"2\"},{\"count\":0},{\"count\":3}]"));
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0]->count, -1);
    EXPECT_EQ(inputs[1]->count, 0);
    EXPECT_EQ(inputs[2]->count, 3);
}

TEST(JobDescriptionReaderTest, ParseJsonSourceFile_WhenEntriesAreMalformed_DropsOrEndsAsTheRuleSays) {
    // A sequence given as text drops /a, while a missing one keeps /b with -1. A path that is not
    // text drops the entry with sequence 4. Neither the bare 8 nor the entry after it, which has
    // no path, adds a file.
    const auto files = AlgorithmBase::parseJsonSourceFile(parsed(
            "[{\"ioSequence\":\"3\",\"path\":\"/a\"},{\"path\":\"/b\"},{\"ioSequence\":4,\"path\":5},"
            "{\"ioSequence\":6,\"path\":\"/c\",\"compression\":\"none\",\"encryption\":7},8,{\"ioSequence\":9}]"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->file->ioSequence, -1);
    EXPECT_EQ(files[0]->file->path, "/b");
    EXPECT_EQ(files[1]->file->ioSequence, 6);
    // The text "none" reads as code 1, whereas the encryption value 7 is not text and leaves 0,
    // without costing the entry.
    EXPECT_EQ(files[1]->file->compression, 1);
    EXPECT_EQ(files[1]->file->encryption, 0);
}

TEST(JobDescriptionReaderTest, ParseJsonFormatJpeg_WhenKeysVary_ReadsDefaultsAndTheMainLibraryTimestamp) {
    auto jpeg = AlgorithmBase::parseJsonFormatJpeg(parsed("{}"));
    EXPECT_EQ(jpeg->quality, -1);
    EXPECT_EQ(jpeg->tsNs, -1);
    jpeg = AlgorithmBase::parseJsonFormatJpeg(parsed("{\"timestamp\":5,\"quality\":90}"));
    EXPECT_EQ(jpeg->tsNs, 5);
    EXPECT_EQ(jpeg->quality, 90);
    // With both keys present timestampNs wins; timestamp counts only when it stands alone, as in
    // the case before.
    jpeg = AlgorithmBase::parseJsonFormatJpeg(parsed("{\"timestamp\":5,\"timestampNs\":6}"));
    EXPECT_EQ(jpeg->tsNs, 6);
    // Each half of a reference is read on its own: an id of -5 becomes 0 while its path is kept,
    // and a numeric path becomes empty while id 12 is kept. An app6 that is not an object leaves
    // an empty path.
    jpeg = AlgorithmBase::parseJsonFormatJpeg(
            parsed("{\"exif\":{\"id\":-5,\"path\":\"/e\"},\"app6\":\"x\",\"makernote\":{\"id\":12,\"path\":3}}"));
    EXPECT_EQ(jpeg->exif.id, 0u);
    EXPECT_EQ(jpeg->exif.path, "/e");
    EXPECT_EQ(jpeg->app6.path, "");
    EXPECT_EQ(jpeg->makernote.id, 12u);
    EXPECT_EQ(jpeg->makernote.path, "");
}

TEST(JobDescriptionReaderTest, ParseJsonOutputs_WhenTargetsVary_ReadsTheNamedArray) {
    const auto outputs = AlgorithmBase::parseJsonOutputs(
            parsed("[{\"imagerIndex\":1,\"format\":\"jpeg\",\"jpeg\":{\"quality\":80},\"target\":\"client\","
                   "\"client\":[{\"ioSequence\":3},{\"ioSequence\":4}]},"
                   "{\"format\":\"nv12\",\"target\":\"buffer-pool\",\"buffer-pool\":{}},"
                   "{\"target\":\"elsewhere\"},{\"target\":\"client\"}]"));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0]->imagerIndex, 1);
    EXPECT_EQ(outputs[0]->target, KYV_JOB_TARGET_CLIENT);
    // The target's text is also the key of the array that is read, so "client" yields two entries
    // here. The second output has an object under its key instead of an array, and is kept with no
    // entries.
    ASSERT_EQ(outputs[0]->targetInfo.size(), 2u);
    EXPECT_EQ(outputs[0]->targetInfo[1]->ioSequence(), 4);
    EXPECT_EQ(outputs[0]->formatInfo->jpeg->quality, 80);
    EXPECT_TRUE(outputs[1]->targetInfo.empty());
}

}  // namespace
}  // namespace kyv
