// KyvEvents: counting the shutter presses of a batch text without building its tree.
#include "KyvEvents.h"

#include <cstring>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace kyv {

namespace {

using rapidjson::SizeType;

bool isName(const char* text, SizeType length, const char* name) {
    return length == strlen(name) && memcmp(text, name, length) == 0;
}

// Reader events of one batch, counted as the dispatcher walks its tree: the
// root's first member named "params" (nesting depth 1) when it is an array,
// each of its elements (depth 2) that is an object, that element's first
// member (depth 3) when it is named "DoSnapshot" and its value is an object.
// Refuses nesting deeper than KyvEvents::kMaxDepth, as the batch parse does.
class ShutterPressCounter {
public:
    bool Null() { return scalar(); }
    bool Bool(bool /*b*/) { return scalar(); }
    bool Int(int /*i*/) { return scalar(); }
    bool Uint(unsigned /*u*/) { return scalar(); }
    bool Int64(int64_t /*i*/) { return scalar(); }
    bool Uint64(uint64_t /*u*/) { return scalar(); }
    bool Double(double /*d*/) { return scalar(); }
    bool RawNumber(const char* /*s*/, SizeType /*n*/, bool /*copy*/) { return scalar(); }
    bool String(const char* /*s*/, SizeType /*n*/, bool /*copy*/) { return scalar(); }

    bool Key(const char* s, SizeType n, bool /*copy*/) {
        if (mDepth == 1 && mParams == Params::NOT_SEEN && isName(s, n, "params")) {
            mParams = Params::NEXT;
        } else if (mDepth == 3 && mFirstKeyNext) {
            mFirstKeyNext = false;
            mPressNext = isName(s, n, "DoSnapshot");
        }
        return true;
    }
    bool StartObject() {
        if (mDepth == 3 && mPressNext) ++mCount;
        const bool element = mDepth == 2 && mParams == Params::OPEN;
        value(false);
        if (!enter()) return false;
        mFirstKeyNext = element;
        return true;
    }
    bool EndObject(SizeType /*n*/) {
        --mDepth;
        mFirstKeyNext = false;
        return true;
    }
    bool StartArray() {
        value(true);
        return enter();
    }
    bool EndArray(SizeType /*n*/) {
        --mDepth;
        if (mDepth == 1 && mParams == Params::OPEN) mParams = Params::CLOSED;
        return true;
    }

    size_t count() const { return mCount; }

private:
    enum class Params { NOT_SEEN, NEXT, OPEN, CLOSED };

    bool scalar() {
        value(false);
        return true;
    }
    // A value starts at the current depth: the one after "params" opens the
    // list when it is an array; a first member's value is read only once.
    void value(bool array) {
        if (mDepth == 1 && mParams == Params::NEXT) mParams = array ? Params::OPEN : Params::CLOSED;
        if (mDepth == 3) mPressNext = false;
    }
    bool enter() { return ++mDepth <= KyvEvents::kMaxDepth; }

    int mDepth = 0;
    Params mParams = Params::NOT_SEEN;
    bool mFirstKeyNext = false;  // the next key is an element's first member
    bool mPressNext = false;     // the next value is a "DoSnapshot" element's
    size_t mCount = 0;
};

}  // namespace

size_t KyvEvents::countShutterPresses(const char* text, size_t length) {
    if (text == nullptr) return 0;
    rapidjson::Reader reader;
    rapidjson::MemoryStream memory(text, length);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    ShutterPressCounter counter;
    // The batch parse's grammar: strict, its state on the heap. A NUL byte
    // before the end is refused there as text after the root.
    if (reader.Parse<rapidjson::kParseIterativeFlag>(stream, counter).IsError()) return 0;
    if (stream.Tell() != length) return 0;
    return counter.count();
}

}  // namespace kyv
