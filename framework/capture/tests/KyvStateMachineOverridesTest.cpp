// Tests that a feature's override of each virtual of the state-machine base runs where the base or the engine calls it.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KyvAlgChainTestSupport.h"
#include "KyvReprocessFilterBase.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStateMachineTestSupport.h"
#include "Kyv_request_t.h"

namespace kyv {
namespace {

using test::settledFrame;

// The engine's bookkeeping is no part of a feature's face: the base holds it
// as a private base and the engine reaches it through core().
static_assert(!std::is_convertible<KyvStateMachineBase*, KyvStateMachineCore*>::value,
              "the engine's bookkeeping is not a public base of the state machine");

// A feature that overrides every virtual the base offers a feature and
// notes each override that runs; each answers what lets the flow go on.
class ProbeStateMachine : public KyvStateMachineBase {
public:
    ProbeStateMachine(int32_t instance, KyvSequence* sequence)
        : KyvStateMachineBase(1, instance, sequence, "Probe-State-Machine", "01.00.000") {}

    // What the steps below set up.
    std::vector<sp<KyvFrameData_t>> collected;  // the frames of the one request
    bool withFilter = true;
    // enoughFrames() answers with this whatever it is handed. The step for too few frames sets it
    // to false before the flow starts, so a collection that holds two frames still fails and
    // collectionFailed() is reached.
    bool enough = true;
    // slaveHandOver() returns this as it stands. The slave step enables it first, and that same
    // step must also bring the base to isFrameReuseAllowed().
    SlaveHandOver handOver;

    void chain(const sp<KyvAlgConfigBase>& adapter) { appendAlgorithm(adapter); }

