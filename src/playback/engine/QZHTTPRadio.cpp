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

namespace {

constexpr const char* kLog = "radio";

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
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    return int(negative ? -value : value);
}

// Metadata intervals below 1 mean the stream carries no metadata.
int metadataIntervalFrom(std::string_view text) { return std::max(intValue(text), 0); }

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// --- Creation --------------------------------------------------------------

std::shared_ptr<QZHTTPRadio> QZHTTPRadio::initWithURL(const ns::URL& url) {
    // The scheme as written, compared exactly: "HTTP://" is refused.
    const std::string& text = url.absoluteString();
    if (text.rfind("http:", 0) != 0 && text.rfind("https:", 0) != 0) return nullptr;
    std::shared_ptr<QZHTTPRadio> radio(new QZHTTPRadio(url));
    radio->observeNotifications();
    return radio;
}

QZHTTPRadio::QZHTTPRadio(ns::URL url) : QZRadio(std::move(url)) {
    setupPlaylistParserForExtension();
    _httpState = _playlistType == kPlaylistTypeNone ? 1 : 0;
}

QZHTTPRadio::~QZHTTPRadio() {
    _observers.clear();
    if (_urlConnection) _urlConnection->cancel();
    if (_reachability) _reachability->stopNotifier();
    if (_bufferTimer) _bufferTimer->invalidate();
    if (_reconnectTimer) _reconnectTimer->invalidate();
    if (_startTimer) _startTimer->invalidate();
}

void QZHTTPRadio::observeNotifications() {
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    auto& center = ns::NotificationCenter::defaultCenter();
    _observers.push_back(center.addObserver(kQZNetworkReachabilityChangedNotification, nullptr, nullptr,
                                            [weak](const ns::Notification& n) {
                                                if (auto self = weak.lock()) self->onReachabilityChanged(n);
                                            }));
    _observers.push_back(center.addObserver(ui::UIApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                                            [weak](const ns::Notification& n) {
                                                if (auto self = weak.lock()) self->onBackground(n);
                                            }));
    _observers.push_back(center.addObserver(ui::UIApplicationWillEnterForegroundNotification, nullptr, nullptr,
                                            [weak](const ns::Notification& n) {
                                                if (auto self = weak.lock()) self->onForeground(n);
                                            }));
}

// --- Detection ---------------------------------------------------------------

int QZHTTPRadio::playlistTypeForExtension(const ns::URL& url) {
    const std::string extension = url.pathExtension();
    if (qzplaylist::equalsIgnoringCase(extension, "m3u") || qzplaylist::equalsIgnoringCase(extension, "m3u8"))
        return kPlaylistTypeM3U;
    if (qzplaylist::equalsIgnoringCase(extension, "pls")) return kPlaylistTypePLS;
    if (qzplaylist::equalsIgnoringCase(extension, "xspf")) return kPlaylistTypeXSPF;
    if (qzplaylist::equalsIgnoringCase(extension, "asx")) return kPlaylistTypeASX;
    return kPlaylistTypeNone;
}

void QZHTTPRadio::setupPlaylistParserForExtension() {
    _playlistType = kPlaylistTypeNone;
    _playlistParser.reset();
    _playlistType = playlistTypeForExtension(url_);
    _playlistParser = playlistParserForType(_playlistType);
}

int QZHTTPRadio::playlistTypeForContentType(const std::optional<std::string>& contentType) {
    if (!contentType) return kPlaylistTypeNone;
    const std::string_view type = *contentType;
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
    type = trimWhitespace(type.substr(0, type.find(';')));
    for (std::string_view open : {"text/plain", "application/octet-stream", "application/xml", "text/xml"})
        if (qzplaylist::equalsIgnoringCase(type, open)) return true;
    return type.empty();
}

