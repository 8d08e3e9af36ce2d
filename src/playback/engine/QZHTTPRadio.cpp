/*
 * Plays an internet radio over HTTP: a request either collects a playlist (httpState_ 0), which is
 * parsed into a stream address that is requested in turn, or receives an audio body (httpState_
 * 1), whose bytes pass through in-band ICY header and metadata handling into the audio path.
 * Whether a body is a playlist is settled by the address's extension, then by Content-Type, and
 * when both leave it open by probing the first bytes; redirects and nested playlists share one hop
 * counter that play resets. When the audio path reports a full packet FIFO, reading is paused and
 * later bytes wait in heldAudio_ until it drains. Timers, reachability notifications and
 * background tasks drive the start deadline, buffering stalls and the 60-second reconnection wait;
 * instances must come from initWithURL, because observing notifications needs shared_from_this.
 */
#include "playback/engine/QZHTTPRadio.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/Timer.h"
#include "playback/engine/QZASXParser.h"
#include "playback/engine/QZICYDemuxer.h"
#include "playback/engine/QZM3UParser.h"
#include "playback/engine/QZPLSParser.h"
#include "playback/engine/QZPlaylistText.h"
#include "playback/engine/QZXSPFParser.h"
#include "ui/UIApplication.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

constexpr const char* kLog = "radio";

// Slides a window of the needle's length over the text one byte at a time; for example
// "Audio/X-MPEGURL; charset=utf-8" contains "audio/x-mpegurl" at offset 0.
bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at)
        if (qzplaylist::equalsIgnoringCase(text.substr(at, needle.size()), needle)) return true;
    return false;
}

std::string_view trimWhitespace(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The integer a header value starts with (leading blanks and a sign
// allowed), 0 when there is none; clamped to the range of int.
int intValue(std::string_view text) {
    // Digits are read until the first other character: "  -42 s" gives -42, while "+" or "abc"
    // give 0.
    text = trimWhitespace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Clamping as soon as the value passes INT_MAX keeps value * 10 within long long, so even
        // a 30-digit header cannot overflow; a negative header ends at -INT_MAX.
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    return int(negative ? -value : value);
}

// Metadata intervals below 1 mean the stream carries no metadata.
int metadataIntervalFrom(std::string_view text) { return std::max(intValue(text), 0); }

// A response with one of these statuses that reaches didReceiveResponse is treated as an HTTP
// failure.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// --- Creation --------------------------------------------------------------

std::shared_ptr<QZHTTPRadio> QZHTTPRadio::initWithURL(const ns::URL& url) {
    // The scheme as written, compared exactly: "HTTP://" is refused.
    const std::string& text = url.absoluteString();
    // rfind from position 0 can only match at the start, so these are prefix tests; any other
    // scheme yields nullptr and no radio.
    if (text.rfind("http:", 0) != 0 && text.rfind("https:", 0) != 0) return nullptr;
    std::shared_ptr<QZHTTPRadio> radio(new QZHTTPRadio(url));
    // Needs shared_from_this, so it can only run once the shared_ptr owns the radio, which rules
    // out the constructor.
    radio->observeNotifications();
    return radio;
}

QZHTTPRadio::QZHTTPRadio(ns::URL url) : QZRadio(std::move(url)) {
    setupPlaylistParserForExtension();
    // An address whose extension names no playlist is requested as audio at once (state 1);
    // otherwise the playlist is fetched first (state 0), though the response may still change the
    // state.
    httpState_ = playlistType_ == kPlaylistTypeNone ? 1 : 0;
}

QZHTTPRadio::~QZHTTPRadio() {
    observers_.clear();
    if (urlConnection_) urlConnection_->cancel();
    if (reachability_) reachability_->stopNotifier();
    if (bufferTimer_) bufferTimer_->invalidate();
    if (reconnectTimer_) reconnectTimer_->invalidate();
    if (startTimer_) startTimer_->invalidate();
}

void QZHTTPRadio::observeNotifications() {
    // Each observer holds only a weak pointer and locks it per notification, so the observations
    // do not keep the radio alive and do nothing once it is gone.
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    auto& center = ns::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(kQZNetworkReachabilityChangedNotification, nullptr, nullptr,
                                            [weak](const ns::Notification& n) {
                                                if (auto self = weak.lock()) self->onReachabilityChanged(n);
                                            }));
    observers_.push_back(center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                                            [weak](const ns::Notification& n) {
                                                if (auto self = weak.lock()) self->onBackground(n);
                                            }));
    observers_.push_back(center.addObserver(ui::UIApplicationWillEnterForegroundNotification, nullptr, nullptr,
                                            [weak](const ns::Notification& n) {
                                                if (auto self = weak.lock()) self->onForeground(n);
                                            }));
}

// --- Detection ---------------------------------------------------------------

int QZHTTPRadio::playlistTypeForExtension(const ns::URL& url) {
    const std::string extension = url.pathExtension();
    // Both .m3u and .m3u8 count as M3U; case is ignored, so ".PLS" and ".pls" are alike.
    if (qzplaylist::equalsIgnoringCase(extension, "m3u") || qzplaylist::equalsIgnoringCase(extension, "m3u8"))
        return kPlaylistTypeM3U;
    if (qzplaylist::equalsIgnoringCase(extension, "pls")) return kPlaylistTypePLS;
    if (qzplaylist::equalsIgnoringCase(extension, "xspf")) return kPlaylistTypeXSPF;
    if (qzplaylist::equalsIgnoringCase(extension, "asx")) return kPlaylistTypeASX;
    return kPlaylistTypeNone;
}

