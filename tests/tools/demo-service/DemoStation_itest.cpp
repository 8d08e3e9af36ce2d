// The demo tone station, heard through the stream engine.
#include "demo-service/DemoStation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "audio/AudioOutput.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "playback/engine/QZHTTPRadio.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"

using namespace vantuo;

namespace {

using vantuo::demo::DemoStation;

// Keeps every title the radio reports, in order, with an absent title stored as an empty string;
// the test reads only the first.
struct Recorder : QZRadioDelegate {
    std::vector<std::string> titles;
    void radioStateChanged(const std::shared_ptr<QZRadio>&) override {}
    void radioTitleChanged(const std::shared_ptr<QZRadio>& r) override { titles.push_back(r->radioTitle().value_or("")); }
};

class DemoStationTest : public vantuo::test::Sandbox {
protected:
    // A libavcodec without an MP3 encoder skips the test before the station starts. Output goes to
    // a WAV file in the sandbox home so that toneOf can measure it afterwards. If the station
    // fails to start, the test fails with the station's error text.
    void SetUp() override {
        Sandbox::SetUp();
        if (!DemoStation::encoderAvailable()) GTEST_SKIP() << "this libavcodec has no MP3 encoder";
        net::Reachability::setBackend(
            std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
        saved_ = au::AudioOutput::configuration();
        au::OutputConfiguration c;
        c.kind = au::OutputConfiguration::Kind::WavFile;
        c.wavPath = (home() / "out.wav").string();
        au::AudioOutput::setConfiguration(c);
        std::string error;
        ASSERT_TRUE(station.start(error)) << error;
    }
    // The station is stopped before the sandbox is torn down; then the fake reachability backend
    // is cleared and the saved output configuration is restored.
    void TearDown() override {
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
    // Reads a canonical 44-byte WAV header: the channel count is at byte 22, the rate at byte 24,
    // and the samples begin at byte 44. A file of 44 bytes or fewer gives 0.
    if (b.size() <= 44) return 0;
    std::uint16_t channels;
    std::uint32_t rate;
    std::memcpy(&channels, b.data() + 22, 2);
    std::memcpy(&rate, b.data() + 24, 4);
    // Only the first sample of each frame is kept: with two channels, sample i is read at byte 44
    // + 4i.
    std::vector<std::int16_t> s((b.size() - 44) / 2 / channels);
    for (std::size_t i = 0; i < s.size(); ++i) std::memcpy(&s[i], b.data() + 44 + i * 2 * channels, 2);
    std::size_t first = 0, last = 0, crossings = 0;
    // For example, at 44100 Hz a 440 Hz tone gives 441 crossings over 44100 samples, so 440 *
    // 44100 / 44100 = 440. Fewer than two crossings give 0.
    for (std::size_t i = rate / 2 + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : double(crossings - 1) * rate / double(last - first);
}

TEST_F(DemoStationTest, theEngineHearsTheToneAndItsTitle) {
    auto radio = QZHTTPRadio::initWithURL(*ns::URL::parse(station.url()));
    auto recorder = std::make_shared<Recorder>();
    radio->setDelegate(recorder);
    radio->setBufferInSeconds(1);
    radio->play();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return radio->radioState() == kRadioStatePlaying; },
                                             vantuo::test::kRealTimeBound))
        << radio->radioError();
    EXPECT_EQ(radio->radioName(), std::optional<std::string>(DemoStation::kName));
    EXPECT_EQ(radio->radioGenre(), std::optional<std::string>(DemoStation::kGenre));
    EXPECT_EQ(radio->metadataInterval(), DemoStation::kMetadataInterval);
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return !recorder->titles.empty(); }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(recorder->titles.front(), "Demo tone A4 \xE2\x80\x93 440 Hz");
    // The predicate never holds, so this runs the main loop for a full 1.5 seconds while audio is
    // written to the WAV.
    ns::RunLoop::main().runUntil([] { return false; }, 1.5);
    radio->shutdown();
    radio.reset();
    // The radio is shut down and released, and pending work is run, before the file is read.
    runUntilIdle();
    EXPECT_NEAR(toneOf((home() / "out.wav").string()), 440, 4);
}

}  // namespace
