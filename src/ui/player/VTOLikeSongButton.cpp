/*
 * Runs the like button. The title, its visibility and the command's running flag all feed
 * maybeCheck, which asks the song store whether the title is bookmarked only when those conditions
 * newly hold. A store-wide bookmark update asks again whatever the conditions. A tap runs a
 * command that adds or removes the bookmark depending on the selected state. While that request
 * runs, the button shows the loading icon and a spinner; when it ends, the outcome sets the
 * selected state and posts an overlay message.
 */
#include "ui/player/VTOLikeSongButton.h"

#include "foundation/Bundle.h"
#include "service/VTOSongStore.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {
// The element index passed to the analytics click event for both a like and an unlike.
constexpr unsigned kLikeClickElement = 0;

// An absent title and an empty one both count as no text: they disable the command, and
// isSongBookmarked answers false without asking the store.
bool hasText(const std::optional<std::string>& title) { return title && !title->empty(); }
}  // namespace

VTOLikeSongButton::VTOLikeSongButton(std::string normal, std::string pressed, std::string selected,
                                     unsigned long type)
    : type_(type) {
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::White);
    spinner_->setUserInteractionEnabled(false);
    spinner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner_->setTransform(ui::CGAffineTransformMakeScale(1.2, 1.2));
    addSubview(spinner_);
    // Keys 0 to 3 follow the order given in the header's icons() comment; updateExecutingLook
    // reads them with at(), so all four must be present.
    icons_ = {{0, std::move(normal)}, {1, std::move(pressed)}, {2, std::move(selected)}, {3, kLoadingIcon}};
    // Only type 1 gets the opaque, clipped selection background; other types keep the button's
    // default look.
    if (type_ == 1) {
        setOpaque(true);
        setClipsToBounds(true);
        setBackgroundColor(vto_selectionBackgroundColor());
    }
    ui::makeConstraints(*spinner_, [&](ui::ConstraintMaker& make) { make.center().equalTo(*this); });
    // Wiring comes last, once the spinner and icons that its callbacks use exist.
    setupSignals();
}

std::shared_ptr<VTOLikeSongButton> VTOLikeSongButton::initWithIconsNormal(std::string normal, std::string pressed,
                                                                          std::string selected, unsigned long type) {
    return ui::UIView::make<VTOLikeSongButton>(std::move(normal), std::move(pressed), std::move(selected), type);
}

VTOLikeSongButton::~VTOLikeSongButton() {
    subscriptions_.dispose();
    latestCheck_.dispose();
}

void VTOLikeSongButton::setupSignals() {
    rx::ReplaySubject<bool> enabled(1);
    // A tap removes the bookmark when the button is selected (liked) and adds it otherwise; the
    // command is enabled only while the replayed flag says the title has text.
    command_ = rx::Command<bool>(enabled, [this](const rx::Unit&) {
        return isSelected() ? removeSongBookmark() : addSongBookmark();
    });
    titleObservation_ = title_.observe([this, enabled](const std::optional<std::string>& title) {
        enabled.sendNext(hasText(title));
        // A new title asks again even when the conditions held before.
        conditionsHeld_ = false;
        maybeCheck();
    });
    visibleObservation_ = visible_.observe([this](const bool&) { maybeCheck(); }, false);
    // While a request runs the conditions fail, so the request's end is a fresh rising edge and
    // the liked state is checked again.
    subscriptions_.add(command_.executing().subscribe([this](const bool& executing) {
        updateExecutingLook(executing);
        maybeCheck();
    }));
    subscriptions_.add(command_.enabled().subscribe([this](const bool& on) { setEnabled(on); }));
    // Any change of the song bookmarks anywhere asks again, whatever the
    // conditions.
    subscriptions_.add(VTOSongStore::sharedStore()->bookmarksUpdatedSignal().subscribe([this](const bool&) {
        checkBookmark();
    }));
    addTarget(this, [this](ui::UIControl&, ui::UIEvent*) {
        if (command_.isEnabled()) command_.execute();
    }, ui::UIControlEventTouchUpInside);
}

