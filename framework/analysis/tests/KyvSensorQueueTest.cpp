// Tests of the sensor queue: queueing and pruning, orientation, range retrieval with links, packed records, threads.
#include "KyvSensorQueue.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"

namespace kyv {
namespace {

using test::LogCollector;

// Timestamps are in nanoseconds, so this is one second.
constexpr int64_t kSec = 1000000000;

void add(KyvSensorQueue& queue, int32_t type, int64_t ts, std::vector<float> values = {0.1f, 0.2f, 0.3f}) {
    // The vector dies when add returns, so later reads of the sample rely on enqueue having copied
    // the values.
    queue.enqueue(type, ts, values.size(), values.data());
}

// A rotation vector (x, y, z, w) of an upright phone turned about its screen
// normal so that the device reports roll degrees: the quaternion of the
// matrix whose remapped form (X, Z) is a turn by roll about Y.
std::vector<float> rotationVectorForRoll(float degrees) {
    const double r = degrees * M_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double m[3][3] = {{c, s, 0}, {0, 0, -1}, {-s, c, 0}};
    // The diagonal gives the size of each component and the differences of mirrored entries give
    // the signs; w is taken as non-negative, which picks one of the two quaternions of the same
    // turn. Roll 0 gives about (0.707, 0, 0, 0.707), a quarter turn about X; roll 90 gives about
    // (0.5, 0.5, -0.5, 0.5).
    const double w = std::sqrt(std::max(0.0, 1.0 + m[0][0] + m[1][1] + m[2][2])) / 2.0;
    double x = std::sqrt(std::max(0.0, 1.0 + m[0][0] - m[1][1] - m[2][2])) / 2.0;
    double y = std::sqrt(std::max(0.0, 1.0 - m[0][0] + m[1][1] - m[2][2])) / 2.0;
    double z = std::sqrt(std::max(0.0, 1.0 - m[0][0] - m[1][1] + m[2][2])) / 2.0;
    x = std::copysign(x, m[2][1] - m[1][2]);
    y = std::copysign(y, m[0][2] - m[2][0]);
    z = std::copysign(z, m[1][0] - m[0][1]);
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}

TEST(KyvSensorQueueTest, Enqueue_WhenValuesAreMissing_RefusesTheSample) {
    KyvSensorQueue queue;
    LogCollector log;
    const float values[3] = {1, 2, 3};
    queue.enqueue(1, 100, 0, values);
    queue.enqueue(1, 100, 3, nullptr);
    EXPECT_FALSE(queue.isActiveSensor(1));
    // One line for the zero count and one for the null pointer; neither call leaves a sample
    // behind.
    EXPECT_EQ(log.count("KyvSensorQueue: enqueue: no values"), 2u);
}

TEST(KyvSensorQueueTest, Enqueue_WhenATypeSpansMoreThanFiveSeconds_DropsItsOldestOnly) {
    KyvSensorQueue queue;
    add(queue, 4, 0);
    add(queue, 4, 2 * kSec);
    add(queue, 4, 5 * kSec);
    add(queue, 1, 0);  // another type is pruned against its own newest sample
    std::vector<std::shared_ptr<KyvSensorEvent>> out;
    queue.retrieve(0, 10 * kSec, out);
    EXPECT_EQ(out.size(), 3u);  // a span of exactly 5 s stays
    add(queue, 4, 5 * kSec + kSec / 2);
    // The newest sample is now at 5.5 s, so the limit moves to 0.5 s: the sample at 0 goes, and
    // those at 2, 5 and 5.5 s stay. The size is 3 again although out already held three events, so
    // retrieve replaces the content of out instead of appending.
    queue.retrieve(0, 10 * kSec, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.front()->getTimestamp(), 2 * kSec);
    EXPECT_TRUE(queue.isActiveSensor(1));
}

TEST(KyvSensorQueueTest, Orientation_WhenRollVaries_GivesTheDeviceOrientation) {
    // Each roll is checked twice, directly and through a rotation vector sent to a queue. -135
    // lies halfway between 180 and 270 and is expected to give 180.
    const struct {
        float roll;
        int32_t orientation;
    } cases[] = {{44.9f, 0}, {-135.0f, 180}, {100.0f, 90}, {-46.0f, 270}, {0.0f, 0}, {90.0f, 90}, {180.0f, 180},
                 {-90.0f, 270}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roll);
        EXPECT_EQ(KyvSensorQueue::deviceOrientationFromRoll(c.roll), c.orientation);
        KyvSensorQueue queue;
        add(queue, KYV_SENSOR_TYPE_ROTATION_VECTOR, kSec, rotationVectorForRoll(c.roll));
        const Kyv_orientation_t orientation = queue.getOrientation();
        // Compared modulo 360, because a half turn may come back as -180 when 180 went in: the
        // plain difference would be -360, while its remainder is 0.
        EXPECT_NEAR(std::remainder(orientation.roll - c.roll, 360.0f), 0.0, 0.01);
        EXPECT_NEAR(orientation.pitch, 0.0, 0.01);
        EXPECT_NEAR(orientation.azimuth, 0.0, 0.01);
        EXPECT_EQ(orientation.cameraOrientation, c.orientation);
    }
}

TEST(KyvSensorQueueTest, Orientation_WhenTheGameFlagVaries_FollowsOnlyItsRotationVector) {
    // The two vectors give different orientations, 0 and 90, so an answer taken from the wrong
    // sensor type shows up.
    const std::vector<float> upright = rotationVectorForRoll(0.0f);
    const std::vector<float> turned = rotationVectorForRoll(90.0f);
    for (bool game : {false, true}) {
        SCOPED_TRACE(game);
        KyvSensorQueue queue;
        EXPECT_EQ(queue.getOrientation().cameraOrientation, -1);
        queue.setUseGameRotationVector(game);
        add(queue, game ? KYV_SENSOR_TYPE_ROTATION_VECTOR : KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, kSec, turned);
        // Still -1, the answer without a usable sample: the queue holds only the rotation vector
        // type that the flag does not select.
        EXPECT_EQ(queue.getOrientation().cameraOrientation, -1);
        add(queue, game ? KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR : KYV_SENSOR_TYPE_ROTATION_VECTOR, kSec, upright);
        EXPECT_EQ(queue.getOrientation().cameraOrientation, 0);
    }
}

TEST(KyvSensorQueueTest, Retrieve_WhenRangeAndTypesVary_GivesTheBusiestTypeInRangeWithItsLinks) {
    KyvSensorQueue queue;
    LogCollector log;
    std::vector<std::shared_ptr<KyvSensorEvent>> out;
    queue.retrieve(0, kSec, out);
    EXPECT_EQ(log.count("KyvSensorQueue: Sensor queue has no data"), 1u);

    add(queue, 1, 100);
    add(queue, 4, 150);
    add(queue, 1, 200);
    add(queue, 4, 250);  // types 1 and 4 hold two samples each: 4 wins
    add(queue, 2, 260);
    // A range whose start lies after its end is refused with a log line, and out stays empty.
    queue.retrieve(300, 299, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.count("KyvSensorQueue: Beginning of range has to be before the end"), 1u);

    // The sample at 150 is inside and the one at 250 is not, as the end is exclusive. Its
    // accelerometer link is the sample at 100, because the one at 200 had not arrived yet; type 2
    // came last of all, so there is no link to it.
    queue.retrieve(150, 250, out);  // [t0, t1)
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->getType(), 4);
    ASSERT_NE(out[0]->getLink(1), nullptr);
    EXPECT_EQ(out[0]->getLink(1)->getTimestamp(), 100);  // the newest accelerometer sample when it came
    EXPECT_EQ(out[0]->getLink(2), nullptr);
    queue.retrieve(0, 300, out);
    ASSERT_EQ(out.size(), 2u);
    // The second event is the gyroscope sample at 250, which arrived after the accelerometer
    // sample at 200 and so links to that one.
    EXPECT_EQ(out[1]->getLink(1)->getTimestamp(), 200);
}

