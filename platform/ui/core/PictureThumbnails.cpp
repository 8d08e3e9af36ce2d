#include "ui/core/PictureThumbnails.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"
#include "ui/core/PictureWorkerProtocol.h"
#include "ui/core/UIImage.h"

namespace ui {

namespace {

// A number of the name: digits only, none too many for an int.
std::optional<int> numberOf(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str());
}

}  // namespace

PictureThumbnails& PictureThumbnails::shared() {
    // Never destroyed: a write in the background may outlive the program's
    // static objects.
    static auto* thumbnails = new PictureThumbnails;
    return *thumbnails;
}

std::string PictureThumbnails::filenameOf(const Name& name) {
    return name.digest + "-" + std::to_string(name.scaleMilli) + "-" + std::to_string(name.box) + "-" +
           std::to_string(name.sourceWidth) + "x" + std::to_string(name.sourceHeight) + ".png";
}

std::optional<PictureThumbnails::Name> PictureThumbnails::nameOf(const std::string& filename) {
    constexpr std::size_t kDigest = 64;
    static constexpr std::string_view kSuffix = ".png";
    if (filename.size() < kDigest + kSuffix.size() || filename.compare(filename.size() - kSuffix.size(),
                                                                       kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    Name name;
    name.digest = filename.substr(0, kDigest);
    if (name.digest.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    // -scale-box-WxH
    std::vector<std::string> parts;
    std::string rest = filename.substr(kDigest, filename.size() - kDigest - kSuffix.size());
    for (std::size_t at = 0; at < rest.size();) {
        if (rest[at] != '-') return std::nullopt;
        const std::size_t next = rest.find('-', at + 1);
        parts.push_back(rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next == std::string::npos ? rest.size() : next;
    }
    if (parts.size() != 3) return std::nullopt;
    const std::size_t x = parts[2].find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto scale = numberOf(parts[0]), box = numberOf(parts[1]);
    const auto w = numberOf(parts[2].substr(0, x)), h = numberOf(parts[2].substr(x + 1));
    if (!scale || !box || !w || !h || *scale == 0 || *w == 0 || *h == 0) return std::nullopt;
    name.scaleMilli = std::uint32_t(*scale);
    name.box = *box;
    name.sourceWidth = *w;
    name.sourceHeight = *h;
    return name;
}

void PictureThumbnails::keepIn(const std::filesystem::path& folder, std::uintmax_t maxBytes) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    maxBytes_ = maxBytes;
    loaded_ = false;
    entries_.clear();
    bytes_ = 0;
}

void PictureThumbnails::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    if (folder_.empty()) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // A link or anything else in the folder is no copy of ours.
        if (!std::filesystem::is_regular_file(it->symlink_status(fileError)) || fileError) continue;
        const auto name = nameOf(it->path().filename().string());
        if (!name) continue;
        const auto bytes = it->file_size(fileError);
        const auto used = it->last_write_time(fileError);
        if (fileError) continue;
        entries_.push_back({{it->path(), *name}, bytes, used});
        bytes_ += bytes;
    }
    evictLocked();
}

std::optional<PictureThumbnails::Kept> PictureThumbnails::find(const std::string& digest, std::uint32_t scaleMilli,
                                                               int box) {
    std::lock_guard lock(mutex_);
    loadLocked();
    const Entry* best = nullptr;
    // The smallest box that covers the one asked, else the whole picture.
    auto rank = [](const Entry& e) { return e.kept.name.box == 0 ? std::numeric_limits<int>::max() : e.kept.name.box; };
    for (const auto& e : entries_) {
        const Name& n = e.kept.name;
        if (n.digest != digest || n.scaleMilli != scaleMilli || (n.box != 0 && n.box < box)) continue;
        if (!best || rank(e) < rank(*best)) best = &e;
    }
    if (!best) return std::nullopt;
    return best->kept;
}

std::optional<ns::Data> PictureThumbnails::read(const Kept& kept) {
    std::uintmax_t most;
    {
        std::lock_guard lock(mutex_);
        most = maxBytes_ / 4;
    }
    const auto text = ns::readHomeFile(kept.file, most);
    if (!text) return std::nullopt;
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    // The next start evicts by the same order.
    std::filesystem::last_write_time(kept.file, now, ec);
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e.kept.file == kept.file) e.used = now;
    return ns::Data(text->begin(), text->end());
}

bool PictureThumbnails::holds(const Name& name, int w, int h) {
    int ew = name.sourceWidth, eh = name.sourceHeight;
    if (name.box > 0) {
        const double f = picture_worker::coverFactor(name.sourceWidth, name.sourceHeight, name.box);
        ew = std::max(1, int(name.sourceWidth * f + 0.5));
        eh = std::max(1, int(name.sourceHeight * f + 0.5));
    }
    // The worker's rounding may differ by a pixel.
    return std::abs(w - ew) <= 1 && std::abs(h - eh) <= 1;
}

void PictureThumbnails::remove(const Kept& kept) {
    std::error_code ec;
    std::filesystem::remove(kept.file, ec);
    std::lock_guard lock(mutex_);
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.kept.file == kept.file; });
    if (at == entries_.end()) return;
    bytes_ -= at->bytes;
    entries_.erase(at);
}

void PictureThumbnails::keep(const Name& name, std::shared_ptr<const UIImage> pixels) {
    std::filesystem::path folder;
    std::uintmax_t most;
    {
        std::lock_guard lock(mutex_);
        if (folder_.empty()) return;
        folder = folder_;
        most = maxBytes_ / 4;
    }
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([this, folder, most, name, pixels] {
        const ns::Data png = pixels->pngData();
        if (png.empty() || png.size() > most) return;
        std::error_code ec;
        // A home removed meanwhile is not made again for a copy.
        if (!std::filesystem::is_directory(folder.parent_path(), ec)) return;
        ns::createPrivateDirectories(folder, ec);
        if (ec) {
            static std::once_flag told;
            std::call_once(told, [&] {
                ns::Log::warning("image", "decoded pictures are not kept in " + ns::terminalQuoted(folder.string()) +
                                              ": " + ec.message());
            });
            return;
        }
        const Kept kept{folder / filenameOf(name), name};
        if (!ns::writeFileAtomically(kept.file, std::string(png.begin(), png.end()))) return;
        std::lock_guard lock(mutex_);
        if (folder_ != folder) return;
        loadLocked();
        addLocked(kept, png.size());
        evictLocked();
    });
}

void PictureThumbnails::addLocked(const Kept& kept, std::uintmax_t bytes) {
    const auto now = std::filesystem::file_time_type::clock::now();
    for (auto& e : entries_)
        if (e.kept.file == kept.file) {
            bytes_ = bytes_ - e.bytes + bytes;
            e.bytes = bytes;
            e.used = now;
            return;
        }
    entries_.push_back({kept, bytes, now});
    bytes_ += bytes;
}

void PictureThumbnails::evictLocked() {
    while (bytes_ > maxBytes_ && !entries_.empty()) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                             [](const Entry& a, const Entry& b) { return a.used < b.used; });
        std::error_code ec;
        std::filesystem::remove(oldest->kept.file, ec);
        bytes_ -= oldest->bytes;
        entries_.erase(oldest);
    }
}

std::uintmax_t PictureThumbnails::bytesKept() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return bytes_;
}

}  // namespace ui
