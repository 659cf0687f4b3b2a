// Loading the product document with KyvConfig, next to parsing its text alone (RapidJSON, and our bounded parse).
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "KyvConfig.h"
#include "KyvJsonUtils.h"
#include "android/log.h"
#include "kyv_android/LogHook.h"

namespace {

std::string productDocument() {
    std::ifstream in(KYV_PRODUCT_CONFIG_PATH);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole load: parse, every section reader, capabilities.
void BM_LoadProductConfiguration(benchmark::State& state) {
    kyv::android::setStderrMinPriority(ANDROID_LOG_FATAL);
    const std::string document = productDocument();
    for (auto _ : state) {
        kyv::KyvConfig config;
        const int result = config.loadConfiguration("kestrel_pro", document, [] { return std::string("us"); });
        if (result != 0) state.SkipWithError("the product document did not load");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_LoadProductConfiguration)->Unit(benchmark::kMicrosecond);

// The JSON library alone, with the same comment option.
void BM_ParseProductDocumentOnly(benchmark::State& state) {
    const std::string document = productDocument();
    for (auto _ : state) {
        rapidjson::Document tree;
        tree.Parse<rapidjson::kParseCommentsFlag>(document.c_str(), document.size());
        if (tree.HasParseError()) state.SkipWithError("the product document is not valid JSON");
        benchmark::DoNotOptimize(tree.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_ParseProductDocumentOnly)->Unit(benchmark::kMicrosecond);

// The bounded parse the loader uses (heap-held state, depth cap, text ended by its length).
void BM_ParseProductDocumentBounded(benchmark::State& state) {
    const std::string document = productDocument();
    kyv::Kyv_jsonParseOptions_t options;
    options.allowComments = true;
    for (auto _ : state) {
        rapidjson::Document tree;
        kyv::Kyv_jsonParseError_t error;
        if (!kyv::KyvJsonUtils::parseDocument(document, tree, options, error)) {
            state.SkipWithError("the product document is not valid JSON");
        }
        benchmark::DoNotOptimize(tree.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_ParseProductDocumentBounded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