void QZHTTPRadio::setupPlaylistParserForExtension() {
    // The old type and parser are cleared before new ones are derived from url_; an address
    // without a known extension leaves the parser null.
    playlistType_ = kPlaylistTypeNone;
    playlistParser_.reset();
    playlistType_ = playlistTypeForExtension(url_);
    playlistParser_ = playlistParserForType(playlistType_);
}

int QZHTTPRadio::playlistTypeForContentType(const std::optional<std::string>& contentType) {
    if (!contentType) return kPlaylistTypeNone;
    const std::string_view type = *contentType;
    // Substring matching lets parameters or extra text around the media type still match; the
    // groups are tried in order, so M3U wins when a value names two kinds.
    const auto any = [&](std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return containsIgnoringCase(type, n); });
    };
    if (any({"audio/mpegurl", "audio/x-mpegurl", "application/vnd.apple.mpegurl", "application/x-mpegurl"}))
        return kPlaylistTypeM3U;
    if (any({"video/x-ms-asf", "audio/x-ms-asf", "audio/x-ms-wax", "video/x-ms-wvx", "video/x-ms-asx"}))
        return kPlaylistTypeASX;
    if (any({"audio/x-scpls", "application/pls+xml"})) return kPlaylistTypePLS;
    if (any({"application/xspf+xml"})) return kPlaylistTypeXSPF;
    return kPlaylistTypeNone;
}

std::unique_ptr<QZPlaylistParserProtocol> QZHTTPRadio::playlistParserForType(int type) {
    switch (type) {
        case kPlaylistTypeM3U: return std::make_unique<QZM3UParser>();
        case kPlaylistTypePLS: return std::make_unique<QZPLSParser>();
        case kPlaylistTypeXSPF: return std::make_unique<QZXSPFParser>();
        case kPlaylistTypeASX: return std::make_unique<QZASXParser>();
        default: return nullptr;
    }
}

bool QZHTTPRadio::contentTypeLeavesKindOpen(const std::optional<std::string>& contentType) {
    if (!contentType) return true;
    std::string_view type = *contentType;
    // Parameters after the first semicolon and surrounding blanks are dropped: "text/plain;
    // charset=utf-8" becomes "text/plain" and counts as open, as does an empty or missing type.
    type = trimWhitespace(type.substr(0, type.find(';')));
    for (std::string_view open : {"text/plain", "application/octet-stream", "application/xml", "text/xml"})
        if (qzplaylist::equalsIgnoringCase(type, open)) return true;
    return type.empty();
}

// Returns a playlist kind, kPlaylistTypeNone when the bytes show it is not a playlist, or nullopt
// when more bytes are needed; once the body is complete or at least kContentProbeBytes have
// arrived, the cases that answer with undecided give none instead of waiting.
std::optional<int> QZHTTPRadio::playlistTypeForContent(std::string_view head, bool complete) {
    const bool enough = complete || head.size() >= kContentProbeBytes;
    // A UTF-8 byte order mark and leading blanks are skipped before any marker is compared.
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!head.empty() && isSpace(head.front())) head.remove_prefix(1);
    const std::optional<int> undecided = enough
                                             ? std::optional<int>(kPlaylistTypeNone)
                                             : std::nullopt;
    if (head.empty()) return undecided;
    // A marker: decided once there are as many bytes as it has.
    const auto marker = [&](std::string_view text, int type) -> std::optional<int> {
        // With head "#EX" and an unfinished body, head is shorter than "#EXTM3U" but a prefix of
        // it, so the answer waits; with "#EXTINF" seven bytes are there and do not match, so it is
        // none.
        if (head.size() >= text.size())
            return qzplaylist::startsWithIgnoringCase(head, text) ? type : kPlaylistTypeNone;
        if (!qzplaylist::startsWithIgnoringCase(text, head)) return kPlaylistTypeNone;
        return complete ? std::optional<int>(kPlaylistTypeNone) : std::nullopt;
    };
    switch (head.front()) {
        case '#': return marker("#EXTM3U", kPlaylistTypeM3U);
        case '[':
            // An undecided PLS answer returns here too, since an empty optional differs from
            // kPlaylistTypeNone; only a definite no tries the ASX marker. For "[Ref" the PLS
            // marker says no and the ASX marker, of which it is a prefix, waits.
            if (auto pls = marker("[playlist]", kPlaylistTypePLS); pls != kPlaylistTypeNone) return pls;
            return marker("[Reference]", kPlaylistTypeASX);
        case 'h':
        case 'H': {
            // A first line that is an http(s) address: a bare M3U.
            const auto startsLike = [&](std::string_view scheme) {
                // A prefix either way, so a head still as short as "htt" stays in play until more
                // bytes decide.
                return qzplaylist::startsWithIgnoringCase(head, scheme) ||
                       qzplaylist::startsWithIgnoringCase(scheme, head);
            };
            if (!startsLike("http://") && !startsLike("https://")) return kPlaylistTypeNone;
            const std::size_t end = head.find_first_of("\r\n");
            // Without a line end the line may still grow, so the answer waits until enough bytes
            // or the whole body have come; then the whole head is taken as the line.
            if (end == std::string_view::npos && !undecided) return std::nullopt;
            const std::string_view line = qzplaylist::trim(head.substr(0, end));
            const bool address =
                qzplaylist::isStreamAddress(line) && line.find_first_of(" \t") == std::string_view::npos;
            return address ? kPlaylistTypeM3U : kPlaylistTypeNone;
        }
        case '<': {
            // The root element's name, past a declaration, comments and a
            // document type.
            std::size_t at = 0;
            while (at < head.size()) {
                const std::string_view rest = head.substr(at);
                std::string_view close;
                // "<!--" is tested before the bare "<!", so a comment is skipped to its "-->" and
                // not to the first ">" inside it.
                if (rest.starts_with("<?"))
                    close = "?>";
                else if (rest.starts_with("<!--"))
                    close = "-->";
                else if (rest.starts_with("<!"))
                    close = ">";
                else if (rest.front() == '<')
                    break;
                else if (isSpace(rest.front())) {
                    ++at;
                    continue;
                } else {
                    // Text before the root element means the head is none of the XML playlists.
                    return kPlaylistTypeNone;
                }
                const std::size_t end = rest.find(close);
                // A construct not yet closed waits for more bytes, or counts as none once enough
                // have come.
                if (end == std::string_view::npos) return undecided;
                at += end + close.size();
            }
            // When everything up to the end was skipped, at equals the head's size and tag is
            // empty, so no name end is found and the answer is undecided.
            const std::string_view tag = head.substr(std::min(at + 1, head.size()));
            const std::size_t nameEnd = tag.find_first_of(" \t\r\n/>");
            if (nameEnd == std::string_view::npos) return undecided;
            std::string_view name = tag.substr(0, nameEnd);
            // A namespace prefix is dropped, so "<x:playlist" reads as playlist; "<?xml
            // version='1.0'?> <playlist version='1'>" gives XSPF and "<asx version='3.0'>" gives
            // ASX.
            if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
            if (qzplaylist::equalsIgnoringCase(name, "playlist")) return kPlaylistTypeXSPF;
            if (qzplaylist::equalsIgnoringCase(name, "asx")) return kPlaylistTypeASX;
            return kPlaylistTypeNone;
        }
        default: return kPlaylistTypeNone;
    }
}

