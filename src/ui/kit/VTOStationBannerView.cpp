/*
 * Fills a station banner from a station value. build() creates the logo, name, description, type
 * icon, title, play button and tap recognizer once, then calls stationDidChange(); setStation()
 * calls it again on each change. An allowed station shows its logo in colour. A not-allowed one
 * shows a grey placeholder, then a grey copy of its logo fetched through VTORemotePictures once
 * the logo view is laid out. It also gets grey labels, with their earlier colours saved, and a
 * translucent mask. Taps send the station out and, for sticky banners, call a presenter shared by
 * every banner. A weak copy of alive_ and the stationGeneration_ counter keep late callbacks from
 * reaching a destroyed banner or showing an earlier station's logo.
 */
#include "ui/kit/VTOStationBannerView.h"

#include <algorithm>

#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/SingletonResets.h"
#include "foundation/URL.h"
#include "model/VTOStation.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/NSAttributedString.h"
#include "ui/core/UIImage.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/VTORemotePictures.h"

namespace vantuo {

namespace {

// There is one presenter for all banners, held in a function-local static so it exists before
// first use.
VTOStationBannerView::FullscreenPlayerPresenter& presenter() {
    static VTOStationBannerView::FullscreenPlayerPresenter p;
    return p;
}

// The reset clears the presenter. The bool only exists so the registration runs during static
// initialisation.
const bool kBannerReset = ns::SingletonResets::add("VTOStationBannerView.presenter", [] { presenter() = nullptr; });

// The texts of an array value, skipping anything that is no text.
std::vector<std::string> textsOf(const ns::Value& value) {
    std::vector<std::string> out;
    // A value that is no array yields an empty list.
    if (const auto* array = value.getArray())
        for (const auto& item : *array)
            if (const auto* text = item.getString()) out.push_back(*text);
    return out;
}

// An absent icon becomes an empty name. The order is positional and must follow the field order of
// VTOPlayButtonIcons.
VTOPlayButtonIcons iconsOf(const VTOStationBannerView& banner) {
    return {banner.playButtonIcon().value_or(""),        banner.blacklistedButtonIcon().value_or(""),
            banner.playButtonPressedIcon().value_or(""), banner.loadingIcon().value_or(""),
            banner.pauseButtonIcon().value_or(""),       banner.pauseButtonPressedIcon().value_or(""),
            banner.errorIcon().value_or("")};
}

}  // namespace

void VTOStationBannerView::setFullscreenPlayerPresenter(FullscreenPlayerPresenter p) { presenter() = std::move(p); }

// Virtual calls made during construction resolve to this class, so iconsOf sees only the base
// answers here and every icon name is empty.
VTOStationBannerView::VTOStationBannerView() { build(iconsOf(*this)); }
VTOStationBannerView::VTOStationBannerView(const VTOPlayButtonIcons& icons) { build(icons); }
VTOStationBannerView::~VTOStationBannerView() { *alive_ = false; }

void VTOStationBannerView::build(const VTOPlayButtonIcons& icons) {
    stationLogo_ = ui::UIView::make<VTORemoteImageView>();
    stationLogo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    addSubview(stationLogo_);

    stationLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) stationLabel_->setFont(font);
    addSubview(stationLabel_);

    descriptionLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_smallTextFont()) descriptionLabel_->setFont(font);
    addSubview(descriptionLabel_);

    eqView_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed(kStationIcon));
    // The icon sits at the bottom-left and anything past the view's bounds is clipped. The
    // priorities above keep the view at its image's width.
    eqView_->setContentMode(ui::UIViewContentMode::BottomLeft);
    eqView_->setClipsToBounds(true);
    eqView_->setContentHuggingPriority(ui::UILayoutPriorityRequired, ui::UILayoutConstraintAxis::Horizontal);
    eqView_->setContentCompressionResistancePriority(ui::UILayoutPriorityRequired,
                                                     ui::UILayoutConstraintAxis::Horizontal);
    addSubview(eqView_);

    titleLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_smallTextFont()) titleLabel_->setFont(font);
    addSubview(titleLabel_);

    playButton_ = ui::UIView::make<VTOPlayButton>(icons);
    playButton_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    addSubview(playButton_);

    // The variants place every piece with constraints; none keeps a frame.
    for (ui::UIView* piece : std::initializer_list<ui::UIView*>{stationLogo_.get(), stationLabel_.get(),
                                                                descriptionLabel_.get(), eqView_.get(),
                                                                titleLabel_.get(), playButton_.get()})
        piece->setTranslatesAutoresizingMaskIntoConstraints(false);

    bannerTapRecognizer_ = std::make_shared<ui::UITapGestureRecognizer>();
    bannerTapRecognizer_->setNumberOfTapsRequired(1);
    // alive_ is released together with the banner, so the weak copy fails to lock once the banner
    // is destroyed, and the raw this is never used after that.
    std::weak_ptr<bool> alive = alive_;
    bannerTapRecognizer_->addTarget([this, alive](ui::UIGestureRecognizer& recognizer) {
        if (alive.lock()) handleTap(recognizer);
    });
    addGestureRecognizer(bannerTapRecognizer_);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setupSignals();
    // With the still-null station this shows the placeholder logo and empty texts.
    stationDidChange();
}

void VTOStationBannerView::setupSignals() {
    // The tap signal is fed by handleTap(); nothing else to bind here.
}

void VTOStationBannerView::handleTap(ui::UIGestureRecognizer& recognizer) {
    // Only a recognised tap counts; began, changed and cancelled states are ignored.
    if (recognizer.state() != ui::UIGestureRecognizerState::Ended) return;
    // The station is sent even when it is null.
    tapSubject_.sendNext(station_);
    if (isStickyPlayerBanner()) {
        if (auto& present = presenter()) present(*this);
    }
}

void VTOStationBannerView::setStation(ns::Value station) {
    station_ = std::move(station);
    stationDidChange();
}

std::string VTOStationBannerView::descriptionLineForStation(const ns::Value& station) {
    // 128 is kept only when there is no non-empty streams array. If the first stream has no
    // bitRate, the rate is 0. A negative rate is clamped to 0.
    unsigned long long bitRate = 128;
    const auto streams = player::valueOf(station, "streams");
    if (const auto* list = streams.getArray(); list && !list->empty()) {
        const auto& first = (*list)[0];
        auto rate = first.valueForKey("bitRate");
        bitRate = rate ? static_cast<unsigned long long>(std::max<std::int64_t>(0, rate->asInt(0))) : 0;
    }
    const std::string tags = VTOStation::tagsText(textsOf(player::valueOf(station, "genreNames")),
                                                  textsOf(player::valueOf(station, "topicNames")));
    const std::string country = player::valueOf(station, "country").asString();
    std::string place;
    // Traced: country "Germany" with tags "Rock, Pop" gives "192 kbps, Germany, Rock, Pop" for a
    // 192 stream. With neither country nor tags the line is just "128 kbps".
    if (!country.empty() && !tags.empty()) place = country + ", " + tags;
    else place = country.empty() ? tags : country;
    std::string line = std::to_string(bitRate) + " kbps";
    if (!place.empty()) line += ", " + place;
    return line;
}

void VTOStationBannerView::restoreLabelColors() {
    // Colours that were null when saved are left as they are.
    if (savedStationColor_) stationLabel_->setTextColor(savedStationColor_);
    if (savedDescriptionColor_) descriptionLabel_->setTextColor(savedDescriptionColor_);
    if (savedTitleColor_) titleLabel_->setTextColor(savedTitleColor_);
}

void VTOStationBannerView::showNotAllowedLook() {
    // Colours are saved only when going from normal to grey. Otherwise a second not-allowed
    // station in a row would save grey as the colour to restore.
    if (!greyed_) {
        savedStationColor_ = stationLabel_->textColor();
        savedDescriptionColor_ = descriptionLabel_->textColor();
        savedTitleColor_ = titleLabel_->textColor();
        greyed_ = true;
    }
    const auto grey = vto_buttonDisabledBackgroundColor();
    stationLabel_->setTextColor(grey);
    descriptionLabel_->setTextColor(grey);
    titleLabel_->setTextColor(grey);

    // Any earlier mask is removed so masks never stack.
    if (disabledStationViewMask_) disabledStationViewMask_->removeFromSuperview();
    auto mask = ui::UIView::make<ui::UIView>();
    mask->setTranslatesAutoresizingMaskIntoConstraints(false);
    mask->setBackgroundColor(ui::UIColor::blackColor()->colorWithAlphaComponent(kMaskAlpha));
    mask->setAccessibilityIdentifier("disabledStationViewMask");
    // The mask is added after every piece, so it lies over all of them and covers the banner's
    // edges.
    addSubview(mask);
    ui::makeConstraints(*mask, [&](ui::ConstraintMaker& make) { make.edges().equalTo(*this); });
    disabledStationViewMask_ = mask;
}

