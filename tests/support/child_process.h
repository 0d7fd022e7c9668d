#pragma once
// A program run as a child process, its standard output and error read
// through pipes. Shared by the tests that run a fixture program or the demo
// program itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class Child {
public:
    // Starts `program` with `arguments`; `environment` holds variables set
    // for the child only. fileSizeLimit: the largest file the child may
    // write, 0 for no limit; writing past it fails with EFBIG instead of
    // ending the child.
    Child(const std::string& program, std::vector<std::string> arguments,
          const std::vector<std::pair<std::string, std::string>>& environment = {}, long fileSizeLimit = 0)
    {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            if (fileSizeLimit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::string path = program;
            std::vector<char*> argv{path.data()};
            for (std::string& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (outFd >= 0)
            close(outFd);
        if (errFd >= 0)
            close(errFd);
    }

    bool Started() const { return pid > 0; }

    // Whether the child has not ended yet (it is not reaped here).
    bool Running()
    {
        if (pid <= 0 || reaped)
            return false;
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // Reads standard output until it holds `text`; false if it ends first.
    bool WaitForOutput(const std::string& text)
    {
        while (out.find(text) == std::string::npos)
            if (!ReadSome(outFd, out))
                return false;
        return true;
    }

    void Signal(int number)
    {
        if (pid > 0 && !reaped)
            kill(pid, number);
    }

    // Reads both pipes to their end and reaps the child; returns its wait
    // status, or -1 when there is no child to wait for. With a limit, a child still running after `seconds` is killed
    // and timedOut is set, so that a hang fails the test instead of stalling
    // it.
    int Wait(double seconds = 0.0)
    {
        const double deadline = Now() + seconds;
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        bool open[2] = {outFd >= 0, errFd >= 0};
        while (open[0] || open[1]) {
            fds[0].fd = open[0] ? outFd : -1;
            fds[1].fd = open[1] ? errFd : -1;
            int timeout = -1;
            if (seconds > 0.0 && !timedOut) {
                const double left = deadline - Now();
                if (left <= 0.0) {
                    timedOut = true;
                    kill(pid, SIGKILL);
                    continue;
                }
                timeout = static_cast<int>(left * 1000.0) + 1;
            }
            if (poll(fds, 2, timeout) < 0)
                break;
            if (open[0] && fds[0].revents != 0)
                open[0] = ReadSome(outFd, out);
            if (open[1] && fds[1].revents != 0)
                open[1] = ReadSome(errFd, err);
        }
        int status = -1;
        if (pid <= 0 || reaped || waitpid(pid, &status, 0) != pid)
            status = -1;
        reaped = true;
        return status;
    }

    pid_t pid = -1;
    std::string out;
    std::string err;
    bool timedOut = false;

private:
    static double Now()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    static bool ReadSome(int fd, std::string& into)
    {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int outFd = -1;
    int errFd = -1;
    bool reaped = false;
};

// "exit 1", "signal 11": a wait status for a failure message.
inline std::string DescribeStatus(int status)
{
    if (status == -1)
        return "no child";
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The text cut into lines (without their line breaks).
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

}  // namespace test_support
