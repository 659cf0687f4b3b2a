// Tests of KyvJsonUtils::parseDocument: grammar options, end of text, depth cap, deep nesting on a small stack.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include "KyvRunOnStack.h"
#include "KyvJsonUtils.h"

namespace kyv {
namespace {

// The defaults refuse comments, let invalid UTF-8 through and cap nesting at KYV_JSON_MAX_DEPTH,
// as the cases below show.
Kyv_jsonParseOptions_t strict() { return Kyv_jsonParseOptions_t{}; }

Kyv_jsonParseOptions_t withComments() {
    Kyv_jsonParseOptions_t options;
    options.allowComments = true;
    return options;
}

Kyv_jsonParseOptions_t validatingUtf8() {
    Kyv_jsonParseOptions_t options;
    options.validateUtf8 = true;
    return options;
}

Kyv_jsonParseOptions_t depthAtMost(int depth) {
    Kyv_jsonParseOptions_t options;
    options.maxDepth = depth;
    return options;
}

// An array counts as one level even when empty, so depth 3 gives "[[[]]]".
std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level adds the five characters {"a": before the innermost 1, so depth 2 gives
// {"a":{"a":1}}. The offset expected for objects past the cap rests on this length.
std::string nestedObjects(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

struct ParseCase {
    const char* what;
    std::string text;
    Kyv_jsonParseOptions_t options;
    int code;       // 0: read
    size_t offset;  // where reading stopped, when refused (past the cap: the bracket that went too deep)
    // Set when the depth cap ended the parse. The code is then kParseErrorTermination, which alone
    // does not say why reading was stopped.
    bool tooDeep;
};

TEST(KyvJsonParseTest, ParseDocument_WhenTextIsRelaxedOrMalformed_AnswersByItsOptions) {
    using namespace rapidjson;
    // The NUL is added as a char, because a string built from a plain literal would end at it. The
    // root takes 7 bytes, so the NUL sits at offset 7, where the parse must stop.
    const std::string nulAfterRoot = std::string("{\"a\":1}") + '\0' + "{\"b\":2}";
    // The NUL follows 15 bytes of root and comment. It ends the comment but not the text, so it is
    // refused as content after the root.
    const std::string nulEndsComment = std::string("{\"a\":1} // note") + '\0' + "{\"b\":2}";
    // Offsets count bytes from 0. With a cap of 4, the fifth '[' is at offset 4 and the fifth '{'
    // at 4 * 5 = 20. In the trailing comma case the reader wants a name after the comma and finds
    // '}' at offset 8.
    const std::vector<ParseCase> cases = {
        {"object", "{\"a\": [1, {\"b\": \"c\"}]}", strict(), 0, 0, false},
        {"empty text", "", strict(), kParseErrorDocumentEmpty, 0, false},
        {"whitespace only", " \n\t", strict(), kParseErrorDocumentEmpty, 3, false},
        {"comment, strict", "/* c */ {\"a\": 1}", strict(), kParseErrorValueInvalid, 0, false},
        {"comments allowed", "// head\n{\"a\": /* one */ 1} // tail", withComments(), 0, 0, false},
        {"trailing comma", "{\"a\": 1,}", withComments(), kParseErrorObjectMissName, 8, false},
        {"NaN", "[NaN]", strict(), kParseErrorValueInvalid, 1, false},
        {"text after the root", "{\"a\": 1} x", strict(), kParseErrorDocumentRootNotSingular, 9, false},
        {"NUL and a second root after the root", nulAfterRoot, strict(), kParseErrorDocumentRootNotSingular, 7,
         false},
        {"NUL ending a line comment", nulEndsComment, withComments(), kParseErrorDocumentRootNotSingular, 15, false},
        {"NUL inside the root", std::string("{\"a\":") + '\0' + "1}", strict(), kParseErrorValueInvalid, 5, false},
        {"invalid UTF-8, not checked", "[\"a\xff\"]", strict(), 0, 0, false},
        {"invalid UTF-8, checked", "[\"a\xff\"]", validatingUtf8(), kParseErrorStringInvalidEncoding, 3, false},
        {"nesting at the cap", nestedArrays(4), depthAtMost(4), 0, 0, false},
        {"arrays past the cap", nestedArrays(5), depthAtMost(4), kParseErrorTermination, 4, true},
        {"objects past the cap", nestedObjects(5), depthAtMost(4), kParseErrorTermination, 20, true},
        {"default cap", nestedArrays(KYV_JSON_MAX_DEPTH), strict(), 0, 0, false},
        {"past the default cap", nestedArrays(KYV_JSON_MAX_DEPTH + 1), strict(), kParseErrorTermination,
         KYV_JSON_MAX_DEPTH, true},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        Kyv_jsonParseError_t error;
        // Since -1 is not an expected code, a successful parse must write 0 itself to pass.
        error.code = -1;
        const bool read = KyvJsonUtils::parseDocument(c.text, document, c.options, error);
        EXPECT_EQ(read, c.code == 0);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.tooDeep, c.tooDeep);
        if (c.code != 0) {
            EXPECT_EQ(error.offset, c.offset);
            // A refused text leaves a null document, so a caller cannot pick up a half-built tree.
            EXPECT_TRUE(document.IsNull());
        } else {
            // The accepted texts all have an object or array as root, so null here would mean that
            // nothing was built.
            EXPECT_FALSE(document.IsNull());
        }
    }
}

TEST(KyvJsonParseTest, ParseDocument_WhenTextIsRead_BuildsTheTreeFromTheGivenBytesOnly) {
    rapidjson::Document document;
    Kyv_jsonParseError_t error;
    const std::string text = "{\"a\": [1, {\"b\": \"c\"}]}, \"rest\"";
    // Cut inside the root: refused, even though the bytes after the cut would complete it.
    EXPECT_FALSE(KyvJsonUtils::parseDocument(text.data(), text.find(','), document, strict(), error));
    // The first comma is at offset 8, so the parser gets only {"a": [1 and must report the array
    // as unfinished.
    EXPECT_EQ(error.code, rapidjson::kParseErrorArrayMissCommaOrSquareBracket);

    // Cut after the root: read, although the bytes after the cut are not JSON.

    const size_t rootEnd = text.find("},") + 1;
    // The inner '}' is followed by ']', so the first "}," belongs to the root, and adding 1 keeps
    // its closing brace. The document and error of the refused parse are used again here.
    ASSERT_TRUE(KyvJsonUtils::parseDocument(text.data(), rootEnd, document, strict(), error));
    ASSERT_TRUE(document.IsObject());
    EXPECT_EQ(document["a"][0].GetInt(), 1);
    EXPECT_STREQ(document["a"][1]["b"].GetString(), "c");
}

TEST(KyvJsonParseTest, ParseDocument_WhenNestedAMillionDeep_RefusesWithoutExhaustingTheStack) {
    // The second text never closes its brackets. The cap is reached long before the end of the
    // text, so it must give the same error as the closed ones.
    const std::vector<std::string> texts = {nestedArrays(1000000), std::string(1000000, '['), nestedObjects(1000000)};
    for (const std::string& text : texts) {
        for (const bool smallStack : {false, true}) {
            // Only the first 12 characters go into the trace, as the texts run to millions of
            // characters.
            SCOPED_TRACE(text.substr(0, 12) + (smallStack ? " on a 1 MB stack" : " on the test thread"));
            // Starting from true means that a parse which did not run, or did not store its
            // result, fails the check below.
            bool read = true;
            Kyv_jsonParseError_t error;
            // The document lives inside the lambda, so building it and freeing it both happen on
            // the stack under test.
            auto parse = [&] {
                rapidjson::Document document;
                read = KyvJsonUtils::parseDocument(text, document, strict(), error);
            };
            if (smallStack) {
                test::runOnStack(test::kSmallThreadStack, parse);
            } else {
                parse();
            }
            EXPECT_FALSE(read);
            EXPECT_TRUE(error.tooDeep);
            EXPECT_EQ(error.code, rapidjson::kParseErrorTermination);
        }
    }
}

}  // namespace
}  // namespace kyv
