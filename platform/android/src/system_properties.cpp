// System properties: a process-wide store, seeded on demand from the environment.
#include "sys/system_properties.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace kyv::android {
namespace {

// Holds only what __system_property_set stored; values found in the environment are never copied
// in. An entry, even an empty one, therefore hides the environment variable until it is erased.
// lock guards values.
struct PropertyStore {
    std::mutex lock;
    std::map<std::string, std::string> values;
};

PropertyStore& store() {
    static PropertyStore s;
    return s;
}

// Maps a property name to its variable: "debug.test.fromenv" gives "KYV_PROP_debug_test_fromenv".
// Case is kept, and names differing only in punctuation, such as "a.b" and "a_b", share one
// variable.
std::string environmentName(const char* name) {
    std::string env = "KYV_PROP_";
    for (const char* p = name; *p != '\0'; ++p) {
        // isalnum is undefined for negative values, which a plain char may hold.
        const unsigned char c = static_cast<unsigned char>(*p);
        env.push_back(std::isalnum(c) ? static_cast<char>(c) : '_');
    }
    return env;
}

}  // namespace

void resetSystemProperties() {
    std::lock_guard<std::mutex> guard(store().lock);
    store().values.clear();
}

void forgetSystemProperty(const char* name) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> guard(store().lock);
    store().values.erase(name);
}

}  // namespace kyv::android

extern "C" int __system_property_get(const char* name, char* value) {
    if (value == nullptr) return 0;
    // Done before the name is checked, so a refused name still leaves the caller a terminated
    // string.
    value[0] = '\0';
    if (name == nullptr || *name == '\0') return 0;
    std::string text;
    {
        auto& s = kyv::android::store();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.values.find(name);
        if (it != s.values.end()) {
            text = it->second;
        } else {
            // getenv is read under the store lock; the process never calls setenv
            // concurrently with property reads (tests set the environment first).
            const char* env = std::getenv(kyv::android::environmentName(name).c_str());
            if (env != nullptr) text = env;
        }
    }
    // Only environment text can be cut here, since the setter refuses longer values. The result is
    // the length after cutting.
    const size_t n = std::min(text.size(), static_cast<size_t>(PROP_VALUE_MAX - 1));
    std::memcpy(value, text.data(), n);
    value[n] = '\0';
    return static_cast<int>(n);
}

extern "C" int __system_property_set(const char* name, const char* value) {
    if (name == nullptr || *name == '\0') return -1;
    // A null value is stored as empty text and overrides the environment like any other.
    const std::string text = value != nullptr ? value : "";
    if (text.size() > PROP_VALUE_MAX - 1) return -1;
    auto& s = kyv::android::store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.values[name] = text;
    return 0;
}
