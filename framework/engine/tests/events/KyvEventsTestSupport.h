// Test support for the app-event tests: an engine that records what the handlers hand it, over a loaded configuration.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvConfigTestSupport.h"
#include "KyvEvents.h"
#include "KyvEventsEngineIntf.h"
#include "KyvLogCollector.h"
#include "KyvSnapshotEvent.h"
#include "Kyv_Model_t.h"
#include "Kyv_TEvent_t.h"

namespace kyv {
namespace test {

// Holds the product configuration with a session on camera "0" (main0) and
// records every record posted to it. Used on one thread.
class FakeEventsEngine : public KyvEventsEngineIntf {
public:
    // Failures are recorded with EXPECT because the fatal ASSERT macros return from the function
    // and cannot be used in a constructor. The clear comes last, so calls made while loading and
    // opening do not appear in a test's results.
    explicit FakeEventsEngine(const std::string& document = productDocument()) : loaded(document) {
        EXPECT_EQ(loaded.loadResult, KYV_OK);
        EXPECT_EQ(loaded.open("0"), KYV_OK);
        loaded.engine->clear();
    }

    bool isReadyState() const override { return ready; }
    std::shared_ptr<KyvConfig> getConfig() const override { return hasConfig ? loaded.config : nullptr; }
    int postTouchEvent(const Kyv_TEvent_t& event) override {
        // Checked before anything is stored, here and in the other posts, so a failed post leaves
        // no trace in the vectors.
        if (!hasThreads) return KYV_OBJECT_MISSING;
        touches.push_back(event);
        order.push_back("touch");
        return KYV_OK;
    }
    int postSnapshotEvent(const Kyv_snapshotEvent_t& event) override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        // Shutter presses and cancels both land here; isShutterPress tells them apart.
        snapshots.push_back(event);
        order.push_back("snapshot");
        return KYV_OK;
    }
    size_t getNumSequences() override { return sequences; }
    // Needs both switches. postLongTermSnapshotEvent looks only at hasThreads, so a handler that
    // posts without asking here first would show up in longTerm.
    bool hasLongTermAnalysis() override { return hasThreads && hasLongTerm; }
    int postLongTermSnapshotEvent(const Kyv_snapshotEvent_t& event) override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        longTerm.push_back(event);
        return KYV_OK;
    }
    int setBgAnalysisAlgorithm(Kyv_algorithms_e id, bool enable) override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        bgAnalysis.push_back({"bg", id, enable});
        return KYV_OK;
    }
    int setDeviceOrientation(int32_t value) override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        orientation = value;
        return KYV_OK;
    }
    int insertTouchRoi(const Kyv_TEvent_t& event) override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        roi.push_back(event);
        return KYV_OK;
    }
    int cancelTouchRoi(const Kyv_TEvent_t* event) override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        // A null event is kept as a default record, so each cancel adds one element and the count
        // stays right.
        roiCancels.push_back(event == nullptr ? Kyv_TEvent_t{} : *event);
        return KYV_OK;
    }
    int flushTouchRoi() override {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        ++roiFlushes;
        return KYV_OK;
    }
    bool hasMlFramework() override { return hasThreads; }
    int postLoadModel(const Kyv_Model_t& request) override { return recordModel("load", request); }
    int postConfigureModel(const Kyv_Model_t& request) override { return recordModel("configure", request); }
    int postUnloadModel(const Kyv_Model_t& request) override { return recordModel("unload", request); }
    // The three model posts share one list. The kind is put in front of the request text, which
    // keeps both their order and their difference visible.
    int recordModel(const char* kind, const Kyv_Model_t& request) {
        if (!hasThreads) return KYV_OBJECT_MISSING;
        models.push_back(std::string(kind) + " " + request.toString());
        return KYV_OK;
    }

    // Nothing was handed to any thread or queue.
    bool nothingPosted() const {
        // orientation counts as untouched while it holds its starting value of -1. order needs no
        // check, since it grows only together with touches or snapshots.
        return touches.empty() && snapshots.empty() && longTerm.empty() && bgAnalysis.empty() && orientation == -1 &&
               roi.empty() && roiCancels.empty() && roiFlushes == 0 && models.empty();
    }
    // Gives the configuration even when hasConfig is false, so a test can still inspect it while
    // the handlers get null from getConfig. The reference must not outlive this engine's
    // configuration.
    KyvConfig& config() { return *loaded.config; }

    LoadedConfig loaded;
    bool ready = true;
    bool hasConfig = true;
    bool hasThreads = true;
    bool hasLongTerm = true;
    // Stands for the sequences in progress; it is returned whatever hasThreads says.
    size_t sequences = 0;

    std::vector<Kyv_TEvent_t> touches;
    std::vector<Kyv_snapshotEvent_t> snapshots;
    std::vector<Kyv_snapshotEvent_t> longTerm;
    std::vector<RecordingEngine::Call> bgAnalysis;
    int32_t orientation = -1;
    std::vector<Kyv_TEvent_t> roi;
    std::vector<Kyv_TEvent_t> roiCancels;
    int roiFlushes = 0;
    std::vector<std::string> models;  // "load {model=...}" per posted model request
    // Records how touches and snapshots interleave, which their separate vectors cannot show.
    std::vector<std::string> order;
};

// Whether some collected line starts with prefix.
inline bool hasLineStartingWith(LogCollector& lines, const std::string& prefix) {
    for (const auto& line : lines.lines()) {
        // A line shorter than prefix compares unequal, so no length check is needed. An empty
        // prefix matches the first line, if there is one.
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

}  // namespace test
}  // namespace kyv
