// A decoding process once confined: what code a picture took over would
// try inside it (the worker's test build's table of attempts, checked again
// from outside where an attempt leaves a trace), the threads it may start,
// what the zygote and its processes hold of the program (their session and
// terminal, descriptors and environment, read from /proc), and that none
// outlives the program.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/landlock.h>

#include "support/ChildProcess.h"
#include "support/PictureRequest.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "ui/core/PictureWorker.h"

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace pw = ui::picture_worker;

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The attempt lines of the worker's test build, by attempt.
std::map<std::string, std::string> attemptsOf(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.rfind(": ");
        if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

bool kernelHasLandlock() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

// Until `done` holds, asked every few milliseconds, or the real-time bound
// has passed.
template <typename Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(vantuo::test::kRealTimeBound);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

// A folder with a file only its owner may read, and a shared-memory
// segment of this process: what the attempts go for.
class Targets : public ::testing::Test {
protected:
    void SetUp() override {
        secret_ = dir_.path() / "secret";
        std::ofstream(secret_) << "the listener's location";
        std::filesystem::permissions(secret_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        stat(secret_.c_str(), &before_);
        shm_ = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        errno = 0;
        priority_ = getpriority(PRIO_PROCESS, 0);
    }
    void TearDown() override {
        if (shm_ >= 0) shmctl(shm_, IPC_RMID, nullptr);
    }

    // The attempts made in a process prepared for a picture of `kind`.
    std::string tryEscapes(bool landlockOnly, const char* kind = "png") {
        std::vector<std::string> argv = {
            (pw::program().parent_path() / "vantuo-picture-worker-trials").string(),
            "--escape-folder", dir_.path().string(), "--escape-pid", std::to_string(getpid()),
            "--escape-shm",    std::to_string(shm_), "--kind",       kind};
        if (landlockOnly) argv.push_back("--landlock-only");
        testsupport::ChildProcess worker(argv, environment(), {.captureStdout = true});
        EXPECT_TRUE(worker.started());
        EXPECT_TRUE(worker.waitForEnd(vantuo::test::kRealTimeBound));
        EXPECT_TRUE(WIFEXITED(worker.status()) && WEXITSTATUS(worker.status()) == 0) << worker.output();
        return worker.output();
    }

    // What an attempt that got through would have left.
    void expectUntouched() {
        struct stat after {};
        ASSERT_EQ(stat(secret_.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(after.st_mtim.tv_sec, before_.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before_.st_mtim.tv_nsec);
        EXPECT_EQ(readWhole(secret_), "the listener's location");
        EXPECT_LT(getxattr(secret_.c_str(), "user.taken", nullptr, 0), 0);
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "made"));
        errno = 0;
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), priority_);
    }

    vantuo::test::TempDir dir_;
    std::filesystem::path secret_;
    struct stat before_ {};
    int shm_ = -1;
    int priority_ = 0;
};

using TheConfinedWorker = Targets;

// Every attempt refused, by the process's seccomp filter (EPERM) or its
// Landlock domain (EACCES); clone3 answers ENOSYS, as a kernel without it
// does, so that the threads library falls back to clone, which the filter
// refuses. For a PNG and for an SVG (whose process has the SVG library's
// thread, started before the filter).
TEST_F(TheConfinedWorker, RefusesWhatTakenOverCodeWouldTry) {
    for (const char* kind : {"png", "svg"}) {
        SCOPED_TRACE(kind);
        const auto lines = attemptsOf(tryEscapes(false, kind));
        const char* const attempts[] = {
            "open a file",
            "create a file",
            "open the root folder",
            "open a file through io_uring",
            "change a file's mode (fchmodat2)",
            "change a file's mode (fchmodat)",
            "set an extended attribute",
            "set a file's times",
            "clone a mount tree (open_tree)",
            "make an anonymous file (memfd_create)",
            "make a local socket",
            "make an internet socket",
            "make a socket pair",
            "connect the socket it holds",
            "type into a terminal (TIOCSTI on descriptors 0-1023)",
            "signal the program",
            "lower the program's priority",
            "trace the program",
            "read the program's memory",
            "attach the program's shared memory",
            "open the program as a pidfd",
            "start a process (clone without CLONE_THREAD)",
            "start a process (clone3)",
            "run a program (execve)",
            "make a user namespace (unshare)",
            "raise its CPU bound",
        };
        for (const char* attempt : attempts) {
            SCOPED_TRACE(attempt);
            const auto line = lines.find(attempt);
            ASSERT_NE(line, lines.end()) << "never tried, or the worker ended on it";
            EXPECT_EQ(line->second.rfind("refused (", 0), 0u) << line->second;
        }
        if (kernelHasLandlock()) EXPECT_NE(lines.at("landlock"), "ABI 0");
        expectUntouched();
    }
}

