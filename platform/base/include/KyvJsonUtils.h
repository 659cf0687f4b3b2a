// KyvJsonUtils: typed readers of one member of a RapidJSON object.
//
// parseValue(node, key, out, imagerIndex) answers 0 when the member was read
// into out; otherwise out is unchanged and the answer is KYV_JSON_MISSING (node
// not an object, or no such member) or KYV_JSON_BAD_VALUE (wrong type, a value
// that does not fit the target, an array too short for the imager index), the
// latter with one error line naming the key.
//
// The imager index selects per-imager values, the same way for every section:
//   - a scalar target (bool, integers, floats, string) takes a scalar member as
//     it is, or, when the member is an array, the entry at the imager index;
//   - a list target (std::vector<...>, float pairs, the 64-bit map) takes an
//     array of its elements as it is, or, when the member is an array whose
//     entries are themselves arrays of elements, the inner array at the imager
//     index.
// A negative imager index selects nothing: only the plain forms are read.
// Elements of the float-pair list are [a, b] arrays; entries of the
// map<int64_t, double> are [key, value] arrays whose keys must be unique.
//
// Numbers are range-checked: an integer target takes only integers that fit it
// (3.0 is not an integer), a float target only numbers within float range, a
// double target any number.
//
// parseDocument is the one way a JSON text from outside (the configuration, the
// sensor information, app events, camera metadata) becomes a tree: see below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

namespace kyv {

enum Kyv_jsonStatus_e : int {
    KYV_JSON_OK = 0,
    KYV_JSON_BAD_VALUE = 7,
    KYV_JSON_MISSING = 8,
};

// ---- Parsing a document.

// Deepest nesting of arrays and objects a document may have unless its reader
// asks for less. Far beyond any document of ours, and shallow enough that a
// recursive walk of the tree (a copy, a writer) stays small on any stack.
constexpr int KYV_JSON_MAX_DEPTH = 128;

// How parseDocument reads a text: strict JSON unless a flag relaxes it.
struct Kyv_jsonParseOptions_t {
    int maxDepth = KYV_JSON_MAX_DEPTH;  // deepest nesting of arrays and objects
    bool allowComments = false;         // "//" and "/* */" comments between tokens
    bool validateUtf8 = false;          // refuse strings that are not valid UTF-8
};

// Why parseDocument refused a text.
struct Kyv_jsonParseError_t {
    int code = 0;          // rapidjson::ParseErrorCode; 0 when the text was read
    size_t offset = 0;     // byte offset at which reading stopped
    bool tooDeep = false;  // the nesting went past maxDepth (code is then the termination code)
};

class KyvJsonUtils {
public:
    // Any thread. True when node is an object with a member named key.
    static bool checkExists(const rapidjson::Value& node, const char* key);

    // Any thread. An optional member: true when it was read or is absent (out
    // unchanged), false only when it is present with the wrong type or range.
    template <typename T>
    static bool parseOptional(const rapidjson::Value& node, const char* key, T& out, int imagerIndex = -1) {
        return parseValue(node, key, out, imagerIndex) != KYV_JSON_BAD_VALUE;
    }

    // Any thread (the node must not change meanwhile). See the file comment.
    static int parseValue(const rapidjson::Value& node, const char* key, bool& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, int32_t& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, uint32_t& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, uint16_t& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, int64_t& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, float& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, double& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::string& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<bool>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<int32_t>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<uint32_t>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<int64_t>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<float>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<double>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::vector<std::string>& out,
                          int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key,
                          std::vector<std::pair<float, float>>& out, int imagerIndex = -1);
    static int parseValue(const rapidjson::Value& node, const char* key, std::map<int64_t, double>& out,
                          int imagerIndex = -1);

    // Any thread. Reads a list of numbers (as parseValue does for a vector)
    // into out[0 .. count-1]. A list longer than maxCount is refused
    // (KYV_JSON_BAD_VALUE) and nothing is written; count is set only on success.
    static int parseIntArr(const rapidjson::Value& node, const char* key, int32_t* out, size_t maxCount,
                           size_t& count, int imagerIndex = -1);
    static int parseFloatArr(const rapidjson::Value& node, const char* key, float* out, size_t maxCount,
                             size_t& count, int imagerIndex = -1);

    // ---- Parsing a document.

    // Any thread. Parses the length bytes at text into document. The parse
    // keeps its state on the heap, so no nesting can exhaust the call stack,
    // and refuses nesting deeper than options.maxDepth. The text ends at
    // length, not at a NUL: a NUL byte where the text could only end is
    // refused (root not singular, at the NUL's offset), as is any other text
    // after the root. Answers true with the tree in document; otherwise false,
    // with error filled in and document unchanged. Logs nothing: each reader
    // reports a refused text with its own message.
    static bool parseDocument(const char* text, size_t length, rapidjson::Document& document,
                              const Kyv_jsonParseOptions_t& options, Kyv_jsonParseError_t& error);
    static bool parseDocument(const std::string& text, rapidjson::Document& document,
                              const Kyv_jsonParseOptions_t& options, Kyv_jsonParseError_t& error) {
        return parseDocument(text.data(), text.size(), document, options, error);
    }
};

// ---- Reading the keys of one record ---------------------------------------
// Reads keys of one JSON object with KyvJsonUtils::parseValue and one imager
// index, remembering whether every read succeeded, so that a record reads all
// its keys and then reports one failure. Used on one thread at a time; the
// node must outlive the reader and not change meanwhile.
//
// Every failure of a required key writes one error line naming the key: a
// bad value as parseValue says, a missing one as
// "<function>: Error: missing JSON value: <key>", where function is the name
// the record's reader gave (default "read").
class KyvJsonKeyReader {
public:
    KyvJsonKeyReader(const rapidjson::Value& node, int imagerIndex, const char* function = "read")
        : mNode(node), mIndex(imagerIndex), mFunction(function != nullptr ? function : "read") {}

    // A required key: true when it was read; missing or bad, the failure is
    // noted (with its line) and out is unchanged.
    template <typename T>
    bool read(const char* key, T& out) {
        const int status = KyvJsonUtils::parseValue(mNode, key, out, mIndex);
        if (status == KYV_JSON_MISSING) noteMissing(key);
        mOk &= status == KYV_JSON_OK;
        return status == KYV_JSON_OK;
    }
    // An optional key: true when it was read; absent, out is unchanged and
    // nothing is noted; present but bad, the failure is noted.
    template <typename T>
    bool readOptional(const char* key, T& out) {
        const int status = KyvJsonUtils::parseValue(mNode, key, out, mIndex);
        mOk &= status != KYV_JSON_BAD_VALUE;
        return status == KYV_JSON_OK;
    }
    // A required whole number that must lie in [min, max]. A value outside is
    // a failure like a bad value: one error line naming the key, out unchanged.
    bool readInRange(const char* key, int32_t& out, int32_t min, int32_t max);
    bool readInRange(const char* key, int64_t& out, int64_t min, int64_t max);

    // Notes a failure found by the caller's own checks.
    void fail() { mOk = false; }
    // True while every read succeeded.
    bool ok() const { return mOk; }
    const rapidjson::Value& node() const { return mNode; }
    int imagerIndex() const { return mIndex; }

private:
    // The missing-value line for key; none when the node itself is not an
    // object (parseValue has said so).
    void noteMissing(const char* key) const;

    const rapidjson::Value& mNode;
    int mIndex;
    const char* mFunction;  // a literal or other text that outlives the reader
    bool mOk = true;
};

}  // namespace kyv
