#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/UIApplication.h"

using namespace ui;

namespace {

using Log = std::vector<std::string>;

class RecordingDelegate : public UIApplicationDelegate {
public:
    explicit RecordingDelegate(Log& log) : log_(log) {}
    void applicationDidBecomeActive(UIApplication&) override { log_.push_back("delegate active"); }
    void applicationWillResignActive(UIApplication&) override { log_.push_back("delegate resign"); }
    void applicationDidEnterBackground(UIApplication&) override { log_.push_back("delegate background"); }
    void applicationWillEnterForeground(UIApplication&) override { log_.push_back("delegate foreground"); }
    void applicationWillTerminate(UIApplication&) override { log_.push_back("delegate terminate"); }
    void remoteControlReceivedWithEvent(UIEvent& e) override {
        log_.push_back("delegate remote " + std::to_string(static_cast<int>(e.subtype())));
    }

private:
    Log& log_;
};

class Application : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        app().setDelegate(std::make_shared<RecordingDelegate>(log));
        auto& center = ns::NotificationCenter::defaultCenter();
        for (const char* name : {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                                 UIApplicationDidEnterBackgroundNotification,
                                 UIApplicationWillEnterForegroundNotification, UIApplicationWillTerminateNotification})
            observers.push_back(center.addObserver(name, nullptr, nullptr, [this, name](const ns::Notification&) {
                log.push_back(std::string("posted ") + name);
            }));
        previousSink =
            ns::Log::setSink([this](ns::Log::Level, std::string_view, std::string_view m) { logged.emplace_back(m); });
    }
    void TearDown() override {
        ns::Log::setSink(previousSink);
        observers.clear();
        UIHostFixture::TearDown();
    }
    static UIApplication& app() { return UIApplication::sharedApplication(); }
    Log take() { return std::exchange(log, {}); }

    Log log;
    std::vector<std::string> logged;
    std::vector<ns::NotificationCenter::Token> observers;
    ns::Log::Sink previousSink;
};

TEST_F(Application, TheWindowDrivesTheStateWithDelegateAndNotificationsInOrder) {
    struct Case {
        const char* name;
        std::function<void()> events;
        Log expected;
        UIApplicationState end;
    };
    const char* resign = "posted UIApplicationWillResignActiveNotification";
    const char* active = "posted UIApplicationDidBecomeActiveNotification";
    const char* background = "posted UIApplicationDidEnterBackgroundNotification";
    const char* foreground = "posted UIApplicationWillEnterForegroundNotification";
    const char* terminate = "posted UIApplicationWillTerminateNotification";
    const std::vector<Case> cases = {
        {"focus lost and back",
         [] {
             app().windowFocusChanged(false);
             app().windowFocusChanged(true);
         },
         {"delegate resign", resign, "delegate active", active},
         UIApplicationState::Active},
        {"minimised and restored (focus goes first, as the window system sends it)",
         [] {
             app().windowFocusChanged(false);
             app().windowMinimizedChanged(true);
             app().windowFocusChanged(true);  // no focus for a minimised window's application
             app().windowMinimizedChanged(false);
             app().windowFocusChanged(true);
         },
         {"delegate resign", resign, "delegate background", background, "delegate foreground", foreground,
          "delegate active", active},
         UIApplicationState::Active},
        {"closed twice while active",
         [] {
             app().terminate();
             app().terminate();
             app().windowFocusChanged(true);
         },
         {"delegate resign", resign, "delegate background", background, "delegate terminate", terminate},
         UIApplicationState::Background},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIApplication::resetForTesting();
        app().setDelegate(std::make_shared<RecordingDelegate>(log));
        log.clear();
        c.events();
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(app().applicationState(), c.end);
    }
}

TEST_F(Application, OpensOnlyWebAddressesItsOwnSchemeAndSettings) {
    Log opened;
    app().setURLOpener([&](const std::string& url) {
        opened.push_back("web " + url);
        return true;
    });
    app().registerURLScheme("Vantuo", [&](const std::string& url) {
        opened.push_back("own " + url);
        return true;
    });
    app().setSettingsHandler([&] { opened.push_back("settings"); });

    struct Case {
        std::string url;
        bool opens;
        std::string by;  // what took it
    };
    const std::vector<Case> cases = {
        {"https://example.org/listen?id=3", true, "web https://example.org/listen?id=3"},
        {"HTTP://example.org", true, "web HTTP://example.org"},
        {"vantuo://station/42", true, "own vantuo://station/42"},
        {UIApplicationOpenSettingsURLString, true, "settings"},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"mailto:someone@example.org", false, ""},
        {"http:/no-host", false, ""},
        {"https://example.org/a b", false, ""},
        {"--help", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        EXPECT_EQ(app().canOpenURL(c.url), c.opens);
        EXPECT_EQ(app().openURL(c.url), c.opens);
        EXPECT_EQ(opened, c.by.empty() ? Log{} : Log{c.by});
    }
}

TEST_F(Application, RefusalsAreLoggedWithoutTheAddressAndCompleteLater) {
    std::vector<bool> results;
    EXPECT_FALSE(app().canOpenURL("https://example.org"));  // no opener in tests until one is set
    EXPECT_FALSE(app().openURL("ftp://user:secret@example.org/", [&](bool ok) { results.push_back(ok); }));
    EXPECT_FALSE(app().openURL("https://example.org/?token=secret", [&](bool ok) { results.push_back(ok); }));
    EXPECT_TRUE(results.empty());  // not from inside the call
    driver->runUntilIdle();
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// A view that takes media keys, or passes them on.
class RemoteView : public UIView {
public:
    RemoteView(Log& log, bool handles) : log_(log), handles_(handles) {}
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(UIEvent& e) override {
        if (!handles_) return UIView::remoteControlReceivedWithEvent(e);
        log_.push_back("view remote " + std::to_string(static_cast<int>(e.subtype())));
    }

private:
    Log& log_;
    bool handles_;
};

TEST_F(Application, RemoteControlEventsGoUpFromTheFirstResponderWhileReceiving) {
    auto outer = add(UIView::make<RemoteView>(log, true), {0, 100, 200, 200});
    auto inner = UIView::make<RemoteView>(log, false);
    outer->addSubview(inner);

    EXPECT_FALSE(app().sendRemoteControlEvent(UIEventSubtype::RemoteControlPlay));  // not receiving yet
    app().beginReceivingRemoteControlEvents();
    EXPECT_TRUE(app().sendRemoteControlEvent(UIEventSubtype::RemoteControlPlay));  // nobody first: the delegate
    ASSERT_TRUE(inner->becomeFirstResponder());
    EXPECT_TRUE(app().sendRemoteControlEvent(UIEventSubtype::RemoteControlTogglePlayPause));
    app().endReceivingRemoteControlEvents();
    EXPECT_FALSE(app().sendRemoteControlEvent(UIEventSubtype::RemoteControlNextTrack));
    inner->resignFirstResponder();
    EXPECT_EQ(take(), (Log{"delegate remote 100", "view remote 103"}));
}

TEST_F(Application, StatusBarAndKeyWindowFollowTheScreen) {
    EXPECT_EQ(app().keyWindow(), &host->window());
    EXPECT_EQ(app().statusBarFrame(), (CGRect{0, 0, 375, 20}));
    host->setScreen(*Screen::named("phone-4.7-landscape"));
    EXPECT_EQ(app().statusBarFrame(), (CGRect{0, 0, 667, 20}));
    EXPECT_EQ(app().statusBarOrientation(), UIInterfaceOrientation::Landscape);
}

}  // namespace
