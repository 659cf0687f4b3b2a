// KyvQcSnpeNetwork: reads a network's files and builds the network of its type.
#include "KyvQcSnpeNetwork.h"

#include "KyvQcSnpeDenseNetwork.h"
#include "KyvQcSnpeFaceNetwork.h"
#include "KyvQcSnpeModelFiles.h"
#include "KyvQcSnpeSkinNetwork.h"

// Chooses a network class by the type string, reads the files that class needs and passes the
// parsed contents to its create(). Files are checked in two stages: the readers here refuse
// malformed bytes, and the class's own create() then decides whether the contents suit it. A
// failure at either stage comes back as null.
#define LOG_TAG "KyvQcSnpeNetwork"
#include "KyvLog.h"

namespace kyv {

namespace {

// The && keeps parseLabels() from running on a file that could not be read, which also keeps the
// failure to one error line.
bool readLabels(const std::string& path, std::vector<std::string>& labels) {
    std::string bytes;
    return KyvQcSnpeModelFiles::readFile(path, KyvQcSnpeModelFiles::kMaxLabelsFileBytes, bytes) &&
           KyvQcSnpeModelFiles::parseLabels(bytes, labels);
}

bool readNetwork(const std::string& path, KyvQcSnpeModelFiles::Network& network) {
    std::string bytes;
    return KyvQcSnpeModelFiles::readFile(path, KyvQcSnpeModelFiles::kMaxNetworkFileBytes, bytes) &&
           KyvQcSnpeModelFiles::parseNetwork(bytes, network);
}

}  // namespace

std::unique_ptr<KyvQcSnpeNetwork> KyvQcSnpeNetwork::create(const std::string& type, const std::string& modelPath,
                                                           const std::string& labelsPath,
                                                           const std::string& priorsPath) {
    std::vector<std::string> labels;
    // Both types share one file format and one class; they differ only in the output form asked of
    // the network. The priors path is not used.
    if (type == "classifier" || type == "binary") {
        KyvQcSnpeModelFiles::Network network;
        if (!readNetwork(modelPath, network) || !readLabels(labelsPath, labels)) return nullptr;
        return KyvQcSnpeDenseNetwork::create(
            std::move(network), std::move(labels),
            type == "classifier" ? KyvQcSnpeDenseNetwork::OUTPUT_SOFTMAX : KyvQcSnpeDenseNetwork::OUTPUT_SIGMOID);
    }
    // The model path is passed on unread, because the detector loads its own manifest. Labels come
    // first, so a bad labels file fails before any weights are loaded.
    if (type == "ssd-mobilenet-v1") {
        if (!readLabels(labelsPath, labels)) return nullptr;
        return KyvQcSnpeFaceNetwork::create(modelPath, std::move(labels));
    }
    if (type == "ssdlite-mobilenet-v2-hands") {
        KyvQcSnpeModelFiles::Network network;
        std::vector<KyvQcSnpeModelFiles::Prior> priors;
        std::string bytes;
        // Stops at the first file that fails. A dense network file gets through this test, and the
        // skin network's create() refuses it by its kind.
        if (!readNetwork(modelPath, network) || !readLabels(labelsPath, labels) ||
            !KyvQcSnpeModelFiles::readFile(priorsPath, KyvQcSnpeModelFiles::kMaxPriorsFileBytes, bytes) ||
            !KyvQcSnpeModelFiles::parsePriors(bytes, priors)) {
            return nullptr;
        }
        return KyvQcSnpeSkinNetwork::create(network, std::move(priors), std::move(labels));
    }
    KYV_LOGE("create: unknown network type \"%s\"", type.c_str());
    return nullptr;
}

}  // namespace kyv
