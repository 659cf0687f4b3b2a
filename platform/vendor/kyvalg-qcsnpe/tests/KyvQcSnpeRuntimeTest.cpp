// Tests of libkyvalg-qcsnpe through its entry points: the digit networks against the script's held-out
// digits, refused files and windows, independent handles.
#include "kyvalg_qcsnpe.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvLogCollector.h"
#include "KyvQcSnpeTestSupport.h"
#include "KyvStatus.h"
#include "android/log.h"
#include "KyvScopedTestDir.h"

namespace kyv {
namespace {

using namespace qcsnpe_test;

// Loads small digit networks through the library's entry points, runs them on drawn digits and
// compares the scores with outputs recorded beside each model. The accuracy tests walk the whole
// held-out list with a threshold of 0, so low scores stay visible; later tests vary the threshold,
// stride, window and files. The refusal tests check for a null handle, a non-zero status or
// missing results. The last two run two handles over the same files and check that unloading or
// cancelling one leaves the other working.
TEST(KyvQcSnpeRuntime, Library_ExportsItsEntryPointsUnmangled) {
    void* lib = ::dlopen(KYV_QCSNPE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    // dlsym looks for the exact name, so a function exported under a C++ mangled name would not be
    // found.
    for (const char* name : {"load", "setLogging", "execute", "getResults", "unload", "cancel"}) {
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    }
    ::dlclose(lib);
}

// Checks two things at once: each score against the recorded output for its label, and how often
// the best label is the true one. The first catches arithmetic that drifts without changing the
// winner.
TEST(KyvQcSnpeRuntime, Classifier_HeldOutDigits_MatchLabelsAndScriptOutputs) {
    Network net = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(net, nullptr);
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    // A floor on the sample, so that the share below means something: with 300 digits, 0.95 leaves
    // room for 15 misses.
    ASSERT_GE(digits.size(), 300u);
    DigitCard card;
    size_t right = 0;
    for (const HeldOut& digit : digits) {
        card.draw(digit.greys);
        ASSERT_EQ(card.run(net.get(), 0.0f), 0);
        Results results(getResults(net.get()));
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->status, 0);
        ASSERT_EQ(results->results.size(), 10u);
        for (size_t i = 0; i < results->results.size(); ++i) {
            const auto& entry = results->results[i];
            EXPECT_FALSE(entry.boundingValid);
            // Entries come in falling order of score, equal scores allowed.
            if (i > 0) {
                EXPECT_GE(results->results[i - 1].score, entry.score);
            }
            // Because of that order an entry's place does not tell its digit; the label text is
            // turned into the index of the recorded output.
            const int label = std::stoi(entry.label);
            ASSERT_TRUE(label >= 0 && label < 10) << entry.label;
            EXPECT_NEAR(entry.score, digit.outputs[label], 1e-5) << "digit " << digit.label << " label " << label;
        }
        // The first entry is the network's answer, as the scores fall from there.
        if (results->results[0].label == std::to_string(digit.label)) ++right;
    }
    EXPECT_GE(double(right) / double(digits.size()), 0.95);
}

// This network has one output, the score for a five. With a threshold of 0 the entry is present
// for other digits too, so its score can be compared for the whole list.
TEST(KyvQcSnpeRuntime, Binary_HeldOutDigits_TellFivesFromOtherDigits) {
    Network net = loadFolder("gesture-mv1", "model_v2.dlc", "binary");
    ASSERT_NE(net, nullptr);
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/gesture-mv1/heldout.txt", 1);
    ASSERT_GE(digits.size(), 300u);
    DigitCard card;
    size_t right = 0;
    for (const HeldOut& digit : digits) {
        card.draw(digit.greys);
        ASSERT_EQ(card.run(net.get(), 0.0f), 0);
        Results results(getResults(net.get()));
        ASSERT_NE(results, nullptr);
        ASSERT_EQ(results->results.size(), 1u);
        EXPECT_EQ(results->results[0].label, "five");
        EXPECT_NEAR(results->results[0].score, digit.outputs[0], 1e-5);
        // Counts agreement in both directions: a five scoring 0.7 is right, a three scoring 0.7 is
        // wrong, and a three scoring 0.1 is right.
        if ((results->results[0].score >= 0.5f) == (digit.label == 5)) ++right;
    }
    EXPECT_GE(double(right) / double(digits.size()), 0.95);
}

TEST(KyvQcSnpeRuntime, Threshold_KeepsOnlyEntriesAtOrAboveIt) {
    Network classifier = loadFolder("inception-v3", "model.dlc", "classifier");
    Network binary = loadFolder("gesture-mv1", "model_v2.dlc", "binary");
    ASSERT_NE(classifier, nullptr);
    ASSERT_NE(binary, nullptr);
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    DigitCard card;
    for (int wanted : {3, 5}) {
        // Picks a digit whose recorded output for its own label is above 0.9, well clear of the
        // 0.5 threshold, so a rounding difference cannot tip the result.
        auto digit = std::find_if(digits.begin(), digits.end(), [&](const HeldOut& d) {
            return d.label == wanted && d.outputs[size_t(wanted)] > 0.9f;
        });
        ASSERT_NE(digit, digits.end());
        card.draw(digit->greys);

        ASSERT_EQ(card.run(classifier.get(), 0.5f), 0);
        Results top(getResults(classifier.get()));
        ASSERT_NE(top, nullptr);
        // Of the classifier's ten entries only the winner may remain; the others have to fall
        // below 0.5.
        ASSERT_EQ(top->results.size(), 1u);
        EXPECT_EQ(top->results[0].label, std::to_string(wanted));

        // A three is expected to leave the record empty, yet the run still succeeds and getResults
        // still answers one.
        ASSERT_EQ(card.run(binary.get(), 0.8f), 0);
        Results five(getResults(binary.get()));
        ASSERT_NE(five, nullptr);
        EXPECT_EQ(five->results.size(), wanted == 5 ? 1u : 0u) << "digit " << wanted;
    }
}

// The window's rows are read stride pixels apart: the same digit drawn in
// buffers of different strides scores the same.
TEST(KyvQcSnpeRuntime, Execute_ReadsRowsStrideApart) {
    Network net = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(net, nullptr);
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    ASSERT_FALSE(digits.empty());
    std::vector<float> first;
    // 32 is the window's own width, so its rows touch; the other strides leave 1, 15 and 68 pixels
    // between them.
    for (int stride : {32, 33, 47, 100}) {
        // 40 rows: the window starts at row 8 and its 32 rows reach the last one.
        std::vector<uint8_t> rgba(size_t(stride) * 40 * 4, 0);
        // The seed changes with the stride, so the bytes around the window differ from round to
        // round, and a read outside it would be likely to change the scores.
        imaging_test::fillRandom(rgba.data(), rgba.size(), uint32_t(stride));
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                uint8_t* p = &rgba[(size_t(y + 8) * stride + x) * 4];
                // Each of the 8 x 8 greys becomes a 4 x 4 block: pixel (13, 6) takes grey (6 / 4)
                // x 8 + 13 / 4 = 11. The fourth byte keeps its random value, so alpha must not
                // count either.
                p[0] = p[1] = p[2] = digits[0].greys[(y / 4) * 8 + x / 4];
            }
        }
        sp<KyvAdvBuffer> buffer = KyvAdvBuffer::wrapExternal(KYV_BUFFER_TYPE_HEAP, rgba.data(), rgba.size());
        ASSERT_EQ(execute(net.get(), {buffer}, {}, 32, 32, 0, 8, stride, {}, 0.0f), 0) << stride;
        Results results(getResults(net.get()));
        ASSERT_NE(results, nullptr);
        std::vector<float> scores;
        for (const auto& e : results->results) scores.push_back(e.score);
        if (first.empty()) {
            first = scores;
        } else {
            // Exact equality, not a tolerance: the same pixels go through the same arithmetic
            // whatever lies between the rows.
            EXPECT_EQ(scores, first) << "stride " << stride;
        }
    }
}

