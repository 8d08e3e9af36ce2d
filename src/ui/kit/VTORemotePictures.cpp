/*
 * Shares decoded pictures by key, so that views asking for the same picture share one download
 * under way and one decode per box. Each key has a Source, guarded by mutex_, holding where its
 * bytes come from, the boxes being decoded and the handlers waiting per box, each filed under its
 * ask number. ask() answers from the image cache, joins a decode of that box or a larger one, or
 * else starts a decode when the digest is known or a download when only a URL is. fetched() and
 * decoded() then move the waiters along, and withdraw() removes one, cancelling a decode nobody
 * waits for. Handlers are only called through the main queue, and decodes and downloads start
 * outside the lock.
 */
#include "ui/kit/VTORemotePictures.h"

#include <algorithm>
#include <iterator>

#include "foundation/DispatchQueue.h"
#include "foundation/SingletonResets.h"
#include "model/StoredPictures.h"
#include "model/VTOImageCache.h"

namespace vantuo {

namespace {

// Tests start with nothing under way (tests/support's Sandbox).
[[maybe_unused]] const bool kRemotePicturesResetRegistered =
    ns::SingletonResets::add("VTORemotePictures", [] { VTORemotePictures::shared().reset(); });

// Marks keys made from a content digest; pictureIn accepts only keys that carry it.
constexpr const char* kDigestKeyPrefix = "sha256:";

// Handlers run on the main queue's next turn, even when reached synchronously inside an ask, so a
// caller never gets its picture before its ask call returns.
void answer(std::vector<VTORemotePictures::Handler> handlers, ui::UIImagePtr image) {
    if (handlers.empty()) return;
    ns::DispatchQueue::main()->async([handlers = std::move(handlers), image = std::move(image)] {
        for (const auto& handler : handlers) handler(image);
    });
}

// Empties the box's waiter map, keeping the handlers in ask-number order.
void moveHandlers(std::map<std::uint64_t, VTORemotePictures::Handler>& from, std::vector<VTORemotePictures::Handler>& to) {
    for (auto& [number, handler] : from) to.push_back(std::move(handler));
    from.clear();
}

}  // namespace

VTORemotePictures& VTORemotePictures::shared() {
    static VTORemotePictures pictures;
    return pictures;
}

std::string VTORemotePictures::keyForBytes(const ns::Data& bytes) {
    const std::string digest = ui::OutsidePictures::digestOf(bytes);
    // Bytes with no digest give an empty key, which pictureIn answers with no picture.
    return digest.empty() ? std::string() : keyForDigest(digest);
}

std::string VTORemotePictures::keyForDigest(const std::string& digest) { return kDigestKeyPrefix + digest; }

VTORemotePictures::AskPtr VTORemotePictures::pictureAt(const ns::URL& url, int shownPixels, Handler done) {
    return ask(url.absoluteString(), url, {}, nullptr, shownPixels, std::move(done));
}

VTORemotePictures::AskPtr VTORemotePictures::pictureIn(std::shared_ptr<const ns::Data> bytes, int shownPixels,
                                                       Handler done, std::string key) {
    if (key.empty() && bytes) key = keyForBytes(*bytes);
    // A key without the prefix, an empty one included, gets no picture and an inert ask whose
    // cancel does nothing.
    if (key.rfind(kDigestKeyPrefix, 0) != 0) {
        answer({std::move(done)}, nullptr);
        return std::make_shared<Ask>(std::string(), 0);
    }
    const std::string digest = key.substr(std::char_traits<char>::length(kDigestKeyPrefix));
    return ask(key, std::nullopt, digest, [bytes = std::move(bytes)] { return bytes; }, shownPixels,
               std::move(done));
}

VTORemotePictures::AskPtr VTORemotePictures::pictureStored(const std::string& digest, int shownPixels, Handler done) {
    if (digest.empty()) {
        answer({std::move(done)}, nullptr);
        return std::make_shared<Ask>(std::string(), 0);
    }
    // Read only when no kept copy serves the box.
    auto load = [digest] { return model::StoredPictures::read(digest); };
    return ask(keyForDigest(digest), std::nullopt, digest, std::move(load), shownPixels, std::move(done));
}

void VTORemotePictures::reset() {
    // Swapped out under the lock and cancelled after it, so no decode is cancelled while mutex_ is
    // held; waiting handlers are dropped without being called.
    std::unordered_map<std::string, Source> gone;
    {
        std::lock_guard lock(mutex_);
        gone.swap(sources_);
    }
    for (auto& [key, source] : gone)
        for (auto& [box, decode] : source.decoding)
            if (decode) decode->cancel();
}

VTORemotePictures::AskPtr VTORemotePictures::ask(const std::string& key, const std::optional<ns::URL>& url,
                                                 const std::string& digest, ui::OutsidePictures::BytesLoader bytes,
                                                 int shownPixels, Handler done) {
    // A view not yet laid out asks with 0, which counts as a box of 1.
    const int box = std::max(shownPixels, 1);
    std::optional<ns::URL> toFetch;
    std::vector<DecodeStart> start;
    AskPtr made;
    {
        std::lock_guard lock(mutex_);
        // Looked up under this lock: a decode stores its picture before it
        // stops counting as under way, so no box is decoded twice.
        if (auto image = VTOImageCache::instance().imageForUrl(key, box)) {
            // A cache hit also returns an inert ask, since there is nothing to withdraw.
            answer({std::move(done)}, std::move(image));
            return std::make_shared<Ask>(std::string(), 0);
        }
        Source& source = sources_[key];
        if (url) source.url = url;
        // The first digest and bytes loader given for a key are kept; later asks cannot replace
        // them.
        if (!digest.empty() && source.digest.empty()) {
            source.digest = digest;
            source.bytes = std::move(bytes);
        }
        // Numbers run across all keys; withdraw() finds the waiter by this number.
        const std::uint64_t number = ++lastAsk_;
        made = std::make_shared<Ask>(key, number);
        // A decode under way for this box or a larger one serves it.
        if (auto under = source.decoding.lower_bound(box); under != source.decoding.end()) {
            // lower_bound picks the smallest decode at least this large: with 120 under way, an
            // ask for 60 waits under 120 and gets the 120 picture.
            source.waiting[under->first].emplace(number, std::move(done));
            return made;
        }
        source.waiting[box].emplace(number, std::move(done));
        if (!source.digest.empty()) {
            decodeLocked(source, box, start);
        } else if (!source.fetching && source.url) {
            source.fetching = true;
            toFetch = source.url;
        }
    }
    // Started after the lock is released, because startDecodes takes mutex_ itself.
    startDecodes(key, std::move(start));
    // Outside the lock: bytes at hand answer at once, on this thread.
    if (toFetch)
        VTOPictureDownloads::shared().bytesAt(
            *toFetch, [this, key](VTOPictureDownloads::Outcome outcome, const std::shared_ptr<const ns::Data>& bytes) {
                fetched(key, outcome, bytes);
            });
    return made;
}

void VTORemotePictures::fetched(const std::string& key, VTOPictureDownloads::Outcome outcome,
                                const std::shared_ptr<const ns::Data>& bytes) {
    // Named once, for every box asked of it meanwhile.
    const std::string digest =
        outcome == VTOPictureDownloads::Outcome::Bytes && bytes ? ui::OutsidePictures::digestOf(*bytes) : std::string();
    std::vector<Handler> refused;
    std::vector<DecodeStart> start;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(key);
        // A source cannot be forgotten while its fetch is under way, so it is missing here only
        // after reset(); the bytes are then dropped.
        if (it == sources_.end()) return;
        Source& source = it->second;
        source.fetching = false;
        if (digest.empty()) {
            // No answer: what shows now stays (the next ask tries again).
            // No picture: the views show theirs for none.
            for (auto entry = source.waiting.begin(); entry != source.waiting.end();) {
                // Boxes already being decoded keep their waiters, who get that decode's picture.
                if (source.decoding.count(entry->first)) {
                    ++entry;
                    continue;
                }
                if (outcome != VTOPictureDownloads::Outcome::NoAnswer) moveHandlers(entry->second, refused);
                entry = source.waiting.erase(entry);
            }
            forgetIfIdleLocked(key);
        } else {
            // Held while something waits for them (a larger box asked
            // meanwhile decodes from them too); the downloads keep them
            // for later asks in their own measure.
            source.digest = digest;
            // Later asks for this key decode from the same bytes without fetching again.
            source.bytes = [bytes] { return bytes; };
            // One decode for the largest box asked meanwhile serves them all.
            int largest = 0;
            for (const auto& [box, handlers] : source.waiting)
                if (!source.decoding.count(box)) largest = box;
            if (largest) {
                auto& into = source.waiting[largest];
                for (auto entry = source.waiting.begin(); entry != source.waiting.end();) {
                    // Boxes at or above largest, and boxes under decode, keep their own entries.
                    if (entry->first >= largest || source.decoding.count(entry->first)) {
                        ++entry;
                        continue;
                    }
                    // Moves the smaller box's handlers under largest; ask numbers are unique, so
                    // merge leaves nothing behind.
                    into.merge(entry->second);
                    entry = source.waiting.erase(entry);
                }
                decodeLocked(source, largest, start);
            }
            forgetIfIdleLocked(key);
        }
    }
    startDecodes(key, std::move(start));
    answer(std::move(refused), nullptr);
}

