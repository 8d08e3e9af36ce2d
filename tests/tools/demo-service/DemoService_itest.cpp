// The built `vantuo-demo-service` program as a user runs it: the environment
// it hands a program, the status it passes back, and the whole road of one
// play request with the built `vantuo` playing the demo catalogue's station.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
    EXPECT_NE(f.output.find("mode=600"), std::string::npos) << f.output;
    ASSERT_FALSE(env["VANTUO_CA_BUNDLE"].empty());
    ASSERT_FALSE(env["VANTUO_HOME"].empty());
    // Nothing is left behind.
    EXPECT_FALSE(std::filesystem::exists(env["VANTUO_CA_BUNDLE"]));
    EXPECT_FALSE(std::filesystem::exists(env["VANTUO_HOME"]));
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
}

TEST(DemoService, TheDemoStationPlaysThroughTheWholeRoad) {
    const Finished f = run({kService, "--exec", kVantuo, "play", "--station", "3001", "--output", "null", "--seconds", "3"},
                           60);
    EXPECT_EQ(f.status, 0) << f.output;
    const std::string& o = f.output;
    const auto station = o.find("station: Vantuo Demo Radio");
    const auto connecting = o.find("StreamChanged: 1");
    const auto playing = o.find("StreamChanged: 2");
    ASSERT_NE(station, std::string::npos) << o;
    ASSERT_NE(connecting, std::string::npos) << o;
    ASSERT_NE(playing, std::string::npos) << o;
    EXPECT_LT(station, connecting) << o;
    EXPECT_LT(connecting, playing) << o;
    EXPECT_NE(o.find("title: Demo tone A4 \xE2\x80\x93 440 Hz"), std::string::npos) << o;
    EXPECT_NE(o.find("now playing: Demo tone A4 \xE2\x80\x93 440 Hz (Vantuo Demo Radio)"), std::string::npos) << o;
    EXPECT_NE(o.find("time is up"), std::string::npos) << o;
    EXPECT_EQ(o.find("StreamChanged: 3"), std::string::npos) << o;
}

}  // namespace
