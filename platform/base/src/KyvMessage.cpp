// KyvMessage: keyed fields and posting to the target handler.
#include "KyvMessage.h"

#include <cstring>
#include <new>

#include "KyvStatus.h"

namespace kyv {

namespace {

// Weak references to one target kept open on this thread (see openTargetRelease).
struct TargetRelease {
    // Between openTargetRelease and closeTargetRelease, destroyed messages for this target hand
    // their weak references over here, and the close drops them together.
    const KyvHandler* target = nullptr;
    RefBase::weakref_type* refs = nullptr;
    int32_t count = 0;
};
// Being per thread, the record needs no lock, and messages destroyed on other threads release
// their reference the usual way.
thread_local TargetRelease tTargetRelease;

}  // namespace

KyvMessage::KyvMessage(uint32_t what, const sp<KyvHandler>& target) : mWhat(what), mTarget(target) {}

KyvMessage::~KyvMessage() {
    // Inline entries are built by placement new in raw slots, so the first mInlineCount of them
    // must be destroyed by hand; the slots after that were never constructed.
    for (uint32_t i = 0; i < mInlineCount; ++i) mInline[i].entry.~Entry();
    TargetRelease& open = tTargetRelease;
    if (open.target != nullptr && mTarget.unsafe_get() == open.target) {
        // The reference is not dropped here but counted: three messages for the open target leave
        // count at 3, and closeTargetRelease calls decWeak three times.
        open.refs = mTarget.release();
        ++open.count;
    }
}

void KyvMessage::openTargetRelease(const KyvHandler* target) {
    // Opening overwrites the record, so each open must be closed on the same thread before the
    // next one, or the references counted so far are lost.
    tTargetRelease = TargetRelease{target, nullptr, 0};
}

void KyvMessage::closeTargetRelease() {
    TargetRelease& open = tTargetRelease;
    // The caller's strong reference keeps the count above zero throughout.
    for (; open.count > 0; --open.count) open.refs->decWeak(&open);
    open = TargetRelease{};
}

template <typename T>
void KyvMessage::setValue(const char* name, T value) {
    // A null name is stored under the empty name. findValue refuses null, so such a field is found
    // again only by asking for "".
    const char* key = name != nullptr ? name : "";
    // A name holds one value of one type: setInt32 and then setInt64 on the same name leave only
    // the 64-bit value, and findInt32 then returns false.
    if (Value* existing = findValue(key)) {
        *existing = std::move(value);
        return;
    }
    if (mInlineCount < kInlineEntries) {
        ::new (&mInline[mInlineCount].entry) Entry(key, Value(std::move(value)));
        // Counted only after construction, so if building the entry throws, the destructor does
        // not touch the slot.
        ++mInlineCount;
        return;
    }
    mOverflow.emplace_back(key, Value(std::move(value)));
}

KyvMessage::Value* KyvMessage::findValue(const char* name) {
    return const_cast<Value*>(static_cast<const KyvMessage*>(this)->findValue(name));
}

const KyvMessage::Value* KyvMessage::findValue(const char* name) const {
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < mInlineCount; ++i) {
        if (mInline[i].entry.first == name) return &mInline[i].entry.second;
    }
    for (const auto& item : mOverflow) {
        if (item.first == name) return &item.second;
    }
    return nullptr;
}

void KyvMessage::setInt32(const char* name, int32_t value) { setValue(name, value); }
void KyvMessage::setInt64(const char* name, int64_t value) { setValue(name, value); }
void KyvMessage::setBool(const char* name, bool value) { setValue(name, value); }
void KyvMessage::setString(const char* name, std::string value) { setValue(name, std::move(value)); }
void KyvMessage::setPointer(const char* name, void* value) { setValue(name, value); }
void KyvMessage::setObject(const char* name, const sp<RefBase>& object) { setValue(name, object); }

namespace {
template <typename T, typename V>
bool findAs(const V* value, T* out) {
    // A missing field and a field of another type both return false and leave out untouched.
    // Nothing is converted: an int32 is not found as an int64. A null out just asks whether the
    // typed field exists.
    if (value == nullptr) return false;
    const T* typed = std::get_if<T>(value);
    if (typed == nullptr) return false;
    if (out != nullptr) *out = *typed;
    return true;
}
}  // namespace

bool KyvMessage::findInt32(const char* name, int32_t* out) const { return findAs(findValue(name), out); }
bool KyvMessage::findInt64(const char* name, int64_t* out) const { return findAs(findValue(name), out); }
bool KyvMessage::findBool(const char* name, bool* out) const { return findAs(findValue(name), out); }
bool KyvMessage::findString(const char* name, std::string* out) const { return findAs(findValue(name), out); }
bool KyvMessage::findPointer(const char* name, void** out) const { return findAs(findValue(name), out); }
bool KyvMessage::findObject(const char* name, sp<RefBase>* out) const { return findAs(findValue(name), out); }

bool KyvMessage::contains(const char* name) const { return findValue(name) != nullptr; }

int KyvMessage::post(int64_t delayUs, int32_t priority) {
    // A null raw pointer means there is no target at all, while a failed promote below means that
    // the target existed and has been destroyed.
    if (mTarget.unsafe_get() == nullptr) return KYV_ERR_INVALID;
    sp<KyvHandler> target = mTarget.promote();
    if (!target) return KYV_ERR_NOT_STARTED;  // gone: its thread no longer runs
    // The queue takes over this reference: posting copies none.
    return target->queueMessage(sp<KyvMessage>(this), delayUs < 0 ? 0 : delayUs, priority, false);
}

// Same target checks as post, but without a delay and with the last queueMessage argument set to
// true.
int KyvMessage::postLIFO(int32_t priority) {
    if (mTarget.unsafe_get() == nullptr) return KYV_ERR_INVALID;
    sp<KyvHandler> target = mTarget.promote();
    if (!target) return KYV_ERR_NOT_STARTED;
    return target->queueMessage(sp<KyvMessage>(this), 0, priority, true);
}

std::string KyvMessage::whatToString(uint32_t what) {
    std::string s(4, '.');
    for (int i = 0; i < 4; ++i) {
        // Bytes are taken from the top down, and unprintable ones stay dots: 0x41420007 gives
        // "AB..".
        const unsigned char c = static_cast<unsigned char>((what >> (24 - 8 * i)) & 0xff);
        if (c >= 0x20 && c < 0x7f) s[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return s;
}

}  // namespace kyv
