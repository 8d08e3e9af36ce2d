#include "service/VTOPictureDownloads.h"

#include "foundation/SingletonResets.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "ui/core/ImageBounds.h"

namespace vantuo {

namespace {

// Tests start with no address known (tests/support's Sandbox).
[[maybe_unused]] const bool kPictureDownloadsResetRegistered =
    ns::SingletonResets::add("VTOPictureDownloads", [] { VTOPictureDownloads::shared().reset(); });

// A body over the picture bounds is no picture, and is not read whole.
// Pictures come from any server a catalogue names: no cookie is sent to
// them or taken from them (a logo server's one-year tracker came back with
// the next launch's first logo), and the jar the web service's session
// lives in is not theirs to read or fill.
const std::shared_ptr<net::URLSession>& pictureSession() {
    static const std::shared_ptr<net::URLSession> session = [] {
        auto config = net::URLSessionConfiguration::defaultSessionConfiguration();
        config.setMaximumBodyBytes(static_cast<std::int64_t>(ui::ImageBounds::kMaxBytes));
        config.setHTTPShouldSetCookies(false);
        config.setHTTPCookieAcceptPolicy(net::HTTPCookieAcceptPolicy::Never);
        config.setHTTPCookieStorage(nullptr);
        return net::URLSession::sessionWithConfiguration(config);
    }();
    return session;
}

}  // namespace

VTOPictureDownloads& VTOPictureDownloads::shared() {
    static VTOPictureDownloads downloads;
    return downloads;
}

void VTOPictureDownloads::reset() {
    std::lock_guard lock(mutex_);
    addresses_.clear();
    held_.clear();
    heldBytes_ = 0;
    ++generation_;
}

void VTOPictureDownloads::bytesAt(const ns::URL& url, Handler done) {
    const std::string key = url.absoluteString();
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(mutex_);
        Address& address = addresses_[key];
        if (address.noPicture || address.bytes) {
            const Outcome outcome = address.noPicture ? Outcome::NoPicture : Outcome::Bytes;
            auto bytes = address.bytes;
            if (bytes) held_.splice(held_.begin(), held_, address.held);
            lock.unlock();
            done(outcome, bytes);
            return;
        }
        address.waiting.push_back(std::move(done));
        if (address.fetching) return;
        address.fetching = true;
        generation = generation_;
    }
    if (!net::isLoadableURL(url)) {
        fetched(key, Outcome::NoPicture, nullptr);
        return;
    }
    net::URLRequest request(url, net::URLRequestCachePolicy::ReturnCacheDataElseLoad, kTimeout);
    auto task = pictureSession()->dataTaskWithRequest(
        request, [this, key, generation](const ns::Data& data, const auto& response, const auto& error) {
            {
                std::lock_guard lock(mutex_);
                if (generation != generation_) return;
            }
            if (!error && response && response->statusCode() == 200 && !data.empty())
                fetched(key, Outcome::Bytes, std::make_shared<const ns::Data>(data));
            else if ((response && response->statusCode() != 200) ||
                     (error && error->code() == net::kURLErrorDataLengthExceedsMaximum))
                fetched(key, Outcome::NoPicture, nullptr);
            else
                fetched(key, Outcome::NoAnswer, nullptr);
        });
    task->resume();
}

void VTOPictureDownloads::fetched(const std::string& key, Outcome outcome, std::shared_ptr<const ns::Data> bytes) {
    std::vector<Handler> waiting;
    {
        std::lock_guard lock(mutex_);
        auto it = addresses_.find(key);
        if (it == addresses_.end()) return;
        Address& address = it->second;
        address.fetching = false;
        waiting = std::move(address.waiting);
        address.waiting.clear();
        if (outcome == Outcome::Bytes)
            holdLocked(key, address, bytes);
        else if (outcome == Outcome::NoPicture)
            address.noPicture = true;
        else
            addresses_.erase(it);
    }
    for (const auto& handler : waiting) handler(outcome, bytes);
}

void VTOPictureDownloads::holdLocked(const std::string& key, Address& address, std::shared_ptr<const ns::Data> bytes) {
    heldBytes_ += bytes->size();
    address.bytes = std::move(bytes);
    held_.push_front(key);
    address.held = held_.begin();
    // The newest stay: they are about to be decoded.
    while (heldBytes_ > kBytesAtHandLimit && held_.size() > 1) {
        auto oldest = addresses_.find(held_.back());
        held_.pop_back();
        heldBytes_ -= oldest->second.bytes->size();
        // Nothing else is known of it: a later ask fetches it again.
        addresses_.erase(oldest);
    }
}

}  // namespace vantuo
