// The native-ad chain against the ads service's stand-in and a real store:
// partner pictures kept as PNG and announced, failures that remove them,
// the sponsored units and the sponsored stations they bring.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Bundle.h"
#include "model/ImportFixture.h"
#include "sdk/Ads.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTOAdvertising.h"
#include "support/DecodedPicture.h"
#include "ui/core/UIColor.h"
#include "model/PictureDecoder.h"
#include "ui/core/UIImage.h"

using namespace vantuo;

namespace {

namespace ads = VTOAdvertising;
using vantuo::test::ImportTest;

constexpr const char* kHomePartner = "/9/partner_home";
constexpr const char* kStationPartner = "/9/partner_station";
constexpr const char* kPrerollPartner = "/9/partner_preroll";
constexpr const char* kHomePrefix = "/9/app_home_";
constexpr const char* kEditorTip = "/9/app_editortip";

class NativeAdChainTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // What the application delegate installs in the program with screens.
        model::installPictureDecoder([](const ns::Data& bytes, double) { return ui::UIImage::imageWithData(bytes); },
                                     [](const ui::UIImage& picture) { return picture.pngData(); });
        std::ofstream(resources_.path() / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>SponsoredStations</key><dict>
  <key>homeAdTag</key><string>/9/app_home_</string>
  <key>editorTipsAdTag</key><string>/9/app_editortip</string>
  <key>sponsoredStationTemplateId</key><string>T-SPONSORED</string></dict>
<key>Partner</key><dict>
  <key>homeAdTag</key><string>/9/partner_home</string>
  <key>stationAdTag</key><string>/9/partner_station</string>
  <key>prerollAdTag</key><string>/9/partner_preroll</string>
  <key>homeTemplateId</key><string>T-HOME</string>
  <key>stationTemplateId</key><string>T-STATION</string>
  <key>prerollTemplateId</key><string>T-PREROLL</string></dict>
</dict></plist>)";
        ::setenv("VANTUO_RESOURCES", resources_.path().c_str(), 1);
        ns::Bundle::resetForTesting();
        VTOAPI::resetForTesting();
        api_ = RadioRestAPI::create();
        for (const char* name : {ads::kPartnerHomeImageUpdatedNotification, ads::kPartnerStationImageUpdatedNotification,
                                 ads::kPartnerPrerollImageUpdatedNotification})
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) {
                    posted_.push_back(n.name);
                    EXPECT_EQ(n.sender, api_.get());
                }));
    }
    void TearDown() override {
        tokens_.clear();
        api_.reset();
        ::unsetenv("VANTUO_RESOURCES");
        ns::Bundle::resetForTesting();
        VTOAPI::resetForTesting();
        ImportTest::TearDown();
    }

    static ns::Data png(double width) {
        return ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {width, 10})->pngData();
    }
    static std::shared_ptr<sdk::NativeCustomTemplateAd> partnerAd(const char* templateID, std::optional<ns::Data> image,
                                                                  bool page = true) {
        ns::Dictionary strings;
        if (page) strings["Webview"] = ns::Value("https://partner.vantuo.test/");
        std::map<std::string, ns::Data, std::less<>> images;
        if (image) images["PartnerImage"] = *image;
        return std::make_shared<sdk::NativeCustomTemplateAd>(templateID, strings, images);
    }
    static std::shared_ptr<sdk::NativeCustomTemplateAd> sponsoredAd(const std::string& subdomain) {
        return std::make_shared<sdk::NativeCustomTemplateAd>(
            "T-SPONSORED",
            ns::Dictionary{{"Subdomain", ns::Value(subdomain)}, {"SponsoredText", ns::Value("Ad")},
                           {"SponsoredDescription", ns::Value("Sponsored by us")}, {"Colored", ns::Value("true")}},
            std::map<std::string, ns::Data, std::less<>>{});
    }
    // Lets every answer, decode and notification happen.
    void answerAll() {
        runUntilIdle();
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    std::size_t postedCount(const std::string& name) const {
        return static_cast<std::size_t>(std::count(posted_.begin(), posted_.end(), name));
    }
    static std::size_t requested(const std::string& unit) {
        const auto all = sdk::AdRequests::recorded();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), unit));
    }
    static std::optional<ns::Data> stored(const char* key) {
        auto value = ns::UserDefaults::standard().objectForKey(key);
        if (!value || !value->getData()) return std::nullopt;
        return *value->getData();
    }
    // The width of the picture kept under `key` (0 for none), decoded off
    // the main thread, which waits for the decode's outcome.
    static int keptPictureWidth(const char* key) {
        const auto bytes = stored(key);
        const auto picture = bytes ? vantuo::test::pictureOffTheMainThread(*bytes) : nullptr;
        return picture ? picture->width() : 0;
    }

    vantuo::test::TempDir resources_;
    std::shared_ptr<RadioRestAPI> api_;
    std::vector<ns::NotificationCenter::Token> tokens_;
    std::vector<std::string> posted_;
};