// A window that does not lie inside the buffer is refused before a byte is
// read, and the results of an earlier run are dropped.
TEST(KyvQcSnpeRuntime, Execute_WindowOutsideTheBuffer_Refused) {
    struct Case {
        const char* name;
        int width, height, left, top, stride;
    };
    // Most cases bend one value of the fitting window 64 x 64 at (5, 3), stride 80. Left 17 gives
    // 17 + 64 = 81 columns in a row of 80, and 65 rows give 3 + 65 = 68 of 67. With stride 81 the
    // last row ends at pixel 66 x 81 + 69 = 5415, past the 5360 there are. The huge sizes have a
    // product too large for 32 bits, so a check done in that width would overflow.
    const Case cases[] = {
        {"zero width", 0, 64, 5, 3, 80},
        {"negative height", 64, -5, 5, 3, 80},
        {"negative left", 64, 64, -1, 3, 80},
        {"negative top", 64, 64, 5, -1, 80},
        {"zero stride", 64, 64, 5, 3, 0},
        {"row wider than the stride", 64, 64, 17, 3, 80},
        {"one row past the end", 64, 65, 5, 3, 80},
        {"stride past the end", 64, 64, 5, 3, 81},
        {"huge sizes", 0x7fffffff, 0x7fffffff, 0, 0, 0x7fffffff},
    };
    Network net = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(net, nullptr);
    DigitCard card;  // 80 x 67 pixels, ending at an inaccessible page
    for (const Case& c : cases) {
        // A good run comes first in each round, so there are results to lose; the null below then
        // shows that the refused call dropped them.
        ASSERT_EQ(card.run(net.get(), 0.0f), 0) << c.name;
        EXPECT_NE(execute(net.get(), {card.buffer()}, {}, c.width, c.height, c.left, c.top, c.stride, {}, 0.0f), 0)
            << c.name;
        EXPECT_EQ(Results(getResults(net.get())), nullptr) << c.name;
    }
    // The window that ends on the buffer's last byte is read.
    EXPECT_EQ(execute(net.get(), {card.buffer()}, {}, 75, 67, 5, 0, 80, {}, 0.0f), 0);
    // Three different ways to have nothing to run on: an empty input list and a null handle, which
    // execute catches itself, and a null buffer, which the window check refuses.
    EXPECT_NE(execute(net.get(), {}, {}, 64, 64, 5, 3, 80, {}, 0.0f), 0);
    EXPECT_NE(execute(net.get(), {sp<KyvAdvBuffer>()}, {}, 64, 64, 5, 3, 80, {}, 0.0f), 0);
    EXPECT_NE(execute(nullptr, {card.buffer()}, {}, 64, 64, 5, 3, 80, {}, 0.0f), 0);
    EXPECT_EQ(getResults(nullptr), nullptr);
}

