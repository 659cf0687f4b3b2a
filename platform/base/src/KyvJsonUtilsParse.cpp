// KyvJsonUtils: the bounded document parse (heap-held state, depth cap, text ended by its length).
#include "KyvJsonUtils.h"

#include <cstdint>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace kyv {
namespace {

using rapidjson::Document;
using rapidjson::SizeType;

// Forwards the reader's events to the document and refuses nesting deeper
// than maxDepth.
class DepthLimitedHandler {
public:
    // The reader drives this handler, and each call goes on to mDocument unchanged. Only the
    // container events touch mDepth, so scalars and keys cost no depth.
    DepthLimitedHandler(Document& document, int maxDepth) : mDocument(document), mMaxDepth(maxDepth) {}

    bool Null() { return mDocument.Null(); }
    bool Bool(bool b) { return mDocument.Bool(b); }
    bool Int(int i) { return mDocument.Int(i); }
    bool Uint(unsigned u) { return mDocument.Uint(u); }
    bool Int64(int64_t i) { return mDocument.Int64(i); }
    bool Uint64(uint64_t u) { return mDocument.Uint64(u); }
    bool Double(double d) { return mDocument.Double(d); }
    bool RawNumber(const char* s, SizeType n, bool copy) { return mDocument.RawNumber(s, n, copy); }
    bool String(const char* s, SizeType n, bool copy) { return mDocument.String(s, n, copy); }
    bool Key(const char* s, SizeType n, bool copy) { return mDocument.Key(s, n, copy); }
    // enter() runs first, so a container beyond the cap never reaches the document; the false
    // result makes the reader stop with a termination error.
    bool StartObject() { return enter() && mDocument.StartObject(); }
    bool EndObject(SizeType n) {
        --mDepth;
        return mDocument.EndObject(n);
    }
    bool StartArray() { return enter() && mDocument.StartArray(); }
    bool EndArray(SizeType n) {
        --mDepth;
        return mDocument.EndArray(n);
    }
    bool tooDeep() const { return mTooDeep; }

private:
    bool enter() {
        // With mMaxDepth 2, [[1]] passes and [[[1]]] is refused at its third bracket. With 0, only
        // a bare scalar is accepted.
        if (++mDepth > mMaxDepth) {
            mTooDeep = true;
            return false;
        }
        return true;
    }

    Document& mDocument;
    const int mMaxDepth;
    int mDepth = 0;
    bool mTooDeep = false;
};

// The reader takes its flags as a template argument, so each mix of options is its own
// instantiation, chosen in parseDocument.
template <unsigned kFlags>
bool parseWith(const char* text, size_t length, Document& document, int maxDepth, Kyv_jsonParseError_t& error) {
    rapidjson::Reader reader;
    rapidjson::MemoryStream memory(text, length);
    // This wrapper skips a leading UTF-8 byte order mark, and the memory stream yields NUL once
    // length bytes are used up, so text needs no terminator.
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    DepthLimitedHandler handler(document, maxDepth);
    bool nulBeforeEnd = false;
    auto generator = [&](Document& /*target*/) {
        // The iterative flag keeps the parser's state on the heap, so deep nesting cannot exhaust
        // the thread's stack.
        if (reader.Parse<kFlags | rapidjson::kParseIterativeFlag>(stream, handler).IsError()) return false;
        // The reader takes a NUL byte for the end of the text; whatever
        // follows it would pass unseen.
        nulBeforeEnd = stream.Tell() != length;
        return !nulBeforeEnd;
    };
    // Populate takes over the built root only when the generator returns true; after a failure the
    // document keeps the value it had before.
    document.Populate(generator);
    error = Kyv_jsonParseError_t{};
    if (reader.HasParseError()) {
        error.code = static_cast<int>(reader.GetParseErrorCode());
        error.offset = reader.GetErrorOffset();
        // The depth cap and other handler refusals share the reader's termination code, so this
        // flag tells the caller that depth was the cause.
        error.tooDeep = handler.tooDeep();
        return false;
    }
    if (nulBeforeEnd) {
        error.code = static_cast<int>(rapidjson::kParseErrorDocumentRootNotSingular);
        error.offset = stream.Tell();
        return false;
    }
    return true;
}

}  // namespace

bool KyvJsonUtils::parseDocument(const char* text, size_t length, rapidjson::Document& document,
                                 const Kyv_jsonParseOptions_t& options, Kyv_jsonParseError_t& error) {
    constexpr unsigned kComments = rapidjson::kParseCommentsFlag;
    constexpr unsigned kUtf8 = rapidjson::kParseValidateEncodingFlag;
    // Null text is parsed as empty text and ends in the reader's empty-document error.
    if (text == nullptr) length = 0;
    if (options.allowComments) {
        return options.validateUtf8 ? parseWith<kComments | kUtf8>(text, length, document, options.maxDepth, error)
                                    : parseWith<kComments>(text, length, document, options.maxDepth, error);
    }
    return options.validateUtf8 ? parseWith<kUtf8>(text, length, document, options.maxDepth, error)
                                : parseWith<rapidjson::kParseNoFlags>(text, length, document, options.maxDepth, error);
}

}  // namespace kyv
