// Tests of an adapter's element of a background job description: members, frame numbering across a chain, stored files, failures.
#include "KyvAlgConfigBase.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTagBase.h"
#include "KyvTestFrames.h"
#include "KyvTestJson.h"
#include "KyvVendorData.h"
#include "Kyv_Jpeg_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using Frames = std::vector<sp<KyvPixelFrameData>>;

// An adapter whose parameters writer answers what it is told.
class ParamsAdapter : public KyvAlgConfigBase {
public:
    ParamsAdapter(KyvStateMachineBase* owner, int32_t paramsStatus)
        : KyvAlgConfigBase(owner, KYV_ALGO_BLUR, "KyvAlgBlurFilterConfig", "01.02.003"),
          mParamsStatus(paramsStatus) {}
    // The member is written whatever the status, so a failing call leaves a half-filled object
    // behind. The tests can then check that the transfer element does not take it over.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override {
        parameters.AddMember("radius", 7, allocator);
        return mParamsStatus;
    }

private:
    const int32_t mParamsStatus;
};

sp<KyvPixelFrameData> frameOf(int32_t width, int32_t height, int32_t stride, uint8_t seed) {
    // Each sample depends on its position and on the plane, so a wrong offset or stride changes
    // the bytes. With seed 5, luma at x = 15, y = 7 is 5 + 15 + 21 = 41, and chroma there is 141.
    // Larger sums wrap modulo 256 through the cast.
    return test::makeNv12Frame(width, height, stride, [seed](int32_t x, int32_t y, bool chroma) {
        return static_cast<uint8_t>(seed + x + 3 * y + (chroma ? 100 : 0));
    });
}

// This makes a small 8x4 frame in any colour space, used for the formats that the job writer
// refuses. Its pixels are not set, since the tests look only at the status and the members.
sp<KyvPixelFrameData> frameIn(int32_t colorSpace) {
    Kyv_buffer2DParams_t params;
    params.colorSpace = colorSpace;
    params.width = 8;
    params.height = 4;
    params.stride = 8;
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params);
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string and no error, so a missing file shows up
    // as a difference in content or size.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The numbers of an input or output object: "<source or target>[n,...]".
std::string numbers(const rapidjson::Value& object) {
    // The value of "source" or "target" is also the name of the member that holds the list, so the
    // kind found here is used as the key below. A JPEG output has the target "client" like the
    // plain one, so it is shown as "jpeg" to tell the two apart, while its numbers are still read
    // from "client".
    const bool input = object.HasMember("source");
    const std::string kind = object[input ? "source" : "target"].GetString();
    const bool jpeg = object.HasMember("format") && std::string(object["format"].GetString()) == "jpeg";
    std::string text = (jpeg ? std::string("jpeg") : kind) + "[";
    const rapidjson::Value& list = object[kind.c_str()];
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        text += (i > 0 ? "," : "") + std::to_string(list[i]["ioSequence"].GetInt());
    }
    return text + "]";
}

// "in <inputs> | out <outputs...>" of one element.
std::string summary(const rapidjson::Value& element) {
    // Both "inputs" and "outputs" must be present, because rapidjson's operator[] asserts on a
    // missing member. It is therefore meant for elements that were written completely.
    std::string text = "in";
    for (const auto& input : element["inputs"].GetArray()) text += " " + numbers(input);
    text += " | out";
    for (const auto& output : element["outputs"].GetArray()) text += " " + numbers(output);
    return text;
}

class KyvAlgConfigBaseJobTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        // The engine is initialised before the capture is made, because the capture is built on
        // the engine's pointer.
        ASSERT_EQ(init(), 0);
        mCapture = std::make_unique<test::TestCapture>(mEngine.get(), 0x00050000 | 0x1234);
    }

    // An adapter of the capture's state machine with these frames.
    sp<KyvAlgConfigBase> adapter(const Frames& inputs, const Frames& outputs) {
        // Null frames are passed on as they are, so a test decides through its lists what the
        // writers have to skip.
        auto made = sp<KyvAlgConfigBase>::make(mCapture->stateMachine.get(), KYV_ALGO_PHOTO_SOLID, "KyvTestAdapter",
                                               "01.00.000");
        made->addInputFrame(inputs);
        made->addOutputFrame(outputs);
        return made;
    }

    // Links the adapters and writes their elements as the document writer does.
    std::vector<int32_t> write(const std::vector<sp<KyvAlgConfigBase>>& chain) {
        // All links are set before the first element is written, because an adapter's element
        // depends on its neighbours: the first one reads files, later ones read the buffer pool,
        // and only the last one adds the client and JPEG outputs.
        for (size_t i = 1; i < chain.size(); ++i) {
            chain[i - 1]->setNextAlgorithm(chain[i]);
            chain[i]->setPrevAlgorithm(chain[i - 1]);
        }
        mDoc.SetObject();
        mDoc.AddMember("control", rapidjson::Value(rapidjson::kObjectType), mDoc.GetAllocator());
        rapidjson::Value algorithms(rapidjson::kArrayType);
        std::vector<int32_t> statuses;
        // The one counter is handed to every adapter in turn, which is how the numbers run on from
        // one element to the next. It starts at 0 for each job.
        int32_t ioSequence = 0;
        for (size_t i = 0; i < chain.size(); ++i) {
            rapidjson::Value element(rapidjson::kObjectType);
            // A failing adapter does not end the loop. Its status is recorded and its element is
            // kept as far as it was written, which lets the failure tests see where the writer
            // stopped.
            statuses.push_back(chain[i]->buildTransferToJMS(mDoc.GetAllocator(), element,
                                                            mCapture->stateMachine->getInstanceIdentifier(),
                                                            static_cast<int32_t>(i), ioSequence));
            // PushBack() moves the value and leaves the element null, which is why each pass makes
            // a new one.
            algorithms.PushBack(element, mDoc.GetAllocator());
        }
        mDoc.AddMember("algorithms", algorithms, mDoc.GetAllocator());
        // The text parses back as the background engine reads it.
        mDoc = test::parseDoc(test::toText(mDoc));
        return statuses;
    }
    // The reference points into mDoc and is good only until the next write(), which replaces the
    // document.
    const rapidjson::Value& element(size_t i) const { return mDoc["algorithms"][static_cast<rapidjson::SizeType>(i)]; }

    // The capture is held by pointer so that a test can drop it and make another one on a
    // different engine.
    std::unique_ptr<test::TestCapture> mCapture;
    rapidjson::Document mDoc;
};

