// The stream engine's HTTP radio against whatever a server answers, on the
// manual clock: each request the radio makes is answered by the next reply of
// the input (a head read line by line as the transfer's header callback hands
// it over, then the body in reads of random size), ending normally or with a
// lost connection. Playlists, redirects, in-band "ICY 200 OK" blocks,
// content sniffing, ICY metadata and the audio handed to the parser all come
// from the input.
//
// Input: one control byte (the address played, whether the clock jumps past
// the radio's time-outs after each body, whether bodies end with an error),
// four bytes that choose how bodies are cut, then the replies, each as a
// server writes it (head, blank line, body), separated by "\n--next--\n".
//
// Checks: a radio that fails holds no connection; when the first reply's
// body has arrived, the titles, station metadata, stream type and the
// addresses requested are the same whether it came whole or in pieces
// (compared there: once a stream ends, the audio queue plays it out on its
// own thread, at its own time, and what follows depends on that timing);
// nothing outlives shutdown.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioOutput.h"
#include "foundation/Clock.h"
#include "foundation/Error.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "net/HTTPURLResponse.h"
#include "net/Reachability.h"
#include "net/ResponseHeadReader.h"
#include "net/URLConnection.h"
#include "playback/engine/QZHTTPRadio.h"

using namespace vantuo;

namespace {

constexpr std::string_view kSeparator = "\n--next--\n";
constexpr std::size_t kMaxReplies = 6;

const char* const kAddresses[] = {
    "http://radio.test/stream", "https://radio.test/live", "http://radio.test/list.pls",
    "http://radio.test/list.m3u", "http://radio.test/list.xspf", "http://radio.test/list.asx",
    "http://radio.test/list.m3u8", "https://radio.test/a/b/stream.mp3?x=1",
};

struct Reply {
    std::string head;
    std::vector<std::uint8_t> body;
};

struct Input {
    std::string address;
    bool jumpClock = false;
    bool failAtEnd = false;
    std::uint32_t cutSeed = 0;
    std::vector<Reply> replies;
};

Input parse(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::uint8_t control = text.empty() ? 0 : std::uint8_t(text.front());
    if (!text.empty()) text.remove_prefix(1);
    in.address = kAddresses[control % std::size(kAddresses)];
    in.jumpClock = control & 0x10;
    in.failAtEnd = control & 0x20;
    for (int i = 0; i < 4 && !text.empty(); ++i) {
        in.cutSeed = in.cutSeed << 8 | std::uint8_t(text.front());
        text.remove_prefix(1);
    }
    while (in.replies.size() < kMaxReplies) {
        const std::size_t end = text.find(kSeparator);
        std::string_view reply = text.substr(0, end);
        Reply r;
        std::size_t bodyAt = reply.find("\r\n\r\n");
        std::size_t skip = 4;
        if (const std::size_t lf = reply.find("\n\n"); lf < bodyAt) bodyAt = lf, skip = 2;
        if (bodyAt == std::string_view::npos) {
            r.head = std::string(reply);
        } else {
            r.head = std::string(reply.substr(0, bodyAt));
            const std::string_view body = reply.substr(bodyAt + skip);
            r.body.assign(body.begin(), body.end());
        }
        in.replies.push_back(std::move(r));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + kSeparator.size());
    }
    return in;
}

// The head as the transfer reads it; none when the server never completed one.
std::optional<net::HTTPURLResponse> readHead(const ns::URL& url, const std::string& head) {
    net::ResponseHeadReader reader;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = head.find('\n', at);
        const bool last = end == std::string::npos;
        if (last) end = head.size();
        std::string_view line(head.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (reader.readLine(line) != net::ResponseHeadReader::Step::More) return std::nullopt;
        if (last) break;
        at = end + 1;
    }
    if (reader.readLine("") != net::ResponseHeadReader::Step::Complete) return std::nullopt;
    return net::HTTPURLResponse::fromHead(url, reader.statusLine(), reader.headerLines());
}

// Connections the radio asks for are made and never started: the harness is
// the server.
class HarnessRadio : public QZHTTPRadio {
public:
    static std::shared_ptr<HarnessRadio> make(const ns::URL& url) {
        std::shared_ptr<HarnessRadio> radio(new HarnessRadio(url));
        radio->observeNotifications();
        return radio;
    }
    std::vector<std::shared_ptr<net::URLConnection>> opened;
    std::vector<std::string> requested;
    bool hasConnection() const { return !opened.empty() && !opened.back()->isCancelled(); }

protected:
    explicit HarnessRadio(ns::URL url) : QZHTTPRadio(std::move(url)) {}
    std::shared_ptr<net::URLConnection> openConnection(net::URLRequest request,
                                                       std::weak_ptr<net::URLConnectionDelegate> delegate) override {
        requested.push_back(request.url().absoluteString());
        auto connection = net::URLConnection::create(std::move(request), std::move(delegate));
        opened.push_back(connection);
        return connection;
    }
};

struct Recorder : QZRadioDelegate {
    std::vector<int> states;
    std::vector<std::string> titles;
    void radioStateChanged(const std::shared_ptr<QZRadio>& radio) override { states.push_back(radio->radioState()); }
    // The titles a listener sees change: a title told again (the audio
    // path may have stopped and started between two blocks, at its own
    // time) is the same title.
    void radioTitleChanged(const std::shared_ptr<QZRadio>& radio) override {
        std::string title = radio->radioTitle().value_or("<none>");
        if (titles.empty() || titles.back() != title) titles.push_back(std::move(title));
    }
};

