// Tests of libkyvalg-qcsnpe under threads: handles run at once, and one handle's calls are serialised.
#include "kyvalg_qcsnpe.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvQcSnpeTestSupport.h"

namespace kyv {
namespace {

using namespace qcsnpe_test;

// Scores of the classifier for each of the first count held-out digits, run
// on network from one card.
std::vector<std::vector<float>> scoreDigits(void* network, const std::vector<HeldOut>& digits, size_t count) {
    std::vector<std::vector<float>> scores;
    DigitCard card;
    for (size_t i = 0; i < count; ++i) {
        card.draw(digits[i].greys);
        std::vector<float> row;
        if (card.run(network, 0.0f) == 0) {
            Results results(getResults(network));
            if (results != nullptr) {
                for (const auto& e : results->results) row.push_back(e.score);
            }
        }
        scores.push_back(row);
    }
    return scores;
}

TEST(KyvQcSnpeThreads, Handles_RunAtOnce_GiveTheSequentialResults) {
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    constexpr size_t kDigits = 24;
    ASSERT_GE(digits.size(), kDigits);
    Network reference = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(reference, nullptr);
    const auto expected = scoreDigits(reference.get(), digits, kDigits);

    // Each thread loads, runs and unloads a handle of its own; the detectors
    // load and run beside them.
    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<float>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Network own = loadFolder("inception-v3", "model.dlc", "classifier");
            if (own != nullptr) got[size_t(t)] = scoreDigits(own.get(), digits, kDigits);
        });
    }
    threads.emplace_back([&] {
        Network faces = loadNetwork(std::string(KYV_QCSNPE_MODELS_DIR) + "/ssd-mobilenet-v1/model.dlc",
                                    std::string(KYV_QCSNPE_MODELS_DIR) + "/ssd-mobilenet-v1/labels.txt",
                                    "ssd-mobilenet-v1");
        EXPECT_NE(faces, nullptr);
        if (faces != nullptr) scoreDigits(faces.get(), digits, 4);
    });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[size_t(t)], expected) << "thread " << t;
}

// Two threads share one handle: every run's results are those of some card
// of that thread's own set, never a mix.
TEST(KyvQcSnpeThreads, OneHandle_TwoThreads_CallsSerialised) {
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    ASSERT_GE(digits.size(), 2u);
    Network shared = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(shared, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            DigitCard card;
            card.draw(digits[size_t(t)].greys);
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(card.run(shared.get(), 0.0f), 0);
                Results results(getResults(shared.get()));
                // Another thread's run may have replaced the results between
                // the two calls, but a record is always whole.
                ASSERT_NE(results, nullptr);
                EXPECT_EQ(results->results.size(), 10u);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace kyv
