#include "platform/ChildProcess.h"

#include "platform/win32/WideText.h"

#include <cstddef>
#include <vector>

namespace platform {

namespace {

// What a killed child reports: 128 + SIGKILL, as on the POSIX side, so callers
// see one value everywhere.
constexpr UINT kKilledExitCode = 137;

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle own(HANDLE handle) { return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

} // namespace

struct ChildProcess::Impl {
    UniqueHandle process;
    DWORD pid = 0;
    std::optional<int> exitCode;

    bool finished(DWORD timeoutMs)
    {
        if (exitCode)
            return true;
        if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0)
            return false;
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        exitCode = static_cast<int>(code);
        return true;
    }

    ~Impl()
    {
        if (process && !finished(0)) {
            TerminateProcess(process.get(), kKilledExitCode);
            WaitForSingleObject(process.get(), INFINITE);
        }
    }
};

namespace {

// The program name is split off by simpler rules than the arguments: it runs
// to the closing quote and backslashes are taken literally.
std::string quoteProgram(const std::string& program) { return '"' + program + '"'; }

// Quotes one argument so that CommandLineToArgvW and the C runtime hand it
// back unchanged: backslashes are literal unless they precede a quote, so a
// run of n backslashes becomes 2n before a quote (or the closing quote) and
// 2n + 1 before an escaped quote.
std::string quoteArgument(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string commandLineFor(const std::string& program, const std::vector<std::string>& args)
{
    std::string line = quoteProgram(program);
    for (const auto& arg : args)
        line += ' ' + quoteArgument(arg);
    return line;
}

// A new or truncated file the child inherits as an output stream.
UniqueHandle openOutputFile(const std::string& path)
{
    auto wide = win32::widePath(path);
    if (!wide)
        return nullptr;
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    return own(CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An inheritable duplicate of one of this process's standard handles; null
// when this process has none.
UniqueHandle inheritableCopy(DWORD which)
{
    HANDLE original = GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return own(copy);
}

// The three standard handles for the child: this process's own, or the files
// the options name. Stdout and stderr share one handle when they name the
// same file, so the two streams append to each other instead of overwriting.
struct ChildStreams {
    UniqueHandle input, output, error;

    bool open(const ChildProcess::Options& options)
    {
        input = inheritableCopy(STD_INPUT_HANDLE);
        output = options.stdoutPath.empty() ? inheritableCopy(STD_OUTPUT_HANDLE) : openOutputFile(options.stdoutPath);
        if (!options.stdoutPath.empty() && !output)
            return false;
        if (!options.stderrPath.empty() && options.stderrPath == options.stdoutPath)
            return true;
        error = options.stderrPath.empty() ? inheritableCopy(STD_ERROR_HANDLE) : openOutputFile(options.stderrPath);
        return options.stderrPath.empty() || error;
    }

    HANDLE errorHandle() const { return error ? error.get() : output.get(); }

    std::vector<HANDLE> inherited() const
    {
        std::vector<HANDLE> handles;
        for (HANDLE handle : { input.get(), output.get(), error.get() })
            if (handle != nullptr)
                handles.push_back(handle);
        return handles;
    }
};

// Limits what the child inherits to the handles listed, so handles that other
// threads make inheritable at the same moment do not leak into it.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> inherited)
        : handles(std::move(inherited))
    {
        if (handles.empty())
            return;
        SIZE_T bytes = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
        storage.resize(bytes);
        auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(candidate, 1, 0, &bytes))
            return;
        list = candidate;
        ok = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                 handles.size() * sizeof(HANDLE), nullptr, nullptr)
            != 0;
    }
    ~InheritList()
    {
        if (list != nullptr)
            DeleteProcThreadAttributeList(list);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    bool empty() const { return handles.empty(); }
    bool ready() const { return ok; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list; }

private:
    std::vector<HANDLE> handles;
    std::vector<std::byte> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    bool ok = false;
};

} // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::start(
    const std::string& program, const std::vector<std::string>& args, const Options& options, std::string& error)
{
    auto fail = [&](DWORD code) {
        error = "cannot start " + program + ": " + win32::errorText(code);
        return nullptr;
    };
    auto application = win32::widen(program);
    auto commandLine = win32::widen(commandLineFor(program, args));
    if (program.empty() || !application || !commandLine)
        return fail(ERROR_INVALID_PARAMETER);

    ChildStreams streams;
    if (!streams.open(options))
        return fail(GetLastError());
    InheritList inheritList(streams.inherited());
    if (!inheritList.empty() && !inheritList.ready())
        return fail(GetLastError());

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = inheritList.empty() ? sizeof startup.StartupInfo : sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams.input.get();
    startup.StartupInfo.hStdOutput = streams.output.get();
    startup.StartupInfo.hStdError = streams.errorHandle();
    startup.lpAttributeList = inheritList.get();
    DWORD flags = inheritList.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT;

    PROCESS_INFORMATION created {};
    if (!CreateProcessW(application->c_str(), commandLine->data(), nullptr, nullptr, !inheritList.empty(), flags,
            nullptr, nullptr, &startup.StartupInfo, &created))
        return fail(GetLastError());
    CloseHandle(created.hThread);

    auto impl = std::make_unique<Impl>();
    impl->process = own(created.hProcess);
    impl->pid = created.dwProcessId;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::pid() const noexcept { return static_cast<std::uint32_t>(impl->pid); }

std::optional<int> ChildProcess::waitForExit(int timeoutMs)
{
    if (!impl->finished(static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 0)))
        return std::nullopt;
    return impl->exitCode;
}

void ChildProcess::kill() noexcept
{
    if (!impl->exitCode)
        TerminateProcess(impl->process.get(), kKilledExitCode);
}

} // namespace platform