// The sensors' timestamps may lie anywhere in int64: a span from one limit to
// the other prunes the oldest sample, and the packed window below the
// newest sample stops at the lower limit.
TEST(KyvSensorQueueTest, EnqueueAndWritePackedData_WhenTimestampsLieAtTheInt64Limits_HoldTheSpans) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    KyvSensorQueue queue;
    add(queue, 1, kMin);
    add(queue, 1, kMin + kSec);
    std::vector<uint8_t> out;
    size_t bytes = 0;
    // Three seconds below the newest sample would lie under the int64 minimum; the window has to
    // stop at that limit, since a wrapped start would lose both samples.
    EXPECT_EQ(queue.writePackedData(out, bytes).at(1), 2);  // both within 3 s of the newest
    // The span from kMin to kMax does not fit in int64. A plain signed subtraction would overflow,
    // and a wrapped result of -1 would look like a short span and keep the old samples.
    add(queue, 1, kMax);  // the two old samples are pruned
    // Both are reset because writePackedData appends to out and counts on from the bytes it is
    // given.
    out.clear();
    bytes = 0;
    EXPECT_EQ(queue.writePackedData(out, bytes).at(1), 1);
    int64_t ts = 0;
    // One record: 8 bytes of timestamp and three 4-byte floats.
    ASSERT_EQ(out.size(), 20u);
    std::memcpy(&ts, out.data(), sizeof(ts));
    EXPECT_EQ(ts, kMax);
}