std::optional<int> QZHTTPRadio::playlistTypeForContent(std::string_view head, bool complete) {
    const bool enough = complete || head.size() >= kContentProbeBytes;
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!head.empty() && isSpace(head.front())) head.remove_prefix(1);
    const std::optional<int> undecided = enough
                                             ? std::optional<int>(kPlaylistTypeNone)
                                             : std::nullopt;
    if (head.empty()) return undecided;
    // A marker: decided once there are as many bytes as it has.
    const auto marker = [&](std::string_view text, int type) -> std::optional<int> {
        if (head.size() >= text.size())
            return qzplaylist::startsWithIgnoringCase(head, text) ? type : kPlaylistTypeNone;
        if (!qzplaylist::startsWithIgnoringCase(text, head)) return kPlaylistTypeNone;
        return complete ? std::optional<int>(kPlaylistTypeNone) : std::nullopt;
    };
    switch (head.front()) {
        case '#': return marker("#EXTM3U", kPlaylistTypeM3U);
        case '[':
            if (auto pls = marker("[playlist]", kPlaylistTypePLS); pls != kPlaylistTypeNone) return pls;
            return marker("[Reference]", kPlaylistTypeASX);
        case 'h':
        case 'H': {
            // A first line that is an http(s) address: a bare M3U.
            const auto startsLike = [&](std::string_view scheme) {
                return qzplaylist::startsWithIgnoringCase(head, scheme) ||
                       qzplaylist::startsWithIgnoringCase(scheme, head);
            };
            if (!startsLike("http://") && !startsLike("https://")) return kPlaylistTypeNone;
            const std::size_t end = head.find_first_of("\r\n");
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
                    return kPlaylistTypeNone;
                }
                const std::size_t end = rest.find(close);
                if (end == std::string_view::npos) return undecided;
                at += end + close.size();
            }
            const std::string_view tag = head.substr(std::min(at + 1, head.size()));
            const std::size_t nameEnd = tag.find_first_of(" \t\r\n/>");
            if (nameEnd == std::string_view::npos) return undecided;
            std::string_view name = tag.substr(0, nameEnd);
            if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
            if (qzplaylist::equalsIgnoringCase(name, "playlist")) return kPlaylistTypeXSPF;
            if (qzplaylist::equalsIgnoringCase(name, "asx")) return kPlaylistTypeASX;
            return kPlaylistTypeNone;
        }
        default: return kPlaylistTypeNone;
    }
}

bool QZHTTPRadio::supportedContentType(const std::optional<std::string>& contentType) {
    if (!contentType) return true;
    for (const char* refused : {"application/ogg", "audio/ogg", "application/octet-stream", "video/x-flv"})
        if (containsIgnoringCase(*contentType, refused)) return false;
    return true;
}


// --- Play, pause, shutdown -------------------------------------------------------

void QZHTTPRadio::play() {
    if (_shutDown || _playerState.mPlaying) return;
    _playerState.mPlaying = true;
    _playerState.mPaused = false;
    _metadataInterval = 0;
    _icy.reset(0);
    _buffersInUse = 0;
    _icyStartFound = _icyEndFound = _icyHeadersParsed = false;
    _connectionFinished = false;
    _connectionError = false;
    _waitingForReconnection = false;
    _waitForEmptyBuffers = false;
    _playerState.mBufferSize = 4096;
    _playerState.mTotalBytes = 0;
    _chain.reset();
    _failureReason = QZHTTPFailureReason::None;
    _failureStatus = 0;
    _failureSize = 0;
    _failureError.reset();
    // A reconnection that gets here no longer needs its deadline.
    stopReconnectTimer();

    if (!_reachability) makeReachability();
    // Without a reachability target the network state is unknown: try.
    const QZNetworkStatus status = _reachability ? _reachability->currentReachabilityStatus() : QZReachableViaWiFi;
    if (status == QZReachableViaWiFi) _connectionType = QZReachableViaWiFi;
    if (status == QZReachableViaWWAN) _connectionType = QZReachableViaWWAN;

    if (status != QZNotReachable) {
        setState(kRadioStateConnecting);
        if (_httpState == 1)
            requestAudioStream();
        else
            requestPlaylist();
        return;
    }
    _playerState.mPlaying = false;
    dropReachability();
    fail(kRadioErrorNetworkError);
}