bool QZHTTPRadio::supportedContentType(const std::optional<std::string>& contentType) {
    // A missing type is accepted; otherwise any listed type appearing anywhere in the value
    // refuses the stream.
    if (!contentType) return true;
    for (const char* refused : {"application/ogg", "audio/ogg", "application/octet-stream", "video/x-flv"})
        if (containsIgnoringCase(*contentType, refused)) return false;
    return true;
}

// --- Play, pause, shutdown -------------------------------------------------------

void QZHTTPRadio::play() {
    // Ignored after shutdown and while already playing, so a second play does not restart a
    // running stream.
    if (shutDown_ || playerState_.playing_) return;
    playerState_.playing_ = true;
    playerState_.paused_ = false;
    // Every per-stream value is reset, including the shared hop counter and the last failure's
    // details, so a retry starts as if fresh.
    metadataInterval_ = 0;
    icy_.reset(0);
    buffersInUse_ = 0;
    icyStartFound_ = icyEndFound_ = icyHeadersParsed_ = false;
    connectionFinished_ = false;
    connectionError_ = false;
    waitingForReconnection_ = false;
    waitForEmptyBuffers_ = false;
    playerState_.bufferSize_ = 4096;
    playerState_.totalBytes_ = 0;
    chain_.reset();
    failureReason_ = QZHTTPFailureReason::None;
    failureStatus_ = 0;
    failureSize_ = 0;
    failureError_.reset();
    // A reconnection that gets here no longer needs its deadline.
    stopReconnectTimer();

    if (!reachability_) makeReachability();
    // Without a reachability target the network state is unknown: try.
    const QZNetworkStatus status = reachability_ ? reachability_->currentReachabilityStatus() : QZReachableViaWiFi;
    if (status == QZReachableViaWiFi) connectionType_ = QZReachableViaWiFi;
    if (status == QZReachableViaWWAN) connectionType_ = QZReachableViaWWAN;

    if (status != QZNotReachable) {
        setState(kRadioStateConnecting);
        // State 1 asks for the audio body directly; state 0 fetches the playlist first.
        if (httpState_ == 1)
            requestAudioStream();
        else
            requestPlaylist();
        return;
    }
    // With no network there is no reconnection wait: playing is undone, reachability released and
    // the radio fails.
    playerState_.playing_ = false;
    dropReachability();
    fail(kRadioErrorNetworkError);
}

void QZHTTPRadio::pause() {
    // A second pause only matters during the reconnection wait, which it ends by stopping the
    // timer and reachability and going to stopped; otherwise it does nothing.
    if (playerState_.paused_) {
        // The owner pauses a radio that waits to reconnect: it stops waiting
        // rather than coming back on its own when the network returns.
        if (waitingForReconnection_ && !shutDown_) {
            stopReconnectTimer();
            dropReachability();
            waitingForReconnection_ = false;
            connectionError_ = false;
            setState(kRadioStateStopped);
        }
        return;
    }
    // When the audio path answers true here, the final state is left to it rather than set to
    // stopped below.
    const bool draining = pauseAudioPath();
    cancelConnection();
    stopBufferTimer();
    stopReconnectTimer();
    stopStartTimer();
    dropReachability();

    // A connection error pauses into a 60-second wait watched by a fresh reachability notifier,
    // and if the network is already back play restarts at once; a second error during the wait
    // ends in a network error. For example, a dropped connection with no network reaches here from
    // didFailWithError, then either onReachabilityChanged restarts play or onReconnectTimerFired
    // fails the radio.
    if (connectionError_) {
        if (!waitingForReconnection_) {
            waitingForReconnection_ = true;
            setState(kRadioStateBuffering);
            startReconnectTimerWithTimeout(60);
            makeReachability();
            const QZNetworkStatus status =
                reachability_ ? reachability_->currentReachabilityStatus() : QZNotReachable;
            if (status == QZReachableViaWWAN || status == QZReachableViaWiFi) {
                stopReconnectTimer();
                play();
            }
        } else {
            fail(kRadioErrorNetworkError);
        }
        return;
    }
    if (!draining) setState(kRadioStateStopped);
}

