// System properties of this platform layer: a process-wide store of texts.
//
// A property that was never set in the store is looked up in the environment:
// the variable name is "KYV_PROP_" followed by the property name with every
// character other than a letter or a digit replaced by '_'. For example
// "debug.kyv.logdd" is seeded by KYV_PROP_debug_kyv_logdd=0x2.
#pragma once

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Any thread. Copies the value (at most PROP_VALUE_MAX - 1 characters and a
// NUL) into value and returns its length; a missing property reads as "" (0).
int __system_property_get(const char* name, char* value);

// Any thread. Sets a property in the store; a null or empty value makes it read
// empty (the environment is then no longer consulted for it). Returns 0, or -1
// for a null/empty name or a value longer than PROP_VALUE_MAX - 1.
int __system_property_set(const char* name, const char* value);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace kyv::android {
// Any thread. Forgets every value set in the store, so the environment is
// consulted again (tests).
void resetSystemProperties();
// Any thread. Forgets the value set in the store for name, so the environment
// is consulted again for it.
void forgetSystemProperty(const char* name);
}  // namespace kyv::android
#endif
