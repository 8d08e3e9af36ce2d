// The signed-in user's picture reaches the info button from a loopback
// picture server, and only once: the second bar takes it from the image
// cache.
#include "ui/shell/VTONavigationBar.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "mapping/JSONAdapter.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using vantuo::VTONavigationBar;

// Serves one fixed path on a loopback port from its own thread, answering with a 60×60 blue PNG
// and counting hits. The test uses it to show that two navigation bars for the same user fetch the
// picture only once. The first bar must load it over the socket before the second is made, and the
// second then shows it with no new hit. showsBlue reads the first pixel to tell the served picture
// apart from the default avatar.
class PictureServer {
public:
    PictureServer() {
        server_.Get("/userimages/7.png", [this](const httplib::Request&, httplib::Response& res) {
            ++hits_;
            const auto data = ui::UIImage::imageWithColor(*ui::UIColor::blueColor(), {60, 60})->pngData();
            res.set_content(std::string(data.begin(), data.end()), "image/png");
        });
        // Each connection serves one request and then closes.
        server_.set_keep_alive_max_count(1);
        // Binding before the thread starts means the port is known as soon as the constructor
        // returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PictureServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int hits() const { return hits_.load(); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Atomic because it is incremented on the server thread and read on the test thread.
    std::atomic<int> hits_{0};
};

class NavigationBarPictureTest : public vantuo::test::Sandbox {};

bool showsBlue(const ui::UIImageView& view) {
    const auto& image = view.image();
    if (!image || image->rgba().size() < 4) return false;
    const auto* px = image->rgba().data();
    // Blue means the first pixel's RGB bytes are 0, 0, 255.
    return px[0] == 0 && px[1] == 0 && px[2] == 255;
}

TEST_F(NavigationBarPictureTest, TheUsersPictureArrivesOnceAndIsThenTakenFromTheImageCache) {
    PictureServer server;
    auto user = mapping::JSONAdapter::modelOfClass<VTOUser>(ns::Value::dict(
        {{"id", ns::Value(7)}, {"userType", ns::Value("REGULAR")}, {"picture", ns::Value(server.url("/userimages/7.png"))}}));
    ASSERT_TRUE(user && user->pictureUrl());
    VTOUserStore::sharedStore()->setCurrentUser(user);

    auto bar = VTONavigationBar::make({0, 0, 375, 44}, false);
    // The wait runs in real time, because the fetch crosses a real socket.
    ASSERT_TRUE(
        ns::RunLoop::main().runUntil([&] { return showsBlue(*bar->pictureView()); }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(server.hits(), 1);

    auto second = VTONavigationBar::make({0, 0, 375, 44}, false);
    ns::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(showsBlue(*second->pictureView()));
    // Draining the queues first lets any second request go out before the hit count is checked.
    ns::DispatchQueue::drainAll();
    EXPECT_EQ(server.hits(), 1);
}

}  // namespace
