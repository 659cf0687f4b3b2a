// KyvCameraMetadata: entries, typed reads and the vendor-tag table.
#include "KyvCameraMetadata.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// Keeps camera metadata as a map from tag to a typed vector, and a read succeeds only when it asks
// for the stored element type. Typed calls meet in update() and readValues(), where ValueTraits
// converts between values and stored elements. Overloads taking a vendor id first turn it into a
// platform tag through the current table and fail if it has none. mLock guards the map and the
// table pointer, shared for readers and exclusive for writers, while the sensor timestamp is
// mirrored in atomics for reads without the lock.
#define LOG_TAG "KYV_CameraMetadata"
#include "KyvCameraTags.h"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"
#include "String8.h"

namespace kyv {
namespace {

// How a value type lies in the store: the stored element type and how many
// stored elements make one value.
template <typename T>
struct ValueTraits {
    using Stored = T;
    static constexpr size_t kGroup = 1;
    static T make(const T* p) { return *p; }
    static void append(std::vector<T>& stored, const T& value) { stored.push_back(value); }
};

template <>
struct ValueTraits<Kyv_Rect_t> {
    using Stored = int32_t;
    // One rectangle takes four stored int32 elements, so an entry of 8 elements holds two.
    static constexpr size_t kGroup = 4;
    static Kyv_Rect_t make(const int32_t* p) {
        Kyv_Rect_t r;
        r.left = p[0];
        r.top = p[1];
        r.width = p[2];
        r.height = p[3];
        // The far edges of a rectangle a camera gives, held at the int32
        // limits instead of wrapping.
        r.right = kyvInt32Saturated(static_cast<int64_t>(p[0]) + p[2]);
        // The sum is made in 64 bits so it cannot overflow: top 2147483600 with height 100 gives
        // 2147483700, which is held at 2147483647.
        r.bottom = kyvInt32Saturated(static_cast<int64_t>(p[1]) + p[3]);
        return r;
    }
    static void append(std::vector<int32_t>& stored, const Kyv_Rect_t& r) {
        // The far edges are not stored. make() derives them again, so a right or bottom that
        // disagrees with the width or height is lost on the way through.
        stored.insert(stored.end(), {r.left, r.top, r.width, r.height});
    }
};

// Sinks of readValues: the first value only, or every value into a vector
// (which keeps its capacity from one read to the next).
template <typename T>
struct FirstValueSink {
    T value{};
    // Tells an entry without values from one whose first value happens to equal T{}; get() relies
    // on it.
    bool found = false;
    void begin(size_t) {}
    void add(const T& v) {
        if (!found) value = v;
        found = true;
    }
};

template <typename T>
struct VectorSink {
    std::vector<T>& out;
    // readValues() calls this only once the tag and type have matched, so a failed read never
    // clears the caller's vector.
    void begin(size_t n) {
        out.clear();
        out.reserve(n);
    }
    void add(const T& v) { out.push_back(v); }
};

const char* typeName(size_t index) {
    // Indexed by the variant's index(), so the order here must follow the alternatives of Values.
    static const char* const kNames[] = {"u8", "i32", "float", "i64", "double", "rational"};
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "?";
}

}  // namespace

KyvCameraMetadata::KyvCameraMetadata() = default;

KyvCameraMetadata::KyvCameraMetadata(const KyvCameraMetadata& other) {
    // Only the source needs locking, since no other thread can see this object yet. The vendor
    // table is shared with the source, not duplicated.
    std::shared_lock<std::shared_mutex> lock(other.mLock);
    mEntries = other.mEntries;
    mVendorTags = other.mVendorTags;
    // The timestamp mirror is rebuilt from the copied entries, so it agrees with this map.
    noteSensorTimestamp_locked();
    mRequestTag.store(other.mRequestTag.load());
    mReprocess.store(other.mReprocess.load());
    mOrientation.store(other.mOrientation.load());
}

KyvCameraMetadata::~KyvCameraMetadata() = default;

template <typename T>
int KyvCameraMetadata::update(uint32_t tag, const std::vector<T>& values) {
    using Traits = ValueTraits<T>;
    // The conversion and its allocation are done before the lock is taken, which keeps the
    // exclusive section short.
    std::vector<typename Traits::Stored> stored;
    stored.reserve(values.size() * Traits::kGroup);
    for (const T& v : values) Traits::append(stored, v);
    std::unique_lock<std::shared_mutex> lock(mLock);
    // Replaces the whole entry, its type included: a tag that held int32 values and is updated
    // with floats can afterwards be read only as float. An empty vector still makes an entry, for
    // which exists() is true but get() reports not found.
    mEntries[tag] = Values(std::move(stored));
    if (tag == ANDROID_SENSOR_TIMESTAMP) noteSensorTimestamp_locked();
    return KYV_METADATA_OK;
}

template <typename T>
int KyvCameraMetadata::update(KyvVendorTagId_e tag, const std::vector<T>& values) {
    uint32_t platformTag = 0;
    // The lookup takes and drops the shared lock by itself before update() takes the exclusive
    // one. Holding mLock across both calls would deadlock.
    if (!getPlatformTag(tag, platformTag)) {
        KYV_LOGE("%s: vendor tag %d is not available", "update", static_cast<int>(tag));
        return KYV_METADATA_NOT_FOUND;
    }
    return update(platformTag, values);
}

int KyvCameraMetadata::erase(uint32_t tag) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    const bool erased = mEntries.erase(tag) > 0;
    // Must run under the same exclusive lock as the erase; the tag is no longer found, so this
    // clears the mirror.
    if (tag == ANDROID_SENSOR_TIMESTAMP) noteSensorTimestamp_locked();
    return erased ? KYV_METADATA_OK : KYV_METADATA_NOT_FOUND;
}

