// Tests of KyvMessage fields, codes and posting without a running target.
#include "KyvMessage.h"

#include <atomic>

#include <gtest/gtest.h>

#include "KyvProcessThread.h"

namespace kyv {
namespace {

// The destructor adds one to a counter owned by the test, which makes the moment the last strong
// reference goes visible. The counter is held by raw pointer, so it must outlive the object; both
// tests declare it before the message.
class Payload : public RefBase {
public:
    explicit Payload(std::atomic<int>* destroyed) : mDestroyed(destroyed) {}
    ~Payload() override { mDestroyed->fetch_add(1); }

private:
    std::atomic<int>* mDestroyed;
};

TEST(KyvMessage, FourCC_FirstCharacterInHighByte) {
    // 'j' is 0x6a, 's' 0x73, 'o' 0x6f and 'n' 0x6e, so the number reads in the order of the text.
    EXPECT_EQ(KyvFourCC("json"), 0x6a736f6eu);
    EXPECT_EQ(KyvMessage::whatToString(KyvFourCC("pjob")), "pjob");
    // The bytes are 0x41, 0x00, 0x01 and 0x42: the two unprintable ones in the middle each become
    // a dot.
    EXPECT_EQ(KyvMessage::whatToString(0x41000142u), "A..B");
}

TEST(KyvMessage, Find_TellsWhetherTheKeyExistsWithThatType) {
    auto msg = sp<KyvMessage>::make(KyvFourCC("test"));
    int anchor = 0;
    msg->setInt32("i32", -5);
    msg->setInt64("i64", INT64_MIN);
    msg->setBool("flag", true);
    msg->setString("text", "hello");
    msg->setPointer("ptr", &anchor);

    int32_t i32 = 7;
    int64_t i64 = 0;
    bool flag = false;
    std::string text;
    void* ptr = nullptr;
    EXPECT_TRUE(msg->findInt32("i32", &i32));
    EXPECT_EQ(i32, -5);
    EXPECT_TRUE(msg->findInt64("i64", &i64));
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_TRUE(msg->findBool("flag", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(msg->findString("text", &text));
    EXPECT_EQ(text, "hello");
    EXPECT_TRUE(msg->findPointer("ptr", &ptr));
    EXPECT_EQ(ptr, &anchor);

    // Missing key or another type: false, out untouched.
    i32 = 99;
    EXPECT_FALSE(msg->findInt32("missing", &i32));
    EXPECT_FALSE(msg->findInt32("i64", &i32));
    // A null key counts as a miss, like an absent one.
    EXPECT_FALSE(msg->findInt32(nullptr, &i32));
    EXPECT_EQ(i32, 99);

    // Setting again replaces value and type.
    msg->setString("i32", "now text");
    EXPECT_FALSE(msg->findInt32("i32", &i32));
    EXPECT_TRUE(msg->findString("i32", &text));
    // Five names were set before; setting "i32" a second time replaced its entry instead of adding
    // a sixth.
    EXPECT_EQ(msg->countEntries(), 5u);
}

TEST(KyvMessage, ObjectPayload_ReleasedWithTheMessage) {
    std::atomic<int> destroyed{0};
    {
        auto msg = sp<KyvMessage>::make(KyvFourCC("objt"));
        msg->setObject("payload", sp<Payload>::make(&destroyed));
        EXPECT_NE(msg->findObjectAs<Payload>("payload"), nullptr);
        EXPECT_EQ(msg->findObjectAs<KyvMessage>("payload"), nullptr);  // wrong class
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(KyvMessage, Post_WithoutTarget_ReturnsInvalid) {
    auto msg = sp<KyvMessage>::make(KyvFourCC("lost"));
    // -22 is -EINVAL on Linux; both ways of posting report it.
    EXPECT_EQ(msg->post(), -22);
    EXPECT_EQ(msg->postLIFO(), -22);
}

class IdleThread : public KyvProcessThread {
public:
    IdleThread() : KyvProcessThread("KyvIdleThread", 0) {}
    void onMessageReceived(const sp<KyvMessage>&) override {}
};

TEST(KyvMessage, Post_WhenTargetIsGone_ReturnsStoppedAndKeepsThePayloadUntilReleased) {
    std::atomic<int> destroyed{0};
    auto target = sp<IdleThread>::make();
    ASSERT_EQ(target->init(), 0);
    auto msg = sp<KyvMessage>::make(KyvFourCC("late"), target);
    msg->setObject("payload", sp<Payload>::make(&destroyed));
    // Drops the strong reference held here. That getTarget() then gives null shows that the
    // message does not keep its target alive.
    target.clear();
    EXPECT_EQ(msg->getTarget(), nullptr);
    // -38 is -ENOSYS on Linux, which sets a target that has gone apart from one that was never
    // given (-22).
    EXPECT_EQ(msg->post(), -38);
    EXPECT_EQ(msg->postLIFO(), -38);
    // The failed posts leave the payload with the message; it goes when the message itself is
    // released.
    EXPECT_EQ(destroyed.load(), 0);
    msg.clear();
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace kyv