// A partner ad with its picture and its page is kept, its picture stored as
// PNG and announced once for a burst of answers, however many arrived.
TEST_F(NativeAdChainTest, APartnerAdWithBothAssetsIsStoredAndAnnouncedOncePerBurst) {
    auto first = partnerAd("T-STATION", png(30)), last = partnerAd("T-STATION", png(40));
    sdk::AdLoaderDriver::answerUnitWithAd(kStationPartner, first);
    for (int i = 0; i < 3; ++i) api_->requestStationNativePartnerAd();
    EXPECT_EQ(api_->adLoaderSet().size(), 3u);
    answerAll();
    EXPECT_EQ(postedCount(ads::kPartnerStationImageUpdatedNotification), 1u);
    EXPECT_EQ(api_->nativeAdStation(), first);
    // A later answer is a burst of its own.
    sdk::AdLoaderDriver::answerUnitWithAd(kStationPartner, last);
    api_->requestStationNativePartnerAd();
    answerAll();
    EXPECT_EQ(postedCount(ads::kPartnerStationImageUpdatedNotification), 2u);
    EXPECT_TRUE(api_->adLoaderSet().empty());
    EXPECT_EQ(api_->nativeAdStation(), last);
    const auto kept = stored(ads::kPartnerStationImageKey);
    ASSERT_TRUE(kept);
    ASSERT_GE(kept->size(), 8u);
    EXPECT_EQ(std::string(kept->begin(), kept->begin() + 4), "\x89PNG");
    EXPECT_EQ(keptPictureWidth(ads::kPartnerStationImageKey), 40);
    EXPECT_TRUE(ns::UserDefaults::standard().objectForKey(kStationPartner)) << "the unit's last success";

    // The pre-roll's is kept apart, announced as soon as possible too.
    sdk::AdLoaderDriver::answerUnitWithAd(kPrerollPartner, partnerAd("T-PREROLL", png(20)));
    api_->requestPrerollNativePartnerAd();
    answerAll();
    EXPECT_EQ(postedCount(ads::kPartnerPrerollImageUpdatedNotification), 1u);
    EXPECT_EQ(keptPictureWidth(ads::kPartnerPrerollImageKey), 20);
    EXPECT_EQ(keptPictureWidth(ads::kPartnerStationImageKey), 40);
}

