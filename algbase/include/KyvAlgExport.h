// KYV_ALG_EXPORT: marks what the contract library and the plug-ins export.
#pragma once

// The contract library and every plug-in are built with hidden visibility;
// only what carries this mark is visible to other libraries: the contract's
// classes, the plug-in wrapper classes with their statics, and the factory
// functions (declared extern "C" so that their names stay unmangled).
// A class template marked with it keeps one copy of its static members per
// process, however many libraries instantiate it.
#define KYV_ALG_EXPORT __attribute__((visibility("default")))
