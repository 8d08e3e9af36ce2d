/*
 * Shows a station and its neighbours from a circular list, in kBoxes boxes placed side by side in
 * a content view; the kMiddle box holds the current station. The list comes from the station's
 * array data source, or is just the station itself. When the delegate allows it, a swipe slides
 * the content view one box width. On completion it advances the index, refills every box and
 * slides the content back, so the boxes end where they started. alive_ keeps gesture and animation
 * callbacks from touching a destroyed swiper.
 */
#include "ui/player/VTOStationSwiperView.h"

#include <algorithm>

#include "model/VTOStation.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOPlayButton.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {
// Stations are compared by uid alone.
bool sameStation(const ns::Value& a, const ns::Value& b) {
    return VTOPlayButton::isSameStationUid(player::valueOf(a, "uid"), player::valueOf(b, "uid"));
}

// A linear scan that returns the first match, or nullopt when nothing matches.
std::optional<std::size_t> indexOf(const ns::Array& list, const ns::Value& station) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (sameStation(list[i], station)) return i;
    return std::nullopt;
}
}  // namespace

// Falls back to a one-element list in three cases: there is no dataSource object, it is not a
// VTOArrayDataSource, or its array is null or empty.
ns::Array VTOStationSwiperView::listOfStation(const ns::Value& station) {
    if (auto object = player::valueOf(station, "dataSource").getObject()) {
        if (auto source = std::dynamic_pointer_cast<const VTOArrayDataSource>(object)) {
            if (source->dataArray() && !source->dataArray()->empty()) return *source->dataArray();
        }
    }
    return ns::Array{station};
}

VTOStationSwiperView::VTOStationSwiperView(ns::Value station) {
    // A null station is replaced with a fresh VTOStation object, so the list always has at least
    // one entry.
    currentStation_ = station.isNull() ? ns::Value(ns::ObjectPtr(std::make_shared<VTOStation>())) : std::move(station);
    stationSource_ = listOfStation(currentStation_);
    const double w = VTOStationSwiperBoxView::preferredWidth();
    const double h = VTOStationSwiperBoxView::preferredHeight();
    // The content view starts at the origin, kBoxes box widths wide; layoutSubviews then centres
    // it.
    contentView_ = ui::UIView::make<ui::UIView>(ui::CGRect{0, 0, kBoxes * w, h});
    addSubview(contentView_);
    for (int i = 0; i < kBoxes; ++i) {
        boxes_[i] = ui::UIView::make<VTOStationSwiperBoxView>();
        boxes_[i]->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView_->addSubview(boxes_[i]);
    }
    for (int i = 0; i < kBoxes; ++i) {
        // The boxes are chained left to right, and only the first and last are tied to the content
        // view's edges.
        ui::makeConstraints(*boxes_[i], [&](ui::ConstraintMaker& make) {
            make.top().bottom().equalTo(*contentView_);
            if (i == 0) make.left().equalTo(*contentView_);
            else make.left().equalTo(boxes_[i - 1]->rightAnchor());
            if (i == kBoxes - 1) make.right().equalTo(*contentView_);
        });
    }
    // The lambdas hold only a weak reference, so a destroyed swiper ignores late swipes.
    std::weak_ptr<bool> alive = alive_;
    for (auto direction : {ui::UISwipeGestureRecognizerDirectionLeft, ui::UISwipeGestureRecognizerDirectionRight}) {
        auto recognizer = std::make_shared<ui::UISwipeGestureRecognizer>();
        recognizer->setDirection(direction);
        recognizer->addTarget([this, alive](ui::UIGestureRecognizer& g) {
            if (alive.lock() && g.state() == ui::UIGestureRecognizerState::Ended) handleSwipe(g);
        });
        addGestureRecognizer(recognizer);
        (direction == ui::UISwipeGestureRecognizerDirectionLeft ? leftSwipe_ : rightSwipe_) = recognizer;
    }
}