void QZHTTPRadio::pause() {
    if (_playerState.mPaused) {
        // The owner pauses a radio that waits to reconnect: it stops waiting
        // rather than coming back on its own when the network returns.
        if (_waitingForReconnection && !_shutDown) {
            stopReconnectTimer();
            dropReachability();
            _waitingForReconnection = false;
            _connectionError = false;
            setState(kRadioStateStopped);
        }
        return;
    }
    const bool draining = pauseAudioPath();
    cancelConnection();
    stopBufferTimer();
    stopReconnectTimer();
    stopStartTimer();
    dropReachability();

    if (_connectionError) {
        if (!_waitingForReconnection) {
            _waitingForReconnection = true;
            setState(kRadioStateBuffering);
            startReconnectTimerWithTimeout(60);
            makeReachability();
            const QZNetworkStatus status =
                _reachability ? _reachability->currentReachabilityStatus() : QZNotReachable;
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
    if (_shutDown) return;
    _shutDown = true;
    stopAudioPath();
    _observers.clear();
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
    _failureReason = reason;
    radioError_ = error;
    setState(kRadioStateError);
}

// --- Requests ----------------------------------------------------------------

void QZHTTPRadio::requestPlaylist() {
    net::URLRequest request(url_, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, double(httpTimeout_));
    if (httpUserAgent_) request.setValue(*httpUserAgent_, "User-Agent");
    startConnection(std::move(request));
}

void QZHTTPRadio::requestAudioStream() {
    net::URLRequest request(url_, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, double(httpTimeout_));
    request.setValue("1", "Icy-Metadata");
    request.setValue("no-cache", "Cache-Control");
    if (httpUserAgent_) request.setValue(*httpUserAgent_, "User-Agent");
    startConnection(std::move(request));
}

void QZHTTPRadio::startConnection(net::URLRequest request) {
    cancelConnection();
    _icyHead.clear();
    std::weak_ptr<net::URLConnectionDelegate> delegate =
        std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    _urlConnection = openConnection(std::move(request), std::move(delegate));
}

std::shared_ptr<net::URLConnection> QZHTTPRadio::openConnection(net::URLRequest request,
                                                                 std::weak_ptr<net::URLConnectionDelegate> delegate) {
    auto connection = net::URLConnection::create(std::move(request), std::move(delegate));
    connection->start();
    return connection;
}

void QZHTTPRadio::cancelConnection() {
    if (!_urlConnection) return;
    _urlConnection->cancel();
    _urlConnection.reset();
    _readingPaused = false;
    _heldAudio.clear();
    _finishPending = false;
    _probing = false;
    _probeHead.clear();
}

// --- Connection delegate -------------------------------------------------------

std::optional<net::URLRequest> QZHTTPRadio::willSendRequest(net::URLConnection& connection,
                                                            const net::URLRequest& request,
                                                            const net::HTTPURLResponse* redirectResponse) {
    if (!redirectResponse || !isCurrent(connection)) return request;
    if (!_chain.recordHop()) {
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
    if (_playlistType != kPlaylistTypeNone) {
        _httpState = 0;
        requestPlaylist();
    } else {
        _httpState = 1;
        requestAudioStream();
    }
}

void QZHTTPRadio::didReceiveResponse(net::URLConnection& connection, const net::HTTPURLResponse& response) {
    if (!isCurrent(connection)) return;
    const int status = response.statusCode();
    // A redirect that reaches here had no Location that makes an address.
    if (status >= 400 || isRedirectStatus(status)) {
        _failureStatus = status;
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::HTTPStatus);
        return;
    }
    if (_httpState == 0) {
        _playlistData.clear();
        if (response.expectedContentLength() > std::int64_t(kMaxPlaylistBytes)) {
            ns::Log::warning(kLog, "playlist too large");
            _failureSize = std::uint64_t(response.expectedContentLength());
            fail(kRadioErrorPlaylistParsing, QZHTTPFailureReason::PlaylistTooLarge);
        }
        return;
    }

    const net::HTTPHeaders& headers = response.allHeaderFields();
    // Each response is a stream of its own.
    _icyStartFound = _icyEndFound = _icyHeadersParsed = false;
    _icyProbeDone = false;
    _metadataInterval = 0;

    const auto announcedType = headers.value("content-type");
    if (announcedType) {
        _contentType = *announcedType;
        const int playlistType = playlistTypeForContentType(_contentType);
        if (playlistType != kPlaylistTypeNone) {
            // A playlist after all: collect it and parse it at the end.
            _httpState = 0;
            _playlistType = playlistType;
            _playlistParser = playlistParserForType(playlistType);
            _playlistData.clear();
            if (response.expectedContentLength() > std::int64_t(kMaxPlaylistBytes)) {
                ns::Log::warning(kLog, "playlist too large");
                _failureSize = std::uint64_t(response.expectedContentLength());
                fail(kRadioErrorPlaylistParsing, QZHTTPFailureReason::PlaylistTooLarge);
            }
            return;
        }
    }
    if (contentTypeLeavesKindOpen(announcedType) && playlistTypeForExtension(url_) == kPlaylistTypeNone) {
        // Neither the type nor the address tells: the first bytes will.
        _probing = true;
        _probeHead.clear();
        _probedResponse = response;
        return;
    }
    if (!supportedContentType(_contentType)) {
        fail(kRadioErrorUnknown);
        return;
    }
    beginStream(response);
}

void QZHTTPRadio::beginStream(const net::HTTPURLResponse& response) {
    const net::HTTPHeaders& headers = response.allHeaderFields();
    if (auto interval = headers.value("icy-metaint")) {
        _metadataInterval = metadataIntervalFrom(*interval);
        _icyHeadersParsed = true;
    }
    _icy.reset(_metadataInterval);
    bool metadata = false;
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

    _playerState.mBuffering = true;
    setState(kRadioStateBuffering);
    if (!openAudioFileStream(fileTypeHintForContentType(_contentType))) {
        fail(kRadioErrorFileStreamOpen);
        return;
    }
    startStartTimer();
    _audioData.clear();
}

void QZHTTPRadio::endProbe(int playlistType, bool finished) {
    _probing = false;
    std::vector<std::uint8_t> head;
    head.swap(_probeHead);
    if (playlistType != kPlaylistTypeNone) {
        _httpState = 0;
        _playlistType = playlistType;
        _playlistParser = playlistParserForType(playlistType);
        _playlistData = std::move(head);
        if (finished) finishPlaylist();
        return;
    }
    if (!supportedContentType(_contentType)) {
        fail(kRadioErrorUnknown);
        return;
    }
    const net::HTTPURLResponse response = std::move(_probedResponse);
    beginStream(response);
    if (!_urlConnection || radioState() == kRadioStateError) return;
    feedStream(head.data(), head.size());
    if (!finished || !_urlConnection) return;
    if (!_heldAudio.empty())
        _finishPending = true;
    else
        handleStreamEnd();
}

void QZHTTPRadio::didReceiveData(net::URLConnection& connection, const ns::Data& data) {
    if (!isCurrent(connection)) return;
    if (_httpState == 1 && _probing) {
        _probeHead.insert(_probeHead.end(), data.begin(), data.end());
        const std::string_view head(reinterpret_cast<const char*>(_probeHead.data()), _probeHead.size());
        if (const auto type = playlistTypeForContent(head, false)) endProbe(*type, false);
        return;
    }
    if (_httpState == 1) {
        // Bytes that were on their way when reading stopped wait their turn.
        if (_readingPaused || !_heldAudio.empty()) {
            _heldAudio.insert(_heldAudio.end(), data.begin(), data.end());
            return;
        }
        feedStream(data.data(), data.size());
        return;
    }
    if (_playlistData.size() + data.size() > kMaxPlaylistBytes) {
        ns::Log::warning(kLog, "playlist too large");
        _playlistData.clear();
        _playlistData.shrink_to_fit();
        fail(kRadioErrorPlaylistParsing, QZHTTPFailureReason::PlaylistTooLarge);
        return;
    }
    _playlistData.insert(_playlistData.end(), data.begin(), data.end());
}

void QZHTTPRadio::didFinishLoading(net::URLConnection& connection) {
    if (!isCurrent(connection)) return;
    if (_httpState == 1 && _probing) {
        const std::string_view head(reinterpret_cast<const char*>(_probeHead.data()), _probeHead.size());
        endProbe(playlistTypeForContent(head, true).value_or(kPlaylistTypeNone), true);
        return;
    }
    if (_httpState == 1) {
        if (!_heldAudio.empty()) {
            _finishPending = true;  // after the held bytes
            return;
        }
        handleStreamEnd();
        return;
    }
    finishPlaylist();
}

void QZHTTPRadio::finishPlaylist() {
    std::optional<ns::URL> address;
    if (_playlistType == kPlaylistTypeASX) {
        // Only classified, never resolved or played.
        if (auto text = _playlistParser->parseStreamUrl(_playlistData)) address = ns::URL::parse(*text);
    } else if (_playlistParser) {
        address = _playlistParser->streamURL(_playlistData, url_);
    }
    _playlistData.clear();
    if (!address || address->scheme().empty()) {
        fail(kRadioErrorPlaylistParsing);
        return;
    }
    url_ = *address;
    if (_playlistType == kPlaylistTypeASX) {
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
    if (!_chain.recordHop()) {
        ns::Log::warning(kLog, "too many playlists in a row");
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::TooManyHops);
        return;
    }
    _httpState = 1;
    requestAudioStream();
}

void QZHTTPRadio::didFailWithError(net::URLConnection& connection, const ns::Error& error) {
    if (!isCurrent(connection)) return;
    ns::Log::info(kLog, "connection failed: " + error.localizedDescription());
    _failureError = error;
    if (_httpState != 1) {
        fail(kRadioErrorNetworkError, QZHTTPFailureReason::ConnectionFailed);
        return;
    }
    if (!_playerState.mPlaying) return;  // paused meanwhile
    if (!_reachability || !_reachability->isReachable()) {
        _connectionError = true;
        pause();
        return;
    }
    dropReachability();
    fail(kRadioErrorHostNotReachable, QZHTTPFailureReason::ConnectionFailed);
}

// --- ICY data ------------------------------------------------------------------

void QZHTTPRadio::feedStream(const std::uint8_t* bytes, std::size_t size) {
    // In slices, so that a full packet FIFO can stop the reading between two;
    // the rest then waits in _heldAudio.
    constexpr std::size_t kSlice = 4096;
    _feeding = true;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = std::min(kSlice, size - at);
        parseAudioData(bytes + at, n);
        at += n;
        if (!_urlConnection) break;  // failed or paused meanwhile
        if (_readingPaused && at < size) {
            _heldAudio.insert(_heldAudio.begin(), bytes + at, bytes + size);
            break;
        }
    }
    _feeding = false;
}

void QZHTTPRadio::parseAudioData(const std::uint8_t* bytes, std::size_t size) {
    if (_playerState.mPaused) return;
    std::vector<std::uint8_t> held;  // bytes that waited for the header decision

    // An in-band ICY header block can only open the body; it is gathered
    // across reads until its empty line.
    if (_metadataInterval == 0 && !_icyProbeDone) {
        _icyHead.insert(_icyHead.end(), bytes, bytes + size);
        bytes = nullptr;
        size = 0;
        if (!_icyStartFound) {
            if (_icyHead.size() < 10) return;
            const std::string_view start(reinterpret_cast<const char*>(_icyHead.data()), 10);
            if (!qzplaylist::equalsIgnoringCase(start, "ICY 200 OK")) {
                _icyProbeDone = true;
                held.swap(_icyHead);
            } else {
                _icyStartFound = true;
            }
        }
        if (_icyStartFound) {
            const std::string_view head(reinterpret_cast<const char*>(_icyHead.data()), _icyHead.size());
            const std::size_t end = head.find("\r\n\r\n");
            // The limit is where the block ends, not how much one read
            // brought: the same body is refused however it is cut.
            if (end == std::string_view::npos ? _icyHead.size() > kMaxInBandHeaderBytes
                                              : end + 4 > kMaxInBandHeaderBytes) {
                ns::Log::warning(kLog, "in-band header block without end");
                fail(kRadioErrorNetworkError);
                return;
            }
            if (end == std::string_view::npos) return;
            const bool metadata = parseInBandHeaderLines(head.substr(0, end + 2));
            held.assign(_icyHead.begin() + std::ptrdiff_t(end + 4), _icyHead.end());
            _icyHead.clear();
            _icyProbeDone = true;
            _icyEndFound = true;
            _icyHeadersParsed = true;
            _icy.reset(_metadataInterval);
            if (!openAudioFileStream(fileTypeHintForContentType(_contentType))) return;
            if (metadata)
                sendToDelegate([](QZRadioDelegate& d, const std::shared_ptr<QZRadio>& r) { d.radioMetadataReady(r); });
        }
        bytes = held.data();
        size = held.size();
    }
    if (size == 0) return;
    _icy.feed(
        bytes, size,
        [this](const std::uint8_t* audio, std::size_t n) {
            appendAudioData(audio, n);
            // The audio path may have failed the stream meanwhile.
            return _urlConnection && !_playerState.mPaused;
        },
        [this](std::string_view block) {
            metadataBlockComplete(block);
            return true;
        });
}

bool QZHTTPRadio::parseInBandHeaderLines(std::string_view block) {
    bool metadata = false;
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find("\r\n", at);
        if (end == std::string_view::npos) end = block.size();
        const std::string line = QZICYDemuxer::decodeText(block.substr(at, end - at));
        at = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name = trimWhitespace(std::string_view(line).substr(0, colon));
        const std::string value(trimWhitespace(std::string_view(line).substr(colon + 1)));
        if (qzplaylist::equalsIgnoringCase(name, "icy-metaint")) {
            _metadataInterval = metadataIntervalFrom(value);
        } else if (qzplaylist::equalsIgnoringCase(name, "Content-Type")) {
            _contentType = value;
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
    if (!_playerState.mBuffering) return;
    beginBackgroundTaskIfInBackground();
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    _bufferTimer = ns::Timer::scheduled(double(seconds), false, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->onBufferTimerFired();
    });
}

void QZHTTPRadio::stopBufferTimer() {
    if (_bufferTimer) _bufferTimer->invalidate();
    _bufferTimer.reset();
}

void QZHTTPRadio::startReconnectTimerWithTimeout(unsigned seconds) {
    stopReconnectTimer();
    beginBackgroundTaskIfInBackground();
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    _reconnectTimer = ns::Timer::scheduled(double(seconds), false, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->onReconnectTimerFired();
    });
}