void VTORemotePictures::decodeLocked(Source& source, int box, std::vector<DecodeStart>& start) {
    // An empty handle marks the box as under way before the real decode starts outside the lock;
    // startDecodes fills it in.
    source.decoding.emplace(box, nullptr);
    start.push_back({box, source.digest, source.bytes});
}

void VTORemotePictures::startDecodes(const std::string& key, std::vector<DecodeStart> start) {
    for (auto& s : start) {
        const int box = s.box;
        auto asked = ui::OutsidePictures::ask(s.digest, std::move(s.bytes), 1.0, box,
                                              [this, key, box](const ui::UIImagePtr& image) {
                                                  // Made ready to draw here, not in the first frame that shows it.
                                                  if (image) image->surface();
                                                  decoded(key, box, image);
                                              });
        bool kept = false;
        {
            std::lock_guard lock(mutex_);
            if (auto it = sources_.find(key); it != sources_.end())
                if (auto decode = it->second.decoding.find(box); decode != it->second.decoding.end() && !decode->second) {
                    decode->second = asked;
                    kept = true;
                }
        }
        // Withdrawn meanwhile (or answered already, when this does nothing).
        if (!kept) asked->cancel();
    }
}

void VTORemotePictures::decoded(const std::string& key, int box, const ui::UIImagePtr& image) {
    // Cached before the box stops counting as under way, which ask()'s lookup under the lock
    // relies on.
    if (image) VTOImageCache::instance().setImage(image, key);
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(key);
        // After reset() the picture is still cached, but nobody is answered.
        if (it == sources_.end()) return;
        Source& source = it->second;
        source.decoding.erase(box);
        if (auto waiting = source.waiting.find(box); waiting != source.waiting.end()) {
            // Only waiters under this exact box are answered; smaller asks were already filed
            // under it or fetched() merged them in.
            moveHandlers(waiting->second, handlers);
            source.waiting.erase(waiting);
        }
        forgetIfIdleLocked(key);
    }
    // A failed decode answers with a null image.
    answer(std::move(handlers), image);
}