void QZHTTPRadio::shutdown() {
    // A second shutdown returns at once; shutDown_ also makes play and the timer and reachability
    // handlers do nothing afterwards.
    if (shutDown_) return;
    shutDown_ = true;
    stopAudioPath();
    observers_.clear();
    dropReachability();
    cancelConnection();
    stopBufferTimer();
    stopReconnectTimer();
    stopStartTimer();
    endBackgroundTask();
    // Outlive every block already queued on the lock queue.
    releaseAfterLockQueue();
}

void QZHTTPRadio::fail(int error) { fail(error, QZHTTPFailureReason::None); }

void QZHTTPRadio::fail(int error, QZHTTPFailureReason reason) {
    // The reason and error are stored before setState, so anything the state change triggers can
    // read them.
    failureReason_ = reason;
    radioError_ = error;
    setState(kRadioStateError);
}

// --- Requests ----------------------------------------------------------------

void QZHTTPRadio::requestPlaylist() {
    // Locally cached data is ignored so each request reaches the server; httpTimeout_ sets the
    // request's timeout.
    net::URLRequest request(url_, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, double(httpTimeout_));
    if (httpUserAgent_) request.setValue(*httpUserAgent_, "User-Agent");
    startConnection(std::move(request));
}

void QZHTTPRadio::requestAudioStream() {
    net::URLRequest request(url_, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, double(httpTimeout_));
    // Only the audio request asks the server to interleave ICY metadata; a playlist request does
    // not.
    request.setValue("1", "Icy-Metadata");
    request.setValue("no-cache", "Cache-Control");
    if (httpUserAgent_) request.setValue(*httpUserAgent_, "User-Agent");
    startConnection(std::move(request));
}

void QZHTTPRadio::startConnection(net::URLRequest request) {
    // Cancelling first also clears held audio, probe state and a pending end, and icyHead_ is
    // emptied, so nothing of the previous body reaches the new one.
    cancelConnection();
    icyHead_.clear();
    // The connection gets a weak delegate, so it does not keep the radio alive.
    std::weak_ptr<net::URLConnectionDelegate> delegate =
        std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    urlConnection_ = openConnection(std::move(request), std::move(delegate));
}

std::shared_ptr<net::URLConnection> QZHTTPRadio::openConnection(net::URLRequest request,
                                                                 std::weak_ptr<net::URLConnectionDelegate> delegate) {
    auto connection = net::URLConnection::create(std::move(request), std::move(delegate));
    connection->start();
    return connection;
}

void QZHTTPRadio::cancelConnection() {
    // With no connection nothing is reset here, readingPaused_ and heldAudio_ included.
    if (!urlConnection_) return;
    urlConnection_->cancel();
    urlConnection_.reset();
    readingPaused_ = false;
    heldAudio_.clear();
    finishPending_ = false;
    probing_ = false;
    probeHead_.clear();
}

// --- Connection delegate -------------------------------------------------------

std::optional<net::URLRequest> QZHTTPRadio::willSendRequest(net::URLConnection& connection,
                                                            const net::URLRequest& request,
                                                            const net::HTTPURLResponse* redirectResponse) {
    // Ordinary requests, and callbacks from a connection that is no longer current, pass
    // unchanged.
    if (!redirectResponse || !isCurrent(connection)) return request;
    // The hop counter is shared with finishPlaylist, so redirects and nested playlists together
    // are bounded by it.
    if (!chain_.recordHop()) {
        ns::Log::warning(kLog, "too many redirects");
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::TooManyHops);
        return std::nullopt;
    }
    // Only http and https are followed, and a secure stream stays secure, as
    // the HTTP client has it.
    if (!net::isLoadableURL(request.url())) {
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::RedirectToOtherScheme);
        return std::nullopt;
    }
    if (redirectResponse->url().scheme() == "https" && request.url().scheme() == "http") {
        ns::Log::warning(kLog, "a redirect from https to http was refused");
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::RedirectToPlainHTTP);
        return std::nullopt;
    }
    const int status = redirectResponse->statusCode();
    // These four are followed by cancelling and starting a fresh request, so the target's
    // extension is detected again and an audio request is rebuilt with its ICY headers; 308 is
    // left to the connection.
    if (status == 301 || status == 302 || status == 303 || status == 307) {
        followRedirectTo(request.url());
        return std::nullopt;
    }
    return request;  // the connection follows the rest itself
}

void QZHTTPRadio::followRedirectTo(const ns::URL& target) {
    cancelConnection();
    url_ = target;
    setupPlaylistParserForExtension();
    // A target with a playlist extension is fetched as a playlist, any other as audio; a redirect
    // to "/live.pls" leads to requestPlaylist.
    if (playlistType_ != kPlaylistTypeNone) {
        httpState_ = 0;
        requestPlaylist();
    } else {
        httpState_ = 1;
        requestAudioStream();
    }
}

