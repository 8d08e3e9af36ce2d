#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "rx/Command.h"
#include "rx/Disposable.h"
#include "rx/Signal.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"

namespace vantuo {

// Likes or unlikes one song, named by its raw stream title, in the song
// bookmarks of the account (VTOSongStore). Selected means liked. The liked
// state follows bookmark checks; only the check for the title shown at
// that moment may set it (a late answer for an earlier title is dropped).
// A request shows the loading image and a spinner; its end is announced by
// "VTOSuccessNotification" / "VTOErrorNotification". Main thread only.
class VTOLikeSongButton : public ui::UIButton {
public:
    static constexpr const char* kLoadingIcon = "details_loading";

    VTOLikeSongButton(std::string normal, std::string pressed, std::string selected, unsigned long type);
    static std::shared_ptr<VTOLikeSongButton> initWithIconsNormal(std::string normal, std::string pressed,
                                                                  std::string selected, unsigned long type);
    ~VTOLikeSongButton() override;
    std::string className() const override { return "VTOLikeSongButton"; }

    bool isVisible() const { return visible_.get(); }
    void setVisible(bool visible);
    const std::optional<std::string>& title() const { return title_.get(); }
    void setTitle(std::optional<std::string> title);
    using ui::UIButton::setTitle;
    unsigned long type() const { return type_; }
    void setType(unsigned long type) { type_ = type; }
    ui::UIActivityIndicatorView& spinner() const { return *spinner_; }
    // 0 normal, 1 pressed, 2 selected, 3 loading.
    const std::map<unsigned, std::string>& icons() const { return icons_; }

    // YES when a bookmark's stream title equals the title exactly.
    static rx::Signal<bool> isSongBookmarked(const std::optional<std::string>& title);
    rx::Signal<bool> addSongBookmark();
    rx::Signal<bool> removeSongBookmark();

    const rx::Command<bool>& command() const { return command_; }

private:
    void setupSignals();
    void checkBookmark();
    void updateExecutingLook(bool executing);
    void maybeCheck();
    rx::Signal<bool> changeBookmark(bool like);

    ns::Observable<bool> visible_{true};
    ns::Observable<std::optional<std::string>> title_;
    unsigned long type_ = 0;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner_;
    std::map<unsigned, std::string> icons_;
    rx::Command<bool> command_;
    rx::CompositeDisposable subscriptions_;
    ns::Observable<std::optional<std::string>>::Subscription titleObservation_;
    ns::Observable<bool>::Subscription visibleObservation_;
    // Only the latest check may set the liked state.
    rx::SerialDisposable latestCheck_;
    bool conditionsHeld_ = false;
};

}  // namespace vantuo
