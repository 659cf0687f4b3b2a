// KyvQcSnpeDenseNetwork: a dense network over the grey grid of the window ("classifier" and "binary").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KyvQcSnpeModelFiles.h"
#include "KyvQcSnpeNetwork.h"

namespace kyv {

// The window is averaged into gridSide x gridSide grey cells, each turned
// into scale x grey + offset, and the layers run in float. A classifier ends
// in a softmax with one output per label and reports every label at or above
// the threshold, best first; a binary network ends in one sigmoid and
// reports its one label when the score reaches the threshold.
class KyvQcSnpeDenseNetwork : public KyvQcSnpeNetwork {
public:
    enum Output_e { OUTPUT_SOFTMAX, OUTPUT_SIGMOID };

    // Null (one error line) when the network does not end as output needs or
    // the labels do not match its outputs.
    static std::unique_ptr<KyvQcSnpeDenseNetwork> create(KyvQcSnpeModelFiles::Network network,
                                                         std::vector<std::string> labels, Output_e output);

    // Use create(), which checks the network against its labels.
    KyvQcSnpeDenseNetwork(KyvQcSnpeModelFiles::Network network, std::vector<std::string> labels);

    int32_t run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) override;

    // The network's outputs for a grid of grey values (gridSide x gridSide,
    // row by row); the output count values are written to scores.
    void forward(const float* greys, std::vector<float>& scores);

private:
    KyvQcSnpeModelFiles::Network mNetwork;
    std::vector<std::string> mLabels;
    // Scratch of the last run, kept so that later runs do not allocate.
    std::vector<float> mGreys;
    std::vector<float> mIn;
    std::vector<float> mOut;
    std::vector<float> mScores;
    std::vector<size_t> mOrder;
};

}  // namespace kyv