// A missing file reads as an empty string; the size check in the load test stops it before substr
// is used on it.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Four bytes, lowest first, as the model file stores its numbers: u32(9) gives 09 00 00 00 and
// u32(0x10000000) gives 00 00 00 10.
std::string u32(uint32_t v) {
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

TEST(KyvQcSnpeRuntime, Load_DamagedOrMismatchedFiles_Refused) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string model = readBytes(kModelsSrc + "/inception-v3/model.dlc");
    const std::string labels = readBytes(kModelsSrc + "/inception-v3/labels.txt");
    ASSERT_GT(model.size(), 100u);
    // Header: magic, version, kind, grid side, scale, offset, layer count; then
    // the first layer's output count and activation.
    const std::string header = model.substr(0, 28);
    struct Case {
        const char* name;
        std::string model;
        std::string labels;
    };
    // Each case spoils either the model or the labels and leaves the other good, so the refusal
    // can be put down to that one change. Fields are four bytes wide and are replaced in place:
    // substr(0, 24) + u32(9) + substr(28) changes the layer count and nothing else, and the file
    // keeps its length. The label cases work against ten outputs, so nine and eleven are both
    // refused. The last case overwrites the final four bytes with the single-precision pattern for
    // infinity.
    const Case cases[] = {
        {"empty file", "", labels},
        {"truncated by one byte", model.substr(0, model.size() - 1), labels},
        {"header only", header, labels},
        {"one byte too many", model + '\0', labels},
        {"oversized file", model + std::string(4u << 20, '\0'), labels},
        {"other magic", "KYNX" + model.substr(4), labels},
        {"other version", model.substr(0, 4) + u32(2) + model.substr(8), labels},
        {"unknown kind", model.substr(0, 8) + u32(9) + model.substr(12), labels},
        {"no layers", model.substr(0, 24) + u32(0) + model.substr(28), labels},
        {"nine layers", model.substr(0, 24) + u32(9) + model.substr(28), labels},
        {"grid side 0", model.substr(0, 12) + u32(0) + model.substr(16), labels},
        {"huge layer", header + u32(0x10000000) + model.substr(32), labels},
        {"unknown activation", header + model.substr(28, 4) + u32(7) + model.substr(36), labels},
        {"nine labels", model, "0\n1\n2\n3\n4\n5\n6\n7\n8\n"},
        {"empty labels", model, ""},
        {"empty label inside", model, "0\n1\n\n3\n4\n5\n6\n7\n8\n9\n"},
        {"eleven labels", model, labels + "10\n"},
        {"non-finite weight", model.substr(0, model.size() - 4) + u32(0x7f800000), labels},
    };
    for (const Case& c : cases) {
        // Both files are rewritten in each round, so damage from the case before does not linger.
        writeBytes(dir.file("model.dlc"), c.model);
        writeBytes(dir.file("labels.txt"), c.labels);
        EXPECT_EQ(loadNetwork(dir.file("model.dlc"), dir.file("labels.txt"), "classifier"), nullptr) << c.name;
    }
    // The same files unharmed load.
    writeBytes(dir.file("model.dlc"), model);
    // The additional newline is deliberate: a blank line after the last label is accepted, while
    // one between labels was refused above.
    writeBytes(dir.file("labels.txt"), labels + "\n");
    EXPECT_NE(loadNetwork(dir.file("model.dlc"), dir.file("labels.txt"), "classifier"), nullptr);
    // The classifier's file is no binary network, and the reverse.
    EXPECT_EQ(loadFolder("inception-v3", "model.dlc", "binary"), nullptr);
    // dir holds the classifier's good labels by now, so the model file is what does not fit the
    // type.
    EXPECT_EQ(loadNetwork(kModelsSrc + "/gesture-mv1/model_v2.dlc", dir.file("labels.txt"), "classifier"), nullptr);
}

