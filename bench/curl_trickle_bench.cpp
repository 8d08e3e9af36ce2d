// How the network engine gathers a trickling live stream: a loopback server
// writes 100-byte pieces 50 times a second for 3.5 s; once the stream has
// run for 2 s the engine reads in gathered rounds, so the last second should
// arrive in a handful of deliveries (goal: at most 6) instead of about 50.
// Counted in real time, which is why this is a benchmark and not a test: a
// loaded machine delays the rounds. The test
// (CurlEngine_itest aTrickleIsGatheredWithoutLossOrReordering) checks that
// nothing is lost or reordered.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "net/CurlEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPieces = 175;  // 3.5 s at 50 a second

std::string piece(int i) { return std::to_string(i) + ":" + std::string(90, char('a' + i % 26)) + ";"; }

// One listener: the ICY head, then the pieces 20 ms apart, then the end.
class TrickleServer {
public:
    TrickleServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TrickleServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/live"; }

private:
    void serve() {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, std::size_t(n));
        }
        const std::string head = "ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n";
        bool ok = ::write(client, head.data(), head.size()) == ssize_t(head.size());
        for (int i = 0; ok && i < kPieces; ++i) {
            const std::string p = piece(i);
            ok = ::write(client, p.data(), p.size()) == ssize_t(p.size());
            std::this_thread::sleep_for(20ms);
        }
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

struct Deliveries : net::TransferHandler {
    std::optional<Clock::time_point> head;
    std::vector<Clock::time_point> times;
    std::string body;
    bool complete = false;
    void transferDidReceiveResponse(const net::HTTPURLResponse&) override { head = Clock::now(); }
    void transferDidReceiveData(const ns::Data& data) override {
        times.push_back(Clock::now());
        body.append(data.begin(), data.end());
    }
    void transferDidComplete(const std::optional<ns::Error>&) override { complete = true; }
};

void BM_TrickleDeliveries(benchmark::State& state) {
    ns::RunLoop::resetForTesting();
    std::string expected;
    for (int i = 0; i < kPieces; ++i) expected += piece(i);
    for (auto _ : state) {
        TrickleServer server;
        net::CurlEngine engine;
        auto events = std::make_shared<Deliveries>();
        engine.start(net::URLRequest(*ns::URL::parse(server.url()),
                                     net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10),
                     events);
        ns::RunLoop::main().runUntil([&] { return events->complete; }, 30);
        if (!events->complete || events->body != expected || !events->head) {
            state.SkipWithError("the stream did not arrive whole");
            return;
        }
        std::size_t late = 0;
        for (const auto& t : events->times)
            if (t - *events->head > 2500ms) ++late;
        state.counters["deliveries"] = double(events->times.size());
        state.counters["last_second_deliveries"] = double(late);
        state.counters["last_second_writes"] = 50;
    }
}
BENCHMARK(BM_TrickleDeliveries)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
