/*
 * Starts the portal binary as a child process whose standard output is a pipe, learns its loopback
 * port from the first line the child writes, and then lets a test send it HTTP control requests
 * and end it. The constructor forks, execs and parses that line. control() opens a new loopback
 * connection for each call, sends one GET with Connection: close, and reads until the peer closes.
 * waitForExit() and stop() share the cached status_, so once the child is reaped both return that
 * status without calling waitpid again; the destructor relies on stop() to reap the child.
 */
#include "tools/fakeportal_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tidewell::tools {
namespace {

// The start limit bounds the wait for the first output line. The stop limit is how long SIGTERM
// gets before SIGKILL. The control limit covers both sending and receiving in one control() call.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kControlTimeout = std::chrono::seconds(30);

// Owns one IPv4 stream descriptor, opened close-on-exec so it does not survive into an exec'd
// child, and closes it on destruction. When socket() fails, fd_ is -1, which callers check before
// using it.
class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Waits for the socket until the deadline; false on time-out or failure.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // The time left is recomputed on each pass, so a retry after EINTR waits only for what
        // remains. Because of truncation to milliseconds, less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
    }
}

int statusOf(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

FakePortalProcess::FakePortalProcess(std::vector<std::string> arguments, std::string binary) {
    std::vector<std::string> all = {binary, "--port", "0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The char pointers point into the strings of all, so all must outlive the execv call.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("FakePortalProcess: cannot create a pipe");
    }
    // Taken before fork so the child can detect a parent that died before PR_SET_PDEATHSIG took
    // effect; in that case the death signal would never arrive.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error("FakePortalProcess: cannot fork");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A different parent means the original one is already gone. The child then exits with
        // 127, the same status as a failed execv, instead of running orphaned.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Closing the parent's write end lets read() see end-of-file once the child exits or closes
    // its stdout, which ends the wait below early.
    output_ = pipeFds[0];

    // Collects bytes until a newline appears. A time-out, poll error, end-of-file or read error
    // stops the loop early and leaves port_ at 0. Bytes after the first newline are kept but
    // ignored.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{output_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        char buf[256];
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) {
        port_ = std::atoi(line.c_str() + prefix.size());
    }
    // The child is stopped and reaped first so its exit status can go into the message. The pipe
    // is closed here because the destructor does not run when a constructor throws.
    if (port_ <= 0) {
        const int status = stop();
        ::close(output_);
        output_ = -1;
        throw std::runtime_error(binary + " did not start (exit status " + std::to_string(status) +
                                 ", first output \"" + line.substr(0, line.find('\n')) + "\")");
    }
}

FakePortalProcess::~FakePortalProcess() {
    stop();
    if (output_ >= 0) {
        ::close(output_);
    }
}

std::string FakePortalProcess::proxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakePortalProcess::control(std::string_view pathAndQuery) const {
    const std::string what = "control request " + std::string(pathAndQuery);
    Socket socket;
    if (socket.fd() < 0 || port_ <= 0) {
        throw std::runtime_error(what + ": no socket or no stand-in");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(what + ": cannot connect to " + proxyUrl());
    }
    const auto deadline = std::chrono::steady_clock::now() + kControlTimeout;
    const std::string request = "GET " + std::string(pathAndQuery) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nConnection: close\r\n\r\n";
    // send may accept only part of the request, so the loop resumes at the unsent offset and
    // counts EINTR as zero bytes. MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE.
    for (std::size_t sent = 0; sent < request.size();) {
        if (!waitFor(socket.fd(), POLLOUT, deadline)) {
            throw std::runtime_error(what + ": cannot send");
        }
        const ssize_t n =
            ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR) {
            throw std::runtime_error(what + ": cannot send");
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // The stand-in closes the connection after its reply.
    std::string reply;
    for (;;) {
        if (!waitFor(socket.fd(), POLLIN, deadline)) {
            throw std::runtime_error(what + ": no whole reply");
        }
        char buf[4096];
        const ssize_t n = ::recv(socket.fd(), buf, sizeof buf, 0);
        if (n == 0) {
            break;
        }
        if (n < 0 && errno != EINTR) {
            throw std::runtime_error(what + ": cannot read the reply");
        }
        reply.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    // The status is the number after the first space, so "HTTP/1.1 200 OK" gives 200. A first
    // space after the blank line means there was no status line.
    const auto headEnd = reply.find("\r\n\r\n");
    const auto space = reply.find(' ');
    if (headEnd == std::string::npos || space == std::string::npos || space > headEnd) {
        throw std::runtime_error(what + ": no HTTP reply");
    }
    const int status = std::atoi(reply.c_str() + space + 1);
    std::string body = reply.substr(headEnd + 4);
    if (status != 200) {
        throw std::runtime_error(what + ": status " + std::to_string(status) + ", " + body);
    }
    return body;
}

std::optional<int> FakePortalProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        // Polling with WNOHANG every 5 ms lets the wait stop at the deadline without signals. A
        // waitpid error other than EINTR is cached as -1, so later calls stop waiting.
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = statusOf(raw);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            status_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int FakePortalProcess::stop() {
    if (status_ || pid_ <= 0) {
        return status_.value_or(-1);
    }
    ::kill(pid_, SIGTERM);
    if (auto status = waitForExit(kStopTimeout)) {
        return *status;
    }
    ::kill(pid_, SIGKILL);
    // After SIGKILL, a blocking waitpid retried on EINTR reaps the child.
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = statusOf(raw);
    return *status_;
}

}  // namespace tidewell::tools