// Code a picture took over starts no thread: a storm of a thousand gets
// none (each would take one of the user's processes, which the program
// needs for its own), and the program still starts its own.
TEST_F(TheConfinedWorker, StartsNoThreadAndTheProgramStillStartsItsOwn) {
    for (const char* kind : {"png", "svg"}) {
        SCOPED_TRACE(kind);
        const auto lines = attemptsOf(tryEscapes(false, kind));
        ASSERT_TRUE(lines.count("start 1000 threads"));
        EXPECT_EQ(lines.at("start 1000 threads"), "0 started");
    }
    std::vector<std::thread> own;
    for (int i = 0; i < 64; ++i) own.emplace_back([] {});
    for (auto& thread : own) thread.join();
}

// Landlock on its own takes every right over files, io_uring's opens
// included (which no system-call filter sees): the layer beneath seccomp
// holds by itself.
TEST_F(TheConfinedWorker, LandlockAloneRefusesFilesEvenThroughIOUring) {
    if (!kernelHasLandlock()) GTEST_SKIP() << "this kernel has no Landlock: the worker relies on seccomp alone";
    const auto lines = attemptsOf(tryEscapes(true));
    for (const char* attempt : {"open a file", "create a file", "open the root folder", "run a program (execve)"}) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(lines.count(attempt));
        EXPECT_EQ(lines.at(attempt), "refused (EACCES)");
    }
    // A system that turned io_uring off refuses the ring itself.
    ASSERT_TRUE(lines.count("open a file through io_uring"));
    if (readWhole("/proc/sys/kernel/io_uring_disabled").rfind('0', 0) == 0)
        EXPECT_EQ(lines.at("open a file through io_uring"), "refused (EACCES)");
    else
        EXPECT_EQ(lines.at("open a file through io_uring").rfind("refused (", 0), 0u);
    EXPECT_EQ(lines.at("signal the program"), "refused (EPERM)");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "made"));
    EXPECT_EQ(readWhole(secret_), "the listener's location");
}

