#include "model/StoredPictures.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/OutsidePictures.h"

namespace vantuo::model {

namespace {

std::atomic<std::uint64_t> gPictureReads{0};

// A picture kept this recently may belong to a station not saved yet.
constexpr std::chrono::seconds kYoungestRemoved{60};

}  // namespace

std::filesystem::path StoredPictures::folder() { return ns::Paths::applicationSupport() / "Logos"; }

bool StoredPictures::isDigest(const std::string& digest) {
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool StoredPictures::keep(const std::string& digest, const ns::Data& bytes) {
    if (!isDigest(digest)) return false;
    if (holds(digest)) return true;
    std::error_code ec;
    ns::createPrivateDirectories(folder(), ec);
    if (ns::writeFileAtomically(folder() / digest, std::string(bytes.begin(), bytes.end()))) return true;
    ns::Log::info("store", "a logo could not be kept in " + ns::terminalQuoted(folder().string()));
    return false;
}

bool StoredPictures::holds(const std::string& digest) {
    std::error_code ec;
    return isDigest(digest) && std::filesystem::is_regular_file(std::filesystem::symlink_status(folder() / digest, ec));
}

std::shared_ptr<const ns::Data> StoredPictures::read(const std::string& digest) {
    ++gPictureReads;
    if (!isDigest(digest)) return nullptr;
    // A home file: a link in its place is no picture.
    ns::FileRead met = ns::FileRead::Failed;
    const auto text = ns::readHomeFile(folder() / digest, ui::ImageBounds::kMaxBytes, &met);
    if (!text) {
        // What no logo can be (a link, a folder, more than a picture may
        // have) goes too.
        std::error_code ec;
        if (met == ns::FileRead::NotAFile || met == ns::FileRead::TooLarge) std::filesystem::remove(folder() / digest, ec);
        return nullptr;
    }
    auto bytes = std::make_shared<const ns::Data>(text->begin(), text->end());
    // The kept copies are named by the digest: bytes that are not what it
    // names would give another picture's copy its name.
    // It goes, so that the logo counts as missing and is fetched again.
    if (ui::OutsidePictures::digestOf(*bytes) != digest) {
        ns::Log::warning("store", "a kept logo is not what its name says; it is fetched again");
        std::error_code ec;
        std::filesystem::remove(folder() / digest, ec);
        return nullptr;
    }
    return bytes;
}

std::uint64_t StoredPictures::reads() { return gPictureReads.load(); }

void StoredPictures::keepOnly(const std::set<std::string>& named) {
    const auto youngest = std::filesystem::file_time_type::clock::now() - kYoungestRemoved;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (named.count(name)) continue;
        std::error_code fileEc;
        const auto written = std::filesystem::last_write_time(it->path(), fileEc);
        if (fileEc || written > youngest) continue;
        std::filesystem::remove(it->path(), fileEc);
    }
}

}  // namespace vantuo::model
