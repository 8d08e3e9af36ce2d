// The home screen's logos as a launch meets them: stations stored without
// their logos, which the screen has the imports fetch and store, and the
// cards then decode for the box each draws them in. Many stations share a
// logo address, as the catalogue's stations of one family do.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "data/FetchRequest.h"
#include "foundation/Paths.h"
#include "model/StoredPictures.h"
#include "model/VTOImageCache.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/HomeFixture.h"
#include "ui/browse/IndexedCollectionView.h"
#include "ui/core/OutsidePictures.h"
#include "ui/kit/VTORemotePictures.h"

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::HomeTest;
using namespace vantuo;
namespace pw = ui::picture_worker;

constexpr int kAddresses = 3;
constexpr int kStationsPerSection = 6;

std::string logoPath(int address) { return "/shared-logos/" + std::to_string(address) + ".png"; }

class HomeLogosTest : public HomeTest {
protected:
    // Two sections of stations whose two logos (list and card) are one of
    // kAddresses addresses, each a 1024-pixel picture, and no logo stored.
    void seedStationsSharingLogos() {
        silenceHomeRequests();
        for (int a = 0; a < kAddresses; ++a) {
            auto colour = ui::UIColor::colorWithRGBA(0.2 + 0.25 * a, 0.4, 0.7 - 0.2 * a, 1);
            const ns::Data picture = ui::UIImage::imageWithColor(*colour, {1024, 1024})->pngData();
            service_->script(logoPath(a), FakeResponse::text(200, std::string(picture.begin(), picture.end()), "image/png"));
        }
        auto rows = category(2, "Rock", kStationsPerSection, 100);
        for (const auto& s : category(4, "Jazz", kStationsPerSection, 200)) rows.push_back(s);
        seed(rows);
        auto context = em_->createPrivateContext();
        context->performAndWait([&] {
            cd::FetchRequest request(model::kStationEntity);
            auto stations = context->executeFetchRequest(request);
            ASSERT_TRUE(stations);
            for (std::size_t i = 0; i < stations->size(); ++i) {
                const auto& s = (*stations)[i];
                const std::string address = service_->staticBaseURL() + logoPath(int(i % kAddresses));
                s->setValue("logo100x100", address);
                s->setValue("logo175x175", address);
                s->setValue("logo100x100Digest", ns::Value());
                s->setValue("logo175x175Digest", ns::Value());
            }
            ASSERT_TRUE(context->save());
        });
        settle();
    }

    // The station cards of the home's carousels that are on screen.
    std::vector<HighlightStationCVC*> cards() const {
        std::vector<HighlightStationCVC*> out;
        for (int s = 0; s < table().numberOfSections(); ++s)
            if (auto* row = carousel(s))
                for (const auto& cell : row->visibleCells())
                    if (auto* card = dynamic_cast<HighlightStationCVC*>(cell.get())) out.push_back(card);
        return out;
    }
    static bool showsItsLogo(const HighlightStationCVC& card) {
        const auto& image = card.stationImage()->image();
        return image && image != ui::UIImage::imageNamed("default_station_logo_175");
    }
    bool everyCardOnScreenShowsItsLogo() {
        settle();
        const auto shown = cards();
        return !shown.empty() &&
               std::all_of(shown.begin(), shown.end(), [](const auto* card) { return showsItsLogo(*card); });
    }
    // The names of the stations whose cards stand in the window now, on
    // screen or next to it, in rows on screen or next to them.
    std::set<std::string> cardsInSight() const {
        std::set<std::string> names;
        std::function<void(const ui::UIView&)> walk = [&](const ui::UIView& view) {
            if (!view.isShowing()) return;
            if (const auto* card = dynamic_cast<const HighlightStationCVC*>(&view)) names.insert(card->station()->text());
            for (const auto& sub : view.subviews()) walk(*sub);
        };
        walk(host_->window());
        return names;
    }