TEST_F(KyvAlgConfigBaseJobTest, BuildTransferToJMS_WhenChained_NumbersFramesAcrossTheJob) {
    // Each call makes a new frame, so no two entries of a case share one.
    const auto f = [] { return test::makeFlatFrame(9); };
    struct Case {
        const char* name;
        std::vector<std::pair<Frames, Frames>> chain;  // inputs and outputs per adapter
        std::vector<std::string> expected;
    };
    // The rules can be read off the rows. An adapter's first input reuses the number of the output
    // before it, further inputs take new ones, and the outputs follow: inputs 1, 2 and 3 in the
    // middle adapter lead to output 4. The buffer pool, client and JPEG entries of one frame share
    // its number, and null entries take none.
    const Case cases[] = {
            {"one adapter", {{{f()}, {f()}}}, {"in file[0] | out buffer-pool[1] client[1] jpeg[1]"}},
            {"two adapters",
             {{{f()}, {f()}}, {{f()}, {f()}}},
             {"in file[0] | out buffer-pool[1]", "in buffer-pool[1] | out buffer-pool[2] client[2] jpeg[2]"}},
            {"three inputs in the middle",
             {{{f()}, {f()}}, {{f(), f(), f()}, {f()}}, {{f()}, {f()}}},
             {"in file[0] | out buffer-pool[1]", "in buffer-pool[1,2,3] | out buffer-pool[4]",
              "in buffer-pool[4] | out buffer-pool[5] client[5] jpeg[5]"}},
            {"null output", {{{f()}, {f(), nullptr, f()}}}, {"in file[0] | out buffer-pool[1,2] client[1,2] jpeg[1,2]"}},
            {"null first input", {{{nullptr, f(), f()}, {f()}}}, {"in file[0,1] | out buffer-pool[2] client[2] jpeg[2]"}},
            {"null first output", {{{f()}, {nullptr, f()}}}, {"in file[0] | out buffer-pool[1] client[1] jpeg[1]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sp<KyvAlgConfigBase>> chain;
        for (const auto& [inputs, outputs] : c.chain) chain.push_back(adapter(inputs, outputs));
        EXPECT_EQ(write(chain), std::vector<int32_t>(chain.size(), KYV_OK));
        std::vector<std::string> summaries;
        for (size_t i = 0; i < chain.size(); ++i) summaries.push_back(summary(element(i)));
        EXPECT_EQ(summaries, c.expected);
        for (size_t i = 0; i < chain.size(); ++i) {
            // The input count is the length of the list with its nulls: for the null first input
            // it is 3, although only the numbers 0 and 1 are given out. The output count is 1 even
            // where two frames are listed.
            EXPECT_EQ(element(i)["inputs"][0]["count"].GetUint64(), c.chain[i].first.size());
            for (const auto& output : element(i)["outputs"].GetArray()) EXPECT_EQ(output["count"].GetInt(), 1);
        }
    }
}

TEST_F(KyvAlgConfigBaseJobTest, BuildTransferToJMS_WhenLastOfItsChain_WritesEveryMemberInTheReadersOrder) {
    // The tag gives the maker notes some content. It is added before the element is written,
    // because the writer stores the notes in a file at that time and leaves out the kinds that
    // have none.
    auto tag = std::make_shared<KyvTagBase>(0x6400);
    tag->setString("Scene: NORMAL");
    mCapture->stateMachine->getVendorData()->add(tag, KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    ASSERT_EQ(mCapture->stateMachine->prepareStateMachine(), KYV_OK);
    // Input and output differ in size, stride and seed, so a value taken from the wrong frame is
    // noticed. The output's timestamp is expected again in the JPEG object.
    auto output = frameOf(4032, 3024, 4096, 1);
    output->setTimestamp(123456789012);
    auto only = adapter({frameOf(32, 16, 48, 3)}, {output});
    ASSERT_EQ(write({only}), std::vector<int32_t>{KYV_OK});
    const rapidjson::Value& e = element(0);
    // memberNames() is compared as a list, so the order counts as well as the set. A new member
    // must be added here at the place where the writer puts it.
    EXPECT_EQ(test::memberNames(e), (std::vector<std::string>{"algorithm", "sequence", "sensor", "id", "version", "boost",
                                                              "boostTimeMs", "parameters", "inputs", "outputs"}));
    EXPECT_STREQ(e["algorithm"].GetString(), "KyvTestAdapter");
    EXPECT_EQ(e["sequence"].GetInt(), 0);
    EXPECT_EQ(e["sensor"].GetString(), mEngine->getConfig()->getSensorName());
    EXPECT_EQ(e["id"].GetUint(), static_cast<uint32_t>(KYV_ALGO_PHOTO_SOLID));
    EXPECT_STREQ(e["version"].GetString(), "01.00.000");
    EXPECT_FALSE(e["boost"].GetBool());
    EXPECT_EQ(e["boostTimeMs"].GetInt(), 0);
    EXPECT_TRUE(e["parameters"].IsObject() && e["parameters"].ObjectEmpty());

    const rapidjson::Value& input = e["inputs"][0];
    EXPECT_EQ(test::memberNames(input),
              (std::vector<std::string>{"imagerIndex", "format", "nv12", "count", "source", "file"}));
    // The offsets follow from the stride and not from the width: the luma takes 48 * 16 = 768
    // bytes, and the chroma starts right behind it with the same stride.
    EXPECT_EQ(test::toText(input["nv12"]),
              R"({"width":32,"height":16,"luma-offset":0,"luma-stride":48,"chroma-offset":768,"chroma-stride":48})");
    EXPECT_EQ(test::memberNames(input["file"][0]),
              (std::vector<std::string>{"ioSequence", "compression", "encryption", "id", "path"}));

    const rapidjson::Value& outputs = e["outputs"];
    // As the only adapter is also the last of its chain, it describes its result three times: for
    // the buffer pool, for the client as NV12 and for the client as JPEG.
    ASSERT_EQ(outputs.Size(), 3u);
    EXPECT_EQ(test::memberNames(outputs[0]),
              (std::vector<std::string>{"imagerIndex", "format", "nv12", "count", "target", "buffer-pool"}));
    EXPECT_EQ(test::memberNames(outputs[1]),
              (std::vector<std::string>{"imagerIndex", "format", "nv12", "count", "target", "client"}));
    EXPECT_EQ(test::memberNames(outputs[2]),
              (std::vector<std::string>{"imagerIndex", "format", "jpeg", "count", "target", "client"}));
    const rapidjson::Value& jpeg = outputs[2]["jpeg"];
    // Without EXIF or APP6 content only the maker notes are stored.
    EXPECT_EQ(test::memberNames(jpeg), (std::vector<std::string>{"maxSize", "quality", "timestamp", "thumbWidth",
                                                                 "thumbHeight", "makernote"}));
    // The limit is one byte per visible pixel, 4032 * 3024 = 12192768. The output's stride of 4096
    // does not enter into it.
    EXPECT_EQ(jpeg["maxSize"].GetInt64(), 4032 * 3024);
    EXPECT_EQ(jpeg["quality"].GetInt(), mEngine->getConfig()->getJpegConfig()->quality);
    EXPECT_EQ(jpeg["timestamp"].GetInt64(), 123456789012);
    EXPECT_EQ(jpeg["thumbWidth"].GetInt(), 320);
    EXPECT_EQ(jpeg["thumbHeight"].GetInt(), 240);
    const std::string makernote = readFile(jpeg["makernote"]["path"].GetString());
    // The notes are rendered again and compared with the whole file, so a cut or lengthened file
    // fails as well as a changed one.
    const std::vector<uint8_t> rendered =
            mCapture->stateMachine->getVendorData()->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    EXPECT_EQ(makernote, std::string(rendered.begin(), rendered.end()));
}

// Two inputs of different size show that the stored bytes and the declared geometry come from each
// frame itself and not from the first one, although the element has a single entry in "inputs".
TEST_F(KyvAlgConfigBaseJobTest, BuildAlgoFileInputToJMS_WhenInputsDiffer_StoresEachWithItsOwnGeometry) {
    const auto small = frameOf(16, 8, 16, 5);
    const auto large = frameOf(40, 20, 64, 7);
    auto only = adapter({small, large}, {test::makeFlatFrame(0)});
    ASSERT_EQ(write({only}), std::vector<int32_t>{KYV_OK});
    const rapidjson::Value& files = element(0)["inputs"][0]["file"];
    ASSERT_EQ(files.Size(), 2u);
    const sp<KyvPixelFrameData> frames[] = {small, large};
    for (rapidjson::SizeType i = 0; i < 2; ++i) {
        const auto& params = frames[i]->get2DParams();
        const std::string bytes = readFile(files[i]["path"].GetString());
        // A file holds the luma plane with its stride padding and the chroma plane of half that
        // size directly behind it. For the large frame this is 64 * 20 = 1280 bytes and 640 more,
        // 1920 in all; counting by its width of 40 would give only 1200.
        const size_t lumaSize = static_cast<size_t>(params.stride) * params.height;
        ASSERT_EQ(bytes.size(), lumaSize + lumaSize / 2);
        EXPECT_EQ(0, std::memcmp(bytes.data(), frames[i]->getLumaBuffer()->getData(), lumaSize));
        EXPECT_EQ(0, std::memcmp(bytes.data() + lumaSize, frames[i]->getChromaBuffer()->getData(), lumaSize / 2));
    }
    std::vector<std::string> declared;
    for (const auto& call : mHost->calls()) {
        // The part before " size=" is cut off, so the check does not depend on file names. Each
        // recorded saveToFile call must contain that text, since substr() throws when find() has
        // no match.
        if (call.operation == "saveToFile") declared.push_back(call.detail.substr(call.detail.find(" size=")));
    }
    EXPECT_EQ(declared, (std::vector<std::string>{" size=192 16x8/16 value=5", " size=1920 40x20/64 value=5"}));
}

TEST_F(KyvAlgConfigBaseJobTest, BuildTransferToJMS_WhenAWriterFails_ReturnsItsStatus) {
    // The expected members show how far the writer came: identity, parameters, inputs, outputs.
    // When the inputs fail, "inputs" is not added at all, even if the first of two was good. When
    // the outputs fail, "outputs" is already there.
    struct Case {
        const char* name;
        Frames inputs;
        Frames outputs;
        int32_t status;
        std::vector<std::string> members;
    };
    const std::vector<std::string> identity = {"algorithm", "sequence", "sensor", "id", "version", "boost",
                                               "boostTimeMs"};
    // The list is built by appending to a copy of the identity, so the seven members stay the same
    // for every row and stand in front.
    auto withIdentity = [&](std::vector<std::string> more) {
        std::vector<std::string> all = identity;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
            {"no inputs", {}, {test::makeFlatFrame(0)}, 16, withIdentity({"parameters"})},
            {"only null inputs", {nullptr, nullptr}, {test::makeFlatFrame(0)}, 16, withIdentity({"parameters"})},
            {"no outputs", {test::makeFlatFrame(1)}, {}, 16, withIdentity({"parameters", "inputs", "outputs"})},
            {"only null outputs", {test::makeFlatFrame(1)}, {nullptr}, 16,
             withIdentity({"parameters", "inputs", "outputs"})},
            {"input in I420", {frameIn(KYV_COLOR_SPACE_I420)}, {test::makeFlatFrame(0)}, KYV_INVALID_OPERATION,
             withIdentity({"parameters"})},
            {"second input in Y8", {test::makeFlatFrame(1), frameIn(KYV_COLOR_SPACE_Y8)}, {test::makeFlatFrame(0)},
             KYV_INVALID_OPERATION, withIdentity({"parameters"})},
            {"output in Y8", {test::makeFlatFrame(1)}, {frameIn(KYV_COLOR_SPACE_Y8)}, KYV_INVALID_OPERATION,
             withIdentity({"parameters", "inputs", "outputs"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A list of nulls gives the same status as an empty one. write() starts a new document
        // each time, so element(0) belongs to this case alone.
        EXPECT_EQ(write({adapter(c.inputs, c.outputs)}), std::vector<int32_t>{c.status});
        EXPECT_EQ(test::memberNames(element(0)), c.members);
    }
}

TEST_F(KyvAlgConfigBaseJobTest, BuildTransferToJMS_WhenTheParametersWriterFails_WritesOnlyTheIdentity) {
    // The adapter writes its radius and then reports a failure. Its status is passed on unchanged,
    // and the element keeps only the seven identity members: no "parameters", and nothing after
    // it, although both frames were supplied.
    auto failing = sp<ParamsAdapter>::make(mCapture->stateMachine.get(), KYV_CONFIG_FAILURE);
    failing->addInputFrame(test::makeFlatFrame(1));
    failing->addOutputFrame(test::makeFlatFrame(0));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    EXPECT_EQ(write({failing}), std::vector<int32_t>{KYV_CONFIG_FAILURE});
    EXPECT_EQ(test::memberNames(element(0)).size(), 7u);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"buildTransferToJMS: unable to build algo parameters"}));

    // The same adapter with a good status is the counter-check: now the radius arrives, so its
    // absence above is due to the status and not to the writer.
    auto writing = sp<ParamsAdapter>::make(mCapture->stateMachine.get(), KYV_OK);
    writing->addInputFrame(test::makeFlatFrame(1));
    writing->addOutputFrame(test::makeFlatFrame(0));
    EXPECT_EQ(write({writing}), std::vector<int32_t>{KYV_OK});
    EXPECT_EQ(test::toText(element(0)["parameters"]), R"({"radius":7})");
}

// Without an owner the adapter cannot reach an engine or its configuration. It stops before the
// first member, so even the identity is missing and the element stays empty. write() itself still
// works, as it takes the instance identifier from the capture.
TEST_F(KyvAlgConfigBaseJobTest, BuildTransferToJMS_WhenNoEngine_Returns8) {
    auto orphan = sp<KyvAlgConfigBase>::make(nullptr, KYV_ALGO_PHOTO_SOLID, "orphan", nullptr);
    orphan->addInputFrame(test::makeFlatFrame(1));
    orphan->addOutputFrame(test::makeFlatFrame(0));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    EXPECT_EQ(write({orphan}), std::vector<int32_t>{KYV_OBJECT_MISSING});
    EXPECT_TRUE(element(0).ObjectEmpty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Unable to get engine or config"}));
}

TEST_F(KyvAlgConfigBaseJobTest, BuildJpegMetadata_WhenTheKindIsUnknown_Returns12) {
    auto only = adapter({test::makeFlatFrame(1)}, {test::makeFlatFrame(0)});
    rapidjson::Document jpeg(rapidjson::kObjectType);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    // An unknown kind and an empty kind are different results: "xmp" is refused with 12 and one
    // log line, while "exif" without content succeeds silently. Neither adds a member, so a reader
    // has to accept that a known kind may be absent.
    EXPECT_EQ(only->buildJpegMetadata(jpeg.GetAllocator(), jpeg, "xmp", 0), 12);
    EXPECT_EQ(only->buildJpegMetadata(jpeg.GetAllocator(), jpeg, "exif", 0), KYV_OK);  // nothing to store
    EXPECT_TRUE(jpeg.ObjectEmpty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"buildJpegMetadata: Unable to identify type of metadata"}));
}

// A metadata file is made known to the host by name, kind and job number
// only: its size and geometry go as 0, unlike an image's.
TEST_F(KyvAlgConfigBaseJobTest, BuildJpegMetadata_DeclaresTheFileWithoutSizeOrGeometry) {
    auto tag = std::make_shared<KyvTagBase>(0x6400);
    // The notes need some content, because without it no file would be made and no call recorded.
    tag->setString("Scene: NORMAL");
    mCapture->stateMachine->getVendorData()->add(tag, KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    auto only = adapter({test::makeFlatFrame(1)}, {test::makeFlatFrame(0)});
    rapidjson::Document jpeg(rapidjson::kObjectType);
    ASSERT_EQ(only->buildJpegMetadata(jpeg.GetAllocator(), jpeg, "makernote", 5), KYV_OK);
    ASSERT_TRUE(jpeg.HasMember("makernote"));
    std::vector<std::string> declared;
    for (const auto& call : mHost->calls()) {
        if (call.operation == "saveToFile") declared.push_back(call.detail.substr(call.detail.find(" size=")));
    }
    // The list has one entry, so storing the notes takes a single call to the host.
    EXPECT_EQ(declared, (std::vector<std::string>{" size=0 0x0/0 value=5"}));
    // The bytes still reach the file.
    const std::vector<uint8_t> rendered =
            mCapture->stateMachine->getVendorData()->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    EXPECT_EQ(readFile(jpeg["makernote"]["path"].GetString()), std::string(rendered.begin(), rendered.end()));
}

// A host that makes no files.
class RefusingHost : public KyvSimulatedHost {
public:
    using KyvSimulatedHost::KyvSimulatedHost;
    // Every argument is ignored and a default-constructed result is returned, which the adapter
    // has to take as a refusal. Everything else behaves as in the simulated host.
    Kyv_fileInfo_t saveToFile(std::string, std::string, const void*, int32_t, int32_t, int32_t, int32_t,
                              int64_t) override {
        return Kyv_fileInfo_t{};
    }
};

TEST_F(KyvAlgConfigBaseJobTest, Build_WhenAFileCannotBeWritten_FailsInsteadOfAnnouncingIt) {
    // The parts are dropped from the top down, because the capture holds a pointer to the engine
    // and the engine one to the host. Replacing the host first would leave both with a dangling
    // pointer. They are then built again from the host upwards, and the new engine needs its own
    // init().
    mCapture.reset();
    mEngine.reset();
    mHost = std::make_unique<RefusingHost>(KyvSimulatedHost::Options{});
    mEngine = std::make_unique<KyvEngine>(mHost.get());
    ASSERT_EQ(init(), 0);
    mCapture = std::make_unique<test::TestCapture>(mEngine.get());
    EXPECT_EQ(write({adapter({test::makeFlatFrame(1)}, {test::makeFlatFrame(0)})}),
              std::vector<int32_t>{KYV_INVALID_OPERATION});
    // An "inputs" member would send the reader of the job to a file that does not exist, so the
    // whole member has to be missing.
    EXPECT_FALSE(element(0).HasMember("inputs"));

    // Metadata that cannot be stored is not announced.
    auto tag = std::make_shared<KyvTagBase>(0x6400);
    tag->setString("Scene: NORMAL");
    mCapture->stateMachine->getVendorData()->add(tag, KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    auto only = adapter({test::makeFlatFrame(1)}, {test::makeFlatFrame(0)});
    rapidjson::Document jpeg(rapidjson::kObjectType);
    // With content to store, the refusal is an error, unlike the empty kind, which succeeds. The
    // JPEG object must stay empty in this case too.
    EXPECT_EQ(only->buildJpegMetadata(jpeg.GetAllocator(), jpeg, "makernote", 0), KYV_INVALID_OPERATION);
    EXPECT_TRUE(jpeg.ObjectEmpty());
}

}  // namespace
}  // namespace kyv