void QZHTTPRadio::didReceiveResponse(net::URLConnection& connection, const net::HTTPURLResponse& response) {
    if (!isCurrent(connection)) return;
    const int status = response.statusCode();
    // A redirect that reaches here had no Location that makes an address.
    if (status >= 400 || isRedirectStatus(status)) {
        failureStatus_ = status;
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::HTTPStatus);
        return;
    }
    // In playlist state the body is only collected; a declared length above kMaxPlaylistBytes
    // fails at once, while a negative one passes here and didReceiveData still counts the bytes.
    if (httpState_ == 0) {
        playlistData_.clear();
        if (response.expectedContentLength() > std::int64_t(kMaxPlaylistBytes)) {
            ns::Log::warning(kLog, "playlist too large");
            failureSize_ = std::uint64_t(response.expectedContentLength());
            fail(kRadioErrorPlaylistParsing, QZHTTPFailureReason::PlaylistTooLarge);
        }
        return;
    }

    const net::HTTPHeaders& headers = response.allHeaderFields();
    // Each response is a stream of its own.
    icyStartFound_ = icyEndFound_ = icyHeadersParsed_ = false;
    icyProbeDone_ = false;
    metadataInterval_ = 0;

    const auto announcedType = headers.value("content-type");
    if (announcedType) {
        contentType_ = *announcedType;
        const int playlistType = playlistTypeForContentType(contentType_);
        // A playlist Content-Type switches this connection to collecting: the rest of the same
        // body goes to playlistData_ and is parsed in finishPlaylist.
        if (playlistType != kPlaylistTypeNone) {
            // A playlist after all: collect it and parse it at the end.
            httpState_ = 0;
            playlistType_ = playlistType;
            playlistParser_ = playlistParserForType(playlistType);
            playlistData_.clear();
            if (response.expectedContentLength() > std::int64_t(kMaxPlaylistBytes)) {
                ns::Log::warning(kLog, "playlist too large");
                failureSize_ = std::uint64_t(response.expectedContentLength());
                fail(kRadioErrorPlaylistParsing, QZHTTPFailureReason::PlaylistTooLarge);
            }
            return;
        }
    }
    // Probing happens only when the type is missing or generic and the extension names no
    // playlist; the response is kept so beginStream can use its headers once the first bytes
    // decide.
    if (contentTypeLeavesKindOpen(announcedType) && playlistTypeForExtension(url_) == kPlaylistTypeNone) {
        // Neither the type nor the address tells: the first bytes will.
        probing_ = true;
        probeHead_.clear();
        probedResponse_ = response;
        return;
    }
    // Types such as Ogg or FLV are refused before any audio stream is opened.
    if (!supportedContentType(contentType_)) {
        fail(kRadioErrorUnknown);
        return;
    }
    beginStream(response);
}

void QZHTTPRadio::beginStream(const net::HTTPURLResponse& response) {
    const net::HTTPHeaders& headers = response.allHeaderFields();
    // A value below 1 means no metadata; the in-band header check in parseAudioData runs only
    // while the interval is 0.
    if (auto interval = headers.value("icy-metaint")) {
        metadataInterval_ = metadataIntervalFrom(*interval);
        icyHeadersParsed_ = true;
    }
    icy_.reset(metadataInterval_);
    bool metadata = false;
    // Each present header is decoded and stored, and one radioMetadataReady message follows if any
    // of the three was there.
    auto take = [&](const char* name, std::optional<std::string>& field) {
        if (auto value = headers.value(name)) {
            field = QZICYDemuxer::decodeText(*value);
            metadata = true;
        }
    };
    take("icy-name", radioName_);
    take("icy-genre", radioGenre_);
    take("icy-url", radioUrl_);
    if (metadata) sendToDelegate([](QZRadioDelegate& d, const std::shared_ptr<QZRadio>& r) { d.radioMetadataReady(r); });

    playerState_.buffering_ = true;
    setState(kRadioStateBuffering);
    // The file type hint comes from Content-Type; if the audio file stream cannot open, the radio
    // fails before the start timer is armed.
    if (!openAudioFileStream(fileTypeHintForContentType(contentType_))) {
        fail(kRadioErrorFileStreamOpen);
        return;
    }
    // Arms the deadline by which playback must begin; onStartTimerFired fails the radio otherwise.
    startStartTimer();
    audioData_.clear();
}

void QZHTTPRadio::endProbe(int playlistType, bool finished) {
    probing_ = false;
    std::vector<std::uint8_t> head;
    // Swapping both takes the bytes and leaves probeHead_ empty for a later probe.
    head.swap(probeHead_);
    // A playlist head becomes the start of playlistData_; with httpState_ now 0 later bytes of the
    // same body append to it, and a finished body is parsed at once.
    if (playlistType != kPlaylistTypeNone) {
        httpState_ = 0;
        playlistType_ = playlistType;
        playlistParser_ = playlistParserForType(playlistType);
        playlistData_ = std::move(head);
        if (finished) finishPlaylist();
        return;
    }
    if (!supportedContentType(contentType_)) {
        fail(kRadioErrorUnknown);
        return;
    }
    const net::HTTPURLResponse response = std::move(probedResponse_);
    beginStream(response);
    // beginStream may have failed or cancelled the connection, and then the probed bytes are
    // dropped.
    if (!urlConnection_ || radioState() == kRadioStateError) return;
    // The probed bytes are fed as the start of the audio body, ahead of anything later from the
    // connection.
    feedStream(head.data(), head.size());
    if (!finished || !urlConnection_) return;
    // If the body already ended, the end waits behind any bytes held by a paused read.
    if (!heldAudio_.empty())
        finishPending_ = true;
    else
        handleStreamEnd();
}

void QZHTTPRadio::didReceiveData(net::URLConnection& connection, const ns::Data& data) {
    if (!isCurrent(connection)) return;
    if (httpState_ == 1 && probing_) {
        // Each read appends and examines the whole head again, so a marker split across reads is
        // still found.
        probeHead_.insert(probeHead_.end(), data.begin(), data.end());
        const std::string_view head(reinterpret_cast<const char*>(probeHead_.data()), probeHead_.size());
        if (const auto type = playlistTypeForContent(head, false)) endProbe(*type, false);
        return;
    }
    if (httpState_ == 1) {
        // Bytes that were on their way when reading stopped wait their turn.
        if (readingPaused_ || !heldAudio_.empty()) {
            heldAudio_.insert(heldAudio_.end(), data.begin(), data.end());
            return;
        }
        feedStream(data.data(), data.size());
        return;
    }
    // The limit is on bytes actually collected, whatever length the response declared; on overflow
    // the buffer's memory is released too.
    if (playlistData_.size() + data.size() > kMaxPlaylistBytes) {
        ns::Log::warning(kLog, "playlist too large");
        playlistData_.clear();
        playlistData_.shrink_to_fit();
        fail(kRadioErrorPlaylistParsing, QZHTTPFailureReason::PlaylistTooLarge);
        return;
    }
    playlistData_.insert(playlistData_.end(), data.begin(), data.end());
}

