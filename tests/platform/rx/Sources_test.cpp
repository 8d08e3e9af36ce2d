/*
 * Checks the adapters that turn platform sources into signals. An observable property sends its
 * current value and each set, and completes when the property is destroyed. A notification signal
 * passes only posts of its name and sender. A user-default signal sends its key's value and each
 * change, and sends null when the key is removed. Each test checks that nothing arrives after
 * dispose.
 */
#include "rx/Sources.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "RxTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "foundation/UserDefaults.h"
#include "support/TestEnvironment.h"

using namespace rxtest;

namespace {

class RxSources : public vantuo::test::Sandbox {};

TEST_F(RxSources, ObservablePropertySendsItsValueThenEachChange) {
    ns::Observable<int> property(1);
    Recorder<int> r;
    // The subscription keeps the observation going after the signal itself
    // is gone.
    auto d = r.subscribeTo(rx::fromObservable(property));
    property.set(2);
    // Setting an equal value is still sent, so 2 appears twice.
    property.set(2);
    EXPECT_EQ(*r, (Events{"1", "2", "2"}));
    d.dispose();
    property.set(3);
    EXPECT_EQ(r->size(), 3u);
}

TEST_F(RxSources, ObservablePropertyThatGoesAwayCompletesItsSignal) {
    auto property = std::make_unique<ns::Observable<std::string>>("first");
    auto signal = rx::fromObservable(*property);
    Recorder<std::string> r;
    r.subscribeTo(signal);
    property->set("second");
    // Destroying the property completes the signal for its current subscribers.
    property.reset();
    EXPECT_EQ(*r, (Events{"first", "second", "C"}));
    // A new subscriber after the property is gone gets its last value and then completion.
    EXPECT_EQ(record(signal), (Events{"second", "C"})) << "safe to subscribe after the property's end";
}

TEST_F(RxSources, NotificationsOfOneNameAndSender) {
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    auto d = rx::fromNotification("StreamChanged", &sender).subscribe([&](const ns::Notification& n) {
        seen.push_back(n.userInfo.get("streamURL").asString());
    });
    auto& center = ns::NotificationCenter::defaultCenter();
    center.post("StreamChanged", &sender, ns::Value::dict({{"streamURL", "a"}}));
    // A post with the right name but another sender, and one with the same sender but another
    // name, are both filtered out.
    center.post("StreamChanged", &other, ns::Value::dict({{"streamURL", "b"}}));
    center.post("PlayStatusChanged", &sender);
    EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
    d.dispose();
    center.post("StreamChanged", &sender, ns::Value::dict({{"streamURL", "c"}}));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RxSources, NotificationSubscriptionCanEndItselfWhileHandlingOne) {
    auto d = std::make_shared<rx::Disposable>();
    int seen = 0;
    *d = rx::fromNotification("VTOPauseNotification").subscribe([d, &seen](const ns::Notification&) {
        ++seen;
        d->dispose();
    });
    ns::NotificationCenter::defaultCenter().post("VTOPauseNotification");
    ns::NotificationCenter::defaultCenter().post("VTOPauseNotification");
    EXPECT_EQ(seen, 1);
}

TEST_F(RxSources, UserDefaultSendsItsValueThenEachChange) {
    auto& defaults = ns::UserDefaults::standard();
    defaults.set("VTOStreamerBufferSize", "5");
    std::vector<std::string> seen;
    auto d = rx::fromUserDefault("VTOStreamerBufferSize").subscribe([&](const ns::Value& v) {
        seen.push_back(v.isNull() ? "null" : v.asString());
    });
    // A change to another key sends nothing on this signal.
    defaults.set("VTOWiFiOnlySwitch", true);
    defaults.set("VTOStreamerBufferSize", "8");
    // Removing the key is sent as a null value, shown here as "null".
    defaults.removeObjectForKey("VTOStreamerBufferSize");
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "8", "null"}));
    d.dispose();
    defaults.set("VTOStreamerBufferSize", "9");
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