// The caller holds mLock exclusively, or is the copy constructor. The mirror is valid only for an
// entry of exactly one int64 value; two values or another type clear it.
void KyvCameraMetadata::noteSensorTimestamp_locked() {
    const auto it = mEntries.find(ANDROID_SENSOR_TIMESTAMP);
    const auto* values = it != mEntries.end() ? std::get_if<std::vector<int64_t>>(&it->second) : nullptr;
    if (values == nullptr || values->size() != 1) {
        mHasSensorTimestamp.store(false, std::memory_order_release);
        return;
    }
    // The flag goes down before the value changes and up after it. The release stores pair with
    // the acquire loads in getSensorTimestamp(), so a reader that sees the flag raised here also
    // sees this value or a later one.
    mHasSensorTimestamp.store(false, std::memory_order_release);
    mSensorTimestamp.store(values->front(), std::memory_order_release);
    mHasSensorTimestamp.store(true, std::memory_order_release);
}

bool KyvCameraMetadata::getSensorTimestamp(int64_t& out) const {
    if (!mHasSensorTimestamp.load(std::memory_order_acquire)) return false;
    out = mSensorTimestamp.load(std::memory_order_acquire);
    return true;
}

bool KyvCameraMetadata::exists(uint32_t tag) const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mEntries.count(tag) > 0;
}

size_t KyvCameraMetadata::getEntryCount(uint32_t tag) const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    auto it = mEntries.find(tag);
    if (it == mEntries.end()) return 0;
    // Counts stored elements, not values: an entry written with two rectangles reports 8.
    return std::visit([](const auto& v) { return v.size(); }, it->second);
}

int KyvCameraMetadata::getEntryType(uint32_t tag) const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    auto it = mEntries.find(tag);
    // The type is the variant index of the stored vector, so rectangles report the same type as
    // plain int32 values.
    return it == mEntries.end() ? KYV_METADATA_NOT_FOUND : static_cast<int>(it->second.index());
}

size_t KyvCameraMetadata::size() const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mEntries.size();
}

