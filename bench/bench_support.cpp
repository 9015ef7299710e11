/*
 * Gives the benchmarks POSIX helpers for scratch folders, child processes, CPU accounting, small
 * file checks and benchmark registration. A ScratchFolder is created with mkdtemp and removed with
 * everything in it when it is destroyed. runChild starts a program with posix_spawn, waits for it
 * with wait4, and turns the rusage it collects into a ChildUsage. useProxy changes the process
 * environment, so any children spawned after it inherit the proxy.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tidewell_config.h"

extern char** environ;

namespace tidewell::bench {
namespace {

// Converts to fractional seconds, for example 2 s and 500000 us gives 2.5.
double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tidewell-" + name + "-XXXXXX")).string();
    // mkdtemp overwrites the XXXXXX in the buffer, so afterwards pattern holds the name of the
    // folder it actually created.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder like " + pattern);
    }
    path_ = pattern + "/";
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Uses the error_code overload so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

void ScratchFolder::clear() const {
    std::error_code ec;
    // Removes only the entries inside the folder and keeps the folder itself. If the folder cannot
    // be listed, ec is set and the loop does nothing.
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

std::string viewerAddress(const std::string& newsid) {
    return "http://" TIDEWELL_NEWS_HOST "/comment/skin/default.html?channel=gn&newsid=" + newsid;
}

void useProxy(const std::string& proxyUrl) {
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

ChildUsage runChild(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv needs non-const char pointers, so it points into the strings in all, which must stay
    // alive until posix_spawn has been called.
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    ChildUsage usage;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn fails, the defaults are returned, with exitStatus at -1.
    if (spawned != 0) {
        return usage;
    }
    int status = 0;
    rusage used{};
    // Retries wait4 when a signal interrupts it.
    while (::wait4(pid, &status, 0, &used) < 0 && errno == EINTR) {
    }
    usage.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usage.cpuSeconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    // For example, 65536 KiB becomes 64 MiB.
    usage.peakResidentMiB = static_cast<double>(used.ru_maxrss) / 1024.0;  // KiB on Linux
    return usage;
}

double threadCpuSeconds() {
    rusage used{};
    ::getrusage(RUSAGE_THREAD, &used);
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

bool writeTextFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

long countLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return -1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long lines = 0;
    size_t from = 0;
    // Counts the CR LF separators. A final line without one is counted only if bytes remain:
    // "a\r\nb" gives 2, "a\r\n" gives 1, and an empty file gives 0.
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
        ++lines;
        from = at + 2;
    }
    return from < bytes.size() ? lines + 1 : lines;
}

benchmark::internal::Benchmark* wholeRuns(benchmark::internal::Benchmark* bench, int repetitions) {
    return bench->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseManualTime()
        ->ComputeStatistics("max", [](const std::vector<double>& values) {
            // Adds the slowest repetition alongside mean and median.
            return *std::max_element(values.begin(), values.end());
        });
}

}  // namespace tidewell::bench
