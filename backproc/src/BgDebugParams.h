// BgDebugParams: the background engine's frame-dump switches ("debug.bg.debugparams.*").
#pragma once

namespace kyv {

// Read once by the executor. enable is set when any switch is.
struct BgDebugParams {
    bool enable = false;
    bool jpegEnable = false;
    bool yuvEnable = false;
    bool inputEnable = false;
    bool outputEnable = false;

    // Reads the four properties (absent or empty: 0; C-notation integers) and logs the result.
    void getProp();
};

}  // namespace kyv