void QZHTTPRadio::stopReconnectTimer() {
    if (_reconnectTimer) _reconnectTimer->invalidate();
    _reconnectTimer.reset();
}

void QZHTTPRadio::startStartTimer() {
    stopStartTimer();
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    _startTimer = ns::Timer::scheduled(double(kFirstBufferingTimeout), false, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->onStartTimerFired();
    });
}

void QZHTTPRadio::stopStartTimer() {
    if (_startTimer) _startTimer->invalidate();
    _startTimer.reset();
}

void QZHTTPRadio::onStartTimerFired() {
    _startTimer.reset();
    if (_shutDown || _playerState.mStarted || radioState() != kRadioStateBuffering) return;
    // A trickle, or a body the parser finds no audio in, would otherwise
    // keep the listener in silence for good.
    ns::Log::warning(kLog, "the stream did not start in time");
    fail(_producedPackets ? kRadioErrorNetworkError : kRadioErrorUnknown, QZHTTPFailureReason::DidNotStart);
}

void QZHTTPRadio::onBufferTimerFired() {
    _bufferTimer.reset();
    if (_shutDown) return;
    if (!_reachability) makeReachability();
    _connectionError = true;
    pause();
}

void QZHTTPRadio::onReconnectTimerFired() {
    _reconnectTimer.reset();
    if (_shutDown) return;
    _connectionError = true;
    if (_waitingForReconnection) {
        // The wait is over without getting the stream back.
        dropReachability();
        fail(kRadioErrorNetworkError);
        return;
    }
    pause();
}