// Without its page, without its picture, with bytes that are no picture, or
// in a program that shows no pictures (the terminal player installs no
// decoder), a partner ad changes nothing.
TEST_F(NativeAdChainTest, APartnerAdMissingAnAssetIsIgnored) {
    const std::string garbage = "not a picture";
    struct Case {
        const char* name;
        std::shared_ptr<sdk::NativeCustomTemplateAd> ad;
        bool pictureTools = true;
    };
    const Case cases[] = {
        {"no page", partnerAd("T-STATION", png(30), false)},
        {"no picture", partnerAd("T-STATION", std::nullopt)},
        {"no decodable picture", partnerAd("T-STATION", ns::Data(garbage.begin(), garbage.end()))},
        {"no picture decoder", partnerAd("T-STATION", png(30)), false},
    };
    ns::UserDefaults::standard().set(ads::kPartnerStationImageKey, ns::Value(png(12)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.pictureTools) model::installPictureDecoder({});
        sdk::AdLoaderDriver::answerUnitWithAd(kStationPartner, c.ad);
        api_->requestStationNativePartnerAd();
        answerAll();
        EXPECT_FALSE(api_->nativeAdStation());
        EXPECT_EQ(keptPictureWidth(ads::kPartnerStationImageKey), 12);
        EXPECT_TRUE(api_->adLoaderSet().empty());
    }
    EXPECT_EQ(postedCount(ads::kPartnerStationImageUpdatedNotification), 0u);
}

// A failed partner ad removes its stored picture and says so when the run
// loop is idle; the home's failure still asks for the sponsored stations.
TEST_F(NativeAdChainTest, AFailureRemovesTheStoredPicture) {
    struct Case {
        const char* unit;
        const char* key;
        const char* notification;
        void (RadioRestAPI::*request)();
    };
    const Case cases[] = {
        {kHomePartner, ads::kPartnerHomeImageKey, ads::kPartnerHomeImageUpdatedNotification,
         &RadioRestAPI::requestHomeNativePartnerAd},
        {kStationPartner, ads::kPartnerStationImageKey, ads::kPartnerStationImageUpdatedNotification,
         &RadioRestAPI::requestStationNativePartnerAd},
        {kPrerollPartner, ads::kPartnerPrerollImageKey, ads::kPartnerPrerollImageUpdatedNotification,
         &RadioRestAPI::requestPrerollNativePartnerAd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        posted_.clear();
        ns::UserDefaults::standard().set(c.key, ns::Value(png(12)));
        sdk::AdLoaderDriver::answerUnitWithError(c.unit, ns::Error(sdk::kAdErrorDomain, 2, "timed out"));
        (api_.get()->*c.request)();
        answerAll();
        EXPECT_FALSE(stored(c.key));
        EXPECT_EQ(postedCount(c.notification), 1u);
        EXPECT_TRUE(api_->adLoaderSet().empty());
    }
    EXPECT_EQ(requested(std::string(kHomePrefix) + "6"), 1u);
}

// The sponsored home units carry "Test_" outside production or with the
// test switch on.
TEST_F(NativeAdChainTest, SponsoredUnitsAreTestUnitsOutsideProductionOrWithTheSwitch) {
    struct Case {
        long mode;
        bool forceTest;
        const char* infix;
    };
    for (const Case& c : {Case{0, false, ""}, Case{1, false, "Test_"}, Case{4, false, "Test_"}, Case{0, true, "Test_"}}) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.forceTest ? " forced" : ""));
        sdk::AdRequests::resetForTesting();
        ns::UserDefaults::standard().set(kVTOAPIModeKey, ns::Value(c.mode));
        ns::UserDefaults::standard().set(ads::kForceTestTagsSponsoredHomeKey, ns::Value(c.forceTest));
        api_->requestHomeNativeSponsoredAds();
        std::vector<std::string> expected;
        for (int i = 1; i <= 6; ++i) expected.push_back(kHomePrefix + std::string(c.infix) + std::to_string(i));
        EXPECT_EQ(sdk::AdRequests::recorded(), expected);
        answerAll();
    }
}