struct Outcome {
    std::vector<std::string> titles, requested;
    std::optional<std::string> name, genre, url, contentType;
    int metadataInterval = 0, playlistType = 0, state = 0, error = 0;
    bool operator==(const Outcome&) const = default;
};

// Says which check failed before it stops: the checks are inlined, so the
// stack alone does not tell.
void check(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_http_radio: check at line %d failed\n", line);
    __builtin_trap();
}
#define check(condition) check((condition), __LINE__)

void settle() { ns::RunLoop::main().runUntilIdle(); }

Outcome snapshot(const HarnessRadio& radio, const Recorder& recorder) {
    Outcome out;
    out.titles = recorder.titles;
    out.requested = radio.requested;
    out.name = radio.radioName();
    out.genre = radio.radioGenre();
    out.url = radio.radioUrl();
    out.contentType = radio.contentType();
    out.metadataInterval = radio.metadataInterval();
    out.playlistType = radio.playlistType();
    out.state = radio.radioState();
    out.error = radio.radioError();
    return out;
}

// Serves one reply on the radio's current connection; `afterBody`, when
// given, receives what the radio made of it before the reply ends.
void serve(HarnessRadio& radio, const Recorder& recorder, const Input& in, const Reply& reply, bool whole,
           std::uint32_t& cut, Outcome* afterBody) {
    const auto connection = radio.opened.back();
    const ns::URL url = connection->currentRequest().url();
    const auto response = readHead(url, reply.head);
    if (!response) {
        radio.didFailWithError(*connection, ns::Error(ns::kURLErrorDomain, ns::kURLErrorBadServerResponse,
                                                      "the server's reply has no head"));
        settle();
        return;
    }
    if (response->isRedirect()) {
        if (const auto location = response->valueForHTTPHeaderField("Location")) {
            if (const auto target = url.resolve(*location)) {
                net::URLRequest proposed = connection->currentRequest();
                proposed.setURL(*target);
                const auto next = radio.willSendRequest(*connection, proposed, &*response);
                settle();
                // Followed by the connection itself: the next reply answers it.
                if (next || connection->isCancelled()) return;
            }
        }
    }
    radio.didReceiveResponse(*connection, *response);
    settle();
    for (std::size_t at = 0; at < reply.body.size() && !connection->isCancelled();) {
        std::size_t n = reply.body.size() - at;
        if (!whole) {
            cut ^= cut << 13, cut ^= cut >> 17, cut ^= cut << 5;
            n = std::min<std::size_t>(n, 1 + cut % 1500);
        }
        radio.didReceiveData(*connection, ns::Data(reply.body.begin() + std::ptrdiff_t(at),
                                                   reply.body.begin() + std::ptrdiff_t(at + n)));
        at += n;
        settle();
    }
    if (afterBody) *afterBody = snapshot(radio, recorder);
    if (connection->isCancelled()) return;
    if (in.jumpClock) ns::RunLoop::main().advance(61);
    if (connection->isCancelled()) return;
    if (in.failAtEnd)
        radio.didFailWithError(*connection, ns::Error(ns::kURLErrorDomain, ns::kURLErrorNetworkConnectionLost,
                                                      "the network connection was lost"));
    else
        radio.didFinishLoading(*connection);
    settle();
}

Outcome play(const Input& in, bool whole) {
    auto url = ns::URL::parse(in.address);
    auto radio = HarnessRadio::make(*url);
    auto recorder = std::make_shared<Recorder>();
    radio->setDelegate(recorder);
    // The queue starts only at a stream's end (30 s of audio is more than
    // an input holds), so nothing runs on the audio thread before then.
    radio->setBufferInSeconds(30);
    radio->play();
    settle();
    std::uint32_t cut = in.cutSeed | 1;
    Outcome first = snapshot(*radio, *recorder);
    // Each reply answers the request in flight: the radio's latest
    // connection, or the one a followed redirect sent again.
    for (std::size_t served = 0; served < in.replies.size() && radio->hasConnection(); ++served) {
        serve(*radio, *recorder, in, in.replies[served], whole, cut, served == 0 ? &first : nullptr);
        if (radio->radioState() == kRadioStateError) check(!radio->hasConnection());
    }
    check(radio->radioState() != kRadioStateError || !radio->hasConnection());
    radio->shutdown();
    std::weak_ptr<HarnessRadio> gone = radio;
    radio.reset();
    // The last reference goes once the lock queue has run dry.
    check(ns::RunLoop::main().runUntil([&] { return gone.expired(); }, 10));
    ns::RunLoop::main().advance(120);  // timers left behind fire into nothing
    settle();
    return first;
}

bool audioPathFailed(const Outcome& o) {
    return o.state == kRadioStateError && o.error >= kRadioErrorFileStreamGetProperty && o.error <= kRadioErrorDecoding;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ns::ManualClock::install();
    net::Reachability::setBackend(
        std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
    au::OutputConfiguration output;
    output.kind = au::OutputConfiguration::Kind::Null;
    output.fast = true;
    au::AudioOutput::setConfiguration(output);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input in = parse(data, size);
    const Outcome pieces = play(in, false);
    const Outcome whole = play(in, true);
    // The parser's own failures come from the audio queue's thread too.
    if (!audioPathFailed(pieces) && !audioPathFailed(whole)) {
        check(pieces.titles == whole.titles);
        check(pieces.requested == whole.requested);
        check(pieces.name == whole.name && pieces.genre == whole.genre && pieces.url == whole.url);
        check(pieces.contentType == whole.contentType && pieces.metadataInterval == whole.metadataInterval);
        check(pieces.playlistType == whole.playlistType);
    }
    return 0;
}