void QZHTTPRadio::didFinishLoading(net::URLConnection& connection) {
    if (!isCurrent(connection)) return;
    if (httpState_ == 1 && probing_) {
        const std::string_view head(reinterpret_cast<const char*>(probeHead_.data()), probeHead_.size());
        endProbe(playlistTypeForContent(head, true).value_or(kPlaylistTypeNone), true);
        return;
    }
    if (httpState_ == 1) {
        // The end of the body waits until audioBufferFullChanged has fed the held bytes.
        if (!heldAudio_.empty()) {
            finishPending_ = true;  // after the held bytes
            return;
        }
        handleStreamEnd();
        return;
    }
    finishPlaylist();
}

void QZHTTPRadio::finishPlaylist() {
    std::optional<ns::URL> address;
    // For ASX only the named address is extracted, so its scheme can be reported below.
    if (playlistType_ == kPlaylistTypeASX) {
        // Only classified, never resolved or played.
        if (auto text = playlistParser_->parseStreamUrl(playlistData_)) address = ns::URL::parse(*text);
    } else if (playlistParser_) {
        // Other parsers resolve the address against url_, so relative entries work.
        address = playlistParser_->streamURL(playlistData_, url_);
    }
    playlistData_.clear();
    // No address, or one without a scheme, is a parsing error.
    if (!address || address->scheme().empty()) {
        fail(kRadioErrorPlaylistParsing);
        return;
    }
    url_ = *address;
    if (playlistType_ == kPlaylistTypeASX) {
        // The engine plays no ASX stream; it only tells what it named.
        const std::string scheme = address->scheme();
        fail(scheme == "mms" || scheme == "mmsh" ? kRadioErrorPlaylistMMSStreamDetected : kRadioErrorPlaylistParsing,
             QZHTTPFailureReason::ASXPlaylist);
        return;
    }
    // Only http and https streams are requested.
    if (!net::isLoadableURL(*address)) {
        fail(kRadioErrorPlaylistParsing);
        return;
    }
    // Each playlist step counts as a hop like a redirect: a playlist naming another playlist is
    // detected again in didReceiveResponse and comes back here until the counter refuses.
    if (!chain_.recordHop()) {
        ns::Log::warning(kLog, "too many playlists in a row");
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::TooManyHops);
        return;
    }
    httpState_ = 1;
    requestAudioStream();
}

void QZHTTPRadio::didFailWithError(net::URLConnection& connection, const ns::Error& error) {
    if (!isCurrent(connection)) return;
    ns::Log::info(kLog, "connection failed: " + ns::terminalQuoted(error.localizedDescription()));
    failureError_ = error;
    // A failure while collecting a playlist is final, with no reconnection wait.
    if (httpState_ != 1) {
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::ConnectionFailed);
        return;
    }
    if (!playerState_.playing_) return;  // paused meanwhile
    // No reachability object or no network means the link was lost, and the radio pauses into the
    // reconnection wait; with the network up, the failure is reported as host not reachable at
    // once.
    if (!reachability_ || !reachability_->isReachable()) {
        connectionError_ = true;
        pause();
        return;
    }
    dropReachability();
    fail(kRadioErrorHostNotReachable, QZHTTPFailureReason::ConnectionFailed);
}

// --- ICY data ------------------------------------------------------------------

void QZHTTPRadio::feedStream(const std::uint8_t* bytes, std::size_t size) {
    // In slices, so that a full packet FIFO can stop the reading between two;
    // the rest then waits in heldAudio_.
    constexpr std::size_t kSlice = 4096;
    // feeding_ tells audioBufferFullChanged that this loop is running and will carry on by itself.
    feeding_ = true;
    std::size_t at = 0;
    while (at < size) {
        // For example 10000 bytes are fed as 4096, 4096 and 1808; if the FIFO fills after the
        // first slice, the last 5904 bytes go to heldAudio_.
        const std::size_t n = std::min(kSlice, size - at);
        parseAudioData(bytes + at, n);
        at += n;
        // Without a connection the remaining bytes are dropped.
        if (!urlConnection_) break;  // failed or paused meanwhile
        if (readingPaused_ && at < size) {
            // Inserted at the front, so these bytes stay ahead of anything already held.
            heldAudio_.insert(heldAudio_.begin(), bytes + at, bytes + size);
            break;
        }
    }
    feeding_ = false;
}

