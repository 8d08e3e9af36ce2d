/*
 * Keeps decoded pictures as PNG files in a folder, each file being a mark, an HMAC-SHA256 tag over
 * its filename and PNG, then the PNG. One mutex guards the folder, key, entry list and byte total.
 * The folder is scanned lazily by loadLocked on the first find, keep or bytesKept, and the key is
 * read or made once by keyLocked. find picks a file by its parsed name, read checks the tag and
 * marks the file as used, and keep writes in the background before recording the file and evicting
 * the least recently used past maxBytes_.
 */
#include "ui/core/PictureThumbnails.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/PictureWorkerProtocol.h"
#include "ui/core/UIImage.h"

namespace ui {

namespace {

// A number of the name: digits only, none too many for an int.
std::optional<int> numberOf(const std::string& text) {
    // Nine digits at most means 999999999 is the largest value, well under INT_MAX, so atoi cannot
    // overflow; an empty string, a sign or a space is refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str());
}

// A copy's file: this mark, the keyed digest of its name and PNG, the PNG.
constexpr std::string_view kKeptCopyMark = "VKC1";
constexpr std::size_t kKeptCopyTagBytes = 32;
constexpr std::size_t kKeptCopyKeyBytes = 32;

// The NUL between name and PNG keeps name "ab" with PNG "c" from signing the same bytes as name
// "a" with PNG "bc". An empty result means HMAC failed or gave an unexpected length, and every
// caller treats it as failure.
std::string keptCopyTag(const std::string& key, const std::string& filename, std::string_view png) {
    std::string signed_ = filename;
    signed_.push_back('\0');
    signed_.append(png);
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(signed_.data()),
              signed_.size(), tag, &length) ||
        length != kKeptCopyTagBytes)
        return {};
    return std::string(reinterpret_cast<const char*>(tag), length);
}

// The most a copy's name may claim of its picture: what a decode lets
// through.
bool withinDecodeBounds(int width, int height, int box, std::uint32_t scaleMilli) {
    // The larger of the two pixel limits is the cap, and scaleMilli is capped at 16000
    // thousandths.
    const auto most = std::uint64_t(std::max<long>(UIImage::kMaxPixels, ImageBounds::kMaxSVGPixels));
    return width <= UIImage::kMaxDimension && height <= UIImage::kMaxDimension && box <= UIImage::kMaxDimension &&
           std::uint64_t(width) * std::uint64_t(height) <= most && scaleMilli <= 16000;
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

// Example: "<64 hex>-1000-256-4000x3000.png" leaves rest "-1000-256-4000x3000", giving parts
// "1000", "256" and "4000x3000". Uppercase hex is refused, and so is a zero scale, width or
// height; box 0 passes.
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
    // Each part must start with '-', and it runs to the next '-' or the end. A doubled "--" yields
    // an empty part, which numberOf refuses.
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
    if (!withinDecodeBounds(*w, *h, *box, std::uint32_t(*scale))) return std::nullopt;
    name.scaleMilli = std::uint32_t(*scale);
    name.box = *box;
    name.sourceWidth = *w;
    name.sourceHeight = *h;
    return name;
}

void PictureThumbnails::keepIn(const std::filesystem::path& folder, std::uintmax_t maxBytes,
                               const std::filesystem::path& keyFile) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    // With no folder and no key file, keyFile_ stays empty, so keyLocked yields no key and nothing
    // is kept or read.
    keyFile_ = keyFile.empty() && !folder.empty() ? ns::Paths::preferences() / "PictureCopies.key" : keyFile;
    maxBytes_ = maxBytes;
    // Clearing these makes the next use rescan the new folder and reread the key.
    loaded_ = false;
    keyRead_ = false;
    key_.reset();
    entries_.clear();
    bytes_ = 0;
}

const std::optional<std::string>& PictureThumbnails::keyLocked() {
    // The key is tried once per keepIn: a failed read or write is not retried until keepIn runs
    // again.
    if (keyRead_) return key_;
    keyRead_ = true;
    if (keyFile_.empty()) return key_;
    // Only a key of exactly kKeptCopyKeyBytes bytes is taken; any other file is replaced below.
    if (auto key = ns::readHomeFile(keyFile_, kKeptCopyKeyBytes); key && key->size() == kKeptCopyKeyBytes) {
        key_ = std::move(key);
        return key_;
    }
    // None yet, or not one: a new key, under which no copy kept before is
    // taken.
    std::string key(kKeptCopyKeyBytes, '\0');
    std::error_code ec;
    ns::createPrivateDirectories(keyFile_.parent_path(), ec);
    // The key is kept only when the random bytes and the write both succeed. Otherwise key_ stays
    // empty, and read and keep both give up.
    if (getrandom(key.data(), key.size(), 0) == ssize_t(key.size()) && ns::writeFileAtomically(keyFile_, key)) {
        key_ = std::move(key);
        return key_;
    }
    static std::once_flag told;
    std::call_once(told, [&] {
        ns::Log::warning("image", "decoded pictures are not kept: their key cannot be written to " +
                                      ns::terminalQuoted(keyFile_.string()));
    });
    return key_;
}

