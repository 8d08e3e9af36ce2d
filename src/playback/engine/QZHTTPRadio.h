#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "net/URLConnection.h"
#include "playback/engine/QZICYDemuxer.h"
#include "playback/engine/QZPlaylistParserProtocol.h"
#include "playback/engine/QZRadio.h"
#include "playback/engine/QZReachability.h"

namespace vantuo {

enum QZPlaylistType : int {
    kPlaylistTypeNone = 0,
    kPlaylistTypeM3U = 1,
    kPlaylistTypePLS = 2,
    kPlaylistTypeXSPF = 3,
    kPlaylistTypeASX = 4,
};

// Why a radio ended in error, where the error code alone does not say it;
// for the listener's message.
enum class QZHTTPFailureReason {
    None,
    HTTPStatus,             // the server answered with failureStatus() (error 11)
    RedirectToPlainHTTP,    // an https stream redirected to http (error 11)
    RedirectToOtherScheme,  // a redirect to something other than http(s) (error 11)
    TooManyHops,            // redirects and playlists past the limit (error 11)
    PlaylistTooLarge,       // a playlist body past kMaxPlaylistBytes (error 1)
    ConnectionFailed,       // failureError() says why (error 10)
    DidNotStart,            // the first buffering timed out (error 11 or 12)
    ASXPlaylist,            // an ASX playlist, which is classified, never played (error 2 or 1)
};

// The stream engine's radio for http and https addresses: finds out whether
// the address is a playlist or a stream, resolves playlists to the stream
// they name, asks for in-band metadata, separates the ICY metadata blocks
// from the audio, publishes the station's name, genre and address and the
// current title, and keeps a stream alive across a lost network (one
// reconnection within 60 seconds), a move from the mobile network to Wi-Fi
// and the application going to the background.
//
// Main thread only (the audio queue's thread reports through the base).
// The owner calls shutdown() before it lets go of the radio.
class QZHTTPRadio : public QZRadio, public net::URLConnectionDelegate {
public:
    // A radio for the address; null unless its scheme is exactly "http" or
    // "https" (lower case, as written).
    static std::shared_ptr<QZHTTPRadio> initWithURL(const ns::URL& url);
    ~QZHTTPRadio() override;

    void play() override;
    void pause() override;
    void shutdown() override;

    // The User-Agent of every later request; absent: the platform's default.
    const std::optional<std::string>& httpUserAgent() const { return httpUserAgent_; }
    void setHttpUserAgent(std::optional<std::string> userAgent) { httpUserAgent_ = std::move(userAgent); }
    // Request time-out in seconds (connecting, or no byte for that long).
    std::uint64_t httpTimeout() const { return httpTimeout_; }
    void setHttpTimeout(std::uint64_t seconds) { httpTimeout_ = seconds; }

    // Detection and refusal of content types (compared ignoring case).
    static int playlistTypeForContentType(const std::optional<std::string>& contentType);
    static std::unique_ptr<QZPlaylistParserProtocol> playlistParserForType(int type);
    static bool supportedContentType(const std::optional<std::string>& contentType);
    // Whether a content type says nothing about the body's kind (none,
    // text/plain, application/octet-stream, generic XML): the body's first
    // bytes then tell whether it is a playlist.
    static bool contentTypeLeavesKindOpen(const std::optional<std::string>& contentType);
    // The playlist type the first bytes of a body show ("#EXTM3U",
    // "[playlist]", "[Reference]", an XML root "playlist" or "asx", a first
    // line that is an http(s) address); kPlaylistTypeNone for anything
    // else; absent while more bytes are needed (never once `complete` or
    // past kContentProbeBytes).
    static std::optional<int> playlistTypeForContent(std::string_view head, bool complete);
    static constexpr std::size_t kContentProbeBytes = 4096;
    // The playlist type an address's path extension stands for.
    static int playlistTypeForExtension(const ns::URL& url);

    // The stream's content type, from the response or the in-band header.
    const std::optional<std::string>& contentType() const { return contentType_; }
    // Audio bytes between two metadata blocks; 0: the stream has none.
    int metadataInterval() const { return metadataInterval_; }
    int playlistType() const { return playlistType_; }
    // 0: the current address is a playlist to fetch; 1: the audio stream.
    int httpState() const { return httpState_; }
    int connectionType() const { return connectionType_; }
    bool isWaitingForReconnection() const { return waitingForReconnection_; }
    bool holdsBackgroundTask() const { return bgTask_ != 0; }
    bool hasReconnectTimer() const { return reconnectTimer_ != nullptr; }
    bool hasBufferTimer() const { return bufferTimer_ != nullptr; }

    // A stream that has not started playing this long after its response
    // gives up: error 12 when the parser never made a packet of it (no
    // audio), else error 11 (too slow to ever fill the buffer).
    static constexpr unsigned kFirstBufferingTimeout = 60;
    bool hasStartTimer() const { return startTimer_ != nullptr; }

    // Why the last error came about (None until an error this radio
    // explains), the HTTP status of a refused answer, the connection's error.
    QZHTTPFailureReason failureReason() const { return failureReason_; }
    int failureStatus() const { return failureStatus_; }
    // The size a too large playlist announced; 0 when it did not.
    std::uint64_t failureSize() const { return failureSize_; }
    const std::optional<ns::Error>& failureError() const { return failureError_; }