std::shared_ptr<VTOStationSwiperView> VTOStationSwiperView::initWithStation(ns::Value station) {
    return ui::UIView::make<VTOStationSwiperView>(std::move(station));
}

ui::CGSize VTOStationSwiperView::intrinsicContentSize() const {
    // There is no intrinsic width; the height is one box's height.
    return {ui::UIViewNoIntrinsicMetric, VTOStationSwiperBoxView::preferredHeight()};
}

void VTOStationSwiperView::layoutSubviews() {
    ui::UIView::layoutSubviews();
    // Centred on the swiper's own middle (its bounds), wherever the swiper
    // sits in its superview.
    if (contentView_->frame().origin.x >= 0)
        contentView_->setCenter({bounds().size.width / 2, contentView_->center().y});
}

// The index wraps in both directions. For example, with n = 5, stationIdx_ = 0 and offset = -2:
// (-2 + 5 + 0) % 5 = 3, then (3 + 5) % 5 = 3. The outer + n also covers offsets below -n.
std::size_t VTOStationSwiperView::offsetStationIndexBy(long offset) const {
    const long n = static_cast<long>(stationSource_.size());
    if (n == 0) return 0;
    return static_cast<std::size_t>((((offset + n + static_cast<long>(stationIdx_)) % n) + n) % n);
}

void VTOStationSwiperView::updateBoxes() {
    // Box i shows the station at offset i − kMiddle, so the middle box shows stationIdx_. With a
    // one-station list, every box shows that same station.
    for (int i = 0; i < kBoxes; ++i) boxes_[i]->setStation(stationSource_[offsetStationIndexBy(i - kMiddle)]);
}

void VTOStationSwiperView::setCurrentStation(ns::Value station) {
    // A station outside the current list replaces the list with its own. While a swipe runs, only
    // currentStation_ changes; the boxes wait for the swipe's completion to refill them.
    if (!indexOf(stationSource_, station)) stationSource_ = listOfStation(station);
    currentStation_ = std::move(station);
    if (auto index = indexOf(stationSource_, currentStation_); index && !swiping_) {
        stationIdx_ = *index;
        updateBoxes();
    }
}

// Keeps the first occurrence of each uid, then reverses the result. For example, [A, B, A, C]
// becomes [A, B, C], then [C, B, A].
void VTOStationSwiperView::setStationHistory(const ns::Array& history) {
    ns::Array unique;
    for (const auto& station : history)
        if (!indexOf(unique, station)) unique.push_back(station);
    std::reverse(unique.begin(), unique.end());
    stationHistory_ = std::move(unique);
}

void VTOStationSwiperView::handleSwipe(ui::UIGestureRecognizer& gesture) {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->allowSwipe()) return;
    swiping_ = true;
    // A left swipe moves forward (d = 1), towards the box right of the middle; a right swipe moves
    // backward.
    const bool left = &gesture == leftSwipe_.get();
    const long d = left ? 1 : -1;
    auto from = boxes_[kMiddle];
    auto to = boxes_[left ? kMiddle + 1 : kMiddle - 1];
    delegate->startedSwipeFrom(*from, *to);
    const double w = VTOStationSwiperBoxView::preferredWidth();
    std::weak_ptr<bool> alive = alive_;
    ui::animateWithDuration(
        swipeDuration_, [this, d, w] {
            auto c = contentView_->center();
            contentView_->setCenter({c.x - d * w, c.y});
        },
        [this, alive, d, w, from, to](bool) {
            if (!alive.lock()) return;
            // The delegate is told before the index changes, while from and to still show the old
            // stations.
            if (auto delegate = delegate_.lock()) delegate->finishedSwipeFrom(*from, *to);
            stationIdx_ = offsetStationIndexBy(d);
            updateBoxes();
            auto c = contentView_->center();
            // Moving back by the same width while the boxes are refilled leaves the new current
            // station in the middle box. It appears where the slide ended, with no visible jump.
            contentView_->setCenter({c.x + d * w, c.y});
            swiping_ = false;
        });
}

}  // namespace vantuo