void PictureThumbnails::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    if (folder_.empty()) return;
    std::error_code ec;
    // An error while iterating ends the scan quietly, keeping the entries found so far.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // A link or anything else in the folder is no copy of ours.
        if (!std::filesystem::is_regular_file(it->symlink_status(fileError)) || fileError) continue;
        const auto name = nameOf(it->path().filename().string());
        if (!name) continue;
        const auto bytes = it->file_size(fileError);
        auto used = it->last_write_time(fileError);
        if (fileError) continue;
        // A use in the future is none the program made: such a copy goes
        // first.
        if (used > std::filesystem::file_time_type::clock::now()) used = std::filesystem::file_time_type::min();
        entries_.push_back({{it->path(), *name}, bytes, used});
        bytes_ += bytes;
    }
    // Trims a folder that holds more than maxBytes_, for example after a smaller limit is set.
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
    std::optional<std::string> key;
    {
        std::lock_guard lock(mutex_);
        // Same quarter limit as keep's write, so any copy keep wrote fits. The file itself is read
        // without the lock.
        most = maxBytes_ / 4;
        key = keyLocked();
    }
    const auto text = ns::readHomeFile(kept.file, most);
    const std::size_t head = kKeptCopyMark.size() + kKeptCopyTagBytes;
    // A file no longer than the mark and tag carries no PNG and is refused.
    if (!key || !text || text->size() <= head || text->compare(0, kKeptCopyMark.size(), kKeptCopyMark) != 0)
        return std::nullopt;
    const std::string_view png = std::string_view(*text).substr(head);
    const std::string tag = keptCopyTag(*key, kept.file.filename().string(), png);
    // CRYPTO_memcmp compares in time independent of where the bytes differ.
    if (tag.size() != kKeptCopyTagBytes ||
        CRYPTO_memcmp(tag.data(), text->data() + kKeptCopyMark.size(), kKeptCopyTagBytes) != 0)
        return std::nullopt;
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    // The next start evicts by the same order.
    std::filesystem::last_write_time(kept.file, now, ec);
    std::lock_guard lock(mutex_);
    // When the entry has already gone, for example evicted meanwhile, only the file time changes.
    for (auto& e : entries_)
        if (e.kept.file == kept.file) e.used = now;
    return ns::Data(png.begin(), png.end());
}

bool PictureThumbnails::holds(const Name& name, int w, int h) {
    int ew = name.sourceWidth, eh = name.sourceHeight;
    if (name.box > 0) {
        // The expected size scales the source by coverFactor, rounding half up with at least 1
        // pixel. For example, 4000x3000 with a factor of 0.064 gives 256x192.
        const double f = picture_worker::coverFactor(name.sourceWidth, name.sourceHeight, name.box);
        ew = std::max(1, int(name.sourceWidth * f + 0.5));
        eh = std::max(1, int(name.sourceHeight * f + 0.5));
    }
    // The worker's rounding may differ by a pixel.
    return std::abs(w - ew) <= 1 && std::abs(h - eh) <= 1;
}

void PictureThumbnails::remove(const Kept& kept) {
    // The file is removed before the lock is taken. bytes_ shrinks only when the entry is known.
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
    std::string key;
    {
        std::lock_guard lock(mutex_);
        // Without a folder or a key nothing is kept. The second keyLocked call returns the cached
        // value.
        if (folder_.empty() || !keyLocked()) return;
        folder = folder_;
        most = maxBytes_ / 4;
        key = *keyLocked();
    }
    // PNG encoding, tagging and writing happen on a background queue, off the caller's thread,
    // with the values copied under the lock.
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([this, folder, most, name, pixels, key] {
        const ns::Data png = pixels->pngData();
        const std::string filename = filenameOf(name);
        const std::string_view pngText(reinterpret_cast<const char*>(png.data()), png.size());
        const std::string tag = keptCopyTag(key, filename, pngText);
        if (png.empty() || tag.empty()) return;
        std::string copy = std::string(kKeptCopyMark) + tag;
        copy.append(pngText);
        // Anything over a quarter of maxBytes_ is not written, matching read's limit.
        if (copy.size() > most) return;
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
        const Kept kept{folder / filename, name};
        if (!ns::writeFileAtomically(kept.file, copy)) return;
        std::lock_guard lock(mutex_);
        // If keepIn moved to another folder meanwhile, the written file stays on disk but is not
        // recorded in the new list.
        if (folder_ != folder) return;
        // Loading first means a first scan already sees the new file, and addLocked then finds it
        // by path instead of counting it twice.
        loadLocked();
        addLocked(kept, copy.size());
        evictLocked();
    });
}

void PictureThumbnails::addLocked(const Kept& kept, std::uintmax_t bytes) {
    const auto now = std::filesystem::file_time_type::clock::now();
    for (auto& e : entries_)
        if (e.kept.file == kept.file) {
            // Rewriting an existing file swaps its old size for the new one in bytes_.
            bytes_ = bytes_ - e.bytes + bytes;
            e.bytes = bytes;
            e.used = now;
            return;
        }
    entries_.push_back({kept, bytes, now});
    bytes_ += bytes;
}

void PictureThumbnails::evictLocked() {
    // The entry with the earliest use goes first, and ties go to the earliest in the list. A
    // failed removal still drops the entry and its bytes.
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