    // A home of kSections categories of kStationsPerSection stations each,
    // every card's logo a large picture of its own: rows below the screen
    // and cards beside it have logos too. Kept in the store, or (toFetch)
    // served at addresses the stations name, and asked for as the
    // catalogue's import asks for every station it stores.
    static constexpr int kSections = 8;
    void seedLargeLogos(bool toFetch) {
        silenceHomeRequests();
        std::vector<vantuo::test::SeedStation> rows;
        for (int c = 0; c < kSections; ++c)
            for (const auto& s : category(2 + c, "Category " + std::to_string(c), kStationsPerSection, 100 + 100 * c))
                rows.push_back(s);
        seed(rows);
        std::vector<std::pair<std::string, cd::ObjectID>> asked;
        auto context = em_->createPrivateContext();
        context->performAndWait([&] {
            auto stations = context->executeFetchRequest(cd::FetchRequest(model::kStationEntity));
            ASSERT_TRUE(stations);
            for (const auto& s : *stations) {
                const auto id = s->value("id").asInt();
                auto colour = ui::UIColor::colorWithRGBA((id % 11) / 11.0, (id % 13) / 13.0, (id % 17) / 17.0, 1);
                const ns::Data picture = ui::UIImage::imageWithColor(*colour, {600, 600})->pngData();
                logoOf_[std::hash<std::string_view>()(std::string_view(
                    reinterpret_cast<const char*>(picture.data()), picture.size()))] = s->value("name").asString();
                if (!toFetch) {
                    EntityManager::keepLogo(*s, model::kLogoAttributes[1], picture);
                    continue;
                }
                const std::string path = "/large-logos/" + std::to_string(id) + ".png";
                service_->script(path, FakeResponse::text(200, std::string(picture.begin(), picture.end()), "image/png"));
                s->setValue("logo175x175", service_->staticBaseURL() + path);
                s->setValue("logo175x175Digest", ns::Value());
                asked.emplace_back(service_->staticBaseURL() + path, s->objectID());
            }
            ASSERT_TRUE(context->save());
        });
        for (const auto& [address, station] : asked)
            api_->fetchMissingImages({ns::Value::dict({{"imageURL", address}, {"attributeName", "logo175x175"}})},
                                     station);
        settle();
    }
    bool everyLogoStored() {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = cd::key("logo175x175Digest").isNil();
        return main_->countForFetchRequest(request).value_or(1) == 0;
    }
    // The station a picture handed to a decoder is the logo of ("" for a
    // kept copy).
    std::string stationOf(const std::uint8_t* bytes, std::size_t size) const {
        const auto at = logoOf_.find(std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes), size)));
        return at == logoOf_.end() ? std::string() : at->second;
    }
    // What a worker gives for a picture of 600 x 600: pixels just covering
    // the box.
    static pw::Result decodedFor(const pw::Request& request) {
        pw::Result result;
        result.outcome = pw::Outcome::Decoded;
        result.width = result.height = int(std::min<std::uint32_t>(request.boxPixels, 600));
        result.sourceWidth = result.sourceHeight = 600;
        result.rgba.assign(std::size_t(result.width) * result.height * 4, 200);
        return result;
    }
    // The next start, on the same store and caches: nothing of this run
    // in memory, the screen made anew.
    void startAgain() {
        closeHome();
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        ui::OutsidePictures::recordRefusalsIn(ns::Paths::caches() / "RefusedPictures");
        VTORemotePictures::shared().reset();
        VTOImageCache::resetForTesting();
    }
    void TearDown() override {
        ui::OutsidePictures::setDecoderForTesting({});
        HomeTest::TearDown();
    }

    std::map<std::size_t, std::string> logoOf_;
};