// Hands at most maxValues values of type T of the entry to sink, in order,
// under the lock; available is the number of values the entry holds. Nothing
// is handed over unless the entry exists with that type. Logs nothing
// (callers log after unlocking) and allocates nothing itself.
template <typename T, typename Sink>
int KyvCameraMetadata::readValues(uint32_t tag, size_t maxValues, Sink&& sink, size_t& available) const {
    using Traits = ValueTraits<T>;
    std::shared_lock<std::shared_mutex> lock(mLock);
    auto it = mEntries.find(tag);
    if (it == mEntries.end()) return KYV_METADATA_NOT_FOUND;
    const auto* stored = std::get_if<std::vector<typename Traits::Stored>>(&it->second);
    // A count that does not divide evenly is a type error: 7 int32 elements cannot be read as
    // rectangles. An empty entry passes, with available 0.
    if (stored == nullptr || stored->size() % Traits::kGroup != 0) return KYV_METADATA_BAD_TYPE;
    available = stored->size() / Traits::kGroup;
    const size_t n = std::min(available, maxValues);
    // Called even when n is 0, which is how reading an empty entry clears a VectorSink. The sink
    // runs under the shared lock, so it must not call back into a method that takes mLock.
    sink.begin(n);
    for (size_t i = 0; i < n; ++i) sink.add(Traits::make(stored->data() + i * Traits::kGroup));
    return KYV_METADATA_OK;
}

template <typename T>
int KyvCameraMetadata::get(uint32_t tag, T& out) const {
    FirstValueSink<T> first;
    size_t available = 0;
    // Asks for one value but learns the full count, so an array is recognised without copying it.
    const int status = readValues<T>(tag, 1, first, available);
    if (status == KYV_METADATA_BAD_TYPE) {
        KYV_LOGE("%s: Invalid type for tag id %x", "get", tag);
        return status;
    }
    if (status != KYV_METADATA_OK || !first.found) return KYV_METADATA_NOT_FOUND;
    out = first.value;
    // out already holds the first value here, so this status is a success with a hint, and the
    // bool getters treat it as one.
    if (available > 1) {
        KYV_LOGW("%s: Array type found when getting single entry", "get");
        return KYV_METADATA_ARRAY_ENTRY;
    }
    return KYV_METADATA_OK;
}

template <typename T>
bool KyvCameraMetadata::get(KyvVendorTagId_e tag, T& out) const {
    uint32_t platformTag = 0;
    if (!getPlatformTag(tag, platformTag)) return false;
    const int status = get(platformTag, out);
    return status == KYV_METADATA_OK || status == KYV_METADATA_ARRAY_ENTRY;
}

template <typename T>
int KyvCameraMetadata::getVector(uint32_t tag, std::vector<T>& out) const {
    // Read straight into out (its capacity reused); out is left as it was
    // when the entry is absent or of another type.
    VectorSink<T> sink{out};
    size_t available = 0;
    // SIZE_MAX sets no bound, so every value is read. An entry without values returns
    // KYV_METADATA_OK and an empty out.
    const int status = readValues<T>(tag, SIZE_MAX, sink, available);
    if (status == KYV_METADATA_BAD_TYPE) {
        KYV_LOGE("%s: Invalid type for tag id %x", "getVector", tag);
        return status;
    }
    return status;
}

template <typename T>
bool KyvCameraMetadata::getVector(KyvVendorTagId_e tag, std::vector<T>& out) const {
    uint32_t platformTag = 0;
    if (!getPlatformTag(tag, platformTag)) return false;
    return getVector(platformTag, out) == KYV_METADATA_OK;
}

// The template bodies live in this source file, so other files can link only with the types listed
// below. A new type needs a line there, and its own ValueTraits if it is not stored as itself.
#define KYV_METADATA_INSTANTIATE(T)                                                      \
    template int KyvCameraMetadata::update<T>(uint32_t, const std::vector<T>&);          \
    template int KyvCameraMetadata::update<T>(KyvVendorTagId_e, const std::vector<T>&);  \
    template int KyvCameraMetadata::get<T>(uint32_t, T&) const;                          \
    template bool KyvCameraMetadata::get<T>(KyvVendorTagId_e, T&) const;                 \
    template int KyvCameraMetadata::getVector<T>(uint32_t, std::vector<T>&) const;       \
    template bool KyvCameraMetadata::getVector<T>(KyvVendorTagId_e, std::vector<T>&) const;

