// KyvMessage: a four-character code, a target handler and typed keyed fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "KyvHandler.h"
#include "RefBase.h"

namespace kyv {

// Builds a four-character code; the first character goes in the high byte.
constexpr uint32_t KyvFourCC(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// Character index (0..3, high byte first) of a four-character code, for logs
// that print the code as text.
constexpr char KyvFourCCChar(uint32_t what, int index) { return static_cast<char>((what >> (8 * (3 - index))) & 0xFF); }

class KyvMessage : public RefBase {
public:
    explicit KyvMessage(uint32_t what = 0, const sp<KyvHandler>& target = nullptr);
    // Takes the target without a temporary strong reference.
    template <typename T>
    KyvMessage(uint32_t what, const sp<T>& target) : mWhat(what), mTarget(static_cast<KyvHandler*>(target.get())) {}

    ~KyvMessage() override;

    KyvMessage(const KyvMessage&) = delete;
    KyvMessage& operator=(const KyvMessage&) = delete;

    // A message is filled by one thread and then posted; after posting only
    // the receiving handler touches it.
    uint32_t what() const { return mWhat; }
    void setWhat(uint32_t what) { mWhat = what; }
    void setTarget(const sp<KyvHandler>& target) { mTarget = target; }
    sp<KyvHandler> getTarget() const { return mTarget.promote(); }

    // Setting a key again replaces its value (and its type). Each find returns
    // whether the key exists with that type; out is written only then.
    void setInt32(const char* name, int32_t value);
    void setInt64(const char* name, int64_t value);
    void setBool(const char* name, bool value);
    void setString(const char* name, std::string value);
    // A borrowed address; the message never owns or frees it.
    void setPointer(const char* name, void* value);
    // A strong reference, released with the message (also when it is dropped).
    void setObject(const char* name, const sp<RefBase>& object);

    bool findInt32(const char* name, int32_t* out) const;
    bool findInt64(const char* name, int64_t* out) const;
    bool findBool(const char* name, bool* out) const;
    bool findString(const char* name, std::string* out) const;
    bool findPointer(const char* name, void** out) const;
    bool findObject(const char* name, sp<RefBase>* out) const;
    // The object when it exists and is a T; null otherwise.
    template <typename T>
    sp<T> findObjectAs(const char* name) const {
        sp<RefBase> obj;
        if (!findObject(name, &obj)) return nullptr;
        return sp<T>(dynamic_cast<T*>(obj.get()));
    }

    bool contains(const char* name) const;
    size_t countEntries() const { return mInlineCount + mOverflow.size(); }

    // Any thread. Queues the message for its target, due delayUs microseconds
    // from now (0 = now). Messages run in due-time order; among messages due at
    // the same time a higher priority goes first. Returns 0, -22 without a
    // target, -38 when the target's thread is not running or the target is
    // gone.
    int post(int64_t delayUs = 0, int32_t priority = 0);
    // Any thread. Queues the message, due now, ahead of every message of the
    // same due time and priority posted before it.
    int postLIFO(int32_t priority = 0);

    // "abcd" text of a code, non-printable characters as '.'.
    static std::string whatToString(uint32_t what);

private:
    friend class KyvProcessThread;
    // A looper releases the messages sent to its own thread one after another.
    // Between these two calls (on the looper's thread, which holds a strong
    // reference to target throughout), a message for target destroyed on this
    // thread leaves its weak reference to target open; the close drops them
    // together, so the target's counts, which posters update, are written
    // once per batch rather than once per message.
    static void openTargetRelease(const KyvHandler* target);
    static void closeTargetRelease();

    using Value = std::variant<int32_t, int64_t, bool, std::string, void*, sp<RefBase>>;
    using Entry = std::pair<std::string, Value>;
    // Most messages carry a few fields: those live inside the message, so
    // posting costs no allocation beyond the message itself.
    static constexpr size_t kInlineEntries = 4;

    template <typename T>
    void setValue(const char* name, T value);
    Value* findValue(const char* name);
    const Value* findValue(const char* name) const;

    // An inline entry exists only once set: a message of one field writes the
    // memory of that field alone, which matters because messages are made on
    // one core and released on another.
    union Slot {
        Slot() {}
        ~Slot() {}
        Entry entry;
    };

    uint32_t mWhat;
    uint32_t mInlineCount = 0;
    wp<KyvHandler> mTarget;
    // While the message waits in its thread's list of plain posts (see
    // KyvProcessThread): the next older post, its due time, and the mark that
    // keeps a second post of the same message out of the list meanwhile.
    KyvMessage* mPostedNext = nullptr;
    int64_t mPostedDue = 0;
    std::atomic<bool> mInPostList{false};
    std::vector<Entry> mOverflow;
    Slot mInline[kInlineEntries];
};

}  // namespace kyv
