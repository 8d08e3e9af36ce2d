// The HTTP/ICY reader against a real Icecast 2 server fed by ffmpeg: states,
// the station's icy-* facts, titles pushed through the admin interface, and
// the sound that comes out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/AudioOutput.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "playback/engine/QZHTTPRadio.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/icecast/IcecastServer.h"

using namespace vantuo;

namespace {

using vantuo::test::IcecastServer;

// Records every state in the order the radio entered it (the delegate only
// sees the state at the time its message arrives).
class RecordingRadio : public QZHTTPRadio {
public:
    // The constructor is protected, so the radio is built here and observeNotifications is called
    // only after a shared_ptr owns it. The parsed URL is dereferenced without a check, so url has
    // to parse.
    static std::shared_ptr<RecordingRadio> make(const std::string& url) {
        std::shared_ptr<RecordingRadio> radio(new RecordingRadio(*ns::URL::parse(url)));
        radio->observeNotifications();
        return radio;
    }
    std::vector<int> entered;

protected:
    using QZHTTPRadio::QZHTTPRadio;
    // The base handling runs first, then the state is appended. entered therefore keeps every
    // state in order, including ones that have already changed again by the time a delegate
    // message arrives.
    void stateDidChange(int state) override {
        QZHTTPRadio::stateDidChange(state);
        entered.push_back(state);
    }
};

struct IcecastRecorder : QZRadioDelegate {
    std::vector<std::string> titles;
    int metadataMessages = 0;
    void radioStateChanged(const std::shared_ptr<QZRadio>&) override {}
    void radioMetadataReady(const std::shared_ptr<QZRadio>&) override { ++metadataMessages; }
    // A title that is absent is recorded as the empty string.
    void radioTitleChanged(const std::shared_ptr<QZRadio>& r) override { titles.push_back(r->radioTitle().value_or("")); }
};

// The WAV output: sample rate, channels and the first channel's samples.
struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<double> samples;
};

// Reads the canonical 44-byte WAV header in host byte order: channels at offset 22, sample rate at
// 24, 16-bit PCM from 44. A file of 44 bytes or less gives rate 0, which the tests assert against.
// For stereo, 1000 data bytes give 1000 / (2·2) = 250 frames.
Sound readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Sound sound;
    if (bytes.size() <= 44) return sound;
    std::uint16_t channels;
    std::uint32_t rate;
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    sound.rate = int(rate);
    sound.channels = channels;
    const std::size_t frames = (bytes.size() - 44) / (2 * std::max<std::size_t>(channels, 1));
    for (std::size_t i = 0; i < frames; ++i) {
        std::int16_t s;
        // Frame i starts 2·channels bytes after frame i−1; only its first sample is kept, divided
        // by 32768 to fall in [-1, 1).
        std::memcpy(&s, bytes.data() + 44 + i * 2 * channels, 2);
        sound.samples.push_back(s / 32768.0);
    }
    return sound;
}

