#include "ui/player/VTOStationCarouselItem.h"

#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {

constexpr double kCarouselDimAlpha = 0.2;

// Where a logo is drawn in the item: fitted, but a picture smaller than the
// item stays at its own size, centred (enlarged, a 175-point logo in the
// pad's 340-point item is drawn blurred).
ui::CGRect carouselLogoRect(const ui::UIImage& image, const ui::CGRect& bounds) {
    const ui::CGSize own = image.size();
    const bool fits = own.width <= bounds.width() && own.height <= bounds.height();
    return ui::contentModeRect(fits ? ui::UIViewContentMode::Center : ui::UIViewContentMode::ScaleAspectFit, own,
                               bounds);
}

class CarouselLogoView final : public VTORemoteImageView {
public:
    void drawRect(cairo_t* cr, const ui::CGRect&) override {
        if (const ui::UIImagePtr image = displayedImage()) image->drawInRect(cr, carouselLogoRect(*image, bounds()), 1.0, nullptr);
    }
};

// The darkening of the stopped and the connecting looks: over the logo's
// own shape, so that a round or rounded logo is not framed in a dark square.
// Without a logo it darkens nothing.
class CarouselLogoShade final : public ui::UIView {
public:
    explicit CarouselLogoShade(std::weak_ptr<ui::UIImageView> logo) : logo_(std::move(logo)) {
        setBackgroundColor(ui::UIColor::clearColor());
        setContentMode(ui::UIViewContentMode::Redraw);
    }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const ui::CGRect&) override {
        auto logo = logo_.lock();
        const ui::UIImagePtr image = logo ? logo->displayedImage() : nullptr;
        if (!image) return;
        cairo_push_group(cr);
        image->drawInRect(cr, carouselLogoRect(*image, bounds()), 1.0, nullptr);
        cairo_set_operator(cr, CAIRO_OPERATOR_IN);
        cairo_set_source_rgba(cr, 0, 0, 0, kCarouselDimAlpha);
        cairo_paint(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }

private:
    std::weak_ptr<ui::UIImageView> logo_;
};

}  // namespace

VTOStationCarouselItem::VTOStationCarouselItem() { setUpItem(); }

VTOStationCarouselItem::VTOStationCarouselItem(const ui::CGRect& frame) : ui::UIView(frame) { setUpItem(); }

VTOStationCarouselItem::~VTOStationCarouselItem() {
    *alive_ = false;
    radioSubscription_.dispose();
    playStateSubscription_.dispose();
}

void VTOStationCarouselItem::setUpItem() {
    logo_ = ui::UIView::make<CarouselLogoView>();
    logo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    addSubview(logo_);
    playIconBackgroundView_ = ui::UIView::make<CarouselLogoShade>(logo_);
    playIconBackgroundView_->setHidden(true);
    addSubview(playIconBackgroundView_);
    playIconView_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed(kPlayIcon));
    playIconView_->setContentMode(ui::UIViewContentMode::ScaleToFill);
    playIconView_->setAlpha(0);
    addSubview(playIconView_);
    spinnerContainer_ = ui::UIView::make<CarouselLogoShade>(logo_);
    addSubview(spinnerContainer_);
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setHidesWhenStopped(true);
    spinnerContainer_->addSubview(spinner_);
    spinnerContainer_->setHidden(true);
    for (ui::UIView* v : {static_cast<ui::UIView*>(logo_.get()), playIconBackgroundView_.get(),
                          static_cast<ui::UIView*>(playIconView_.get()), spinnerContainer_.get(),
                          static_cast<ui::UIView*>(spinner_.get())})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    setIconConstraints(0, true);
    installFixedConstraints();
    setupSignals();
}

void VTOStationCarouselItem::updateConstraints() {
    installFixedConstraints();
    ui::UIView::updateConstraints();
}

void VTOStationCarouselItem::installFixedConstraints() {
    if (!fixedConstraints_) {
        fixedConstraints_ = true;
        ui::makeConstraints(*logo_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(this); });
        ui::makeConstraints(*spinnerContainer_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(this); });
        ui::makeConstraints(*playIconBackgroundView_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(this); });
        ui::makeConstraints(*spinner_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(spinnerContainer_); });
    }
}

