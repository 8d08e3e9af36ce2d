// The player's background colour against a real logo server on loopback:
// a logo that arrives after the listener swiped to another station no
// longer colours the screen.
#include "support/RealTime.h"
#include "ui/player/VTOFullscreenPlayerController.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "FullscreenFixture.h"
#include "foundation/RunLoop.h"
#include "model/VTOImageCache.h"
#include "ui/core/UIImage.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

// Serves /late.png (a red picture) only once released.
class LateLogoServer {
public:
    LateLogoServer() {
        server_.Get("/late.png", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            const auto data = ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {4, 4})->pngData();
            res.set_content(std::string(data.begin(), data.end()), "image/png");
        });
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LateLogoServer() {
        release();
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/late.png"; }
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

class PlayerColourTest : public FullscreenTest {};

TEST_F(PlayerColourTest, ALateLogoOfThePreviousStationIsDropped) {
    LateLogoServer server;
    source = VTOArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>();
    source->setStationListName("Two");
    source->setDataArray(ns::Array{numbered(1, R"(, "logo175x175": ")" + server.url() + R"(")"), numbered(2)});
    makeCurrent((*source->dataArray())[0]);
    present();
    // The listener moves on while the first logo is still on its way.
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Left);
    driver->advance(1);
    ASSERT_EQ(player->name()->text(), "Station 2");
    const auto shown = player->view()->backgroundColor();

    server.release();
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] { return VTOImageCache::instance().imageForUrl(server.url()) != nullptr; }, vantuo::test::kRealTimeBound));
    runUntilIdle();
    driver->advance(1);
    EXPECT_EQ(player->view()->backgroundColor(), shown);
    EXPECT_LT(player->view()->backgroundColor()->red(), 1.3);  // not the red logo's 1.35
}

}  // namespace
}  // namespace vantuo::test