KYV_METADATA_INSTANTIATE(uint8_t)
KYV_METADATA_INSTANTIATE(int32_t)
KYV_METADATA_INSTANTIATE(float)
KYV_METADATA_INSTANTIATE(int64_t)
KYV_METADATA_INSTANTIATE(double)
KYV_METADATA_INSTANTIATE(Kyv_Rational_t)
KYV_METADATA_INSTANTIATE(Kyv_Rect_t)
#undef KYV_METADATA_INSTANTIATE

bool KyvCameraMetadata::getRectEntry(uint32_t tag, Kyv_Rect_t& out) const {
    // An entry with several rectangles gives its first one.
    const int status = get(tag, out);
    return status == KYV_METADATA_OK || status == KYV_METADATA_ARRAY_ENTRY;
}

bool KyvCameraMetadata::getLux(float& lux) const {
    float value = 0.0f;
    if (!get(KYV_VENDOR_TAG_LUX, value)) return false;
    if (!std::isfinite(value)) {
        // No scene has such a brightness: the camera's value is taken as
        // absent, so that no reader compares, averages or hands on a NaN or
        // an infinity. Said once per metadata, which is read many times.
        if (!mLuxRefused.exchange(true)) {
            // exchange() returns the old value, so only one of several concurrent readers gets
            // here.
            KYV_LOGW("%s: KYV_VENDOR_TAG_LUX=%f is not a finite number, taken as absent", "getLux",
                     static_cast<double>(value));
        }
        return false;
    }
    lux = value;
    return true;
}

int32_t KyvCameraMetadata::getUnitGainISO() const {
    int32_t iso = 0;
    // 0 stands for absent, so a stored 0 cannot be told from a missing entry.
    return get(KYV_VENDOR_TAG_UNIT_GAIN_ISO, iso) ? iso : 0;
}

bool KyvCameraMetadata::hasFaces() const {
    FirstValueSink<uint8_t> none;
    size_t available = 0;
    // A limit of 0 hands nothing to the sink; only the count is wanted. Scores stored as anything
    // but uint8_t count as no faces.
    return readValues<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, 0, none, available) == KYV_METADATA_OK &&
           available > 0;
}

std::string KyvCameraMetadata::getMasterSensorName() const {
    std::vector<uint8_t> bytes;
    if (!getVector(KYV_VENDOR_TAG_MASTER_SENSOR_NAME, bytes)) return std::string();
    // The name ends at the first zero byte, so the bytes of "cam" followed by two zeros give three
    // characters. Without a zero, find() returns the end and all bytes are used.
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    return std::string(bytes.begin(), end);
}

bool KyvCameraMetadata::isNoiseReductionApplied() const {
    uint8_t mode = ANDROID_NOISE_REDUCTION_MODE_OFF;
    const int status = get(ANDROID_NOISE_REDUCTION_MODE, mode);
    // Only the high quality mode counts as applied; any other mode, or a missing entry, gives
    // false.
    return (status == KYV_METADATA_OK || status == KYV_METADATA_ARRAY_ENTRY) &&
           mode == ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
}

bool KyvCameraMetadata::isEdgeApplied() const {
    uint8_t mode = ANDROID_EDGE_MODE_OFF;
    const int status = get(ANDROID_EDGE_MODE, mode);
    return (status == KYV_METADATA_OK || status == KYV_METADATA_ARRAY_ENTRY) &&
           mode == ANDROID_EDGE_MODE_HIGH_QUALITY;
}

void KyvCameraMetadata::setVendorTagTable(std::shared_ptr<const KyvVendorTagTable> table) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    // A reader that already copied the old pointer goes on using the old table. Setting a null
    // table makes every later vendor lookup fail.
    mVendorTags.swap(table);
    // The previous table (now in `table`) is released after the lock.
    lock.unlock();
}

std::shared_ptr<const KyvVendorTagTable> KyvCameraMetadata::getVendorTagTable() const {
    std::shared_lock<std::shared_mutex> lock(mLock);
    return mVendorTags;
}