// The icon is centred on the logo: 60 × 60 when small, else the item's
// size less 10 points.
void VTOStationCarouselItem::setIconConstraints(double, bool small) {
    iconConstraints_ = ui::remakeConstraints(*playIconView_, [&](ui::ConstraintMaker& make) {
        make.center().equalTo(logo_);
        if (small) {
            make.width().height().equalTo(kIconSize);
        } else {
            make.width().equalTo(this).offset(-10);
            make.height().equalTo(this).offset(-10);
        }
    });
}

void VTOStationCarouselItem::setupSignals() {
    auto alive = alive_;
    // The item lives in the view tree, held by its owner: the blocks reach
    // it through `alive`, never keeping it.
    radioSubscription_.add(VTOStreamerSession::sharedInstance()->radioChangedSignal().subscribe(
        [this, alive](const VTOStreamerSession::RadioPtr&) {
            if (*alive) subscribePlayState();
        }));
    stationChanged();
    applyDisplayRule();
}

void VTOStationCarouselItem::setStation(ns::Value station) {
    station_ = std::move(station);
    stationChanged();
    subscribePlayState();
}

void VTOStationCarouselItem::setPodcastEpisode(std::int64_t episode) {
    if (episode == podcastEpisode_) return;
    podcastEpisode_ = episode;
    applyDisplayRule();
}

void VTOStationCarouselItem::stationChanged() {
    // A logo still decoding for the station before is late now.
    const std::uint64_t ticket = ++logoRequest_;
    std::optional<ns::Value> uid;
    if (!station_.isNull()) uid = station_.valueForKey("uid");
    if (!uid || uid->isNull()) {
        logo_->setImage(ui::UIImage::imageNamed(kDefaultLogo));
        logoDidChange();
        return;
    }
    const bool playInfo = station_.isDictionary();
    if (playInfo) {
        // A play-info station names its stored logo (or, made from a row an
        // older version wrote, carries its bytes).
        StoredLogo logo;
        if (auto digest = station_.valueForKey("logo175Digest"); digest && digest->isString())
            logo.digest = *digest->getString();
        else if (auto data = station_.valueForKey("logo175Data"); data && data->isData())
            logo.bytesInRow = *data;
        if (!logo.empty()) {
            // Decoded on a worker for the item's box, shown when ready.
            auto alive = alive_;
            setVTOImageWithStoredLogo(*logo_, logo, nullptr, {}, [this, alive, ticket](const ui::UIImagePtr&) {
                if (*alive && ticket == logoRequest_) logoDidChange();
            });
            logoDidChange();
            return;
        }
    }
    // A station's logo by its address; a play-info made before its logo
    // was stored shows it from there too, with no placeholder meanwhile.
    auto url = station_.valueForKey("logo175URL");
    std::optional<ns::URL> address;
    if (url && url->isString()) address = ns::URL::parse(*url->getString());
    auto alive = alive_;
    setVTOImageWithURL(logo_, address, playInfo ? nullptr : ui::UIImage::imageNamed(kDefaultLogo),
                       [this, alive](const ui::UIImagePtr&) {
                           if (*alive) logoDidChange();
                       });
}

void VTOStationCarouselItem::logoDidChange() {
    playIconBackgroundView_->setNeedsDisplay();
    spinnerContainer_->setNeedsDisplay();
    if (auto delegate = delegate_.lock()) delegate->carouselItemLogoDidChange(*this);
}

void VTOStationCarouselItem::setDelegate(const std::shared_ptr<VTOStationCarouselItemDelegate>& delegate) {
    delegate_ = delegate;
    currentIndexObservation_ = {};
    if (!delegate) return;
    auto alive = alive_;
    currentIndexObservation_ = delegate->currentItemIndexObservable().observe([this, alive](const std::int64_t& index) {
        if (*alive) evaluateCurrent(index);
    });
}

void VTOStationCarouselItem::setItemIndex(std::int64_t index) {
    itemIndex_ = index;
    if (auto delegate = delegate_.lock()) evaluateCurrent(delegate->currentItemIndex());
}

