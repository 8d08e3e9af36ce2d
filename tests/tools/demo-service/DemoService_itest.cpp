// The built `vantuo-demo-service` program as a user runs it: the environment
// it hands a program, the status it passes back, and the whole road of one
// play request with the built `vantuo` playing the demo catalogue's station.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "net/CurlEngine.h"
#include "support/PrintedLines.h"
#include "support/RealTime.h"

extern char** environ;

namespace {

struct Finished {
    int status = -1;  // the exit status; -1 when it had to be killed
    std::string output;  // stdout and stderr together
};

// Runs the program with the arguments, collecting its output, for at most
// `seconds` (then it is killed). `onOutput` sees the process and the output
// so far after each read.
Finished run(const std::vector<std::string>& command, double seconds,
             const std::function<void(pid_t, const std::string&)>& onOutput = {}) {
    Finished result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        result.output = "cannot start " + command.front();
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, std::size_t(n));
        if (onOutput) onOutput(pid, result.output);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// NAME=value lines of the output.
std::map<std::string, std::string> variables(const std::string& output) {
    std::map<std::string, std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && line.rfind("VANTUO_", 0) == 0) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

const std::string kService = VANTUO_DEMO_SERVICE_PROGRAM;
const std::string kVantuo = VANTUO_PROGRAM;

// The program's own time stamp ("[  1.234] …", seconds since it started)
// of the first line after `from` that contains `text`: on a busy machine
// the start of a sanitized program alone can take seconds.
std::optional<double> stampOf(const std::string& output, const std::string& text, std::size_t from = 0) {
    const auto at = output.find(text, from);
    if (at == std::string::npos) return std::nullopt;
    const auto lineStart = output.rfind('\n', at);
    const auto open = output.find('[', lineStart == std::string::npos ? 0 : lineStart);
    if (open == std::string::npos || open > at) return std::nullopt;
    try {
        return std::stod(output.substr(open + 1, at - open - 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TEST(DemoService, HandsTheProgramTheServicesEnvironment) {
    // The CA bundle is private to this user while the service runs.
    const Finished f = run({kService, "--exec", "/bin/sh", "-c", "env; stat -c 'mode=%a' \"$VANTUO_CA_BUNDLE\""}, 30);
    ASSERT_EQ(f.status, 0) << f.output;
    auto env = variables(f.output);
    ASSERT_TRUE(env.count("VANTUO_API_HOST")) << f.output;
    const std::string host = env.at("VANTUO_API_HOST");
    ASSERT_EQ(host.rfind("vantuo.test:", 0), 0u) << host;
    const std::string port = host.substr(host.find(':') + 1);
    EXPECT_NE(env["VANTUO_HOSTS_MAP"].find("api.vantuo.test:" + port + ":127.0.0.1"), std::string::npos);
    EXPECT_EQ(env["VANTUO_WEB_HOST"], "www.vantuo.test:" + port);
    EXPECT_EQ(env["VANTUO_DEMO_STATION"], "3001");
    // The demo's cast receiver is named to the program (the test
    // environment names none of its own).
    EXPECT_EQ(env["VANTUO_CAST_RECEIVERS"].rfind("Vantuo Demo Receiver=127.0.0.1:", 0), 0u) << env["VANTUO_CAST_RECEIVERS"];
    // The test's tripwire reaches the program too: run by a test, it reaches
    // loopback hosts only.
    EXPECT_EQ(env["VANTUO_NET_LOOPBACK_ONLY"], "1");
    EXPECT_NE(f.output.find("mode=600"), std::string::npos) << f.output;
    ASSERT_FALSE(env["VANTUO_CA_BUNDLE"].empty());
    ASSERT_FALSE(env["VANTUO_HOME"].empty());
    // Nothing is left behind.
    EXPECT_FALSE(std::filesystem::exists(env["VANTUO_CA_BUNDLE"]));
    EXPECT_FALSE(std::filesystem::exists(env["VANTUO_HOME"]));
}

// A home the caller keeps is the program's at every run: what the listener
// set in one run is there at the next, and the service leaves it in place.
TEST(DemoService, AKeptHomeOutlivesTheRun) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("vantuo-kept-home-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    const std::string first = "echo \"home=$VANTUO_HOME.\"; echo on > \"$VANTUO_HOME/setting\"";
    const Finished set = run({kService, "--home", home.string(), "--exec", "/bin/sh", "-c", first}, 30);
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_NE(set.output.find("home=" + home.string() + "."), std::string::npos) << set.output;
    // The second run serves on the first run's ports when they are free:
    // the client stored the stations' stream addresses (favourites, timers,
    // cached lists), which name them.
    const std::string readBack =
        "cat \"$VANTUO_HOME/setting\"; echo \"station=$VANTUO_DEMO_STATION_URL api=$VANTUO_API_HOST.\"";
    const Finished read = run({kService, "--home", home.string(), "--exec", "/bin/sh", "-c", readBack}, 30);
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("on"), std::string::npos) << read.output;
    EXPECT_TRUE(std::filesystem::exists(home / "setting"));
    const auto addresses = [](const std::string& output) {
        const auto at = output.find("station=");
        return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
    };
    const Finished again = run({kService, "--home", home.string(), "--exec", "/bin/sh", "-c", readBack}, 30);
    ASSERT_FALSE(addresses(read.output).empty()) << read.output;
    EXPECT_EQ(addresses(again.output), addresses(read.output));
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    // A --home without its folder is refused.
    EXPECT_EQ(run({kService, "--home"}, 30).status, 2);
}

// The "export NAME='value'" lines a serving demo prints.
std::map<std::string, std::string> exported(const std::string& output) {
    std::map<std::string, std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (line.rfind("export VANTUO_", 0) != 0 || eq == std::string::npos || line.size() < eq + 3) continue;
        out[line.substr(7, eq - 7)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    return out;
}

// A client of a serving demo over its wire, as the application talks to
// it: form posts to the API with the login cookie, which it keeps (as the
// application does) from one run of the service to the next.
class WireClient {
public:
    struct Reply {
        int status = 0;
        ns::Value json;
    };

    void useService(const std::map<std::string, std::string>& env) {
        engine_ = std::make_unique<net::CurlEngine>();
        engine_->setHostsMap(env.count("VANTUO_HOSTS_MAP") ? env.at("VANTUO_HOSTS_MAP") : "");
        engine_->setCABundle(env.count("VANTUO_CA_BUNDLE") ? env.at("VANTUO_CA_BUNDLE") : "");
        api_ = "https://api." + (env.count("VANTUO_API_HOST") ? env.at("VANTUO_API_HOST") : "") + "/info/v2/";
    }

    // As a form; `multipart` sends it as multipart/form-data, which takes
    // fields longer than a URL-encoded form may be.
    Reply post(const std::string& route, const std::vector<ns::QueryItem>& form = {}, bool multipart = false) {
        struct Collected : net::TransferHandler {
            std::optional<net::HTTPURLResponse> head;
            std::string body;
            std::promise<void> done;
            void transferDidReceiveResponse(const net::HTTPURLResponse& r) override { head = r; }
            void transferDidReceiveData(const ns::Data& d) override { body.append(d.begin(), d.end()); }
            void transferDidComplete(const std::optional<ns::Error>&) override { done.set_value(); }
        };
        net::URLRequest request(*ns::URL::parse(api_ + route));
        request.setHTTPMethod("POST");
        std::string body;
        if (multipart) {
            const std::string boundary = "vantuo-wire-client-boundary";
            request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
            for (const auto& item : form)
                body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + item.name + "\"\r\n\r\n" +
                        item.value.value_or("") + "\r\n";
            body += "--" + boundary + "--\r\n";
        } else {
            request.setValue("application/x-www-form-urlencoded", "Content-Type");
            body = ns::encodeQuery(form);
        }
        request.setHTTPBody(ns::Data(body.begin(), body.end()));
        if (!cookie_.empty()) request.setValue(cookie_, "Cookie");
        auto collected = std::make_shared<Collected>();
        auto finished = collected->done.get_future();
        engine_->start(request, collected, queue_);
        Reply reply;
        if (finished.wait_for(std::chrono::duration<double>(vantuo::test::kRealTimeBound)) != std::future_status::ready) {
            ADD_FAILURE() << route << ": no answer";
            return reply;
        }
        if (!collected->head) return reply;
        reply.status = collected->head->statusCode();
        reply.json = ns::Value::fromJSON(collected->body).value_or(ns::Value());
        // "vantuo-stay-loggedin=TOKEN; Path=/; ...": an empty token ends the session.
        if (auto set = collected->head->valueForHTTPHeaderField("Set-Cookie")) {
            const std::string pair = set->substr(0, set->find(';'));
            cookie_ = pair.back() == '=' ? "" : pair;
        }
        return reply;
    }

    const std::string& cookie() const { return cookie_; }

private:
    std::unique_ptr<net::CurlEngine> engine_;
    ns::DispatchQueuePtr queue_ = ns::DispatchQueue::serial("wire-client");
    std::string api_;
    std::string cookie_;
};

// Serves the demo on the kept home until `use` has talked to it (given the
// environment it printed), then stops it with SIGTERM as a closed window's
// stop request does. The service's output.
std::string serveOnce(const std::filesystem::path& home,
                      const std::function<void(const std::map<std::string, std::string>&)>& use) {
    bool used = false;
    const Finished f = run({kService, "--home", home.string()}, 120, [&](pid_t pid, const std::string& output) {
        if (used || output.find("Ctrl-C stops the service") == std::string::npos) return;
        used = true;
        use(exported(output));
        ::kill(pid, SIGTERM);
    });
    EXPECT_TRUE(used) << f.output;
    EXPECT_EQ(f.status, 0) << f.output;
    return f.output;
}

// A kept home is one demo service's at a time. A second one on it used to
// listen on the first one's web port as well (the port it found in the
// home), write its own ports over the first one's, and the first one's
// client lost its answers. It now says so and ends before it takes a port,
// with the status a second window gives; the first serves on, and once it
// has stopped the home is free again.
TEST(DemoService, ASecondServiceOnAKeptHomeSaysSoAndEnds) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("vantuo-kept-twice-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    const auto ports = [&] { return ns::readFile(home / ".demo-ports").value_or("(none)"); };
    Finished second;
    std::string portsOfTheFirst;
    serveOnce(home, [&](const std::map<std::string, std::string>& env) {
        portsOfTheFirst = ports();
        second = run({kService, "--home", home.string(), "--exec", "/bin/sh", "-c", "echo the program ran"},
                     vantuo::test::kRealTimeBound);
        WireClient client;
        client.useService(env);
        EXPECT_EQ(client.post("user/login", {{"login", "listener"}, {"password", "demo-listener"}}).status, 200)
            << "the first service no longer answers";
    });
    EXPECT_EQ(second.status, 3) << second.output;
    EXPECT_NE(second.output.find("a demo service is already running on this home (process "), std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("the program ran"), std::string::npos) << second.output;
    EXPECT_EQ(ports(), portsOfTheFirst);
    const Finished third = run({kService, "--home", home.string(), "--exec", "/bin/true"}, vantuo::test::kRealTimeBound);
    EXPECT_EQ(third.status, 0) << third.output;
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

std::vector<std::string> namesOf(const ns::Value& page) {
    std::vector<std::string> out;
    for (const ns::Value& s : page.getArray() ? *page.getArray() : ns::Array{}) out.push_back(s.get("name").asString());
    return out;
}

// The demo's web service keeps what the listener made (accounts, login
// sessions, favourites, liked songs) in the kept home: a second run answers
// the client's kept login cookie with the same account and favourites, and
// an account registered in the first run logs in again. The file is the
// listener's alone and holds no password or cookie as sent.
TEST(DemoService, AKeptHomeKeepsTheAccountsAndTheirFavourites) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("vantuo-kept-accounts-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    WireClient listener, registered;
    std::vector<std::string> secrets = {"demo-listener", "kept-secret-1"};
    serveOnce(home, [&](const std::map<std::string, std::string>& env) {
        listener.useService(env);
        EXPECT_EQ(listener.post("user/login", {{"login", "listener"}, {"password", "demo-listener"}}).json.get("userName").asString(),
                  "listener");
        for (const char* station : {"3103", "3101"})
            EXPECT_EQ(listener.post("user/addstationbookmark", {{"station", station}}).json.get("success").asInt(), 1);
        listener.post("user/addsongbookmark", {{"streamtitle", "Kite Avenue - Weekend Forever"}});
        registered.useService(env);
        const auto made = registered.post("user/register", {{"email", "kept@example.org"}, {"login", "kept"},
                                                             {"password", "kept-secret-1"}, {"termsofuse", "true"},
                                                             {"dataprotect", "true"}, {"newsletter", "false"}});
        EXPECT_EQ(made.json.get("userName").asString(), "kept");
        registered.post("user/addstationbookmark", {{"station", "3104"}});
    });
    const auto file = home / ".demo-accounts.json";
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << "nothing kept in " << home;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string kept = ns::readFile(file).value_or("");
    for (const std::string& cookie : {listener.cookie(), registered.cookie()}) {
        EXPECT_FALSE(cookie.empty());
        secrets.push_back(cookie.substr(cookie.find('=') + 1));
    }
    for (const std::string& secret : secrets) EXPECT_EQ(kept.find(secret), std::string::npos) << "kept in the clear";

    serveOnce(home, [&](const std::map<std::string, std::string>& env) {
        listener.useService(env);
        EXPECT_EQ(listener.post("user/account").json.get("userName").asString(), "listener");
        const auto stations = listener.post("user/bookmarks", {{"list", "STATION"}}).json;
        EXPECT_EQ(namesOf(stations.get("stationBookmarks").get("pageItems")),
                  (std::vector<std::string>{"Berlin Jazz Cellar", "Spree Pop"}));
        const auto songs = listener.post("user/bookmarks", {{"list", "SONG"}}).json;
        const auto items = songs.valueForKeyPath("songBookmarks.pageItems").value_or(ns::Value());
        ASSERT_EQ(items.size(), 1u) << songs.toJSON();
        EXPECT_EQ(items[0].get("songBookmark").get("streamTitle").asString(), "Kite Avenue - Weekend Forever");

        WireClient again;
        again.useService(env);
        EXPECT_EQ(again.post("user/login", {{"login", "kept"}, {"password", "wrong-secret"}}).status, 400);
        EXPECT_EQ(again.post("user/login", {{"login", "kept"}, {"password", "kept-secret-1"}}).json.get("email").asString(),
                  "kept@example.org");
        EXPECT_EQ(namesOf(again.post("user/bookmarks", {{"list", "STATION"}}).json.get("stationBookmarks").get("pageItems")),
                  (std::vector<std::string>{"Techno Tower"}));
    });
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

// A kept file the service cannot use (damaged, or written by something
// else) is a clean start, said in one line; the file is moved aside, not
// overwritten.
TEST(DemoService, AnUnusableKeptFileIsACleanStartAndIsKeptAside) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("vantuo-damaged-accounts-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(home);
    const auto file = home / ".demo-accounts.json";
    const std::vector<std::string> damaged = {
        "{\"version\": 1, \"accounts\": [",
        R"({"version": 1, "nextId": 5000, "accounts": [{"login": "x", "password": "in the clear", "record": {}}],
            "sessions": [], "favourites": {}})",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        const std::string output = serveOnce(home, [&](const std::map<std::string, std::string>& env) {
            WireClient client;
            client.useService(env);
            EXPECT_EQ(client.post("user/login", {{"login", "listener"}, {"password", "demo-listener"}}).status, 200);
            EXPECT_EQ(client.post("user/bookmarks", {{"list", "STATION"}}).json.valueForKeyPath("stationBookmarks.totalItemCount").value_or(ns::Value(-1)).asInt(), 0);
        });
        const auto said = output.find("are not usable");
        EXPECT_NE(said, std::string::npos) << output;
        EXPECT_EQ(output.find("are not usable", said + 1), std::string::npos) << output;
        EXPECT_EQ(ns::readFile(home / ".demo-accounts.json.unreadable").value_or(""), text);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

// A change that would take the kept file past what the next start reads
// (liked songs of long titles) is not written over it: the accounts and
// favourites kept before it come back, where the whole file was refused.
TEST(DemoService, AKeptFileIsNeverReplacedByOneTheNextStartRefuses) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("vantuo-large-accounts-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    WireClient listener;
    const std::string output = serveOnce(home, [&](const std::map<std::string, std::string>& env) {
        listener.useService(env);
        EXPECT_EQ(listener.post("user/login", {{"login", "listener"}, {"password", "demo-listener"}}).status, 200);
        EXPECT_EQ(listener.post("user/addstationbookmark", {{"station", "3103"}}).json.get("success").asInt(), 1);
        for (char song = 'a'; song <= 'e'; ++song)
            listener.post("user/addsongbookmark", {{"streamtitle", std::string(900 * 1024, song)}}, true);
    });
    const auto said = output.find("would not read back");
    EXPECT_NE(said, std::string::npos) << output;
    EXPECT_EQ(output.find("would not read back", said + 1), std::string::npos) << output;

    const std::string again = serveOnce(home, [&](const std::map<std::string, std::string>& env) {
        listener.useService(env);
        EXPECT_EQ(listener.post("user/account").json.get("userName").asString(), "listener");
        const auto stations = listener.post("user/bookmarks", {{"list", "STATION"}}).json;
        EXPECT_EQ(namesOf(stations.get("stationBookmarks").get("pageItems")), std::vector<std::string>{"Berlin Jazz Cellar"});
        const auto songs = listener.post("user/bookmarks", {{"list", "SONG"}}).json;
        EXPECT_EQ(songs.valueForKeyPath("songBookmarks.totalItemCount").value_or(ns::Value()).asInt(), 4);
    });
    EXPECT_EQ(again.find("are not usable"), std::string::npos) << again;
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

TEST(DemoService, EndsWithTheProgramsStatus) {
    EXPECT_EQ(run({kService, "--exec", "/bin/sh", "-c", "exit 7"}, 30).status, 7);
    const Finished missing = run({kService, "--exec", "/nonexistent/program"}, 30);
    EXPECT_EQ(missing.status, 127) << missing.output;
    EXPECT_NE(missing.output.find("cannot run /nonexistent/program"), std::string::npos) << missing.output;
    EXPECT_EQ(run({kService, "--exec"}, 30).status, 2);
    // A stop request sent to the service reaches the program.
    bool sent = false;
    const Finished stopped = run({kService, "--exec", "/bin/sh", "-c",
                                  "trap 'exit 5' TERM; echo ready; while :; do sleep 0.1; done"},
                                 30, [&](pid_t pid, const std::string& output) {
                                     if (!sent && output.find("ready") != std::string::npos) {
                                         sent = true;
                                         ::kill(pid, SIGTERM);
                                     }
                                 });
    EXPECT_EQ(stopped.status, 5) << stopped.output;
    EXPECT_EQ(run({kService, "--bogus"}, 30).status, 2);
    EXPECT_EQ(run({kService, "--catalogue"}, 30).status, 2);
    // A catalogue folder that is not there: said so, and nothing runs.
    const Finished noCatalogue = run({kService, "--catalogue", "/nonexistent", "--exec", "/bin/sh", "-c", "echo ran"}, 30);
    EXPECT_EQ(noCatalogue.status, 1) << noCatalogue.output;
    EXPECT_NE(noCatalogue.output.find("/nonexistent/demo.json"), std::string::npos) << noCatalogue.output;
    EXPECT_EQ(noCatalogue.output.find("ran"), std::string::npos) << noCatalogue.output;
}

// The play is interrupted, as Ctrl-C interrupts it, once it plays and its
// title is told (in either order): a time limit of a few seconds ran out
// before them on a busy machine.
TEST(DemoService, TheDemoStationPlaysThroughTheWholeRoad) {
    const std::string title = "title: \u2068Demo tone A4 \xE2\x80\x93 440 Hz\u2069";
    const std::string nowPlaying =
        "now playing: \u2068Demo tone A4 \xE2\x80\x93 440 Hz\u2069 (\u2068Vantuo Demo Radio\u2069)";
    bool interrupted = false;
    const Finished f = run({kService, "--exec", kVantuo, "play", "--station", "3001", "--output", "null"},
                           vantuo::test::kRealTimeBound, [&](pid_t pid, const std::string& output) {
                               if (interrupted) return;
                               for (const std::string& line : {title, nowPlaying, std::string("StreamChanged: 2")})
                                   if (output.find(line) == std::string::npos) return;
                               interrupted = true;
                               ::kill(pid, SIGINT);
                           });
    EXPECT_EQ(f.status, 0) << f.output;
    const std::string& o = f.output;
    const auto station = o.find("station: \u2068Vantuo Demo Radio\u2069");
    const auto connecting = o.find("StreamChanged: 1");
    const auto playing = o.find("StreamChanged: 2");
    ASSERT_NE(station, std::string::npos) << o;
    ASSERT_NE(connecting, std::string::npos) << o;
    ASSERT_NE(playing, std::string::npos) << o;
    EXPECT_LT(station, connecting) << o;
    EXPECT_LT(connecting, playing) << o;
    EXPECT_NE(o.find(title), std::string::npos) << o;
    EXPECT_NE(o.find(nowPlaying), std::string::npos) << o;
    EXPECT_NE(o.find("] interrupted"), std::string::npos) << o;
    EXPECT_EQ(o.find("StreamChanged: 3"), std::string::npos) << o;
}

// Whatever the service says (replies that are no JSON and end inside a
// string of a million characters; names of 7,999 characters and titles of
// 4,000 that open with direction controls), every line the window program
// and `vantuo play --station` print, on stdout and on stderr, stays within
// its bound, and the names stand in isolates nothing in them can turn
// around.
TEST(DemoService, EveryLineTheProgramsPrintKeepsOutsideTextCutAndIsolated) {
    const std::string shot =
        (std::filesystem::temp_directory_path() / ("vantuo-lines-" + std::to_string(::getpid()) + ".png")).string();
    const auto under = [&](const char* kind, std::vector<std::string> program) {
        std::vector<std::string> command = {kService, "--hostile", kind, "--exec", "/usr/bin/env", "VANTUO_LOG=info"};
        command.insert(command.end(), program.begin(), program.end());
        return command;
    };
    const std::vector<std::string> window = {kVantuo, "--screenshot", shot, "--after", "3600", "vantuo://station/3001"};
    const std::vector<std::string> station = {kVantuo, "play", "--station", "3001", "--output", "null", "--seconds", "2"};
    struct Case {
        const char* what;
        std::vector<std::string> command;
        const char* said;  // what shows that the hostile reply was met
    };
    const Case cases[] = {
        {"the window, replies that are no JSON", under("unclosed-json", window), "is not JSON"},
        {"the window, hostile names", under("hostile-names", window), "\u2068\uFFFDHostileFM"},
        {"the station road, replies that are no JSON", under("unclosed-json", station), "vantuo: the web service"},
        {"the station road, hostile names", under("hostile-names", station), "station: \u2068\uFFFDHostileFM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A window's run is stopped, as Ctrl-C stops it, once the tabs are
        // shown and the hostile reply was met; a play ends by itself.
        const bool isWindow = c.command.back() == window.back();
        bool stopped = false;
        const Finished f = run(c.command, 120, [&](pid_t pid, const std::string& output) {
            if (!isWindow || stopped || output.find(c.said) == std::string::npos ||
                output.find("shown: tab interface") == std::string::npos)
                return;
            stopped = true;
            ::kill(pid, SIGTERM);
        });
        EXPECT_NE(f.status, -1) << "killed\n" << f.output.substr(0, 4000);
        EXPECT_NE(f.output.find(c.said), std::string::npos) << f.output.substr(0, 4000);
        const auto faults = vantuo::test::printedLinesFaults(f.output, "HostileFM");
        EXPECT_TRUE(faults.empty()) << faults.size() << " lines break the rules; the first: " << faults.front();
    }
    std::filesystem::remove(shot);
}

// A closed terminal sends SIGHUP: the service stops as for TERM and removes
// its folders (the test authority's private key among them), which live
// under TMPDIR when it is set.
TEST(DemoService, AHangUpStopsTheServiceAndLeavesNothingBehind) {
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / ("vantuo-hup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    const char* saved = ::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    bool sent = false;
    std::vector<std::string> seen;
    const Finished f = run({kService, "--exec", "/bin/sh", "-c", "echo ready; while :; do sleep 0.1; done"}, 30,
                           [&](pid_t pid, const std::string& output) {
                               if (!sent && output.find("ready") != std::string::npos) {
                                   sent = true;
                                   for (const auto& e : std::filesystem::directory_iterator(tmp))
                                       seen.push_back(e.path().filename().string());
                                   ::kill(pid, SIGHUP);
                               }
                           });
    if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1); else ::unsetenv("TMPDIR");
    EXPECT_NE(f.status, -1) << "the service had to be killed\n" << f.output;
    EXPECT_EQ(seen.size(), 2u) << "the service's folders belong under TMPDIR";
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left behind in " << tmp;
    std::filesystem::remove_all(tmp);
}

// Ctrl-C at any moment of a play's road (asking the service, importing,
// connecting, buffering, playing, stopping): the program ends by itself,
// promptly and without a crash. `vantuo play --station` and `vantuo play URL`
// alike.
TEST(DemoService, InterruptsAtRandomMomentsOfThePlayEndCleanly) {
    std::mt19937 random(std::random_device{}());
    const char* const roads[] = {"station", "url"};
    for (int i = 0; i < 12; ++i) {
        const std::string road = roads[i % 2];
        const int delayMs = std::uniform_int_distribution<int>(0, 2500)(random);
        SCOPED_TRACE(road + " interrupted after " + std::to_string(delayMs) + " ms");
        const std::string script =
            road == "station"
                ? "exec \"$0\" play --station \"$VANTUO_DEMO_STATION\" --output null --seconds 20"
                : "exec \"$0\" play \"$VANTUO_DEMO_STATION_URL\" --output null --seconds 20";
        std::optional<std::chrono::steady_clock::time_point> startedAt, signalledAt;
        const Finished f = run({kService, "--exec", "/bin/sh", "-c", script, kVantuo}, 60,
                               [&](pid_t pid, const std::string& output) {
                                   if (!startedAt && output.find("running") != std::string::npos)
                                       startedAt = std::chrono::steady_clock::now();
                                   if (startedAt && !signalledAt &&
                                       std::chrono::steady_clock::now() - *startedAt >=
                                           std::chrono::milliseconds(delayMs)) {
                                       signalledAt = std::chrono::steady_clock::now();
                                       ::kill(pid, SIGINT);
                                   }
                               });
        // A status of 128+n is a death by signal n (11: a crash). Only a
        // signal that beat the shell's exec to the program may end it so.
        const bool started = f.output.find("] ") != std::string::npos;
        EXPECT_TRUE(f.status == 0 || f.status == 1 || (!started && f.status == 128 + SIGINT))
            << f.status << "\n" << f.output;
        EXPECT_EQ(f.output.find("did not stop; killing it"), std::string::npos) << f.output;
        // Nothing starts after the interruption was said.
        if (const auto said = f.output.find("] interrupted"); said != std::string::npos)
            EXPECT_EQ(f.output.find("] playing ", said), std::string::npos) << f.output;
    }
}

// Another program holds the store's write lock for the whole play: the
// play goes on, says the store is busy, and still ends on time; Ctrl-C is
// noticed at once.
TEST(DemoService, ABusyStoreNeitherDelaysNorBlocksThePlay) {
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "to the time limit");
        // First a short play makes the store; then the lock is taken (by
        // the test) before the second play starts.
        const std::string script =
            "\"$0\" play --station \"$VANTUO_DEMO_STATION\" --output null --seconds 0.5 >/dev/null 2>&1; "
            "echo \"home=$VANTUO_HOME.\"; while [ ! -e \"$VANTUO_HOME/go\" ]; do sleep 0.05; done; "
            "exec \"$0\" play --station \"$VANTUO_DEMO_STATION\" --output null --seconds 3";
        sqlite3* lock = nullptr;
        std::optional<std::chrono::steady_clock::time_point> goAt, interruptAt, stoppedAt;
        std::size_t interruptOutput = 0;
        const Finished f = run({kService, "--exec", "/bin/sh", "-c", script, kVantuo}, 60,
                               [&](pid_t pid, const std::string& output) {
                                   const auto at = output.find("home=");
                                   if (!goAt && at != std::string::npos && output.find(".\n", at) != std::string::npos) {
                                       const std::string home = output.substr(at + 5, output.find(".\n", at) - at - 5);
                                       sqlite3_open((home + "/Documents/Model.sqlite").c_str(), &lock);
                                       sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                                       std::ofstream(home + "/go") << "";
                                       goAt = std::chrono::steady_clock::now();
                                   }
                                   if (interrupt && goAt && !interruptAt &&
                                       output.find("playing \u2068http", at) != std::string::npos) {
                                       interruptAt = std::chrono::steady_clock::now();
                                       interruptOutput = output.size();
                                       ::kill(pid, SIGINT);
                                   }
                                   if (interruptAt && !stoppedAt &&
                                       output.find("(stopped)", interruptOutput) != std::string::npos)
                                       stoppedAt = std::chrono::steady_clock::now();
                               });
        const auto endedAt = std::chrono::steady_clock::now();
        if (lock) sqlite3_close(lock);
        ASSERT_TRUE(goAt) << f.output;
        EXPECT_EQ(f.status, 0) << f.output;
        EXPECT_NE(f.output.find("the local store is busy"), std::string::npos) << f.output;
        if (interrupt) {
            ASSERT_TRUE(interruptAt) << f.output;
            // The play stops at once; the sanitized program's exit (its
            // leak check) may take a while longer on a busy machine.
            ASSERT_TRUE(stoppedAt) << f.output;
            EXPECT_LT(*stoppedAt - *interruptAt, std::chrono::seconds(3)) << f.output;
            EXPECT_LT(endedAt - *interruptAt, std::chrono::seconds(20)) << f.output;
        } else {
            // A store that waits out its lock (5 s a time) would hold the
            // start back or stretch the three seconds of play; measured on
            // the program's own clock, and the exit with room for the
            // sanitized program's leak check on a busy machine.
            const auto home = f.output.find("home=");
            const auto playing = stampOf(f.output, "playing \u2068http", home);
            const auto timeUp = stampOf(f.output, "time is up", home);
            ASSERT_TRUE(playing && timeUp) << f.output;
            EXPECT_LT(*playing, 4.0) << f.output;
            EXPECT_LT(*timeUp - *playing, 5.0) << f.output;
            EXPECT_LT(endedAt - *goAt, std::chrono::seconds(30)) << f.output;
        }
    }
}

}  // namespace