void VTOLikeSongButton::setVisible(bool visible) {
    if (visible != visible_.get()) visible_.set(visible);
}

void VTOLikeSongButton::setTitle(std::optional<std::string> title) { title_.set(std::move(title)); }

void VTOLikeSongButton::maybeCheck() {
    // Example: title "A", visible and idle gives hold true with conditionsHeld_ false, so one
    // check runs; a later visibility event with hold still true runs none; hiding sets hold false,
    // and showing again checks once more.
    const bool hold = hasText(title()) && isVisible() && !command_.isExecuting();
    if (hold && !conditionsHeld_) checkBookmark();
    conditionsHeld_ = hold;
}

// When the store reports an error, the selected state is cleared rather than left as it was.
void VTOLikeSongButton::checkBookmark() {
    // Only the answer for the title asked last may set the liked state: a
    // new check ends the one before.
    latestCheck_.set(isSongBookmarked(title()).subscribe([this](const bool& liked) { setSelected(liked); },
                                                         [this](const rx::Error&) { setSelected(false); }));
}

void VTOLikeSongButton::updateExecutingLook(bool executing) {
    if (executing) {
        // Loading replaces only the normal-state image, and the spinner turns on top, centred by
        // the constructor's constraint.
        setImage(ui::UIImage::imageNamed(icons_.at(3)), ui::UIControlStateNormal);
        spinner_->startAnimating();
    } else {
        setImage(ui::UIImage::imageNamed(icons_.at(0)), ui::UIControlStateNormal);
        // The liked state shows the selected icon.
        setImage(ui::UIImage::imageNamed(icons_.at(2)), ui::UIControlStateSelected);
        setImage(ui::UIImage::imageNamed(icons_.at(1)), ui::UIControlStateHighlighted);
        spinner_->stopAnimating();
    }
}

rx::Signal<bool> VTOLikeSongButton::isSongBookmarked(const std::optional<std::string>& title) {
    if (!hasText(title)) return rx::Signal<bool>::just(false);
    return VTOSongStore::sharedStore()->fetchBookmarkedSongs().map([title](const std::optional<VTOSongList>& songs) {
        // A store answer with no list counts as not liked.
        if (!songs) return false;
        for (const auto& song : *songs)
            if (song.streamTitle() == title) return true;
        return false;
    });
}

rx::Signal<bool> VTOLikeSongButton::addSongBookmark() { return changeBookmark(true); }

rx::Signal<bool> VTOLikeSongButton::removeSongBookmark() { return changeBookmark(false); }

// The title is captured here, so the bookmark changed is the one for the title at the time of the
// tap, even if the title changes before the request runs. The analytics event and the store call
// run on each subscription, not when the signal is built.
rx::Signal<bool> VTOLikeSongButton::changeBookmark(bool like) {
    std::weak_ptr<ui::UIView> weak = weak_from_this();
    const auto title = this->title();
    return rx::Signal<bool>::defer([weak, title, like] {
        VTOAnalyticsHelper::sharedInstance().pushClickEventWithElement(kLikeClickElement,
                                                                       like ? "likeSong" : "unlikeSong");
        auto store = VTOSongStore::sharedStore();
        return (like ? store->addSongBookmark(title) : store->removeSongBookmark(title))
            .doCompleted([weak, like] {
                // The button is held weakly: a request that finishes after the button is gone
                // still posts its message but touches no button.
                if (auto self = weak.lock()) static_cast<VTOLikeSongButton&>(*self).setSelected(like);
                player::postOverlayMessage(true, player::localizedWithOwnWords(
                                                     like ? "vto_msg_success_songLiked" : "vto_msg_success_songRemoved",
                                                     ns::localized("vto_label_mySongs")));
            })
            .doError([](const rx::Error&) {
                player::postOverlayMessage(false, ns::localized("vto_msg_error_genericRetry"));
            });
    });
}

}  // namespace vantuo