bool KyvCameraMetadata::getPlatformTag(KyvVendorTagId_e id, uint32_t& platformTag) const {
    // Works on its own reference to the table, so the search needs no lock and a table swapped
    // meanwhile stays alive. Must not be called with mLock held, as getVendorTagTable() takes it.
    const auto table = getVendorTagTable();
    if (!table) return false;
    auto it = table->find(static_cast<int32_t>(id));
    // An id listed as not available is treated like one that is not listed.
    if (it == table->end() || it->second == KYV_PLATFORM_TAG_NOT_AVAILABLE) return false;
    platformTag = it->second;
    return true;
}

void KyvCameraMetadata::DEBUG_logInfo() const {
    constexpr size_t kMaxShown = 8;
    // The text is built under the lock and logged after it, so slow log output does not hold up
    // writers.
    std::vector<String8> lines;
    {
        std::shared_lock<std::shared_mutex> lock(mLock);
        lines.reserve(mEntries.size());
        for (const auto& [tag, values] : mEntries) {
            String8 line;
            const char* name = kyvCameraTagName(tag);
            line.appendFormat("%s(0x%x) %s[%zu]:", name != nullptr ? name : "tag", tag,
                              typeName(values.index()),
                              std::visit([](const auto& v) { return v.size(); }, values));
            std::visit(
                [&line](const auto& v) {
                    using E = typename std::decay_t<decltype(v)>::value_type;
                    // An entry of 20 values prints the first 8 and then " ...".
                    for (size_t i = 0; i < v.size() && i < kMaxShown; ++i) {
                        // The choice is made at compile time because a rational is a struct, and
                        // the casts in the other branches would not compile for it.
                        if constexpr (std::is_same_v<E, Kyv_Rational_t>) {
                            line.appendFormat(" %d/%d", v[i].numerator, v[i].denominator);
                        } else if constexpr (std::is_floating_point_v<E>) {
                            line.appendFormat(" %g", static_cast<double>(v[i]));
                        } else {
                            // The cast fits every integer type to %lld and prints a uint8_t as a
                            // number, not as a character.
                            line.appendFormat(" %lld", static_cast<long long>(v[i]));
                        }
                    }
                    if (v.size() > kMaxShown) line.append(" ...");
                },
                values);
            lines.push_back(line);
        }
    }
    KYV_LOGD("%s: requestTag=0x%08x reprocess=%d orientation=%d entries=%zu", "DEBUG_logInfo",
             static_cast<unsigned>(getRequestTag()), isReprocess() ? 1 : 0, getOrientation(),
             lines.size());
    for (const auto& line : lines) KYV_LOGD("%s: %s", "DEBUG_logInfo", line.c_str());
}

void KyvCameraMetadata::DEBUG_logFaceInfo() const {
    std::vector<uint8_t> scores;
    std::vector<int32_t> ids;
    std::vector<int32_t> rectangles;
    // The statuses are not needed: a failed read leaves its vector empty, which shows as no faces,
    // id -1 or no rectangle. Each call locks separately, so the three lists may come from
    // different updates and differ in length.
    getVector(ANDROID_STATISTICS_FACE_SCORES, scores);
    getVector(ANDROID_STATISTICS_FACE_IDS, ids);
    getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rectangles);
    KYV_LOGD("%s: faces=%zu", "DEBUG_logFaceInfo", scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
        const int32_t id = i < ids.size() ? ids[i] : -1;
        // Face i needs elements i * 4 to i * 4 + 3. With 4 elements and two scores, face 0 is
        // logged with its rectangle and face 1 without.
        if (rectangles.size() >= (i + 1) * 4) {
            const int32_t* r = &rectangles[i * 4];
            KYV_LOGD("%s: face[%zu] score=%d id=%d rect=[%d,%d,%d,%d]", "DEBUG_logFaceInfo", i, scores[i], id, r[0],
                     r[1], r[2], r[3]);
        } else {
            KYV_LOGD("%s: face[%zu] score=%d id=%d", "DEBUG_logFaceInfo", i, scores[i], id);
        }
    }
}

}  // namespace kyv