// Each logo address is fetched once however many stations show it and in
// however many sizes, and each card decodes its logo for the box it draws
// it in: a card made before it had its size did not ask for the largest
// size any screen shows.
TEST_F(HomeLogosTest, EachAddressIsFetchedOnceAndEachCardShowsItsLogoAtItsBox) {
    seedStationsSharingLogos();
    show("phone-4.7");
    ASSERT_FALSE(cards().empty());
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            settle();
            const auto shown = cards();
            return std::all_of(shown.begin(), shown.end(), [](const auto* card) { return showsItsLogo(*card); });
        },
        vantuo::test::kRealTimeBound));

    for (int a = 0; a < kAddresses; ++a) EXPECT_EQ(service_->requestCount(logoPath(a)), 1u) << logoPath(a);
    for (const auto* card : cards()) {
        const auto size = card->stationImage()->bounds().size;
        const int box = ui::UIImage::shownPixelsFor(std::max(size.width, size.height));
        ASSERT_GT(box, 0);
        const auto& image = card->stationImage()->image();
        const int side = std::min(image->width(), image->height());
        EXPECT_GE(side, box) << "drawn enlarged";
        EXPECT_LE(side, 2 * box) << "decoded for a larger box than the card draws";
    }
}

// At the first start the logos of every station arrive; the cards on
// screen, and those next to it, decode theirs, and the rows below the
// screen and the cards beside it decode none until they come near. Every
// logo of a catalogue was decoded as it arrived (its check before it was
// stored), shown or not: with large logos, all of a catalogue's at every
// start.
TEST_F(HomeLogosTest, OnlyTheCardsInSightDecodeTheirLogos) {
    std::mutex mutex;
    std::set<std::string> decoded;
    ui::OutsidePictures::setDecoderForTesting(
        [&](const pw::Request& request, const std::uint8_t* bytes, std::size_t size, const pw::Cancellation&) {
            const std::string station = stationOf(bytes, size);
            std::lock_guard lock(mutex);
            if (!station.empty()) decoded.insert(station);
            return decodedFor(request);
        });
    show("phone-4.7");
    seedLargeLogos(true);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return everyLogoStored() && everyCardOnScreenShowsItsLogo(); },
                                             vantuo::test::kRealTimeBound));
    ns::DispatchQueue::drainAll();
    const auto inSight = cardsInSight();
    std::lock_guard lock(mutex);
    for (const auto* card : cards()) EXPECT_TRUE(decoded.count(card->station()->text())) << card->station()->text();
    for (const auto& station : decoded) EXPECT_TRUE(inSight.count(station)) << station << " decoded out of sight";
    EXPECT_LT(decoded.size(), std::size_t(kSections * kStationsPerSection) / 2);
}

// What a decoder that holds each picture until let go saw: a large picture
// holds its worker so, and the program's ending of a decode ends it. Shared
// with the decoding threads, which may outlive a test that failed.
struct HeldDecodes {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::string> started;
    std::set<std::string> ended, decoded;

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    template <class Pred>
    bool waitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(vantuo::test::kRealTimeBound), pred);
    }
};