void VTOStationBannerView::loadGreyLogo(const std::string& address) {
    auto url = ns::URL::parse(address);
    // An address that does not parse leaves the grey placeholder in place.
    if (!url) return;
    std::weak_ptr<VTORemoteImageView> logo = stationLogo_;
    std::weak_ptr<bool> alive = alive_;
    // The generation is taken now. A station change before the answer arrives makes it differ from
    // the member, and the answer is then dropped.
    const std::uint64_t generation = stationGeneration_;
    // Decoded for the box the logo is laid out at, once it is.
    stationLogo_->whenLaidOut([this, logo, alive, generation, url = *url](int box) {
        auto asked = VTORemotePictures::shared().pictureAt(
            url, box, [this, logo, alive, generation, box](const ui::UIImagePtr& image) {
                auto view = logo.lock();
                // A late logo of a station the banner has left is dropped.
                if (!view || !alive.lock() || generation != stationGeneration_) return;
                view->answered(box);
                // A null answer (data that is no picture) keeps the grey placeholder.
                if (image) view->setImage(convertToGrayscale(*image));
            });
        // The ask handle is handed to the logo view; if the view is already gone, the handle is
        // dropped here.
        if (auto view = logo.lock()) view->holdAsk(std::move(asked));
    });
}

void VTOStationBannerView::stationDidChange() {
    // The counter is bumped before anything else, so even a change to a null station makes a
    // pending grey logo stale.
    ++stationGeneration_;
    const auto placeholder = ui::UIImage::imageNamed(kPlaceholderLogo);
    if (station_.isNull()) {
        stationLogo_->setImage(placeholder);
        stationLabel_->setText("");
        descriptionLabel_->setText("");
        titleLabel_->setText("");
        playButton_->setLinkedStation(ns::Value());
        return;
    }

    // Kept alive here: getString points into it.
    const auto logoURL = player::valueOf(station_, "logo100URL");
    // A missing isAllowed counts as false and gives the not-allowed look.
    if (player::valueOf(station_, "isAllowed").asBool(false)) {
        if (disabledStationViewMask_) {
            disabledStationViewMask_->removeFromSuperview();
            disabledStationViewMask_ = nullptr;
        }
        if (greyed_) {
            greyed_ = false;
            restoreLabelColors();
        }
        // url stays empty when logo100URL is no text or does not parse.
        std::optional<ns::URL> url;
        if (const auto* text = logoURL.getString()) url = ns::URL::parse(*text);
        setVTOImageWithURL(stationLogo_, url, placeholder);
    } else {
        // Without the placeholder asset the logo is cleared.
        stationLogo_->setImage(placeholder ? convertToGrayscale(*placeholder) : nullptr);
        if (const auto* text = logoURL.getString(); text && !text->empty()) loadGreyLogo(*text);
        showNotAllowedLook();
    }

    const std::string name = player::valueOf(station_, "name").asString();
    auto attributed = std::make_shared<ui::NSAttributedString>(name);
    ui::TextAttributes attributes;
    ui::NSParagraphStyle paragraph;
    paragraph.lineHeightMultiple = 0.8;
    attributes.paragraphStyle = paragraph;
    attributed->addAttributes(attributes, ui::NSMakeRange(0, name.size()));
    stationLabel_->setAttributedText(attributed);

    descriptionLabel_->setText(descriptionLineForStation(station_));
    playButton_->setLinkedStation(station_);
    // A nonzero type shows the podcast icon. A missing type reads as 0 and shows the station icon.
    eqView_->setImage(ui::UIImage::imageNamed(player::valueOf(station_, "type").asInt(0) != 0 ? kPodcastIcon : kStationIcon));
}

}  // namespace vantuo