void VTORemotePictures::Ask::cancel() {
    if (key_.empty()) return;
    VTORemotePictures::shared().withdraw(key_, number_);
    // Clearing the key makes a second cancel do nothing.
    key_.clear();
}

void VTORemotePictures::withdraw(const std::string& key, std::uint64_t number) {
    ui::OutsidePictures::AskPtr unwanted;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(key);
        if (it == sources_.end()) return;
        Source& source = it->second;
        for (auto entry = source.waiting.begin(); entry != source.waiting.end(); ++entry) {
            // Each number sits under one box only, so the search stops at the first box that held
            // it.
            if (!entry->second.erase(number)) continue;
            if (entry->second.empty()) {
                // Nobody waits for this box's decode any more.
                if (auto decode = source.decoding.find(entry->first); decode != source.decoding.end()) {
                    // The handle may still be empty; erasing the entry makes startDecodes cancel
                    // that decode once it starts.
                    unwanted = std::move(decode->second);
                    source.decoding.erase(decode);
                }
                source.waiting.erase(entry);
            }
            break;
        }
        forgetIfIdleLocked(key);
    }
    // Cancelled outside the lock.
    if (unwanted) unwanted->cancel();
}

void VTORemotePictures::forgetIfIdleLocked(const std::string& key) {
    auto it = sources_.find(key);
    if (it == sources_.end()) return;
    const Source& source = it->second;
    // Once forgotten, the digest and bytes loader go too, and a later ask relies on the cache or
    // fetches again.
    if (source.fetching || !source.decoding.empty() || !source.waiting.empty()) return;
    sources_.erase(it);
}

}  // namespace vantuo