    // The base runs while the argument of note() is evaluated, so this name goes into the set only
    // after the base has returned and the hooks it calls have noted theirs. The set keeps no
    // order, so the check is unaffected.
    int32_t prepareStateMachine() override {
        return note("prepareStateMachine", KyvStateMachineBase::prepareStateMachine());
    }
    // Builds one filter with one request that takes its frames from collected. That field must
    // therefore be filled before the flow gets here; collectAndProcess() does so ahead of
    // prepareStateMachine().
    void prepareRequestFilters() override {
        note("prepareRequestFilters");
        if (!withFilter) return;
        auto request = sp<Kyv_request_t>::make();
        request->cameraId = test::kKeyStream;
        request->frames = collected;
        auto filter = sp<KyvRequestFilterBase>::make(1);
        filter->addRequest(request);
        addRequestFilter(filter);
    }
    bool requiresReferenceFrames() override { return note("requiresReferenceFrames", false); }
    bool needPostViewFrame() override { return note("needPostViewFrame", false); }
    // The template deduces std::nullptr_t from the literal, and the result turns into an empty
    // shared_ptr only on return.
    std::shared_ptr<KyvVendorData> getFailureData() override { return note("getFailureData", nullptr); }
    bool isFrameReuseAllowed() override { return note("isFrameReuseAllowed", true); }
    float getSRZoomRatio() override { return note("getSRZoomRatio", 1.0f); }
    int32_t processCandidateFrames() override {
        return note("processCandidateFrames", KyvStateMachineBase::processCandidateFrames());
    }
    void prepareReprocessFilters() override {
        note("prepareReprocessFilters");
        core().addReprocessFilter(std::make_shared<KyvReprocessFilterBase>(this, nullptr, 1));
    }
    void updateReprocessFilters(std::string /*cameraId*/, int32_t /*count*/,
                                const std::list<int64_t>& /*timestamps*/) override {
        note("updateReprocessFilters");
    }
    // The two overloads of getAlgResults note different strings, with and without the argument in
    // the brackets. Under one shared name, a run of either would satisfy the table rows of both.
    void getAlgResults(const sp<KyvAlgConfigBase>& /*adapter*/) override { note("getAlgResults(adapter)"); }
    void getAlgResults() override { note("getAlgResults()"); }
    bool requireChromaDownSampled(bool cdsMode) override { return note("requireChromaDownSampled", cdsMode); }
    CustomAsfWnr getCustomAsfWnr(const std::string& /*cameraId*/, bool /*post*/) override {
        return note("getCustomAsfWnr", CustomAsfWnr{});
    }
    // The pair type is spelled out because the template parameter of note() cannot be deduced from
    // a bare {0, 0}.
    std::pair<uint8_t, uint8_t> getPostProcessingIndices() override {
        return note("getPostProcessingIndices", std::pair<uint8_t, uint8_t>{0, 0});
    }
    // Starts the collection itself through collectAndSelect() and passes that result on, where the
    // neighbouring overrides defer to the base method of the same name.
    int32_t processRequestFilters() override {
        return note("processRequestFilters", collectAndSelect(FrameCollection("Probe").noCaptureManager()));
    }
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override {
        return note("frameSelection", KyvStateMachineBase::frameSelection(frames));
    }
    int32_t processFrames() override { return note("processFrames", KyvStateMachineBase::processFrames()); }
    int32_t processReprocessFrames() override {
        return note("processReprocessFrames", KyvStateMachineBase::processReprocessFrames());
    }
    // A void base call cannot be passed through note() as an answer, so the name is noted first
    // and the base is called afterwards.
    void frameAddedEvent(const sp<KyvFrameData_t>& frame, uint32_t requestId) override {
        note("frameAddedEvent");
        KyvStateMachineBase::frameAddedEvent(frame, requestId);
    }
    bool useReprocJpeg() override { return note("useReprocJpeg", KyvStateMachineBase::useReprocJpeg()); }
    bool bestEffortRequestRequired() override { return note("bestEffortRequestRequired", false); }
    void prepareBestEffortRequestFilters() override { note("prepareBestEffortRequestFilters"); }
    void preprocessFrames(const std::vector<sp<KyvFrameData_t>>& in, const std::string& cameraId,
                          std::vector<sp<KyvFrameData_t>>& out) override {
        note("preprocessFrames");
        KyvStateMachineBase::preprocessFrames(in, cameraId, out);
    }

protected:
    const char* collectionLine(CollectionFailure failure) const override {
        note("collectionLine");
        return KyvStateMachineBase::collectionLine(failure);
    }
    int32_t collectionGuard() override { return note("collectionGuard", KYV_OK); }
    void collectionRefused(const char* /*reason*/) override { note("collectionRefused"); }
    // The base does the gathering into out. Without that call out would stay as the caller passed
    // it, and the hooks that work on the gathered frames would have nothing from the request.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override {
        note("gatherFrames");
        KyvStateMachineBase::gatherFrames(filters, how, out);
    }
    bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& /*frames*/) override {
        return note("enoughFrames", enough);
    }
    void collectionFailed(const std::vector<sp<KyvFrameData_t>>& /*frames*/) override { note("collectionFailed"); }
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) override {
        return note("framesSelected", KYV_OK);
    }
    void logFrameLeftOut(const sp<KyvFrameData_t>& /*frame*/, const std::string& /*cameraId*/) const override {
        note("logFrameLeftOut");
    }
    SlaveHandOver slaveHandOver() const override { return note("slaveHandOver", handOver); }

public:
    // Returns a reference into the probe, so it is valid only as long as the probe lives.
    const std::set<std::string>& overridesRun() const { return mRan; }

private:
    // Inserting a name a second time changes nothing, so the set tells whether an override ran,
    // not how often.
    void note(const char* name) const { mRan.insert(name); }
    // Notes the name and hands the answer back by value, which lets an override note itself and
    // return in one expression. The return type follows the type of the answer.
    template <typename T>
    T note(const char* name, T answer) const {
        note(name);
        return answer;
    }
    mutable std::set<std::string> mRan;  // the const hooks note too
};

