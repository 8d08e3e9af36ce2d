// The built-in demo station, heard through the stream engine and through
// `vantuo play`'s own loop.
#include "app/DemoStation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/PlayCommand.h"
#include "audio/AudioOutput.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "playback/engine/QZHTTPRadio.h"
#include "support/TestEnvironment.h"

namespace {

using vantuo::app::DemoStation;

// Collects every title the radio reports, in order; state changes are ignored.
struct Recorder : QZRadioDelegate {
    std::vector<std::string> titles;
    void radioStateChanged(const std::shared_ptr<QZRadio>&) override {}
    void radioTitleChanged(const std::shared_ptr<QZRadio>& r) override { titles.push_back(r->radioTitle().value_or("")); }
};

class DemoStationTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The skip comes after Sandbox::SetUp so TearDown still finds a set-up sandbox.
        if (!DemoStation::encoderAvailable()) GTEST_SKIP() << "this libavcodec has no MP3 encoder";
        // A fake Wi-Fi network, so the engine takes itself to be online.
        net::Reachability::setBackend(
            std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
        // The output configuration in use is saved here and restored in TearDown; meanwhile the
        // audio goes to out.wav in the sandbox home, where toneOf reads it.
        saved_ = au::AudioOutput::configuration();
        au::OutputConfiguration c;
        c.kind = au::OutputConfiguration::Kind::WavFile;
        c.wavPath = (home() / "out.wav").string();
        au::AudioOutput::setConfiguration(c);
        std::string error;
        // Started last, once the network and output are in place.
        ASSERT_TRUE(station.start(error)) << error;
    }
    void TearDown() override {
        // The station stops before the sandbox is torn down; the backend and output are restored
        // after it.
        station.stop();
        Sandbox::TearDown();
        net::Reachability::setBackend(nullptr);
        au::AudioOutput::setConfiguration(saved_);
    }
    DemoStation station;
    au::OutputConfiguration saved_;
};

// Rising zero crossings per second of the WAV's first channel, after the
// first half second.
double toneOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Assumes the plain 44-byte WAV header with no further chunks, so a file of header only, or
    // none, gives 0.
    if (b.size() <= 44) return 0;
    std::uint16_t channels;
    std::uint32_t rate;
    std::memcpy(&channels, b.data() + 22, 2);
    std::memcpy(&rate, b.data() + 24, 4);
    // One entry per frame; the copy takes the first 16-bit sample of each frame, so other channels
    // are skipped.
    std::vector<std::int16_t> s((b.size() - 44) / 2 / channels);
    for (std::size_t i = 0; i < s.size(); ++i) std::memcpy(&s[i], b.data() + 44 + i * 2 * channels, 2);
    std::size_t first = 0, last = 0, crossings = 0;
    // Starting at rate / 2 skips the first half second, where buffering and start-up may not yet
    // carry the tone.
    for (std::size_t i = rate / 2 + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    // Crossings minus one periods over the samples between first and last crossing: at 44100 Hz a
    // 440 Hz tone crosses about every 100.2 samples, so 441 crossings spanning 44100 samples give
    // 440 * 44100 / 44100 = 440.
    return crossings < 2 ? 0 : double(crossings - 1) * rate / double(last - first);
}

TEST_F(DemoStationTest, theEngineHearsTheToneAndItsTitle) {
    auto radio = QZHTTPRadio::initWithURL(*ns::URL::parse(station.url()));
    auto recorder = std::make_shared<Recorder>();
    radio->setDelegate(recorder);
    radio->setBufferInSeconds(1);
    radio->play();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return radio->radioState() == kRadioStatePlaying; }, 10))
        << radio->radioError();
    EXPECT_EQ(radio->radioName(), std::optional<std::string>(DemoStation::kName));
    EXPECT_EQ(radio->radioGenre(), std::optional<std::string>(DemoStation::kGenre));
    EXPECT_EQ(radio->metadataInterval(), DemoStation::kMetadataInterval);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return !recorder->titles.empty(); }, 10));
    EXPECT_EQ(recorder->titles.front(), "Demo tone A4 \xE2\x80\x93 440 Hz");
    // About 1.5 s more of playing, so the WAV holds well past the skipped half second.
    ns::RunLoop::main().runUntil([] { return false; }, 1.5);
    radio->shutdown();
    // Shutdown, release and idle running let the output finish the WAV before it is read.
    radio.reset();
    runUntilIdle();
    EXPECT_NEAR(toneOf((home() / "out.wav").string()), 440, 4);
}

// `vantuo demo` from start to its time limit: what it prints and its status.
TEST_F(DemoStationTest, playCommandPrintsStatesStationAndTitle) {
    ns::Clock::install(nullptr);  // the command's time limit runs on real time
    station.stop();
    std::ostringstream out, err;
    vantuo::app::PlayOptions options;
    options.output = "null";
    options.seconds = 2;
    const int status = vantuo::app::runDemo(options, out, err);
    EXPECT_EQ(status, 0) << err.str();
    const std::string text = out.str();
    for (const char* expected : {"state: connecting", "state: buffering", "state: playing",
                                 "station: Vantuo Demo Radio", "genre: Test tones",
                                 "title: Demo tone A4 \xE2\x80\x93 440 Hz", "time is up"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " missing in:\n" << text;
    }
    // No error state anywhere in the run, not only the expected states present.
    EXPECT_EQ(text.find("state: error"), std::string::npos) << text;
}

}  // namespace
