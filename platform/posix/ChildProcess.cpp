#include "platform/ChildProcess.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

struct ChildProcess::Impl {
    pid_t pid = -1;
    std::optional<int> exitCode;

    // False means that no status was collected, as with WNOHANG while the child runs. After a
    // success the system may reuse the pid, so later calls answer from exitCode.
    bool reap(int flags)
    {
        if (exitCode)
            return true;
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid, &status, flags);
        } while (result < 0 && errno == EINTR);
        if (result != pid)
            return false;
        // A child ended by a signal reads as 128 plus the signal number: SIGKILL (9) gives 137.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    ~Impl()
    {
        if (pid > 0 && !reap(WNOHANG)) {
            ::kill(pid, SIGKILL);
            reap(0);
        }
    }
};

namespace {

bool redirect(posix_spawn_file_actions_t& actions, int fd, const std::string& path)
{
    // Without a path the child inherits this process's stream.
    if (path.empty())
        return true;
    return posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
}

} // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::start(
    const std::string& program, const std::vector<std::string>& args, const Options& options, std::string& error)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one open file when they name the same one, so the
    // two append to each other instead of overwriting.
    const bool shared = !options.stderrPath.empty() && options.stderrPath == options.stdoutPath;
    bool ok = redirect(actions, STDOUT_FILENO, options.stdoutPath)
        && (shared ? posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0
                   : redirect(actions, STDERR_FILENO, options.stderrPath));
    auto impl = std::make_unique<Impl>();
    int result = ok ? posix_spawn(&impl->pid, program.c_str(), &actions, nullptr, argv.data(), environ) : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = std::string("cannot start ") + program + ": " + std::strerror(result);
        impl->pid = -1;
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::pid() const noexcept { return static_cast<std::uint32_t>(impl->pid); }

std::optional<int> ChildProcess::waitForExit(int timeoutMs)
{
    std::int64_t deadline = monotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
    while (!impl->reap(WNOHANG)) {
        // Checked after reap, so a timeout of 0 still polls once.
        if (monotonicNs() >= deadline)
            return std::nullopt;
        sleepMs(2);
    }
    return impl->exitCode;
}

void ChildProcess::kill() noexcept
{
    // Once the child is reaped its pid may belong to another process. The signal alone collects
    // nothing; waitForExit or the destructor does that.
    if (impl->pid > 0 && !impl->exitCode)
        ::kill(impl->pid, SIGKILL);
}

} // namespace platform