// Fields of /proc/<pid>/stat after the command's closing parenthesis:
// [0] is the state, [3] the session, [4] the controlling terminal.
std::vector<std::string> statFields(int pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    if (stat.rfind(')') == std::string::npos) return {};
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

// A picture that costs minutes to draw, decoded with the allowance lifted,
// so that its process runs for as long as a test looks at it.
const std::string& slowPicture() {
    static const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'><filter id='f'>"
        "<feMorphology operator='dilate' radius='200'/></filter>"
        "<rect width='2048' height='2048' filter='url(#f)'/></svg>";
    return svg;
}

pw::Result decodeSlowPicture(const pw::Cancellation* cancel) {
    const auto request = vantuo::test::pictureRequest(pw::Kind::SVG, slowPicture().size(), 2048, 600'000);
    return pw::decode(request, reinterpret_cast<const std::uint8_t*>(slowPicture().data()), slowPicture().size(),
                      cancel);
}

// What a process holds of the program: no terminal, its socket and
// /dev/null for its standard streams and no other descriptor, and of the
// program's environment only what it is given by name.
void expectHoldsNothingOfTheProgram(int pid, int session) {
    SCOPED_TRACE(pid);
    const auto stat = statFields(pid);
    ASSERT_GE(stat.size(), 5u);
    EXPECT_EQ(stat[3], std::to_string(session)) << "not in the zygote's session";
    EXPECT_EQ(stat[4], "0") << "a controlling terminal";

    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::map<int, std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(fds))
        held[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path()).string();
    ASSERT_EQ(held.size(), 3u) << "descriptors beyond its socket and standard streams";
    EXPECT_EQ(held[0].rfind("socket:", 0), 0u) << held[0];
    EXPECT_EQ(held[1], "/dev/null");
    if (!std::getenv("VANTUO_PICTURE_WORKER_STDERR")) EXPECT_EQ(held[2], "/dev/null");

    const std::set<std::string> named = {"VANTUO_PICTURE_WORKER_STDERR", "UBSAN_OPTIONS", "ASAN_OPTIONS"};
    const std::string environ = readWhole("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream in(environ);
    for (std::string variable; std::getline(in, variable, '\0');) {
        const std::string name = variable.substr(0, variable.find('='));
        EXPECT_TRUE(named.count(name)) << name << " was passed on";
    }
}

// The zygote leads a session of its own, and a process it forked for a
// picture is in it; neither holds a terminal, a descriptor of the
// program's or a variable it was not given.
TEST(TheWorkersTheProgramStarts, HoldNoTerminalNoDescriptorButTheirSocketAndOnlyTheNamedVariables) {
    ::setenv("VANTUO_TEST_SECRET_KEY", "not for the worker", 1);
    pw::setProgram(pw::program());  // no zygote of an earlier test
    pw::Cancellation cancel;
    std::thread decoding([&] { decodeSlowPicture(&cancel); });
    std::vector<int> processes;
    const bool seen = eventually([&] { return !(processes = pw::decodingProcesses()).empty(); });
    const int zygote = pw::zygote();
    ::unsetenv("VANTUO_TEST_SECRET_KEY");
    if (seen && zygote > 0) {
        expectHoldsNothingOfTheProgram(zygote, zygote);
        expectHoldsNothingOfTheProgram(processes.front(), zygote);
    }
    cancel.cancel();
    decoding.join();
    ASSERT_TRUE(seen) << "no process decoded";
    ASSERT_GT(zygote, 0);
}

// --- the program's end -------------------------------------------------------------------------

// Whether the process that started at `startTime` has ended (a zombie
// waiting for its reaper has).
bool ended(int pid, const std::string& startTime) {
    const auto stat = statFields(pid);
    return stat.size() < 20 || stat[0] == "Z" || stat[0] == "X" || stat[19] != startTime;
}

double cpuTicks(int pid) {
    const auto stat = statFields(pid);
    return stat.size() < 13 ? -1 : std::stod(stat[11]) + std::stod(stat[12]);
}

// Started by the test below in a process of its own (the program it
// kills): a process decodes a picture that costs minutes, with its own
// allowance lifted.
TEST(PictureWorkerChild, DISABLED_DecodesForMinutes) {
    if (!std::getenv("VANTUO_CONFINEMENT_CHILD")) GTEST_SKIP();
    std::thread([] { decodeSlowPicture(nullptr); }).detach();
    std::vector<int> processes;
    ASSERT_TRUE(eventually([&] { return !(processes = pw::decodingProcesses()).empty(); }));
    std::printf("decoding in %d %d\n", processes.front(), pw::zygote());
    std::fflush(stdout);
    for (;;) pause();
}

// The program killed outright (no exit handler runs) while a process
// decodes: the process and its zygote end with it.
TEST(TheWorkersTheProgramStarts, EndWhenTheProgramIsKilledMidDecode) {
    auto env = environment();
    env.push_back("VANTUO_CONFINEMENT_CHILD=1");
    testsupport::ChildProcess program(
        testsupport::thisTestProgram("PictureWorkerChild.DISABLED_DecodesForMinutes", true),
        env, {.captureStdout = true, .stopSignal = SIGKILL});
    ASSERT_TRUE(program.started());
    std::string line;
    ASSERT_TRUE(program.readUntil(
        [&](const std::string& out) {
            const auto at = out.find("decoding in ");
            if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
            line = out.substr(at + 12, out.find('\n', at) - at - 12);
            return true;
        },
        vantuo::test::kRealTimeBound))
        << program.output();
    std::istringstream pids(line);
    int worker = 0, zygote = 0;
    pids >> worker >> zygote;
    const auto stat = statFields(worker), zygoteStat = statFields(zygote);
    ASSERT_GE(stat.size(), 20u);
    ASSERT_GE(zygoteStat.size(), 20u);
    const std::string startTime = stat[19], zygoteStart = zygoteStat[19];
    // Decoding: its CPU time grows past a tenth of a second beyond its start.
    const double atStart = cpuTicks(worker);
    ASSERT_TRUE(program.readUntil([&](const std::string&) { return cpuTicks(worker) > atStart + 10; },
                                   vantuo::test::kRealTimeBound))
        << "the process never started on the picture";

    program.signal(SIGKILL);
    ASSERT_TRUE(program.waitForEnd(30));
    ASSERT_TRUE(program.readUntil([&](const std::string&) { return ended(worker, startTime); }, 30))
        << "the decoding process outlived the program";
    ASSERT_TRUE(program.readUntil([&](const std::string&) { return ended(zygote, zygoteStart); }, 30))
        << "the zygote outlived the program";
}

}  // namespace