TEST(KyvSensorQueueTest, WritePackedData_WhenOnlyAccelerometerSamples_WritesTwentyBytesEachInTheWindow) {
    KyvSensorQueue queue;
    add(queue, 1, 0, {1.0f, 2.0f, 3.0f});           // 3.2 s before the newest: still queued, not written
    // Exactly 3 s before the newest sample at 3.2 s, so it lies on the edge of the window and is
    // still written.
    add(queue, 1, kSec / 5, {4.0f, 5.0f, 6.0f});
    add(queue, 1, 3 * kSec + kSec / 5, {7.0f, 8.0f, 9.0f});
    add(queue, 99, kSec);  // never written
    // Starts with one byte in place to show that records are appended: 1 + 2 * 20 = 41 bytes, with
    // the older sample's record beginning at offset 1.
    std::vector<uint8_t> out = {0xAA};
    size_t bytes = 1;
    const std::map<int32_t, int32_t> counts = queue.writePackedData(out, bytes);
    // The five packed types are listed even when their count is 0; type 99 has no entry.
    EXPECT_EQ(counts, (std::map<int32_t, int32_t>{{1, 2}, {2, 0}, {4, 0}, {15, 0}, {11, 0}}));
    ASSERT_EQ(out.size(), 41u);
    EXPECT_EQ(bytes, 41u);
    int64_t ts = 0;
    float value = 0;
    // Copied with memcpy because the record begins at an odd offset, where reading an int64_t
    // through a cast pointer would be misaligned.
    std::memcpy(&ts, &out[1], sizeof(ts));
    std::memcpy(&value, &out[1 + 8], sizeof(value));
    EXPECT_EQ(ts, kSec / 5);
    EXPECT_EQ(value, 4.0f);
}