TEST(KyvQcSnpeRuntime, Load_BadArguments_Refused) {
    const std::string dir = kModelsSrc + "/inception-v3/";
    struct Case {
        const char* name;
        const char* model;
        const char* labels;
        const char* type;
    };
    // Named strings, because the table below keeps their c_str pointers and they have to outlive
    // it.
    const std::string model = dir + "model.dlc", labels = dir + "labels.txt", missing = dir + "missing.dlc";
    // load turns null text into empty text, so the null cases end in the same refusal as the empty
    // ones and must not crash.
    const Case cases[] = {
        {"empty model path", "", labels.c_str(), "classifier"},
        {"null model path", nullptr, labels.c_str(), "classifier"},
        {"empty labels path", model.c_str(), "", "classifier"},
        {"missing model", missing.c_str(), labels.c_str(), "classifier"},
        {"folder as model", dir.c_str(), labels.c_str(), "classifier"},
        {"unknown type", model.c_str(), labels.c_str(), "regressor"},
        {"null type", model.c_str(), labels.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        void* handle = load(c.model, c.labels, "", c.type, {}, {}, 0, 0, false, 0, false);
        EXPECT_EQ(handle, nullptr) << c.name;
        // unload accepts null, so this does nothing when the load was refused as expected, and
        // frees the handle if one came back after all.
        unload(handle);
    }
}

// Two handles over the same files: runs, results and unloading of one leave
// the other as it was.
TEST(KyvQcSnpeRuntime, Handles_ShareNothing) {
    Network a = loadFolder("inception-v3", "model.dlc", "classifier");
    Network b = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a.get(), b.get());
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    ASSERT_GE(digits.size(), 2u);
    DigitCard card;
    card.draw(digits[0].greys);
    ASSERT_EQ(card.run(a.get(), 0.0f), 0);
    // b runs a different digit after a has finished, so if the two shared results, a would report
    // the scores of digits[1] below.
    card.draw(digits[1].greys);
    ASSERT_EQ(card.run(b.get(), 0.0f), 0);
    // Switched on just before b goes, so that unloading also takes the path that writes a log
    // line.
    setLogging(b.get(), true);
    b.reset();

    Results ra(getResults(a.get()));
    ASSERT_NE(ra, nullptr);
    // Keyed by label, since the entries are ordered by score; a label that did not come back would
    // read as 0 in the comparison.
    std::map<std::string, float> scores;
    for (const auto& e : ra->results) scores[e.label] = e.score;
    for (int label = 0; label < 10; ++label) {
        EXPECT_NEAR(scores[std::to_string(label)], digits[0].outputs[size_t(label)], 1e-5);
    }
    // Each call hands out a record of its own.
    Results again(getResults(a.get()));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), ra.get());
    EXPECT_EQ(again->results.size(), ra->results.size());
}

// A cancelled handle runs nothing more: every execute answers KYV_CANCELED
// without a line or results; another handle over the same files runs on.
TEST(KyvQcSnpeRuntime, Cancel_LaterRunsAnswerCancelledWithoutResults_OtherHandlesRunOn) {
    Network cancelled = loadFolder("inception-v3", "model.dlc", "classifier");
    Network other = loadFolder("inception-v3", "model.dlc", "classifier");
    ASSERT_NE(cancelled, nullptr);
    ASSERT_NE(other, nullptr);
    const std::vector<HeldOut> digits = readHeldOut(kModelsSrc + "/inception-v3/heldout.txt", 10);
    ASSERT_GE(digits.size(), 1u);
    DigitCard card;
    card.draw(digits[0].greys);
    // Succeeds before the cancel, so there are results that the cancelled runs have to drop.
    ASSERT_EQ(card.run(cancelled.get(), 0.0f), 0);
    // A null handle is accepted and has no effect.
    cancel(nullptr);
    cancel(cancelled.get());
    // Collects from the lowest level up, so even a debug line would count, and starts after the
    // successful run so that its lines stay out.
    test::LogCollector lines(ANDROID_LOG_VERBOSE);
    // Twice, because a cancel is not used up by the first run that meets it.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(card.run(cancelled.get(), 0.0f), KYV_CANCELED);
        EXPECT_EQ(Results(getResults(cancelled.get())), nullptr);
    }
    EXPECT_TRUE(lines.lines().empty());
    // Both handles were loaded before the cancel, so this shows that the cancel stays with one
    // handle and not with the files or the library.
    ASSERT_EQ(card.run(other.get(), 0.0f), 0);
    Results results(getResults(other.get()));
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->results.size(), 10u);
}

}  // namespace
}  // namespace kyv