// Owns the capture manager and the sequence that the probes work on; they are shared by the probes
// of one test, while what ran is recorded in each probe.
class KyvStateMachineOverridesTest : public ::testing::Test {
protected:
    // The probe gets the sequence as a raw pointer, so the fixture's mSequence has to outlive it.
    sp<ProbeStateMachine> makeProbe() { return sp<ProbeStateMachine>::make(1, mSequence.get()); }

    // Must stay declared before mSequence, whose initializer takes its address. Members are
    // destroyed in reverse order, so the sequence also goes first.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
};

// The capture flow up to the processed frames: preparation, collection of
// one request (one frame this capture used already, one clean) and the
// frame processing, as the sequence and the capture manager drive it.
void collectAndProcess(ProbeStateMachine& probe) {
    const auto used = settledFrame(100, 1);
    // The frame is marked dirty for the probe's own instance, which is what makes it count as used
    // by this capture. It gives logFrameLeftOut() a frame to report, while the frame at 200 stays
    // clean.
    used->getFullFrame(test::kKeyStream)->setDirty(true, probe.getInstanceIdentifier()->getInstance());
    probe.collected = {used, settledFrame(200, 1)};
    // The calls go through a base reference, as the engine makes them, so an override is reached
    // by virtual dispatch alone.
    KyvStateMachineBase& sm = probe;
    // A failed ASSERT leaves only this helper. The step then returns normally and the loop still
    // checks the expected name, so one cause can show up as two failures.
    ASSERT_EQ(sm.prepareStateMachine(), KYV_OK);
    sm.setFrameCollectionState();
    sm.processFrames();
}