TEST(KyvSensorQueueTest, WritePackedData_WhenSamplesHaveOtherCounts_WritesTheDeclaredColumns) {
    // Short samples are padded with 0, long ones cut: accelerometer,
    // magnetic field and gyroscope 3 values, game rotation vector 4,
    // rotation vector 5.
    const struct {
        int32_t type;
        std::vector<float> values;
        std::vector<float> written;
    } cases[] = {
            {1, {1.0f}, {1.0f, 0.0f, 0.0f}},
            {2, {1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f}},
            {4, {1.0f, 2.0f}, {1.0f, 2.0f, 0.0f}},
            {15, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {1.0f, 2.0f, 3.0f, 4.0f}},
            {11, {1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f, 4.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        KyvSensorQueue queue;
        queue.enqueue(c.type, 7, c.values.size(), c.values.data());
        std::vector<uint8_t> out;
        size_t bytes = 0;
        EXPECT_EQ(queue.writePackedData(out, bytes)[c.type], 1);
        // 8 bytes of timestamp plus 4 per declared column: 20 for types 1, 2 and 4, 24 for type 15
        // and 28 for type 11, however many values the sample came with.
        ASSERT_EQ(out.size(), 8 + 4 * c.written.size());
        std::vector<float> written(c.written.size());
        std::memcpy(written.data(), &out[8], 4 * written.size());
        EXPECT_EQ(written, c.written);
    }
    // A short sample keeps the values it came with; only its packed record is padded.
    KyvSensorEvent event(4, 1, 1, std::vector<float>{2.5f}.data());
    // The temporary vector the event was built from is gone by now, so this reads the event's own
    // copy.
    EXPECT_EQ(event.getValues(), (KyvSensorEvent::Values{2.5f}));
    EXPECT_EQ(event.toString(), "{type=4,ts=1,value=2.500000}");
}

TEST(KyvSensorQueueTest, Links_WhenSetOutOfOrderAndReplaced_PromoteTheNewestLiveSampleOfEachType) {
    const float v[3] = {1.0f, 2.0f, 3.0f};
    auto sample = [&](int32_t type, int64_t ts) { return std::make_shared<KyvSensorEvent>(type, ts, 3, v); };
    KyvSensorEvent event(1, 100, 3, v);
    const auto gyro = sample(4, 90);
    const auto rotation = sample(11, 80);
    auto gone = sample(15, 70);
    // Its only owner is the temporary, so this link is dead as soon as the statement ends. An
    // event that kept the first link instead of the later one would promote nothing for type 11.
    event.setWeakLink(11, sample(11, 60));  // replaced below
    event.setWeakLink(15, gone);
    event.setWeakLink(4, gyro);
    event.setWeakLink(11, rotation);
    // Drops the last owner before the promotion; a weak link does not keep its sample alive.
    gone.reset();
    EXPECT_EQ(event.getLink(4), nullptr);  // weak links only until promoted
    event.promoteData();
    EXPECT_EQ(event.getLink(4), gyro);
    EXPECT_EQ(event.getLink(11), rotation);
    EXPECT_EQ(event.getLink(15), nullptr);  // released before the promotion
    EXPECT_EQ(event.getLink(2), nullptr);
}

TEST(KyvSensorQueueTest, Flush_WhenSamplesAreQueued_EmptiesEveryType) {
    KyvSensorQueue queue;
    add(queue, 1, 1);
    add(queue, 4, 2);
    queue.flush();
    EXPECT_FALSE(queue.isActiveSensor(1));
    EXPECT_FALSE(queue.isActiveSensor(4));
    std::vector<uint8_t> out;
    size_t bytes = 0;
    EXPECT_EQ(queue.writePackedData(out, bytes)[1], 0);
    EXPECT_TRUE(out.empty());
}

TEST(KyvSensorQueueTest, Threads_WhenSamplesArriveWhileOthersRead_EveryoneSeesWholeSamples) {
    KyvSensorQueue queue;
    const std::vector<float> rotation = rotationVectorForRoll(90.0f);
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            // Steps of 5 ms over 400 samples span just under 2 s, so neither the 5 s pruning nor
            // the 3 s packing window removes anything during the run.
            add(queue, i % 2 == 0 ? 1 : 4, i * 5000000LL);
            if (i % 4 == 0) add(queue, KYV_SENSOR_TYPE_ROTATION_VECTOR, i * 5000000LL, rotation);
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < 100; ++i) {
            std::vector<std::shared_ptr<KyvSensorEvent>> out;
            queue.retrieve(0, INT64_MAX, out);
            for (const auto& event : out) EXPECT_GE(event->getValues().size(), 3u);
            std::vector<uint8_t> packed;
            size_t bytes = 0;
            queue.writePackedData(packed, bytes);
            // Both start empty on each pass, so they agree only if the size and the count were
            // advanced together, even while the writer adds samples.
            EXPECT_EQ(packed.size(), bytes);
            const int32_t orientation = queue.getOrientation().cameraOrientation;
            // -1 until the first rotation vector arrives, then 90, since every one of them carries
            // the same turn; another value would mean a mixed or partly read sample.
            EXPECT_TRUE(orientation == -1 || orientation == 90) << orientation;
        }
    });
    writer.join();
    reader.join();
    // Checked after both joins, when the rotation samples are surely queued, so -1 is no longer
    // acceptable.
    EXPECT_EQ(queue.getOrientation().cameraOrientation, 90);
}

}  // namespace
}  // namespace kyv