// The tone's frequency from rising zero crossings, after the first half
// second; and its level.
double frequencyOf(const Sound& sound) {
    // Skips the first rate/2 samples and needs one more second of output after them, otherwise the
    // result is 0. Between the first and the last rising crossing lie crossings−1 periods. At
    // 44100 Hz, 441 crossings spread over 44000 samples give 440·44100/44000 = 441 Hz.
    const std::size_t from = std::size_t(sound.rate / 2);
    if (sound.samples.size() < from + std::size_t(sound.rate)) return 0;
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = from + 1; i < sound.samples.size(); ++i) {
        if (sound.samples[i - 1] < 0 && sound.samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // Fewer than two crossings give no complete period to measure.
    if (crossings < 2) return 0;
    return double(crossings - 1) * sound.rate / double(last - first);
}

// The root mean square runs over every sample, including the half second that frequencyOf skips;
// it is 0 for an empty sound.
double rmsOf(const Sound& sound) {
    double sum = 0;
    for (double s : sound.samples) sum += s * s;
    return sound.samples.empty() ? 0 : std::sqrt(sum / double(sound.samples.size()));
}

class QZHTTPRadioIcecastTest : public vantuo::test::Sandbox {
protected:
    // One server serves the whole suite. If Icecast is unavailable or does not start, server_ or
    // started_ stays unset, and each test's SetUp skips or fails with the reason. The MP3 mount
    // keeps the server's default name and genre, which the MP3 test expects; the AAC mount sets
    // its own.
    static void SetUpTestSuite() {
        if (!IcecastServer::unavailableReason().empty()) return;
        server_ = new IcecastServer();
        if (!server_->start()) return;
        IcecastServer::Source mp3;
        mp3.mount = "/tone.mp3";
        mp3.frequency = 440;
        IcecastServer::Source aac;
        aac.mount = "/tone.aac";
        aac.codec = "aac";
        aac.frequency = 660;
        aac.name = "Vantuo AAC Radio";
        aac.genre = "Tones";
        // With &&, the AAC source is not added when the MP3 source fails.
        started_ = server_->addSource(mp3) && server_->addSource(aac);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        Sandbox::SetUp();
        // An absent Icecast skips the test, while a server that should run but did not is a
        // failure that reports its error.
        if (const std::string reason = IcecastServer::unavailableReason(); !reason.empty())
            GTEST_SKIP() << "no Icecast here: " << reason;
        ASSERT_TRUE(server_ && started_) << (server_ ? server_->error() : "no server");
        // The machine's own network is not what these tests are about.
        net::Reachability::setBackend(
            std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
        // Saved here and put back in TearDown; the WAV goes into the sandbox home, where listen
        // reads it back.
        saved_ = au::AudioOutput::configuration();
        au::OutputConfiguration c;
        c.kind = au::OutputConfiguration::Kind::WavFile;
        c.wavPath = (home() / "out.wav").string();
        au::AudioOutput::setConfiguration(c);  // real time, as a listener hears it
    }
    void TearDown() override {
        // The radio is shut down, released and the loop drained while the sandbox still exists;
        // the reachability backend and the output configuration are restored only after that.
        if (radio) radio->shutdown();
        radio.reset();
        runUntilIdle();
        Sandbox::TearDown();
        net::Reachability::setBackend(nullptr);
        au::AudioOutput::setConfiguration(saved_);
    }

    // Uses RecordingRadio so that entered holds states from the very first play, with a
    // three-second buffer at full volume.
    void play(const std::string& mount) {
        radio = RecordingRadio::make(server_->url(mount));
        recorder = std::make_shared<IcecastRecorder>();
        radio->setDelegate(recorder);
        radio->setBufferInSeconds(3);
        radio->setVolume(1.0f);
        radio->play();
    }
    // Runs the main run loop until pred holds or the time is up, and returns whether pred held.
    bool waitFor(const std::function<bool()>& pred, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(pred, seconds);
    }
    // Plays on for a while, then stops and reads what came out.
    Sound listen(double seconds) {
        // A predicate that is never true turns waitFor into a plain wait while the main loop keeps
        // running. The WAV is read only after the radio has been shut down, released and the loop
        // drained.
        waitFor([] { return false; }, seconds);
        radio->shutdown();
        radio.reset();
        runUntilIdle();
        return readWav((home() / "out.wav").string());
    }

    static inline IcecastServer* server_ = nullptr;
    static inline bool started_ = false;
    std::shared_ptr<RecordingRadio> radio;
    std::shared_ptr<IcecastRecorder> recorder;
    au::OutputConfiguration saved_;
};

TEST_F(QZHTTPRadioIcecastTest, anMp3MountPlaysWithItsTitles) {
    play("/tone.mp3");
    // Waits until entered ends in Playing; the line after it compares the whole sequence, so any
    // extra or missing state fails.
    ASSERT_TRUE(waitFor([&] { return !radio->entered.empty() && radio->entered.back() == kRadioStatePlaying; }))
        << "state " << radio->radioState() << " error " << radio->radioError();
    EXPECT_EQ(radio->entered, (std::vector<int>{kRadioStateConnecting, kRadioStateBuffering, kRadioStatePlaying}));
    EXPECT_EQ(radio->radioName(), std::optional<std::string>("Vantuo Test Radio"));
    EXPECT_EQ(radio->radioGenre(), std::optional<std::string>("Test"));
    EXPECT_EQ(radio->contentType(), std::optional<std::string>("audio/mpeg"));
    EXPECT_GT(radio->metadataInterval(), 0);
    // The station facts are announced once, even though titles keep changing afterwards.
    EXPECT_EQ(recorder->metadataMessages, 1);

    // Each title is set through the admin interface and must come back from radioTitle byte for
    // byte; the comments mark what each one tests.
    const std::string titles[] = {
        "First Artist - First Song",
        "It's \"quoted\"",
        // Sent unescaped: the title holds the "';" pattern's pieces.
        "Artist - Song; Remix",
        "Tom's; Band';s Song",
        // Icecast passes titles on in the mount's charset, Latin-1 unless
        // configured: these letters arrive as Latin-1 bytes.
        "Gr\xC3\xBC\xC3\x9F\x65 aus K\xC3\xB6ln, \xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9",
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(server_->setTitle("/tone.mp3", title));
        // EXPECT rather than ASSERT lets the remaining titles still be tried after one fails, and
        // SCOPED_TRACE names the failing one.
        EXPECT_TRUE(waitFor([&] { return radio->radioTitle() == title; }))
            << "title " << radio->radioTitle().value_or("<none>");
    }
    EXPECT_EQ(radio->radioState(), kRadioStatePlaying);
    EXPECT_EQ(radio->radioError(), kRadioErrorNone);

    // frequencyOf returns 0 for less than rate/2 + rate samples, that is 1.5 s of output.
    const Sound sound = listen(1.5);
    ASSERT_GT(sound.rate, 0);
    EXPECT_NEAR(frequencyOf(sound), 440, 4);
    EXPECT_GT(rmsOf(sound), 0.05);  // ffmpeg's sine source plays at 1/8
}

TEST_F(QZHTTPRadioIcecastTest, anAacMountPlaysItsTone) {
    play("/tone.aac");
    ASSERT_TRUE(waitFor([&] { return !radio->entered.empty() && radio->entered.back() == kRadioStatePlaying; }))
        << "state " << radio->radioState() << " error " << radio->radioError();
    EXPECT_EQ(radio->entered, (std::vector<int>{kRadioStateConnecting, kRadioStateBuffering, kRadioStatePlaying}));
    EXPECT_EQ(radio->radioName(), std::optional<std::string>("Vantuo AAC Radio"));
    EXPECT_EQ(radio->radioGenre(), std::optional<std::string>("Tones"));
    EXPECT_EQ(radio->contentType(), std::optional<std::string>("audio/aac"));

    // The AAC tone is checked with the same tolerance of about one percent: 6 Hz at 660 Hz, as 4
    // Hz at 440 Hz.
    const Sound sound = listen(3);
    ASSERT_GT(sound.rate, 0);
    EXPECT_NEAR(frequencyOf(sound), 660, 6);
    EXPECT_GT(rmsOf(sound), 0.05);  // ffmpeg's sine source plays at 1/8
}

}  // namespace
