#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace device {

// The folder the photo library shows: VANTUO_PHOTO_LIBRARY, else this user
// default, else ~/Pictures. The library is available when the folder exists.
inline constexpr const char* kPhotoLibraryPreferenceKey = "VantuoPhotoLibrary";

enum class ImagePickerSourceType : long { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What a pick hands over: the file's bytes (the original image; there is no
// editing here), its type and where it came from.
struct PickedMedia {
    ns::Data originalImage;
    std::optional<ns::Data> editedImage;
    std::string mimeType;
    std::filesystem::path url;
};

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController&, const PickedMedia&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// The image picker. The photo library is a folder of PNG, JPEG and GIF
// files; the camera is never available on this machine. The listener (the
// window host's list, or a test) picks one of libraryItems() by name or
// cancels. Images larger than kMaxImageBytes are not offered.
class ImagePickerController {
public:
    static constexpr std::size_t kMaxImageBytes = 20u * 1024 * 1024;

    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static std::filesystem::path libraryFolder();

    ImagePickerSourceType sourceType() const { return sourceType_; }
    // A source that is not available is refused (false), as the platform
    // would raise.
    bool setSourceType(ImagePickerSourceType type);
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool on) { allowsEditing_ = on; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    // File names in the library, sorted.
    std::vector<std::string> libraryItems() const;
    // The listener picks a file of the list; false (and nothing sent) for a
    // name not in it or a file that cannot be read.
    bool pick(const std::string& name);
    void cancel();

private:
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

}  // namespace device
