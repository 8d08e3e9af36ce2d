#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "sdk/CastMessage.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/castreceiver/FakeCastReceiver.h"

namespace {

using vantuo::test::FakeCastReceiver;
namespace castwire = sdk::castwire;

// A sender on a TLS connection of its own that writes what the test says
// and never reads a word of the answers.
class DeafSender {
public:
    bool connect(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        context_ = SSL_CTX_new(TLS_client_method());
        ssl_ = context_ ? SSL_new(context_) : nullptr;
        return ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1;
    }
    // False once the receiver is gone.
    bool send(const std::string& nameSpace, const std::string& destination, const ns::Value& payload) {
        const std::string frame = castwire::encodeFrame(castwire::jsonMessage("sender-0", destination, nameSpace, payload));
        return SSL_write(ssl_, frame.data(), int(frame.size())) == int(frame.size());
    }
    ~DeafSender() {
        if (ssl_) SSL_free(ssl_);
        if (context_) SSL_CTX_free(context_);
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

// The demo's receiver listens to whatever connects on loopback; what a
// sender makes it do is bounded.
class DemoReceiverBounds : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // A write to a receiver that dropped the sender is an error here.
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
        std::string error;
        ASSERT_TRUE(receiver_.start(error)) << error;
        receiver_.setEventHandler([this](const std::string& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        });
        ASSERT_TRUE(sender_.connect(receiver_.port()));
    }
    void TearDown() override {
        receiver_.stop();
        // A write after the drop left a SIGPIPE pending: taken here, or the
        // unblocking would deliver it and end the whole test program.
        const timespec noWait{};
        while (sigtimedwait(&pipe_, nullptr, &noWait) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        Sandbox::TearDown();
    }
    // Sends `count` messages of the type, then waits until the receiver
    // handled them or dropped the sender; false when it dropped it.
    bool sendAndSettle(std::size_t count, const std::string& type, const std::string& nameSpace,
                       const std::string& destination) {
        const std::size_t before = receiver_.countOfType(type);
        for (std::size_t i = 0; i < count; ++i)
            if (!sender_.send(nameSpace, destination, ns::Value::dict({{"type", type}, {"requestId", int(i + 1)}}))) break;
        EXPECT_TRUE(ns::RunLoop::main().runUntil(
            [&] { return receiver_.countOfType(type) >= before + count || receiver_.openConnections() == 0; },
            vantuo::test::kRealTimeBound));
        return receiver_.openConnections() == 1;
    }
    bool said(const std::string& what) {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), what) != events_.end();
    }

    FakeCastReceiver receiver_{FakeCastReceiver::Options{"Vantuo Demo Receiver"}};
    DeafSender sender_;
    sigset_t pipe_{}, saved_{};
    std::mutex mutex_;
    std::vector<std::string> events_;
};

TEST_F(DemoReceiverBounds, APingFloodIsDroppedWithinTheAllowance) {
    EXPECT_FALSE(sendAndSettle(5000, "PING", castwire::kNamespaceHeartbeat, "receiver-0"));
    EXPECT_TRUE(said("dropped a sender that sent more than a sender may"));
    EXPECT_LE(receiver_.countOfType("PING"), std::size_t(FakeCastReceiver::kMessageBurst));
    EXPECT_LE(receiver_.received().size(), std::size_t(FakeCastReceiver::kMessageBurst));
}

// Within the allowance, a sender may talk for as long as it likes: the
// receiver counts everything and keeps only the last messages. (Messages
// that get no answer: this sender reads none.)
TEST_F(DemoReceiverBounds, ALongConversationKeepsOnlyTheLastMessages) {
    constexpr std::size_t kBatch = 150, kBatches = 10;
    for (std::size_t batch = 0; batch < kBatches; ++batch) {
        ASSERT_TRUE(sendAndSettle(kBatch, "CONNECT", castwire::kNamespaceConnection, "receiver-0")) << batch;
        advance(kBatch / FakeCastReceiver::kMessagesPerSecond);
    }
    EXPECT_EQ(receiver_.countOfType("CONNECT"), kBatch * kBatches);
    EXPECT_EQ(receiver_.received().size(), FakeCastReceiver::kKeptMessages);
    EXPECT_EQ(receiver_.received().back().payload.get("requestId"), ns::Value(int(kBatch)));
}

// Answers nobody reads fill the sockets' buffers and then the receiver's
// queue: past its bound the sender is dropped.
TEST_F(DemoReceiverBounds, ASenderThatNeverReadsIsDroppedWhenItsAnswersPileUp) {
    // Media of nearly the largest message size, so that every status
    // answer is that large.
    ASSERT_TRUE(sendAndSettle(1, "LAUNCH", castwire::kNamespaceReceiver, "receiver-0"));
    ASSERT_TRUE(receiver_.applicationRunning());
    const std::string transport = "fake-transport-1";
    const std::string title(castwire::kMaxMessageSize - 4 * 1024, 't');
    const ns::Value media = ns::Value::dict({{"contentId", "http://radio.test/one.mp3"},
                                             {"streamType", "LIVE"},
                                             {"contentType", "audio/mpeg"},
                                             {"metadata", ns::Value::dict({{"metadataType", 3}, {"title", title}})}});
    ASSERT_TRUE(sender_.send(castwire::kNamespaceMedia, transport,
                             ns::Value::dict({{"type", "LOAD"}, {"requestId", 1}, {"media", media}})));
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return receiver_.currentMedia().has_value(); },
                                             vantuo::test::kRealTimeBound));

    constexpr std::size_t kBatch = 150;
    bool connected = true;
    for (std::size_t batch = 0; connected && batch < 12; ++batch) {
        connected = sendAndSettle(kBatch, "GET_STATUS", castwire::kNamespaceMedia, transport);
        advance(kBatch / FakeCastReceiver::kMessagesPerSecond);
    }
    EXPECT_FALSE(connected);
    EXPECT_TRUE(said("dropped a sender that stopped reading"));
}

}  // namespace
