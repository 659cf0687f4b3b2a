// KyvStateGate: the state check at an entry point of a component with a lifecycle or a state machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "android/log.h"

namespace kyv {

// A set of the states of one enumeration (values 0 to 31; a value outside
// that range is in no set, a complement included).
template <typename State>
class KyvStateSet {
public:
    constexpr KyvStateSet() = default;
    constexpr KyvStateSet(std::initializer_list<State> states) {
        for (State state : states) mBits |= bit(state);
    }

    constexpr bool contains(State state) const { return (mBits & bit(state)) != 0; }
    // Every state but those of this set.
    constexpr KyvStateSet operator~() const { return KyvStateSet(~mBits); }

private:
    constexpr explicit KyvStateSet(uint32_t bits) : mBits(bits) {}
    static constexpr uint32_t bit(State state) {
        const auto value = static_cast<uint32_t>(state);
        return value < 32 ? uint32_t{1} << value : 0;
    }

    uint32_t mBits = 0;
};

// How an entry point answers in the states of `states`: the status it
// returns, and the priority and text of the one line it logs,
// "<entry>: <text>", or "<entry>: [<subject>] <text>" when the check names a
// subject (a camera id, a state machine). A null text logs
// "refused while <state>".
template <typename State>
struct KyvStateRefusal {
    KyvStateSet<State> states;
    int32_t status;
    int priority;
    const char* text;
};

// The rule of one entry point: its name, first on the log line, and its
// refusals, the first that covers the current state applying. A state that
// no refusal covers accepts the call.
//
// A component writes its state enumeration (with toString), one rule per
// entry point next to it, and checks the rule once, first thing after the
// argument checks, reading the state the way its transitions write it (an
// atomic, or under the lock that guards the state). A state machine step that
// runs only in frame collection, for instance:
//
//   constexpr KyvStateRule<Kyv_smState_e, 1> kProcessFramesRule = {
//           "processFrames",
//           {{~KyvStateSet<Kyv_smState_e>{KYV_SM_STATE_FRAME_COLLECTION}, KYV_FAILED, ANDROID_LOG_DEBUG,
//             "Wrong State"}}};
//   ...
//   std::lock_guard<std::mutex> lock(mStateMutex);
//   if (const auto refused = kyvCheckState(LOG_TAG, kProcessFramesRule, mState, mName.c_str())) {
//       return *refused;
//   }
//
// The tests of such a component walk a table of every entry point in every
// state and expect each refusal's status and line.
template <typename State, size_t N>
struct KyvStateRule {
    const char* entry;
    KyvStateRefusal<State> refusals[N];
};

// Any thread. Empty when `rule` accepts a call in state `current`; otherwise
// the status of the refusal that covers it, after logging its one line under
// the caller's log tag. subject: may be null.
template <typename State, size_t N>
std::optional<int32_t> kyvCheckState(const char* tag, const KyvStateRule<State, N>& rule, State current,
                                     const char* subject = nullptr) {
    for (const KyvStateRefusal<State>& refusal : rule.refusals) {
        if (!refusal.states.contains(current)) continue;
        const char* text = refusal.text;
        const char* stateName = nullptr;
        if (text == nullptr) {
            text = "refused while";
            stateName = toString(current);
        }
        if (subject != nullptr) {
            __android_log_print(refusal.priority, tag, "%s: [%s] %s%s%s", rule.entry, subject, text,
                                stateName != nullptr ? " " : "", stateName != nullptr ? stateName : "");
        } else {
            __android_log_print(refusal.priority, tag, "%s: %s%s%s", rule.entry, text, stateName != nullptr ? " " : "",
                                stateName != nullptr ? stateName : "");
        }
        return refusal.status;
    }
    return std::nullopt;
}

}  // namespace kyv