// The home partner ad asks for the six sponsored stations; a sponsored ad
// fills its slot and asks for the station and pre-roll partner ads; of the
// failures only the sixth does; a later failure empties the slot again.
TEST_F(NativeAdChainTest, TheHomeChainFillsSponsoredSlotsAndCarriesOn) {
    auto home = partnerAd("T-HOME", png(30));
    auto sponsor = sponsoredAd("sponsor3");
    sdk::AdLoaderDriver::answerUnitWithAd(kHomePartner, home);
    sdk::AdLoaderDriver::answerUnitWithAd(std::string(kHomePrefix) + "3", sponsor);
    api_->requestHomeNativePartnerAd();
    answerAll();
    EXPECT_EQ(postedCount(ads::kPartnerHomeImageUpdatedNotification), 1u);
    EXPECT_TRUE(stored(ads::kPartnerHomeImageKey));
    EXPECT_EQ(api_->nativeAdsForHome()[kPartnerHomeKey], home);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(requested(kHomePrefix + std::to_string(i)), 1u) << i;
    // Slot 3 arrived, slot 6 failed: each carries the chain on once.
    EXPECT_EQ(requested(kStationPartner), 2u);
    EXPECT_EQ(requested(kPrerollPartner), 2u);
    EXPECT_EQ(rest_->nativeAdsForHome()["3"], sponsor);
    auto row = stationBySubdomain("sponsor3");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("sectionPosition").asInt(), model::kSectionSponsored);
    EXPECT_EQ(row->value("homeSponsoredPosition").asInt(), 3);
    EXPECT_EQ(row->value("sponsoredText").asString(), "Ad");
    EXPECT_EQ(row->value("sponsoredDescriptionText").asString(), "Sponsored by us");
    EXPECT_TRUE(row->value("sponsoredColored").asBool());
    const auto calls = rest_->calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.argument == ns::Value("sponsor3"); }))
        << "its data is asked for";

    sdk::AdLoaderDriver::answerUnitWithError(std::string(kHomePrefix) + "3", ns::Error(sdk::kAdErrorDomain, 1, "no"));
    api_->requestNativeAdForAdUnitId(std::string(kHomePrefix) + "3");
    answerAll();
    row = stationBySubdomain("sponsor3");
    EXPECT_EQ(row->value("sectionPosition").asInt(), model::kSectionNone);
    EXPECT_EQ(row->value("homeSponsoredPosition").asInt(), 0);
    EXPECT_EQ(requested(kStationPartner), 2u);

    // With the clearing switch an arriving ad empties its slot instead.
    ns::UserDefaults::standard().set(ads::kForceClearTestTagsSponsoredHomeKey, ns::Value(true));
    sdk::AdLoaderDriver::answerUnitWithAd(std::string(kHomePrefix) + "4", sponsoredAd("sponsor4"));
    api_->requestNativeAdForAdUnitId(std::string(kHomePrefix) + "4");
    answerAll();
    EXPECT_FALSE(stationBySubdomain("sponsor4"));
    EXPECT_EQ(requested(kStationPartner), 3u);
}

// The sponsored editor's tip becomes a sponsored pick ahead of the others,
// and a failed one takes the sponsored picks away.
TEST_F(NativeAdChainTest, TheEditorTipAdMakesASponsoredPick) {
    auto tip = sponsoredAd("tipped");
    sdk::AdLoaderDriver::answerUnitWithAd(kEditorTip, tip);
    api_->requestEditorTippNativeSponsoredStationAd();
    answerAll();
    EXPECT_TRUE(sdk::AdRequests::recorded().empty()) << "nothing asks for it";
    api_->requestNativeAdForAdUnitId(kEditorTip);
    answerAll();
    EXPECT_EQ(rest_->nativeAdEditorTip(), tip);
    auto row = stationBySubdomain("tipped");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->value("editorTip").asBool());
    EXPECT_TRUE(row->value("sponsored").asBool());
    EXPECT_LT(row->value("editorRank").asInt(), 0);

    sdk::AdLoaderDriver::answerUnitWithError(kEditorTip, ns::Error(sdk::kAdErrorDomain, 1, "no"));
    api_->requestNativeAdForAdUnitId(kEditorTip);
    answerAll();
    EXPECT_FALSE(stationBySubdomain("tipped")->value("editorTip").asBool());
}

}  // namespace
