#include "app/VTOAppDelegate.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "data/Errors.h"
#include "device/Device.h"
#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "model/Model.h"
#include "model/PictureDecoder.h"
#include "ui/AlertHandler.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/UIImage.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("VTOAppDelegate", [] { VTOAppDelegate::resetSharedForTesting(); });

std::mutex g_mutex;
std::shared_ptr<VTOAppDelegate> g_shared;

}  // namespace

std::shared_ptr<VTOAppDelegate> VTOAppDelegate::shared() {
    std::shared_ptr<VTOAppDelegate> made;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_shared) return g_shared;
        made = g_shared = std::make_shared<VTOAppDelegate>();
    }
    // The model and the lower folders reach the delegate only through what
    // it installs here; each asks for the delegate of the moment.
    model::installStoreStack([] { return std::static_pointer_cast<model::StoreStack>(shared()); });
    ui::setAlertHandler([](ui::UIAlertController alert) { shared()->presentAlertController(std::move(alert)); });
    // The screens show logos: imports fetch those a record lacks, and store
    // only what the toolkit can decode.
    model::installPictureDecoder(
        [](const ns::Data& bytes, double shownPoints) {
            return ui::UIImage::imageWithData(bytes, 1.0, ui::UIImage::shownPixelsFor(shownPoints));
        },
        [](const ui::UIImage& picture) { return picture.pngData(); });
    // A picture that killed its decoder (a crash, an abort, its CPU budget)
    // is not decoded again at the next start: a list of such logos cost
    // every start seconds of CPU, or ended it.
    ui::UIImage::recordRefusalsIn(ns::Paths::caches() / "RefusedPictures");
    // Pictures decoded smaller than they came are kept at that size: later
    // starts decode the small copies, not the large pictures. A file in the
    // folder's place would keep every copy out, met again at every start:
    // it is moved aside.
    const auto thumbnails = ns::Paths::caches() / "Pictures";
    ns::moveNonFolderOutOfFoldersPlace(thumbnails, "image");
    ui::OutsidePictures::keepThumbnailsIn(thumbnails);
    // The picture workers start while the window opens.
    ui::UIImage::startDecoders();
    return made;
}

void VTOAppDelegate::resetSharedForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shared.reset();
}

// --- services -----------------------------------------------------------------

bool VTOAppDelegate::iOS11OrHigher() {
    const std::string version = device::Device::systemVersion();
    int major = 0;
    for (char c : version) {
        if (c < '0' || c > '9') break;
        major = major * 10 + (c - '0');
        if (major > 1000) break;
    }
    return major > 10;
}

ns::URL VTOAppDelegate::applicationDocumentsDirectory() {
    if (!documents_) documents_ = ns::URL::fileURL(ns::Paths::documents().string());
    return *documents_;
}

void VTOAppDelegate::decreaseNumberOfPushFreeAppStarts() {
    auto& defaults = ns::UserDefaults::standard();
    auto value = defaults.objectForKey(kRemainingPushFreeAppStartsKey);
    if (!value || !value->isNumber()) return;
    auto remaining = value->asInt();
    if (remaining > 0) defaults.set(kRemainingPushFreeAppStartsKey, ns::Value(static_cast<long long>(remaining - 1)));
}

void VTOAppDelegate::resetPushTriggerValues() {
    auto& defaults = ns::UserDefaults::standard();
    const std::pair<const char*, const char*> copies[] = {
        {kDefaultPushFreeAppStartsKey, kRemainingPushFreeAppStartsKey},
        {kDefaultPushFreeStreamStartsKey, kRemainingPushFreeStreamStartsKey},
        {kDefaultPushFreeStreamingSecondsKey, kRemainingPushFreeStreamingSecondsKey},
    };
    for (const auto& [from, to] : copies) {
        auto value = defaults.objectForKey(from);
        defaults.set(to, value ? *value : ns::Value());
    }
    defaults.synchronize();
}

}  // namespace vantuo