void VTOStationCarouselItem::evaluateCurrent(std::int64_t currentIndex) {
    if (currentIndex == itemIndex_) {
        isVisibleItem_ = true;
        if (playState_ == 0) showPlay();
    } else {
        isVisibleItem_ = false;
        hidePlay();
        stopSpinner();
    }
}

void VTOStationCarouselItem::prepareForReuse() {
    playStateSubscription_.set(rx::Disposable());
    // The item's next station starts from rest, whatever the last one showed.
    playState_ = 0;
    stopSpinner();
    hidePlay();
}

void VTOStationCarouselItem::subscribePlayState() {
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (!radio) return;
    auto alive = alive_;
    playStateSubscription_.set(radio->playStateSignal().subscribe([this, alive](const int& state) {
        if (!*alive) return;
        playState_ = state;
        applyDisplayRule();
    }));
}

void VTOStationCarouselItem::applyDisplayRule() {
    // An item out of front, or one whose station is not the radio's, never
    // keeps a spinner it started earlier.
    if (!isVisibleItem_) {
        stopSpinner();
        return;
    }
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    // The same station by its uid: the radio's play-info dictionary and the
    // one this item was made from are built apart (their list predicates are
    // separate objects), so their contents never compare equal.
    if (!radio || !VTOPlayButton::isSameStationUid(player::valueOf(station_, "uid"), player::valueOf(radio->station(), "uid")) ||
        radio->podcastEpisode() != podcastEpisode_) {
        stopSpinner();
        return;
    }
    switch (radio->playState()) {
    case 0:
        stopSpinner();
        showPlay();
        break;
    case 1:
        hidePlay();
        startSpinner();
        break;
    case 2:
        startSpinner();
        break;
    default:
        hidePlay();
        stopSpinner();
        break;
    }
}

void VTOStationCarouselItem::startSpinner() {
    // A play animation that ends after a swipe moved the item out of front
    // must not leave it spinning.
    if (animatingSpinner_ || !isVisibleItem_) return;
    animatingSpinner_ = true;
    spinnerContainer_->setHidden(false);
    spinner_->startAnimating();
}

void VTOStationCarouselItem::stopSpinner() {
    spinner_->stopAnimating();
    spinnerContainer_->setHidden(true);
    animatingSpinner_ = false;
}

void VTOStationCarouselItem::showPlay() {
    playIconBackgroundView_->setHidden(false);
    setIconConstraints(0, true);
    playIconView_->setAlpha(1.0);
    layoutIfNeeded();
}

void VTOStationCarouselItem::hidePlay() {
    playIconBackgroundView_->setHidden(true);
    playIconView_->setAlpha(0);
    layoutIfNeeded();
}

void VTOStationCarouselItem::animatePlay(std::function<void(bool)> completion) {
    showPlay();
    auto alive = alive_;
    ns::RunLoop::main().post([this, alive, completion = std::move(completion)]() mutable {
        if (!*alive) {
            if (completion) completion(true);
            return;
        }
        setIconConstraints(0, false);
        ui::animateWithDuration(
            kAnimationDuration, 0, 0,
            [this] {
                playIconView_->setAlpha(0.2);
                layoutIfNeeded();
            },
            [this, alive, completion = std::move(completion)](bool) {
                if (*alive) {
                    playIconView_->setAlpha(0);
                    playIconBackgroundView_->setHidden(true);
                }
                if (completion) completion(true);
            });
    });
}

void VTOStationCarouselItem::animatePause(std::function<void(bool)> completion) {
    playIconBackgroundView_->setHidden(false);
    setIconConstraints(0, false);
    playIconView_->setAlpha(0.2);
    layoutIfNeeded();
    setIconConstraints(0, true);
    auto alive = alive_;
    ui::animateWithDuration(
        kAnimationDuration, 0, 0,
        [this] {
            playIconView_->setAlpha(1.0);
            layoutIfNeeded();
        },
        [completion = std::move(completion)](bool) {
            if (completion) completion(true);
        });
}

}  // namespace vantuo