// --- Network, application state ------------------------------------------------------

void QZHTTPRadio::makeReachability() {
    _reachability = QZReachability::reachabilityForInternetConnection();
    if (_reachability) _reachability->startNotifier();
}

void QZHTTPRadio::dropReachability() {
    if (!_reachability) return;
    _reachability->stopNotifier();
    _reachability.reset();
}

void QZHTTPRadio::onReachabilityChanged(const ns::Notification&) {
    if (!_reachability || _shutDown) return;
    const QZNetworkStatus status = _reachability->currentReachabilityStatus();
    if (status == QZNotReachable) {
        if (_playerState.mStarted) beginBackgroundTaskIfInBackground();
        return;
    }
    if (_waitingForReconnection) {
        stopReconnectTimer();
        play();
    } else if (_playerState.mPlaying && _connectionType == QZReachableViaWWAN && status == QZReachableViaWiFi) {
        // Move the stream from the mobile network to Wi-Fi.
        pause();
        play();
    }
}

void QZHTTPRadio::onBackground(const ns::Notification&) {
    const int state = radioState();
    if ((state == kRadioStateConnecting || state == kRadioStateBuffering) && _bgTask == 0) beginBackgroundTask();
}

void QZHTTPRadio::onForeground(const ns::Notification&) { endBackgroundTask(); }

