#include "ui/kit/UIImageView+Radio.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Calendar.h"
#include "foundation/Paths.h"
#include "model/VTOImageCache.h"
#include "ui/kit/VTORemoteImageView.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "service/DiskURLCache.h"
#include "ui/UIApplication.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

std::string png(const ui::UIColorPtr& color, double side = 4) {
    const auto data = ui::UIImage::imageWithColor(*color, {side, side})->pngData();
    return std::string(data.begin(), data.end());
}

// A loopback picture server: /red.png, /green.png, /text (no picture); the
// red picture is held back until release() so that it can arrive late.
class PictureServer {
public:
    PictureServer() {
        server_.Get("/red.png", [this](const httplib::Request&, httplib::Response& res) {
            count("/red.png");
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            res.set_content(png(ui::UIColor::redColor()), "image/png");
        });
        server_.Get("/green.png", [this](const httplib::Request&, httplib::Response& res) {
            count("/green.png");
            res.set_content(png(ui::UIColor::greenColor()), "image/png");
        });
        // A logo as large as some services send them.
        server_.Get("/large.png", [this](const httplib::Request&, httplib::Response& res) {
            count("/large.png");
            res.set_content(png(ui::UIColor::blueColor(), 1024), "image/png");
        });
        server_.Get("/text", [this](const httplib::Request&, httplib::Response& res) {
            count("/text");
            res.set_content("not a picture", "text/plain");
        });
        // A logo server that tracks: it sets a cookie for a year on every
        // logo, and notes the cookies each request brings.
        server_.Get(R"(/tracked/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                cookies_.push_back(req.get_header_value("Cookie"));
            }
            res.set_header("Set-Cookie", "tracker=" + req.matches[1].str() + "; Max-Age=31536000; Path=/");
            res.set_content(png(ui::UIColor::greenColor()), "image/png");
        });
        // One request per connection, so stopping never waits on an idle one.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PictureServer() {
        release();
        server_.stop();
        thread_.join();
    }
    ns::URL url(const std::string& path) const {
        return *ns::URL::parse("http://127.0.0.1:" + std::to_string(port_) + path);
    }
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    std::vector<std::string> cookiesSent() {
        std::lock_guard lock(mutex_);
        return cookies_;
    }

private:
    void count(const std::string& path) {
        std::lock_guard lock(mutex_);
        ++hits_[path];
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::map<std::string, int> hits_;
    std::vector<std::string> cookies_;
};

class RemoteImageViewTest : public vantuo::test::Sandbox {
protected:
    static bool waitFor(const std::function<bool()>& done) {
        return ns::RunLoop::main().runUntil(done, vantuo::test::kRealTimeBound);
    }
    // Lets every answer that arrived reach the main queue and run there.
    static void settle() {
        ns::DispatchQueue::drainAll();
        ns::RunLoop::main().runUntilIdle();
    }
    static bool shows(const ui::UIImageView& view, const ui::UIColorPtr& color) {
        const auto& image = view.image();
        if (!image || image->rgba().size() < 4) return false;
        const auto* px = image->rgba().data();
        return px[0] == std::lround(color->red() * 255) && px[1] == std::lround(color->green() * 255) &&
               px[2] == std::lround(color->blue() * 255);
    }

    // A row's logo, laid out.
    static std::shared_ptr<VTORemoteImageView> logoView(double side = 40) {
        auto view = ui::UIView::make<VTORemoteImageView>();
        view->setFrame({0, 0, side, side});
        return view;
    }

    PictureServer server;
    std::shared_ptr<VTORemoteImageView> view = logoView();
    ui::UIImagePtr placeholder = ui::UIImage::imageWithColor(*ui::UIColor::grayColor(), {4, 4});
};

// A reused row asks for station B's logo while station A's is still on its
// way: A's late answer must not replace B's.
TEST_F(RemoteImageViewTest, ALateAnswerForAnEarlierAddressIsDropped) {
    vantuo::setVTOImageWithURL(view, server.url("/red.png"), placeholder);
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(waitFor([&] { return server.hits("/red.png") == 1; }));

    vantuo::setVTOImageWithURL(view, server.url("/green.png"), placeholder);
    ASSERT_TRUE(waitFor([&] { return shows(*view, ui::UIColor::greenColor()); }));

    server.release();
    settle();
    EXPECT_TRUE(shows(*view, ui::UIColor::greenColor()));
    // The reuse withdrew the earlier ask: its picture was not decoded.
    EXPECT_FALSE(VTOImageCache::instance().imageForUrl(server.url("/red.png").absoluteString()));

    // Asked again, the earlier address is decoded from the bytes that came.
    vantuo::setVTOImageWithURL(view, server.url("/red.png"), placeholder);
    ASSERT_TRUE(waitFor([&] { return shows(*view, ui::UIColor::redColor()); }));
    EXPECT_EQ(server.hits("/red.png"), 1);
}

TEST_F(RemoteImageViewTest, NoPictureNoAddressAndUserPictureFolders) {
    vantuo::setVTOImageWithURL(view, server.url("/text"), placeholder);
    ASSERT_TRUE(waitFor([&] { return view->image() != placeholder; }));
    EXPECT_EQ(view->image(), vantuo::defaultStationLogo());

    // The plain form clears the image for data that is no picture.
    vantuo::setVTOImageWithURL(view, server.url("/text?again"));
    ASSERT_TRUE(waitFor([&] { return view->image() == nullptr; }));

    vantuo::setVTOImageWithURL(view, server.url("/userimages/"), placeholder);
    EXPECT_EQ(view->image(), placeholder);
    vantuo::setVTOImageWithURL(view, std::nullopt, nullptr);
    EXPECT_EQ(view->image(), nullptr);
    vantuo::setVTOImageWithURL(view, std::nullopt);
    settle();
    EXPECT_EQ(server.hits("/userimages/"), 0);
}