    // Bodies of playlist responses are refused past this size.
    static constexpr std::size_t kMaxPlaylistBytes = kQZPlaylistMaxBytes;
    // An in-band header block that has not ended after this many bytes is
    // no header block.
    static constexpr std::size_t kMaxInBandHeaderBytes = 16 * 1024;

    // --- URL-loading delegate (on the main run loop) -----------------------
    std::optional<net::URLRequest> willSendRequest(net::URLConnection& connection, const net::URLRequest& request,
                                                   const net::HTTPURLResponse* redirectResponse) override;
    void didReceiveResponse(net::URLConnection& connection, const net::HTTPURLResponse& response) override;
    void didReceiveData(net::URLConnection& connection, const ns::Data& data) override;
    void didFailWithError(net::URLConnection& connection, const ns::Error& error) override;
    void didFinishLoading(net::URLConnection& connection) override;

    // --- Notification and timer handlers ----------------------------------
    void onReachabilityChanged(const ns::Notification& notification);
    void onBackground(const ns::Notification& notification);
    void onForeground(const ns::Notification& notification);
    void onBufferTimerFired();
    void onReconnectTimerFired();

protected:
    // Subclasses (tests) make the radio with std::shared_ptr and then call
    // observeNotifications(), as initWithURL does.
    explicit QZHTTPRadio(ns::URL url);
    void observeNotifications();
    // Makes and starts the connection for a request. Tests and the fuzz
    // harness return one they never start and send its delegate messages
    // themselves.
    virtual std::shared_ptr<net::URLConnection> openConnection(net::URLRequest request,
                                                               std::weak_ptr<net::URLConnectionDelegate> delegate);

    void startBufferTimerWithTimeout(unsigned seconds) override;
    void stopBufferTimer() override;
    void tearDownConnectionForError() override;
    void stateDidChange(int state) override;
    void audioBufferFullChanged(bool full) override;

private:
    void requestPlaylist();
    void beginStream(const net::HTTPURLResponse& response);
    void endProbe(int playlistType, bool finished);
    void finishPlaylist();
    // The stream address a playlist of the type names, read as the radio
    // reads it; safe on any thread.
    static std::optional<ns::URL> readPlaylist(int type, std::span<const std::uint8_t> bytes,
                                               const ns::URL& playlistAddress);
    void playlistRead(const std::optional<ns::URL>& address);
    void requestAudioStream();
    void startConnection(net::URLRequest request);
    void cancelConnection();
    void feedStream(const std::uint8_t* bytes, std::size_t size);
    void parseAudioData(const std::uint8_t* bytes, std::size_t size);
    // Reads the lines of an in-band header block; true when it named the
    // station.
    bool parseInBandHeaderLines(std::string_view block);
    void metadataBlockComplete(std::string_view block);
    void fail(int error);
    void fail(int error, QZHTTPFailureReason reason);
    void setupPlaylistParserForExtension();
    void startReconnectTimerWithTimeout(unsigned seconds);
    void stopReconnectTimer();
    void startStartTimer();
    void stopStartTimer();
    void onStartTimerFired();
    void makeReachability();
    void dropReachability();
    void beginBackgroundTaskIfInBackground();
    void beginBackgroundTask();
    void endBackgroundTask();
    void followRedirectTo(const ns::URL& target);

    bool isCurrent(const net::URLConnection& connection) const { return urlConnection_.get() == &connection; }

    std::shared_ptr<net::URLConnection> urlConnection_;
    std::vector<std::uint8_t> playlistData_;
    std::optional<std::string> contentType_;
    std::optional<std::string> httpUserAgent_;
    std::uint64_t httpTimeout_ = 30;
    int metadataInterval_ = 0;
    QZICYDemuxer icy_;
    bool icyStartFound_ = false;
    bool icyEndFound_ = false;
    bool icyHeadersParsed_ = false;
    bool icyProbeDone_ = false;  // the body's start was checked for an ICY block
    int playlistType_ = kPlaylistTypeNone;
    int httpState_ = 1;
    std::shared_ptr<QZReachability> reachability_;
    ns::TimerPtr startTimer_;
    QZHTTPFailureReason failureReason_ = QZHTTPFailureReason::None;
    int failureStatus_ = 0;
    std::uint64_t failureSize_ = 0;
    std::optional<ns::Error> failureError_;

    // The start of the body, gathered across reads until it is known whether
    // an in-band header block opens it.
    std::vector<std::uint8_t> icyHead_;
    // Redirects and playlists followed since play.
    net::RedirectChain chain_;
    // Reading is paused because the packet FIFO is full; stream bytes that
    // arrived meanwhile (or were left of a chunk) wait in heldAudio_, and the
    // end of the stream waits for them.
    bool readingPaused_ = false;
    bool feeding_ = false;
    bool finishPending_ = false;
    std::vector<std::uint8_t> heldAudio_;
    // The body's kind is being told from its first bytes.
    bool probing_ = false;
    std::vector<std::uint8_t> probeHead_;
    net::HTTPURLResponse probedResponse_;
    bool shutDown_ = false;

    std::vector<ns::NotificationCenter::Token> observers_;
};

}  // namespace vantuo
