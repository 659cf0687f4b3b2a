// The face networks on python3-skimage's astronaut: landmarks, expressions and age/gender per face, their chain per face, the SSD-MobileNet V1 detector and the cascade face finder per frame, and the three compute kernels at sizes the networks run, each in its fast form beside its reference form.
//
// Counters: MMAC, the multiply-adds of one run (millions); GMAC/s, the rate
// reached. Run on one core (taskset -c N) for the per-face figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KyvAgeGenderNet.h"
#include "KyvFaceAnalyzer.h"
#include "KyvFaceDenseNet.h"
#include "KyvFaceFinder.h"
#include "KyvFaceNetFiles.h"
#include "KyvFaceNetImage.h"
#include "KyvFaceNetKernels.h"
#include "KyvSsdFaceDetector.h"
#include "KyvStatus.h"
#include "KyvTestPng.h"

namespace {

using namespace kyv::facenet;

// The astronaut, read once; an empty picture when python3-skimage is missing.
const kyv::test::RgbPicture& astronaut() {
    static const kyv::test::RgbPicture picture =
            kyv::test::readPng(std::string(KYV_SKIMAGE_DATA) + "/astronaut.png");
    return picture;
}

KyvFaceNetImage astronautImage() {
    const kyv::test::RgbPicture& p = astronaut();
    return KyvFaceNetImage{p.rgb.data(), p.width, p.height, p.width * 3};
}

// The detector's box of the astronaut's face and the landmarks' aligned crop
// (the networks' reference inputs).
constexpr KyvFaceNetCrop kLandmarkCrop{181, 72, 83, 101};
constexpr KyvFaceNetCrop kAlignedCrop{166, 77, 111, 105};
constexpr KyvFaceNetBox kFaceBox{181.118f, 72.861f, 83.277f, 101.722f};

KyvFaceNetForm formOf(const benchmark::State& state) {
    return state.range(0) != 0 ? KyvFaceNetForm::FAST : KyvFaceNetForm::REFERENCE;
}

void setCounters(benchmark::State& state, int64_t multiplyAdds) {
    state.SetLabel(state.range(0) != 0 ? "fast" : "reference");
    state.counters["MMAC"] = static_cast<double>(multiplyAdds) / 1e6;
    state.counters["GMAC/s"] = benchmark::Counter(static_cast<double>(multiplyAdds) / 1e9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

bool pictureReady(benchmark::State& state) {
    if (astronaut().width == 0) {
        state.SkipWithError("python3-skimage's astronaut.png is missing");
        return false;
    }
    return true;
}

// The landmark network on the detector's box, the expression network on the
// aligned crop (their inputs in the chain).
void BM_DenseNet(benchmark::State& state, KyvFaceDenseNet::Kind kind, KyvFaceNetCrop crop) {
    if (!pictureReady(state)) return;
    KyvFaceDenseNet net;
    if (net.load(KyvFaceNetFiles::defaultFolder(), kind) != kyv::KYV_OK) {
        state.SkipWithError("face network not installed (scripts/install-deps)");
        return;
    }
    KyvFaceNetTensor input, scratch;
    faceInput(astronautImage(), crop, scratch, input);
    std::vector<float> out;
    for (auto _ : state) {
        if (net.run(input, formOf(state), out) != kyv::KYV_OK) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, KyvFaceDenseNet::multiplyAdds(kind));
}
BENCHMARK_CAPTURE(BM_DenseNet, landmarks68, KyvFaceDenseNet::Kind::LANDMARKS_68, kLandmarkCrop)
        ->Name("BM_FaceNet/landmarks68/face")
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DenseNet, expressions, KyvFaceDenseNet::Kind::EXPRESSIONS, kAlignedCrop)
        ->Name("BM_FaceNet/expressions/face")
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond);

void BM_AgeGender(benchmark::State& state) {
    if (!pictureReady(state)) return;
    KyvAgeGenderNet net;
    if (net.load(KyvFaceNetFiles::defaultFolder()) != kyv::KYV_OK) {
        state.SkipWithError("age/gender network not installed (scripts/install-deps)");
        return;
    }
    KyvFaceNetTensor input, scratch;
    faceInput(astronautImage(), kAlignedCrop, scratch, input);
    KyvAgeGenderNet::Result result;
    for (auto _ : state) {
        if (net.run(input, formOf(state), result) != kyv::KYV_OK) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(result.age);
    }
    setCounters(state, KyvAgeGenderNet::multiplyAdds());
}
BENCHMARK(BM_AgeGender)->Name("BM_FaceNet/age_gender/face")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the background analysis runs on one face: landmarks on the box, then
// age/gender and expressions on the aligned crop (crops and resizes included).
void BM_FaceChain(benchmark::State& state) {
    if (!pictureReady(state)) return;
    KyvFaceAnalyzer analyzer;
    if (analyzer.load(KyvFaceNetFiles::defaultFolder(), KyvFaceAnalyzer::AGE_GENDER | KyvFaceAnalyzer::EXPRESSIONS) !=
        kyv::KYV_OK) {
        state.SkipWithError("face networks not installed (scripts/install-deps)");
        return;
    }
    analyzer.setForm(formOf(state));
    KyvFaceAnalysis analysis;
    for (auto _ : state) {
        if (analyzer.analyse(astronautImage(), kFaceBox, analysis) != kyv::KYV_OK) state.SkipWithError("failed");
        benchmark::DoNotOptimize(analysis.ageGender.age);
    }
    setCounters(state, KyvFaceDenseNet::multiplyAdds(KyvFaceDenseNet::Kind::LANDMARKS_68) +
                               KyvFaceDenseNet::multiplyAdds(KyvFaceDenseNet::Kind::EXPRESSIONS) +
                               KyvAgeGenderNet::multiplyAdds());
}
BENCHMARK(BM_FaceChain)
        ->Name("BM_FaceNet/landmarks+age_gender+expressions/face")
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond);

