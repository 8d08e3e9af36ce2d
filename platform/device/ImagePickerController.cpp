/*
 * Presents a folder of PNG, JPEG and GIF files as the photo library. libraryFolder() resolves the
 * folder afresh on each call, and availability means that folder exists. libraryItems() lists the
 * eligible files, and pick() lists them again to check the name before reading the bytes and
 * notifying the delegate. The delegate is held weakly, so a picker outliving it just notifies no
 * one.
 */
#include "device/ImagePickerController.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace device {
namespace {

// The extension is lowercased first, so "IMG.JPEG" gives image/jpeg. Any other extension gives an
// empty type, which makes libraryItems skip the file.
std::string typeOf(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    return {};
}

}  // namespace

// Returns an empty path when no variable, default or HOME is set.
std::filesystem::path ImagePickerController::libraryFolder() {
    if (const char* env = std::getenv("VANTUO_PHOTO_LIBRARY"); env && *env) return env;
    if (auto s = ns::UserDefaults::standard().stringForKey(kPhotoLibraryPreferenceKey); s && !s->empty()) return *s;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Pictures";
    return {};
}

// Camera is never available. PhotoLibrary and SavedPhotosAlbum both depend on the same folder
// existing.
bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    if (type == ImagePickerSourceType::Camera) return false;
    std::error_code ec;
    auto folder = libraryFolder();
    return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

bool ImagePickerController::setSourceType(ImagePickerSourceType type) {
    if (!isSourceTypeAvailable(type)) return false;
    sourceType_ = type;
    return true;
}

// Returns an empty list when the current source is unavailable. An entry whose type or size cannot
// be read is skipped, and a file exactly kMaxImageBytes long is still offered.
std::vector<std::string> ImagePickerController::libraryItems() const {
    std::vector<std::string> out;
    if (!isSourceTypeAvailable(sourceType_)) return out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(libraryFolder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2) || typeOf(it->path()).empty()) continue;
        if (it->file_size(e2) > kMaxImageBytes || e2) continue;
        out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool ImagePickerController::pick(const std::string& name) {
    // Only a name from the list: no path can reach outside the folder.
    auto items = libraryItems();
    // Only exact names from the current list pass, so a name containing a path separator or ".."
    // is refused.
    if (std::find(items.begin(), items.end(), name) == items.end()) return false;
    auto path = libraryFolder() / name;
    // The read is capped at the same limit, and it can fail if the file changed after listing.
    auto bytes = ns::readFile(path, kMaxImageBytes);
    if (!bytes) return false;
    // editedImage is always empty.
    PickedMedia media{ns::Data(bytes->begin(), bytes->end()), std::nullopt, typeOf(path), path};
    // Returns true even when no delegate is left to hear the pick.
    if (auto d = delegate_.lock()) d->didFinishPickingMediaWithInfo(*this, media);
    return true;
}

void ImagePickerController::cancel() {
    if (auto d = delegate_.lock()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace device
