// The home screen's logos as a launch meets them: stations stored without
// their logos, which the screen has the imports fetch and store, and the
// cards then decode for the box each draws them in. Many stations share a
// logo address, as the catalogue's stations of one family do.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "data/FetchRequest.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/HomeFixture.h"
#include "ui/browse/IndexedCollectionView.h"

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::HomeTest;
using namespace vantuo;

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
                s->setValue("logo100x100Data", ns::Value());
                s->setValue("logo175x175Data", ns::Value());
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

}  // namespace