// A row scrolled away withdraws its cards' asks: the decodes under way for
// them are ended, those waiting never start, and the rows that came on
// screen are decoded instead.
TEST_F(HomeLogosTest, ARowScrolledAwayEndsItsCardsDecodes) {
    seedLargeLogos(false);
    auto held = std::make_shared<HeldDecodes>();
    const std::shared_ptr<void> releasedAtTheEnd(nullptr, [held](void*) { held->release(); });
    ui::OutsidePictures::setDecoderForTesting([this, held](const pw::Request& request, const std::uint8_t* bytes,
                                                           std::size_t size, const pw::Cancellation& cancel) {
        const std::string station = stationOf(bytes, size);
        std::unique_lock lock(held->mutex);
        held->started.push_back(station);
        held->changed.notify_all();
        while (!held->released && !cancel.cancelled()) held->changed.wait_for(lock, std::chrono::milliseconds(5));
        if (cancel.cancelled()) {
            held->ended.insert(station);
            held->changed.notify_all();
            pw::Result stopped;
            stopped.outcome = pw::Outcome::Stopped;
            return stopped;
        }
        held->decoded.insert(station);
        return decodedFor(request);
    });
    // The home as show() opens it, without waiting for the work to settle:
    // the decodes are held.
    host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named("phone-4.7"));
    driver_ = std::make_unique<ui::TestDriver>(*host_);
    nav_ = std::dynamic_pointer_cast<HighlightsNavigationVC>(
        ui::UIStoryboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("HighlightsContainerNav"));
    ASSERT_TRUE(nav_);
    home_ = std::dynamic_pointer_cast<HighlightsVC>(nav_->viewControllers().front());
    host_->window().setRootViewController(nav_);
    host_->renderFrame();
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(held->mutex);
            return held->started.size() >= 2;
        },
        vantuo::test::kRealTimeBound));
    const auto firstScreen = cardsInSight();
    std::vector<std::string> first;
    {
        std::lock_guard lock(held->mutex);
        first.assign(held->started.begin(), held->started.begin() + 2);
    }
    for (const auto& station : first) ASSERT_TRUE(firstScreen.count(station)) << station;

    // To the last row: the first rows leave sight.
    {
        std::lock_guard lock(held->mutex);
        for (const auto& station : held->started)
            EXPECT_TRUE(firstScreen.count(station)) << station << " began decoding out of sight";
    }
    table().setContentOffset({0, std::max(0.0, table().contentSize().height - table().bounds().height())});
    host_->renderFrame();
    ASSERT_TRUE(held->waitFor([&] { return held->ended.size() >= 2; }))
        << "the decodes of the rows scrolled away went on";
    held->release();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return everyCardOnScreenShowsItsLogo(); },
                                             vantuo::test::kRealTimeBound));
    ns::DispatchQueue::drainAll();
    const auto lastScreen = cardsInSight();
    std::lock_guard lock(held->mutex);
    // Every decode begun for a card that then left sight ended (as many as
    // the decoding slots let begin, the first two at least), and none of a
    // card still in sight.
    std::set<std::string> leftSight;
    for (const auto& station : held->started)
        if (!lastScreen.count(station)) leftSight.insert(station);
    EXPECT_EQ(held->ended, leftSight);
    for (const auto& station : first) EXPECT_TRUE(held->ended.count(station)) << station << " was decoded on";
    for (const auto& station : firstScreen)
        if (!lastScreen.count(station)) EXPECT_FALSE(held->decoded.count(station)) << station << " decoded after it left";
    for (const auto* card : cards())
        EXPECT_TRUE(held->decoded.count(card->station()->text())) << card->station()->text();
}

// With the copies a start kept of its logos, the next start decodes those
// and reads, hashes and holds none of the pictures themselves.
TEST_F(HomeLogosTest, TheNextStartReadsAndHashesNoLogoWhoseCopyServes) {
    seedLargeLogos(false);
    show("phone-4.7");
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return everyCardOnScreenShowsItsLogo(); },
                                             vantuo::test::kRealTimeBound));
    startAgain();

    const auto reads = model::StoredPictures::reads();
    const auto digests = ui::OutsidePictures::digestsComputed();
    const auto decodes = ui::OutsidePictures::decodesRun();
    const auto copies = ui::OutsidePictures::thumbnailDecodesRun();
    show("phone-4.7");
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return everyCardOnScreenShowsItsLogo(); },
                                             vantuo::test::kRealTimeBound));
    EXPECT_EQ(model::StoredPictures::reads(), reads) << "logos read from the store";
    EXPECT_EQ(ui::OutsidePictures::digestsComputed(), digests) << "logos hashed";
    EXPECT_EQ(ui::OutsidePictures::decodesRun(), decodes) << "logos decoded as they came";
    EXPECT_GE(ui::OutsidePictures::thumbnailDecodesRun() - copies, cards().size());
}

}  // namespace