void BM_SsdDetector(benchmark::State& state) {
    if (!pictureReady(state)) return;
    KyvSsdFaceDetector detector;
    if (detector.load(KyvFaceNetFiles::defaultFolder()) != kyv::KYV_OK) {
        state.SkipWithError("SSD detector not installed (scripts/install-deps)");
        return;
    }
    detector.setForm(formOf(state));
    std::vector<KyvSsdFaceDetector::Detection> faces;
    for (auto _ : state) {
        if (detector.detect(astronautImage(), KyvSsdFaceDetector::kDefaultMinConfidence,
                            KyvSsdFaceDetector::kDefaultMaxResults, faces) != kyv::KYV_OK) {
            state.SkipWithError("detection failed");
        }
        benchmark::DoNotOptimize(faces.data());
    }
    setCounters(state, KyvSsdFaceDetector::multiplyAdds());
}
BENCHMARK(BM_SsdDetector)->Name("BM_FaceNet/ssd_mobilenetv1/frame")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The cascade face finder (the offline detection's first pass) on the
// astronaut's grey plane, with its eye search in each face found.
void BM_CascadeFaceFinder(benchmark::State& state) {
    if (!pictureReady(state)) return;
    kyv::KyvFaceFinder finder;
    if (finder.loadDefault() != kyv::KYV_OK || finder.loadEyesDefault() != kyv::KYV_OK) {
        state.SkipWithError("cascades not installed");
        return;
    }
    const kyv::test::RgbPicture& p = astronaut();
    std::vector<uint8_t> luma(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < luma.size(); ++i) {
        const uint8_t* rgb = p.rgb.data() + i * 3;
        luma[i] = static_cast<uint8_t>((77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2] + 128u) >> 8);
    }
    std::vector<kyv::Kyv_Rect_t> faces, eyes;
    for (auto _ : state) {
        finder.find(luma.data(), p.width, p.width, p.height, 8, &faces);
        for (const kyv::Kyv_Rect_t& face : faces) finder.findEyes(luma.data(), p.width, p.width, p.height, face, &eyes);
        benchmark::DoNotOptimize(faces.data());
    }
    state.SetLabel("cascade");
}
BENCHMARK(BM_CascadeFaceFinder)->Name("BM_FaceNet/cascade_first_pass/frame")->Unit(benchmark::kMillisecond);

// The kernels at sizes the networks run. range(0): fast or reference;
// the layer is fixed per benchmark.
KyvFaceNetTensor filled(int32_t h, int32_t w, int32_t c) {
    KyvFaceNetTensor t;
    t.reshape(h, w, c);
    for (size_t i = 0; i < t.size(); ++i) t.data[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f - 0.5f;
    return t;
}

std::vector<float> weights(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 40503u) % 997) / 997.0f - 0.5f;
    return v;
}

// The SSD's layer 5 1x1: 64 x 64 cells, 256 -> 256.
void BM_KernelPointwise(benchmark::State& state) {
    const KyvFaceNetTensor in = filled(64, 64, 256);
    const std::vector<float> w = weights(256 * 256), b = weights(256);
    KyvFaceNetTensor out;
    for (auto _ : state) {
        pointwise(formOf(state), in, w.data(), b.data(), 256, out);
        benchmark::DoNotOptimize(out.data.data());
    }
    setCounters(state, 64LL * 64 * 256 * 256);
}
BENCHMARK(BM_KernelPointwise)->Name("BM_FaceNetKernel/pointwise/64x64x256-256")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The SSD's layer 5 depthwise: 64 x 64 x 256, stride 1.
void BM_KernelDepthwise(benchmark::State& state) {
    const KyvFaceNetTensor in = filled(64, 64, 256);
    const std::vector<float> f = weights(9 * 256), b = weights(256);
    KyvFaceNetTensor out;
    for (auto _ : state) {
        depthwise(formOf(state), in, f.data(), b.data(), 1, out);
        benchmark::DoNotOptimize(out.data.data());
    }
    setCounters(state, 64LL * 64 * 9 * 256);
}
BENCHMARK(BM_KernelDepthwise)->Name("BM_FaceNetKernel/depthwise/64x64x256")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The SSD's extra 3x3 stride-2 layer: 16 x 16 x 256 -> 8 x 8 x 512.
void BM_KernelConv(benchmark::State& state) {
    const KyvFaceNetTensor in = filled(16, 16, 256);
    const std::vector<float> f = weights(9 * 256 * 512), b = weights(512);
    KyvFaceNetTensor out;
    for (auto _ : state) {
        conv(formOf(state), in, f.data(), b.data(), 3, 3, 512, 2, KyvFaceNetPadding::SAME, out);
        benchmark::DoNotOptimize(out.data.data());
    }
    setCounters(state, 8LL * 8 * 9 * 256 * 512);
}
BENCHMARK(BM_KernelConv)->Name("BM_FaceNetKernel/conv3x3s2/16x16x256-512")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