// A picture the disk URL cache holds is shown from there: no request.
TEST_F(RemoteImageViewTest, TheDiskURLCacheAnswersBeforeTheNetwork) {
    // No refresh loop for this test.
    ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Background);
    auto cache = DiskURLCache::create(DiskURLCache::kDefaultMemoryCapacity, DiskURLCache::kDefaultDiskCapacity,
                                      ns::Paths::caches() / "HTTPResponseCache");
    net::URLCache::setShared(cache);
    const ns::URL address = server.url("/green.png");
    net::HTTPHeaders headers;
    headers.set("Date", ns::DateFormat::formatHTTPDate(ns::Date::now()));
    headers.set("Content-Type", "image/png");
    headers.set("Cache-Control", "max-age=86400");
    const std::string red = png(ui::UIColor::redColor());
    cache->storeCachedResponse(
        net::CachedURLResponse(net::HTTPURLResponse(address, 200, "HTTP/1.1", headers), ns::Data(red.begin(), red.end())),
        net::URLRequest(address));
    settle();

    vantuo::setVTOImageWithURL(view, address, placeholder);
    EXPECT_TRUE(waitFor([&] { return shows(*view, ui::UIColor::redColor()); }));
    settle();
    EXPECT_EQ(server.hits("/green.png"), 0);

    net::URLCache::resetSharedForTesting();
    cache.reset();
    settle();
    ui::UIApplication::resetForTesting();
}

// A row made a moment ago has no size: it asks for nothing until it is
// laid out, and then for its own box, not for the largest any screen shows.
TEST_F(RemoteImageViewTest, AViewAsksForItsBoxOnceItIsLaidOut) {
    auto row = ui::UIView::make<VTORemoteImageView>();
    vantuo::setVTOImageWithURL(row, server.url("/large.png"), placeholder);
    settle();
    EXPECT_EQ(row->image(), placeholder);
    EXPECT_EQ(server.hits("/large.png"), 0) << "asked before its box was known";

    row->setFrame({0, 0, 30, 30});
    const int box = ui::UIImage::shownPixelsFor(30);
    ASSERT_TRUE(waitFor([&] { return row->image() != placeholder; }));
    EXPECT_TRUE(shows(*row, ui::UIColor::blueColor()));
    EXPECT_EQ(row->image()->width(), box) << "decoded for its box";
    EXPECT_EQ(row->image()->size().width, 1024) << "its size in points kept";
}

// Many rows show one logo: the address is fetched once however many ask at
// once, and a larger view later is decoded again from the bytes at hand,
// not fetched again.
TEST_F(RemoteImageViewTest, OneFetchAnAddressWhateverAsksForItAndForWhichBox) {
    const auto decodesBefore = ui::UIImage::decodesRun();
    std::vector<std::shared_ptr<VTORemoteImageView>> rows;
    for (int i = 0; i < 6; ++i) {
        rows.push_back(logoView(30));
        vantuo::setVTOImageWithURL(rows.back(), server.url("/large.png"), placeholder);
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return shows(*r, ui::UIColor::blueColor()); });
    }));
    const int rowBox = ui::UIImage::shownPixelsFor(30);
    for (const auto& r : rows) EXPECT_EQ(r->image()->width(), rowBox);

    auto header = logoView(160);
    vantuo::setVTOImageWithURL(header, server.url("/large.png"), placeholder);
    ASSERT_TRUE(waitFor([&] { return shows(*header, ui::UIColor::blueColor()); }));
    EXPECT_EQ(header->image()->width(), ui::UIImage::shownPixelsFor(160)) << "a row's copy does not serve it";

    // A row that grows asks again for its larger box.
    rows[0]->setFrame({0, 0, 150, 150});
    ASSERT_TRUE(waitFor([&] { return rows[0]->image()->width() >= ui::UIImage::shownPixelsFor(150); }));
    settle();
    EXPECT_EQ(server.hits("/large.png"), 1);
    EXPECT_EQ(ui::UIImage::decodesRun() - decodesBefore, 2u) << "one for the rows' box, one for the header's";
}

// A logo server named in the catalogue that sets a cookie never gets it
// back: pictures are fetched without cookies, and the jar the web
// service's session lives in takes none of theirs.
TEST_F(RemoteImageViewTest, ALogoServersCookieIsNeverSentBack) {
    net::HTTPCookieStorage::resetSharedForTesting();
    for (int i = 1; i <= 3; ++i) {
        auto row = logoView();
        vantuo::setVTOImageWithURL(row, server.url("/tracked/" + std::to_string(i) + ".png"), placeholder);
        ASSERT_TRUE(waitFor([&] { return shows(*row, ui::UIColor::greenColor()); })) << i;
    }
    EXPECT_EQ(server.cookiesSent(), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(net::HTTPCookieStorage::shared()->cookiesForURL(server.url("/tracked/4.png")).empty());
    net::HTTPCookieStorage::resetSharedForTesting();
}

}  // namespace