// Each row pairs the name an override notes with a step that must make it run. A new virtual needs
// an override in the probe, a row here and, if no present step reaches it, a step of its own.
TEST_F(KyvStateMachineOverridesTest, EveryOverrideAFeatureMayWrite_RunsWhereTheBaseOrTheEngineCallsIt) {
    using Step = std::function<void(ProbeStateMachine&)>;
    const Step shot = [](ProbeStateMachine& probe) { collectAndProcess(probe); };
    // The flag has to change before the flow runs, since the whole collection happens inside
    // collectAndProcess().
    const Step tooFewFrames = [](ProbeStateMachine& probe) {
        probe.enough = false;
        collectAndProcess(probe);
    };
    const Step noFilter = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        ASSERT_EQ(sm.prepareStateMachine(), KYV_OK);
        // Clearing comes after the preparation, so a filter added by then is gone when the
        // collection starts. That leads to the refusal, with collectionLine() and
        // collectionRefused().
        sm.clearRequestFilters();
        sm.setFrameCollectionState();
        sm.processFrames();
    };
    const Step slave = [this](ProbeStateMachine& probe) {
        probe.handOver.enabled = true;
        KyvStateMachineBase& sm = probe;
        // A second probe serves as the slave. Only the names noted by the first one, the master,
        // are checked.
        sm.setSlaveSm(makeProbe());
    };
    const Step postViewOfASlave = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        // A master in a normal scene sends its post view by role. As a slave it sends one only if
        // the feature wants its own, so needPostViewFrame() has to be asked.
        sm.core().setMasterRole(false);
        sm.SendPostViewFrame();
    };
    const Step chain = [](ProbeStateMachine& probe) {
        auto adapter = sp<test::ScriptedAdapter>::make(&probe, "adapter", test::AdapterScript{},
                                                       std::make_shared<test::CallLog>());
        // The adapter is given an output frame before it joins the chain, and it must be in the
        // chain before processAlgorithms() runs.
        adapter->addOutputFrame(test::makeFlatFrame(1));
        probe.chain(adapter);
        KyvStateMachineBase& sm = probe;
        ASSERT_EQ(sm.processAlgorithms(0), KYV_OK);
    };
    // The calls the engine's components make on a state machine they hold as the base.
    const Step captureManager = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        sm.bestEffortRequestRequired();
        sm.prepareBestEffortRequestFilters();
        sm.getFailureData();
        // The state is switched to reprocessing before the reprocess frames are processed, in the
        // same way as the collection state precedes processFrames() in the shot.
        sm.setReprocessState();
        sm.processReprocessFrames();
    };
    const Step ringBuffer = [](ProbeStateMachine& probe) {
        auto request = sp<Kyv_request_t>::make();
        request->cameraId = test::kKeyStream;
        // Here frameAddedEvent() is reached through the request and not called directly. The
        // temporary sp is made from the raw pointer while the loop's own sp keeps the probe alive.
        request->addFrameToRequest(settledFrame(100, 1), sp<KyvStateMachineBase>(&probe));
    };
    const Step sequence = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        // This step and the ones below call the hook itself through the base, so they show that
        // the override is the one dispatched to, not when a component asks for it.
        sm.requiresReferenceFrames();
    };
    const Step reprocess = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        sm.getCustomAsfWnr(test::kKeyStream, false);
        sm.getPostProcessingIndices();
    };
    const Step postProcessing = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        sm.getAlgResults();
    };
    const Step superResolutionAdapter = [](ProbeStateMachine& probe) {
        KyvStateMachineBase& sm = probe;
        sm.getSRZoomRatio();
    };
    struct Case {
        // The word override is special only after a member function's declarator, so it is a legal
        // field name here. The text must match the string the probe notes, brackets included.
        const char* override;
        const char* step;
        // Refers to one of the step objects above and copies nothing; they live until the test
        // body ends, which covers the loop.
        const Step& run;
    } cases[] = {
            {"prepareStateMachine", "shot", shot},
            {"prepareRequestFilters", "shot", shot},
            {"prepareReprocessFilters", "shot", shot},
            {"processRequestFilters", "shot", shot},
            {"collectionGuard", "shot", shot},
            {"gatherFrames", "shot", shot},
            {"preprocessFrames", "shot", shot},
            {"logFrameLeftOut", "shot", shot},
            {"enoughFrames", "shot", shot},
            {"frameSelection", "shot", shot},
            {"framesSelected", "shot", shot},
            {"processCandidateFrames", "shot", shot},
            {"processFrames", "shot", shot},
            {"useReprocJpeg", "shot", shot},
            {"updateReprocessFilters", "shot", shot},
            {"collectionFailed", "too few frames", tooFewFrames},
            {"collectionLine", "no filter", noFilter},
            {"collectionRefused", "no filter", noFilter},
            {"slaveHandOver", "slave", slave},
            {"isFrameReuseAllowed", "slave", slave},
            {"needPostViewFrame", "post view of a slave", postViewOfASlave},
            {"getAlgResults(adapter)", "chain", chain},
            {"requireChromaDownSampled", "chain", chain},
            {"bestEffortRequestRequired", "capture manager", captureManager},
            {"prepareBestEffortRequestFilters", "capture manager", captureManager},
            {"getFailureData", "capture manager", captureManager},
            {"processReprocessFrames", "capture manager", captureManager},
            {"frameAddedEvent", "ring buffer", ringBuffer},
            {"requiresReferenceFrames", "sequence", sequence},
            {"getCustomAsfWnr", "reprocess", reprocess},
            {"getPostProcessingIndices", "reprocess", reprocess},
            {"getAlgResults()", "post-processing", postProcessing},
            {"getSRZoomRatio", "super-resolution adapter", superResolutionAdapter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.override) + " in " + c.step);
        // Each row gets a new probe with an empty set, so a name noted in an earlier row cannot
        // make a later one pass, nor do changed flags carry over.
        auto probe = makeProbe();
        c.run(*probe);
        // The count in a set is 0 or 1, so this asks that the override ran at least once.
        EXPECT_EQ(probe->overridesRun().count(c.override), 1u);
    }
}

}  // namespace
}  // namespace kyv