void QZHTTPRadio::parseAudioData(const std::uint8_t* bytes, std::size_t size) {
    if (playerState_.paused_) return;
    std::vector<std::uint8_t> held;  // bytes that waited for the header decision

    // An in-band ICY header block can only open the body; it is gathered
    // across reads until its empty line.
    if (metadataInterval_ == 0 && !icyProbeDone_) {
        icyHead_.insert(icyHead_.end(), bytes, bytes + size);
        bytes = nullptr;
        size = 0;
        if (!icyStartFound_) {
            // Ten bytes are enough to compare against the status line "ICY 200 OK"; a shorter head
            // waits for the next read.
            if (icyHead_.size() < 10) return;
            const std::string_view start(reinterpret_cast<const char*>(icyHead_.data()), 10);
            // No ICY status line: the gathered bytes are ordinary audio, fed below, and the check
            // is not made again for this body.
            if (!qzplaylist::equalsIgnoringCase(start, "ICY 200 OK")) {
                icyProbeDone_ = true;
                held.swap(icyHead_);
            } else {
                icyStartFound_ = true;
            }
        }
        if (icyStartFound_) {
            const std::string_view head(reinterpret_cast<const char*>(icyHead_.data()), icyHead_.size());
            const std::size_t end = head.find("\r\n\r\n");
            // The limit is where the block ends, not how much one read
            // brought: the same body is refused however it is cut.
            if (end == std::string_view::npos ? icyHead_.size() > kMaxInBandHeaderBytes
                                              : end + 4 > kMaxInBandHeaderBytes) {
                ns::Log::warning(kLog, "in-band header block without end");
                fail(kRadioErrorNetworkError);
                return;
            }
            if (end == std::string_view::npos) return;
            // The block keeps its last line's CRLF, so every line ends in CRLF for
            // parseInBandHeaderLines.
            const bool metadata = parseInBandHeaderLines(head.substr(0, end + 2));
            // Bytes after the blank line are the start of the audio and are fed below.
            held.assign(icyHead_.begin() + std::ptrdiff_t(end + 4), icyHead_.end());
            icyHead_.clear();
            icyProbeDone_ = true;
            icyEndFound_ = true;
            icyHeadersParsed_ = true;
            // The demuxer restarts with the interval the in-band headers may have set.
            icy_.reset(metadataInterval_);
            if (!openAudioFileStream(fileTypeHintForContentType(contentType_))) return;
            if (metadata)
                sendToDelegate([](QZRadioDelegate& d, const std::shared_ptr<QZRadio>& r) { d.radioMetadataReady(r); });
        }
        bytes = held.data();
        size = held.size();
    }
    if (size == 0) return;
    // The audio callback answers true only while a connection remains and the radio is not paused;
    // metadata blocks are always accepted.
    icy_.feed(
        bytes, size,
        [this](const std::uint8_t* audio, std::size_t n) {
            appendAudioData(audio, n);
            // The audio path may have failed the stream meanwhile.
            return urlConnection_ && !playerState_.paused_;
        },
        [this](std::string_view block) {
            metadataBlockComplete(block);
            return true;
        });
}

bool QZHTTPRadio::parseInBandHeaderLines(std::string_view block) {
    bool metadata = false;
    std::size_t at = 0;
    // Lines are split on CRLF and a last line without one runs to the block's end; lines without a
    // colon are skipped.
    while (at < block.size()) {
        std::size_t end = block.find("\r\n", at);
        if (end == std::string_view::npos) end = block.size();
        // Each line is decoded before splitting, so the values are stored decoded, as the HTTP
        // headers are in beginStream.
        const std::string line = QZICYDemuxer::decodeText(block.substr(at, end - at));
        at = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name = trimWhitespace(std::string_view(line).substr(0, colon));
        const std::string value(trimWhitespace(std::string_view(line).substr(colon + 1)));
        // Names match case-insensitively and values are trimmed: "ICY-METAINT: 16000 " sets the
        // interval to 16000.
        if (qzplaylist::equalsIgnoringCase(name, "icy-metaint")) {
            metadataInterval_ = metadataIntervalFrom(value);
        } else if (qzplaylist::equalsIgnoringCase(name, "Content-Type")) {
            contentType_ = value;
        } else if (qzplaylist::equalsIgnoringCase(name, "icy-name")) {
            radioName_ = value;
            metadata = true;
        } else if (qzplaylist::equalsIgnoringCase(name, "icy-genre")) {
            radioGenre_ = value;
            metadata = true;
        } else if (qzplaylist::equalsIgnoringCase(name, "icy-url")) {
            radioUrl_ = value;
            metadata = true;
        }
    }
    // True if a name, genre or URL was found, so the caller sends radioMetadataReady.
    return metadata;
}

void QZHTTPRadio::metadataBlockComplete(std::string_view block) {
    auto title = QZICYDemuxer::streamTitle(QZICYDemuxer::decodeText(block));
    // Each title travels with its own message: two blocks read in one go
    // must not both report the later title.
    if (title) publishTitle(std::move(*title));
}

// --- Timers ----------------------------------------------------------------------

void QZHTTPRadio::startBufferTimerWithTimeout(unsigned seconds) {
    stopBufferTimer();
    if (!playerState_.buffering_) return;
    // When the application is not active, a background task is begun before the timer is armed.
    beginBackgroundTaskIfInBackground();
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    // The timer holds a weak pointer, so a released radio is not called.
    bufferTimer_ = ns::Timer::scheduled(double(seconds), false, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->onBufferTimerFired();
    });
}

void QZHTTPRadio::stopBufferTimer() {
    if (bufferTimer_) bufferTimer_->invalidate();
    bufferTimer_.reset();
}

void QZHTTPRadio::startReconnectTimerWithTimeout(unsigned seconds) {
    stopReconnectTimer();
    beginBackgroundTaskIfInBackground();
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    reconnectTimer_ = ns::Timer::scheduled(double(seconds), false, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->onReconnectTimerFired();
    });
}

void QZHTTPRadio::stopReconnectTimer() {
    if (reconnectTimer_) reconnectTimer_->invalidate();
    reconnectTimer_.reset();
}

void QZHTTPRadio::startStartTimer() {
    stopStartTimer();
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    startTimer_ = ns::Timer::scheduled(double(kFirstBufferingTimeout), false, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->onStartTimerFired();
    });
}

void QZHTTPRadio::stopStartTimer() {
    if (startTimer_) startTimer_->invalidate();
    startTimer_.reset();
}

