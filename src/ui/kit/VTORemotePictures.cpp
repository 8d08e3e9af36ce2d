#include "ui/kit/VTORemotePictures.h"

#include <openssl/evp.h>

#include <algorithm>
#include <iterator>

#include "foundation/DispatchQueue.h"
#include "foundation/SingletonResets.h"
#include "model/VTOImageCache.h"

namespace vantuo {

namespace {

// Tests start with nothing under way (tests/support's Sandbox).
[[maybe_unused]] const bool kRemotePicturesResetRegistered =
    ns::SingletonResets::add("VTORemotePictures", [] { VTORemotePictures::shared().reset(); });

void answer(std::vector<VTORemotePictures::Handler> handlers, ui::UIImagePtr image) {
    if (handlers.empty()) return;
    ns::DispatchQueue::main()->async([handlers = std::move(handlers), image = std::move(image)] {
        for (const auto& handler : handlers) handler(image);
    });
}

}  // namespace

VTORemotePictures& VTORemotePictures::shared() {
    static VTORemotePictures pictures;
    return pictures;
}

std::string VTORemotePictures::keyForBytes(const ns::Data& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key = "sha256:";
    for (unsigned int i = 0; i < length; ++i) {
        key += kHex[digest[i] >> 4];
        key += kHex[digest[i] & 15];
    }
    return key;
}

void VTORemotePictures::pictureAt(const ns::URL& url, int shownPixels, Handler done) {
    ask(url.absoluteString(), url, nullptr, shownPixels, std::move(done));
}

void VTORemotePictures::pictureIn(std::shared_ptr<const ns::Data> bytes, int shownPixels, Handler done,
                                  std::string key) {
    if (key.empty() && bytes) key = keyForBytes(*bytes);
    if (key.empty()) {
        answer({std::move(done)}, nullptr);
        return;
    }
    ask(key, std::nullopt, std::move(bytes), shownPixels, std::move(done));
}

void VTORemotePictures::reset() {
    std::lock_guard lock(mutex_);
    sources_.clear();
}

void VTORemotePictures::ask(const std::string& key, const std::optional<ns::URL>& url,
                            std::shared_ptr<const ns::Data> given, int shownPixels, Handler done) {
    const int box = std::max(shownPixels, 1);
    std::optional<ns::URL> toFetch;
    {
        std::lock_guard lock(mutex_);
        // Looked up under this lock: a decode stores its picture before it
        // stops counting as under way, so no box is decoded twice.
        if (auto image = VTOImageCache::instance().imageForUrl(key, box)) {
            answer({std::move(done)}, std::move(image));
            return;
        }
        Source& source = sources_[key];
        if (url) source.url = url;
        // A decode under way for this box or a larger one serves it.
        if (auto under = source.decoding.lower_bound(box); under != source.decoding.end()) {
            source.waiting[*under].push_back(std::move(done));
            return;
        }
        source.waiting[box].push_back(std::move(done));
        if (given) {
            decodeLocked(key, source, std::move(given), box);
        } else if (!source.fetching && source.url) {
            source.fetching = true;
            toFetch = source.url;
        }
    }
    // Outside the lock: bytes at hand answer at once, on this thread.
    if (toFetch)
        VTOPictureDownloads::shared().bytesAt(
            *toFetch, [this, key](VTOPictureDownloads::Outcome outcome, const std::shared_ptr<const ns::Data>& bytes) {
                fetched(key, outcome, bytes);
            });
}

void VTORemotePictures::fetched(const std::string& key, VTOPictureDownloads::Outcome outcome,
                                const std::shared_ptr<const ns::Data>& bytes) {
    std::vector<Handler> refused;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(key);
        if (it == sources_.end()) return;
        Source& source = it->second;
        source.fetching = false;
        if (outcome != VTOPictureDownloads::Outcome::Bytes) {
            // No answer: what shows now stays (the next ask tries again).
            // No picture: the views show theirs for none.
            for (auto entry = source.waiting.begin(); entry != source.waiting.end();) {
                if (source.decoding.count(entry->first)) {
                    ++entry;
                    continue;
                }
                if (outcome == VTOPictureDownloads::Outcome::NoPicture)
                    refused.insert(refused.end(), std::make_move_iterator(entry->second.begin()),
                                   std::make_move_iterator(entry->second.end()));
                entry = source.waiting.erase(entry);
            }
            forgetIfIdleLocked(key);
        } else {
            // One decode for the largest box asked meanwhile serves them all.
            int largest = 0;
            for (const auto& [box, handlers] : source.waiting)
                if (!source.decoding.count(box)) largest = box;
            if (largest) {
                auto& into = source.waiting[largest];
                for (auto entry = source.waiting.begin(); entry != source.waiting.end();) {
                    if (entry->first >= largest || source.decoding.count(entry->first)) {
                        ++entry;
                        continue;
                    }
                    into.insert(into.end(), std::make_move_iterator(entry->second.begin()),
                                std::make_move_iterator(entry->second.end()));
                    entry = source.waiting.erase(entry);
                }
                decodeLocked(key, source, bytes, largest);
            }
        }
    }
    answer(std::move(refused), nullptr);
}

void VTORemotePictures::decodeLocked(const std::string& key, Source& source, std::shared_ptr<const ns::Data> bytes,
                                     int box) {
    source.decoding.insert(box);
    ns::DispatchQueue::global()->async([this, key, bytes = std::move(bytes), box] {
        auto image = ui::UIImage::imageWithData(*bytes, 1.0, box);
        // Made ready to draw here, not in the first frame that shows it.
        if (image) image->surface();
        decoded(key, box, image);
    });
}

void VTORemotePictures::decoded(const std::string& key, int box, const ui::UIImagePtr& image) {
    if (image) VTOImageCache::instance().setImage(image, key);
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(key);
        if (it == sources_.end()) return;
        Source& source = it->second;
        source.decoding.erase(box);
        if (auto waiting = source.waiting.find(box); waiting != source.waiting.end()) {
            handlers = std::move(waiting->second);
            source.waiting.erase(waiting);
        }
        forgetIfIdleLocked(key);
    }
    answer(std::move(handlers), image);
}

void VTORemotePictures::forgetIfIdleLocked(const std::string& key) {
    auto it = sources_.find(key);
    if (it == sources_.end()) return;
    const Source& source = it->second;
    if (source.fetching || !source.decoding.empty() || !source.waiting.empty()) return;
    sources_.erase(it);
}

}  // namespace vantuo