void QZHTTPRadio::beginBackgroundTaskIfInBackground() {
    if (_bgTask != 0) return;
    if (ui::UIApplication::sharedApplication().applicationState() == ui::UIApplicationState::Active) return;
    beginBackgroundTask();
}

void QZHTTPRadio::beginBackgroundTask() {
    std::weak_ptr<QZHTTPRadio> weak = std::static_pointer_cast<QZHTTPRadio>(shared_from_this());
    _bgTask = ui::UIApplication::sharedApplication().beginBackgroundTaskWithExpirationHandler([weak] {
        ns::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) self->endBackgroundTask();
        });
    });
}

void QZHTTPRadio::endBackgroundTask() {
    if (_bgTask == 0) return;
    ui::UIApplication::sharedApplication().endBackgroundTask(_bgTask);
    _bgTask = 0;
}

// --- Hooks of the audio path -----------------------------------------------------------

void QZHTTPRadio::tearDownConnectionForError() {
    cancelConnection();
    // A radio in error stays there: no timer may start it again.
    stopBufferTimer();
    stopReconnectTimer();
    _waitingForReconnection = false;
}

void QZHTTPRadio::stateDidChange(int state) {
    if (state != kRadioStateBuffering && state != kRadioStateConnecting) stopStartTimer();
    if (state == kRadioStatePlaying || state == kRadioStateError) endBackgroundTask();
}

void QZHTTPRadio::audioBufferFullChanged(bool full) {
    if (!_urlConnection) return;
    // Before the queue has started the bytes are needed to reach the start
    // threshold; afterwards a full FIFO means the server sends faster than
    // the audio plays.
    if (full && _playerState.mStarted && !_readingPaused) {
        _urlConnection->pause();
        _readingPaused = true;
        return;
    }
    if (full || !_readingPaused) return;
    _readingPaused = false;
    if (_feeding) {
        // The loop that is feeding goes on by itself.
        _urlConnection->resume();
        return;
    }
    std::vector<std::uint8_t> held;
    held.swap(_heldAudio);
    feedStream(held.data(), held.size());
    if (_readingPaused || !_urlConnection) return;
    if (_finishPending) {
        _finishPending = false;
        handleStreamEnd();
        return;
    }
    _urlConnection->resume();
}
