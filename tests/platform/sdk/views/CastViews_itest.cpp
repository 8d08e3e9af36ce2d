/*
 * Integration tests that run the cast chooser against a fake receiver listening on the local
 * machine, which is named in the user defaults rather than found by discovery. The fixture starts
 * the receiver, writes its entry into the defaults, and then builds a fresh shared cast context
 * that picks it up. waitFor spins the main run loop in real time until a condition holds. One test
 * connects through the chooser and expects it to close with the button connected. The other has
 * the receiver refuse the launch and expects the message to stay on the chooser until a second try
 * succeeds.
 */
#include <gtest/gtest.h>

#include "CastViewsFixture.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/RealTime.h"
#include "support/castreceiver/FakeCastReceiver.h"

namespace {

using sdk::CastDeviceChooser;
using vantuo::test::FakeCastReceiver;

class CastChooserOnTheNetwork : public sdk::test::CastViewsFixture {
protected:
    void SetUp() override {
        CastViewsFixture::SetUp();
        std::string error;
        // If the receiver cannot start, SetUp stops here and the failure shows the receiver's own
        // reason.
        ASSERT_TRUE(receiver.start(error)) << error;
        // The receiver is named in the settings, as on a network without
        // multicast; the context reads them when it starts.
        context.reset();
        sdk::CastContext::resetForTesting();
        ns::UserDefaults::standard().set(sdk::CastDiscoveryManager::kCastReceiversDefaultsKey,
                                         ns::Value(receiver.configuredEntry()));
        sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("CC1AD845")));
        context = sdk::CastContext::sharedInstance();
    }
    void TearDown() override {
        receiver.stop();
        CastViewsFixture::TearDown();
    }
    bool waitFor(const std::function<bool()>& pred) {
        // Returns false if `pred` is still not true when kRealTimeBound runs out, so callers wrap
        // it in ASSERT_TRUE.
        return ns::RunLoop::main().runUntil(pred, vantuo::test::kRealTimeBound);
    }

    // The receiver starts in Normal behaviour; a test switches it with setBehaviour before tapping
    // a row.
    FakeCastReceiver receiver{FakeCastReceiver::Options{"Fake Receiver", FakeCastReceiver::Behaviour::Normal}};
};

TEST_F(CastChooserOnTheNetwork, ChoosingAReceiverConnectsAndClosesTheChooser) {
    tapButton();
    auto chooser = presented<CastDeviceChooser>();
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->rows().size(), 1u);
    // A configured receiver's address is the loopback host plus the port the fake receiver bound.
    EXPECT_EQ(chooser->rows()[0]->device().address(), "127.0.0.1:" + std::to_string(receiver.port()));
    EXPECT_TRUE(driver->findByText("127.0.0.1:" + std::to_string(receiver.port()))) << "a named receiver shows its address";
    driver->tap(*driver->findByLabel("Fake Receiver"));
    // The row and the button enter the connecting state as soon as the row is tapped, before any
    // reply arrives over the socket.
    EXPECT_TRUE(chooser->rows()[0]->isConnecting());
    EXPECT_EQ(button->iconStyle(), sdk::CastIconStyle::Connecting);
    // The session goes over a real socket, so this waits in real time; the 0.4 s advance
    // afterwards lets the dismissal finish.
    ASSERT_TRUE(waitFor([&] { return context->sessionManager().hasConnectedCastSession(); }));
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(button->iconStyle(), sdk::CastIconStyle::Connected);
    // Exactly one LAUNCH message reached the receiver, so connecting did not retry.
    EXPECT_EQ(receiver.countOfType("LAUNCH"), 1u);
}

TEST_F(CastChooserOnTheNetwork, AFailureStaysOnTheChooserAsAMessage) {
    receiver.setBehaviour(FakeCastReceiver::Behaviour::RefuseLaunch);
    tapButton();
    auto chooser = presented<CastDeviceChooser>();
    ASSERT_TRUE(chooser);
    driver->tap(*driver->findByLabel("Fake Receiver"));
    // The refusal arrives asynchronously, so this waits for the message rather than advancing the
    // clock.
    ASSERT_TRUE(waitFor([&] { return !chooser->message().empty(); }));
    driver->advance(0.1);
    EXPECT_EQ(root->presentedViewController(), chooser);
    EXPECT_NE(chooser->message().find("Could not connect to Fake Receiver"), std::string::npos) << chooser->message();
    EXPECT_NE(chooser->message().find("refused to start the receiver application"), std::string::npos);
    EXPECT_FALSE(chooser->rows()[0]->isConnecting());
    EXPECT_EQ(button->iconStyle(), sdk::CastIconStyle::Outline);
    EXPECT_TRUE(driver->findByText(chooser->message()));
    snapshot("cast-chooser-failed");

    // Choosing again clears the message and tries once more.
    receiver.setBehaviour(FakeCastReceiver::Behaviour::Normal);
    driver->tap(*driver->findByLabel("Fake Receiver"));
    // Tapping the row again clears the old message before the new attempt has any result.
    EXPECT_TRUE(chooser->message().empty());
    ASSERT_TRUE(waitFor([&] { return context->sessionManager().hasConnectedCastSession(); }));
}

}  // namespace
