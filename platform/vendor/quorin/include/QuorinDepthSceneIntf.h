// QuorinDepthSceneIntf: the depth-of-field library's scene test: whether a blur-amount map shows a subject apart from its background.
#pragma once

#include <cstdint>

class QuorinDepthSceneIntf {
public:
    QuorinDepthSceneIntf(int32_t width, int32_t height);
    virtual ~QuorinDepthSceneIntf() = default;
    QuorinDepthSceneIntf(const QuorinDepthSceneIntf&) = delete;
    QuorinDepthSceneIntf& operator=(const QuorinDepthSceneIntf&) = delete;

    // The share (0 .. 1) of the map in focus (amount below half a pixel), or
    // -1 for a bad argument.
    virtual float focusShare(const uint8_t* depth, int32_t step) const;
    // Whether the in-focus share lies between 5% and 60%: a subject with a
    // background to blur.
    virtual bool isDepthScene(const uint8_t* depth, int32_t step) const;

private:
    const int32_t mWidth;
    const int32_t mHeight;
};