void QZHTTPRadio::onStartTimerFired() {
    startTimer_.reset();
    // Acts only while the radio is still buffering and has not started; shutdown, an error or
    // playback has made the deadline moot.
    if (shutDown_ || playerState_.started_ || radioState() != kRadioStateBuffering) return;
    // A trickle, or a body the parser finds no audio in, would otherwise
    // keep the listener in silence for good.
    ns::Log::warning(kLog, "the stream did not start in time");
    // kRadioErrorNetworkError when packets were produced yet playback never started,
    // kRadioErrorUnknown when none were.
    fail(producedPackets_ ? kRadioErrorNetworkError : kRadioErrorUnknown, QZHTTPFailureReason::DidNotStart);
}

void QZHTTPRadio::onBufferTimerFired() {
    bufferTimer_.reset();
    if (shutDown_) return;
    if (!reachability_) makeReachability();
    // A buffering stall counts as a connection error, so pause enters the reconnection wait, or
    // fails the radio if a wait is already running.
    connectionError_ = true;
    pause();
}

void QZHTTPRadio::onReconnectTimerFired() {
    reconnectTimer_.reset();
    if (shutDown_) return;
    connectionError_ = true;
    if (waitingForReconnection_) {
        // The wait is over without getting the stream back.
        dropReachability();
        fail(kRadioErrorNetworkError);
        return;
    }
    pause();
}

// --- Network, application state ------------------------------------------------------

void QZHTTPRadio::makeReachability() {
    // May yield no object; the notifier is started only when one exists.
    reachability_ = QZReachability::reachabilityForInternetConnection();
    if (reachability_) reachability_->startNotifier();
}

void QZHTTPRadio::dropReachability() {
    if (!reachability_) return;
    reachability_->stopNotifier();
    reachability_.reset();
}

void QZHTTPRadio::onReachabilityChanged(const ns::Notification&) {
    // Ignored when no reachability notifier is held and after shutdown.
    if (!reachability_ || shutDown_) return;
    const QZNetworkStatus status = reachability_->currentReachabilityStatus();
    if (status == QZNotReachable) {
        // Losing the network after playback started begins a background task if the application is
        // not active.
        if (playerState_.started_) beginBackgroundTaskIfInBackground();
        return;
    }
    // During the reconnection wait the network's return restarts play at once.
    if (waitingForReconnection_) {
        stopReconnectTimer();
        play();
    } else if (playerState_.playing_ && connectionType_ == QZReachableViaWWAN && status == QZReachableViaWiFi) {
        // Move the stream from the mobile network to Wi-Fi.
        pause();
        play();
    }
}

void QZHTTPRadio::onBackground(const ns::Notification&) {
    const int state = radioState();
    // Only connecting or buffering need a background task, and a running task is not doubled.
    if ((state == kRadioStateConnecting || state == kRadioStateBuffering) && bgTask_ == 0) beginBackgroundTask();
}

void QZHTTPRadio::onForeground(const ns::Notification&) { endBackgroundTask(); }

void QZHTTPRadio::beginBackgroundTaskIfInBackground() {
    if (bgTask_ != 0) return;
    if (ui::UIApplication::sharedApplication().applicationState() == ui::UIApplicationState::Active) return;
    beginBackgroundTask();
}

void QZHTTPRadio::beginBackgroundTask() {
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    // When the task's time runs out, the handler ends it on the main queue if the radio still
    // exists.
    bgTask_ = ui::UIApplication::sharedApplication().beginBackgroundTaskWithExpirationHandler([weak] {
        ns::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) self->endBackgroundTask();
        });
    });
}

void QZHTTPRadio::endBackgroundTask() {
    if (bgTask_ == 0) return;
    ui::UIApplication::sharedApplication().endBackgroundTask(bgTask_);
    bgTask_ = 0;
}

// --- Hooks of the audio path -----------------------------------------------------------

void QZHTTPRadio::tearDownConnectionForError() {
    cancelConnection();
    // A radio in error stays there: no timer may start it again.
    stopBufferTimer();
    stopReconnectTimer();
    // Clearing the wait keeps onReachabilityChanged and onReconnectTimerFired from acting on it.
    waitingForReconnection_ = false;
}

void QZHTTPRadio::stateDidChange(int state) {
    // The start deadline only matters while connecting or buffering, so any other state stops it.
    if (state != kRadioStateBuffering && state != kRadioStateConnecting) stopStartTimer();
    if (state == kRadioStatePlaying || state == kRadioStateError) endBackgroundTask();
}

void QZHTTPRadio::audioBufferFullChanged(bool full) {
    // With no connection there is nothing to pause or resume.
    if (!urlConnection_) return;
    // Before the queue has started the bytes are needed to reach the start
    // threshold; afterwards a full FIFO means the server sends faster than
    // the audio plays.
    if (full && playerState_.started_ && !readingPaused_) {
        urlConnection_->pause();
        readingPaused_ = true;
        return;
    }
    // A full FIFO before the start, or while already paused, changes nothing; a FIFO no longer
    // full only matters if reading was paused.
    if (full || !readingPaused_) return;
    readingPaused_ = false;
    if (feeding_) {
        // The loop that is feeding goes on by itself.
        urlConnection_->resume();
        return;
    }
    // The held bytes are taken out first, so bytes held again during feeding start a fresh queue.
    std::vector<std::uint8_t> held;
    held.swap(heldAudio_);
    feedStream(held.data(), held.size());
    // Feeding may have filled the FIFO again or lost the connection; reading then stays paused
    // until the next change.
    if (readingPaused_ || !urlConnection_) return;
    // A body that ended while bytes were held is finished only now, after them.
    if (finishPending_) {
        finishPending_ = false;
        handleStreamEnd();
        return;
    }
    urlConnection_->resume();
}

}  // namespace vantuo
