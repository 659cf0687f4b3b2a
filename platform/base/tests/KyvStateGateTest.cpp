// Tests of the state check: which states a rule accepts, the status of each refusal and its one log line.
#include "KyvStateGate.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kyv_android/LogHook.h"

namespace kyv {
namespace {

// The fixed underlying type makes any uint32_t a valid value of this enum, so the cast of 9 in a
// case below is well defined.
enum Kyv_pumpState_e : uint32_t { PUMP_IDLE = 0, PUMP_PRIMING = 1, PUMP_RUNNING = 2, PUMP_DRAINING = 3 };

// Supplies the state name in the default refusal text, such as "refused while draining". The
// switch has no default label, so a compiler can warn when a new state is not listed.
const char* toString(Kyv_pumpState_e state) {
    switch (state) {
        case PUMP_IDLE: return "idle";
        case PUMP_PRIMING: return "priming";
        case PUMP_RUNNING: return "running";
        case PUMP_DRAINING: return "draining";
    }
    // Reached for a value outside the enumeration, such as the 9 used below.
    return "unknown";
}

// Idle: a no-op answered 0 at debug level; running: its own text;
// draining: the default text; priming accepts.
constexpr KyvStateRule<Kyv_pumpState_e, 3> kPrime = {
        "prime",
        {{{PUMP_IDLE}, 0, ANDROID_LOG_DEBUG, "nothing to prime"},
         {{PUMP_RUNNING}, 7, ANDROID_LOG_ERROR, "already running"},
         {{PUMP_DRAINING}, 8, ANDROID_LOG_WARN, nullptr}}};
// Accepted only while running, as a state machine's step is.
constexpr KyvStateRule<Kyv_pumpState_e, 1> kPump = {
        "pump", {{~KyvStateSet<Kyv_pumpState_e>{PUMP_RUNNING}, -19, ANDROID_LOG_ERROR, "pump is not running"}}};

struct LoggedLine {
    int priority;
    std::string text;
    // Compares the priority too, so a right text logged at a wrong level fails the case.
    bool operator==(const LoggedLine& other) const { return priority == other.priority && text == other.text; }
    // gtest prints values through this operator, which makes a failed comparison readable.
    friend std::ostream& operator<<(std::ostream& os, const LoggedLine& line) {
        return os << line.priority << " " << line.text;
    }
};

struct GateCase {
    const char* name;
    // The two rules have different types, as the number of refusals is part of the type. Plain
    // functions around them give both one signature that fits in the table.
    std::optional<int32_t> (*check)(Kyv_pumpState_e state, const char* subject);
    Kyv_pumpState_e state;
    const char* subject;
    // No value means that the state is accepted. A 0 is a refusal that answers success, so the two
    // must not be mixed up.
    std::optional<int32_t> expected;
    // Empty for an accepted state, which must log nothing.
    std::vector<LoggedLine> logged;
};

std::optional<int32_t> checkPrime(Kyv_pumpState_e state, const char* subject) {
    // The first argument and the rule's name open the log line, as in "Pump prime: already
    // running". A null subject leaves out the brackets.
    return kyvCheckState("Pump", kPrime, state, subject);
}

std::optional<int32_t> checkPump(Kyv_pumpState_e state, const char* subject) {
    return kyvCheckState("Pump", kPump, state, subject);
}

TEST(KyvStateGateTest, CheckState_WhenTheRuleCoversTheStateOrNot_AnswersTheStatusAndLogsOneLine) {
    const GateCase cases[] = {
            {"an uncovered state accepts silently", checkPrime, PUMP_PRIMING, nullptr, std::nullopt, {}},
            {"a refusal that answers 0 is still a refusal", checkPrime, PUMP_IDLE, nullptr, 0,
             {{ANDROID_LOG_DEBUG, "Pump prime: nothing to prime"}}},
            {"its own text at its own priority", checkPrime, PUMP_RUNNING, nullptr, 7,
             {{ANDROID_LOG_ERROR, "Pump prime: already running"}}},
            {"the default text names the state", checkPrime, PUMP_DRAINING, nullptr, 8,
             {{ANDROID_LOG_WARN, "Pump prime: refused while draining"}}},
            {"the subject in brackets", checkPrime, PUMP_DRAINING, "pump-2", 8,
             {{ANDROID_LOG_WARN, "Pump prime: [pump-2] refused while draining"}}},
            {"every state but one refuses", checkPump, PUMP_IDLE, "0", -19,
             {{ANDROID_LOG_ERROR, "Pump pump: [0] pump is not running"}}},
            {"the one state accepts", checkPump, PUMP_RUNNING, "0", std::nullopt, {}},
            {"a value outside the enumeration is refused by a complement", checkPump,
             static_cast<Kyv_pumpState_e>(9), nullptr, -19, {{ANDROID_LOG_ERROR, "Pump pump: pump is not running"}}},
    };
    for (const GateCase& c : cases) {
        // New for each case, so the comparison below also catches a second line or one logged for
        // an accepted state.
        std::vector<LoggedLine> lines;
        // The hook holds a reference to the list above, so it must be gone before this pass of the
        // loop ends.
        auto previous = android::setLogHook([&](int priority, const std::string& tag, const std::string& msg) {
            lines.push_back({priority, tag + " " + msg});
        });
        const std::optional<int32_t> answer = c.check(c.state, c.subject);
        // Put back before the checks, so that whatever they log goes to the earlier hook and not
        // into the list.
        android::setLogHook(previous);
        EXPECT_EQ(answer, c.expected) << c.name;
        EXPECT_EQ(lines, c.logged) << c.name;
    }
}

TEST(KyvStateGateTest, StateSet_WhenComplemented_HoldsExactlyTheOtherStates) {
    constexpr KyvStateSet<Kyv_pumpState_e> some{PUMP_PRIMING, PUMP_DRAINING};
    constexpr KyvStateSet<Kyv_pumpState_e> others = ~some;
    static_assert(some.contains(PUMP_PRIMING) && !some.contains(PUMP_RUNNING), "usable in constant expressions");
    for (Kyv_pumpState_e state : {PUMP_IDLE, PUMP_PRIMING, PUMP_RUNNING, PUMP_DRAINING}) {
        // Not equal means that exactly one of the two sets holds the state: priming and draining
        // are in the first, idle and running in the second.
        EXPECT_NE(some.contains(state), others.contains(state)) << toString(state);
    }
    // Idle has the value 0, so this also shows that an empty set does not hold the zero state by
    // accident.
    EXPECT_FALSE(KyvStateSet<Kyv_pumpState_e>{}.contains(PUMP_IDLE));
}

}  // namespace
}  // namespace kyv
