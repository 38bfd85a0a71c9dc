// Checks the Win32 platform layer on Windows or under Wine. Built only by the
// cross build (scripts/check-win32). Exit code 0 when every check passes.
//
// The program is also its own child for the process checks:
//   PlatformSmoke --echo ARGS...   writes ARGS as Windows split them, each followed by a NUL
//   PlatformSmoke --exit N         ends with exit code N
//   PlatformSmoke --hang           sleeps until killed
//   PlatformSmoke --both           writes "out" to stdout, then "err" to stderr
//   PlatformSmoke --overflow-thread  overflows the stack of a second thread
//                                  under the crash filter

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/CrashFilter.h"
#include "platform/DynamicLibrary.h"
#include "platform/ExecutablePath.h"
#include "platform/FaultGuard.h"
#include "platform/FaultStack.h"
#include "platform/FileRename.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"
#include "synthcell/vst2/CrashReport.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counted by check and turned into the exit code by main. The child modes do not use it; they
// report through their own exit codes and output.
int failures = 0;

// Records a failure and carries on, so a caller must test a pointer itself before using it
// further.
void check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    }
}

// The first conversion only measures, the second fills a string of that size. The length is passed
// explicitly, so no terminator is counted. For empty text the measured size is 0 and the result is
// empty, which the echoed empty argument relies on.
std::string utf8(const std::wstring& text)
{
    int needed
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), needed, nullptr, nullptr);
    return result;
}

// Depending on the language standard u8string returns char or char8_t text; the cast accepts both.
// The bytes stay UTF-8 instead of going through the ANSI code page.
std::string pathText(const std::filesystem::path& path)
{
    auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string readFile(const std::string& path)
{
    // The path is built from char8_t so that it is read as UTF-8, and binary mode keeps line ends
    // and NULs as they are. A file that cannot be opened reads as an empty string.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only makes a name. The process id keeps two runs at the same time from using each other's files.
std::string scratchFile(const char* name)
{
    auto path = std::filesystem::temp_directory_path()
        / ("tidewell-smoke-" + std::to_string(platform::currentProcessId()) + "-" + name);
    return pathText(path);
}

// ---- faults ---------------------------------------------------------------

volatile std::uintptr_t invalidAddress = 16;
// Volatile, so a store to it after a call has to happen and the call cannot become a tail call.
volatile int sink = 0;
const void* faultCaller = nullptr;

// The address is read from a volatile, so the compiler cannot see that it is invalid and has to
// emit the write.
__attribute__((noinline)) void writeInvalid() { *reinterpret_cast<volatile int*>(invalidAddress) = 1; }

// Faults one frame down and keeps the return address that frame gets.
__attribute__((noinline)) void faultInHelper(void*)
{
    // Stored before the fault, because nothing after writeInvalid runs.
    faultCaller = __builtin_return_address(0);
    writeInvalid();
    sink = 1;
}

// recurse counts up from 0 and does not get to -1. Being volatile, the value hides from the
// compiler that the recursion has no end.
volatile int neverReached = -1;

__attribute__((noinline)) int recurse(int depth)
{
    if (depth == neverReached)
        return 0;
    // Each level takes at least these 512 bytes, so 1 MiB of stack lasts 2048 levels at most.
    // Reading pad after the call keeps the recursion from being turned into a loop.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[0];
}

void overflowStack(void*) { sink = recurse(0); }

// Counts the destructors a throw runs on its way out.
struct UnwindWitness {
    // Points at a counter in the caller's frame, which is still there when the witness is gone.
    int* unwound;
    ~UnwindWitness() { ++*unwound; }
};

__attribute__((noinline)) void throwThroughString(void* unwound)
{
    UnwindWitness witness { static_cast<int*>(unwound) };
    std::string owned(100, 'x'); // on the heap, freed by the unwinding
    // The exception holds its own copy of the text, so the unwinding can free the string.
    throw std::runtime_error(owned);
}

// The string gives this frame a destructor to run, so the guard is tried on a hardware fault in a
// frame with cleanup. Using the string afterwards keeps it alive across the fault.
__attribute__((noinline)) void faultThroughString(void*)
{
    std::string owned(100, 'y');
    writeInvalid();
    sink = static_cast<int>(owned.size());
}

// Writes over the stack below the caller, as the host's own logging does
// between the fault and its crash report.
__attribute__((noinline)) void scribbleStack()
{
    // Volatile, so the writes stay although nobody reads them. One write every 64 bytes makes 256
    // over the 16 KiB.
    volatile char pad[16 * 1024];
    for (std::size_t i = 0; i < sizeof pad; i += 64)
        pad[i] = 0;
}

// Installs the filter before the thread starts and lets the thread overflow outside callGuarded,
// so the fault goes to the filter. The 0 is returned only if the process survives, which is why
// the parent expects a code other than 0.
int overflowOnSecondThread()
{
    platform::installCrashFilter([](std::uint32_t code, const void*) {
        std::fprintf(stderr, "crash filter code=0x%x\n", static_cast<unsigned>(code));
        // The process is about to end, so the line must not stay in a buffer.
        std::fflush(stderr);
    });
    std::thread([] {
        // Has to be created on the thread that overflows, and before it does.
        platform::FaultStack room;
        overflowStack(nullptr);
    }).join();
    return 0;
}

// ---- child modes ----------------------------------------------------------

void writeStd(DWORD which, const std::string& bytes)
{
    DWORD written = 0;
    // Writes straight to the handle, with no newline translation and no buffer, so NULs arrive
    // unchanged and output goes out in the order of the calls.
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int echoArguments()
{
    int count = 0;
    // Splits the wide command line again, because argv is in the ANSI code page and could lose
    // characters.
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string out;
    // Skips the program name and "--echo".
    for (int i = 2; i < count; ++i) {
        out += utf8(args[i]);
        // The NUL ends each argument, so an empty one still leaves a trace: "plain" and "" are
        // written as plain followed by two NULs.
        out += '\0';
    }
    LocalFree(args);
    writeStd(STD_OUTPUT_HANDLE, out);
    return 0;
}

int runChildMode(int argc, char** argv)
{
    std::string mode = argv[1];
    if (mode == "--echo")
        return echoArguments();
    if (mode == "--exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "--hang") {
        // The limit of a minute keeps a child from staying behind for good if its parent does not
        // kill it.
        Sleep(60'000);
        return 0;
    }
    if (mode == "--overflow-thread")
        return overflowOnSecondThread();
    if (mode == "--both") {
        writeStd(STD_OUTPUT_HANDLE, "out");
        writeStd(STD_ERROR_HANDLE, "err");
        return 0;
    }
    // Also reached by "--exit" without a number; a code of its own keeps a wrong call from passing
    // as success.
    return 99;
}

// ---- checks ---------------------------------------------------------------

void checkSharedMemory()
{
    using platform::SharedMemory;
    const std::string pid = std::to_string(platform::currentProcessId());
    const std::string name = "Local\\tidewell-smoke-\xc3\xbc-" + pid; // non-ASCII: the UTF-8 path must convert
    constexpr std::size_t size = 64 * 1024;
    {
        // Owner, opened and again all live in this inner block. They must be closed before the
        // name is looked up again below, or it would still exist.
        auto owner = SharedMemory::createOrOpen(name, size);
        check(owner && owner->created() && owner->size() == size, "createOrOpen makes a new mapping");
        if (!owner)
            return;
        auto* bytes = static_cast<unsigned char*>(owner->data());
        check(bytes[0] == 0 && bytes[size - 1] == 0, "a new mapping is zero-filled");
        std::memcpy(bytes, "tidewell", 8);

        auto opened = SharedMemory::openExisting(name, size);
        check(opened && !opened->created(), "openExisting finds the mapping by its UTF-8 name");
        if (opened) {
            check(std::memcmp(opened->data(), "tidewell", 8) == 0, "openExisting sees the creator's bytes");
            // Writing the last byte shows that the view reaches the full size, and leaves the text
            // at the start intact for the check after the next open.
            static_cast<unsigned char*>(opened->data())[size - 1] = 0x5a;
            check(bytes[size - 1] == 0x5a, "writes through the opened view reach the creator");
        }

        auto again = SharedMemory::createOrOpen(name, size);
        check(again && !again->created(), "createOrOpen of an existing name opens it");
        check(again && std::memcmp(again->data(), "tidewell", 8) == 0, "createOrOpen keeps existing contents");

        check(!SharedMemory::openExisting(name, 16 * 1024 * 1024), "a mapping shorter than asked is refused");
    }
    check(!SharedMemory::openExisting(name, size), "the name goes away with the last handle");

    const std::string narrowName = "Local\\tidewell-smoke-narrow-" + pid;
    // Held until the function ends, because the table below uses the name again: with a mapping
    // that exists, only the size of 0 can be the reason for refusing it.
    auto narrowOwner = SharedMemory::createOrOpen(narrowName, 4096);
    auto narrowOpened = SharedMemory::openExistingNarrow(narrowName, 4096);
    check(narrowOwner && narrowOpened && !narrowOpened->created(), "openExistingNarrow finds an ASCII name");

    struct Refused {
        const char* what;
        std::string name;
        std::size_t size;
        bool create;
    };
    const Refused refused[] = {
        { "openExisting of a missing name", "Local\\tidewell-smoke-missing-" + pid, 4096, false },
        { "openExisting of an empty name", "", 4096, false },
        { "openExisting of size 0", narrowName, 0, false },
        { "createOrOpen of an empty name", "", 4096, true },
        { "createOrOpen of size 0", "Local\\tidewell-smoke-zero-" + pid, 0, true },
    };
    for (const auto& c : refused) {
        auto memory
            = c.create ? SharedMemory::createOrOpen(c.name, c.size) : SharedMemory::openExisting(c.name, c.size);
        check(!memory, std::string(c.what) + " is refused");
    }
}

void checkClock()
{
    std::int64_t previous = platform::monotonicNs();
    bool monotonic = true;
    for (int i = 0; i < 100'000; ++i) {
        std::int64_t now = platform::monotonicNs();
        // Gathers 100,000 comparisons into one result, so a bad clock gives one failure line.
        // Equal readings are allowed, as the clock may be coarser than the loop.
        monotonic = monotonic && now >= previous;
        previous = now;
    }
    check(monotonic, "monotonicNs never goes back");

    std::int64_t before = platform::monotonicNs();
    platform::sleepMs(20);
    // Asks for half of the 20 ms only, which leaves room for a coarse system timer.
    check(platform::monotonicNs() - before >= 10'000'000, "sleepMs(20) sleeps");

    std::int64_t deadline = platform::monotonicNs() + 15'000'000;
    platform::sleepUntilNs(deadline);
    check(platform::monotonicNs() >= deadline, "sleepUntilNs does not return before the deadline");
    before = platform::monotonicNs();
    platform::sleepUntilNs(before - 1'000'000'000);
    // The deadline lies a full second back. A wait for that distance by mistake would take 1 s and
    // miss the limit of half a second.
    check(platform::monotonicNs() - before < 500'000'000, "sleepUntilNs returns at once for a past deadline");
}

// Runs this program again in a child mode. A failed start is counted here and returned as null, so
// callers only skip their checks. The list must not be empty, since the message uses its first
// entry.
std::unique_ptr<platform::ChildProcess> startSelf(
    const std::vector<std::string>& args, const platform::ChildProcess::Options& options = {})
{
    std::string error;
    auto child = platform::ChildProcess::start(platform::executablePath(), args, options, error);
    check(child != nullptr, "start " + args.front() + ": " + error);
    return child;
}

void checkArgumentQuoting()
{
    // Backslashes are special only before a quote, so they are tried in the middle, at the end and
    // before one. In back\\"quote the two backslashes are doubled and one more escapes the quote,
    // five in all on the command line. A final backslash after a space in the text would otherwise
    // escape the closing quote.
    const std::vector<std::string> cases = {
        "plain",
        "",
        "two words",
        "tab\there",
        "new\nline",
        "quote\"inside",
        "\"quoted\"",
        "trailing\\",
        "trailing space\\ ",
        "two trailing\\\\",
        "\\\\server\\share\\",
        "back\\\\\"quote",
        "C:\\Program Files\\Tidewell\\",
        "\xc3\xbc\xc3\x9f \xe2\x80\x94 UTF-8",
    };
    std::vector<std::string> args = { "--echo" };
    args.insert(args.end(), cases.begin(), cases.end());
    const std::string out = scratchFile("echo.txt");
    auto child = startSelf(args, { out, "" });
    if (!child)
        return;
    // Waiting for the end comes before reading, so the file is complete.
    check(child->waitForExit(10'000) == 0, "echo child ends with 0");

    std::string text = readFile(out);
    std::vector<std::string> received;
    // Each NUL closes one argument, and two in a row give an empty one. Text after the last NUL is
    // not counted, so a cut-off argument shows up in the number received.
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        received.push_back(text.substr(start, end - start));
    check(received.size() == cases.size(), "echo child got " + std::to_string(received.size()) + " arguments");
    for (std::size_t i = 0; i < cases.size() && i < received.size(); ++i)
        check(received[i] == cases[i], "argument [" + cases[i] + "] arrived as [" + received[i] + "]");
    std::filesystem::remove(std::filesystem::path(std::u8string(out.begin(), out.end())));
}

void checkChildLifetime()
{
    if (auto child = startSelf({ "--exit", "7" }))
        check(child->waitForExit(10'000) == 7, "exit code 7 is reported");

    if (auto child = startSelf({ "--hang" })) {
        check(!child->waitForExit(50), "a running child has no exit code");
        check(platform::processAlive(child->pid()), "a running child is alive");
        child->kill();
        check(child->waitForExit(10'000) == 137, "a killed child reports 137");
        // Windows keeps the process object as long as a handle is open, so being able to find the
        // pid does not mean that the process still runs.
        check(!platform::processAlive(child->pid()), "an ended child is gone while its handle is held");
    }

    if (auto child = startSelf({ "--hang" })) {
        platform::ProcessWatch watch(child->pid());
        check(watch.alive(), "a watch sees a running child");
        child->kill();
        // Makes sure the child has ended before the watch is asked again.
        child->waitForExit(10'000);
        check(!watch.alive(), "a watch sees the child end");
    }

    const std::string both = scratchFile("both.txt");
    // Both streams share one file and so must share a write position. With one each, "err" would
    // start at 0 and overwrite "out".
    if (auto child = startSelf({ "--both" }, { both, both })) {
        child->waitForExit(10'000);
        check(readFile(both) == "outerr", "stdout and stderr to one file both arrive");
    }
    std::filesystem::remove(std::filesystem::path(std::u8string(both.begin(), both.end())));

    std::string error;
    check(!platform::ChildProcess::start("C:\\tidewell\\no-such-program.exe", {}, {}, error) && !error.empty(),
        "a missing program fails with a reason");
    // Cleared so that the reason checked next comes from this start and not from the one before.
    error.clear();
    check(!platform::ChildProcess::start(
              platform::executablePath(), { "--exit", "0" }, { "C:\\tidewell\\no-such-dir\\out.txt", "" }, error)
            && !error.empty(),
        "an unopenable output file fails the start");
}

void checkProcessWatch()
{
    check(platform::processAlive(platform::currentProcessId()), "this process is alive");
    check(!platform::processAlive(0), "pid 0 is not a process to watch");
}

void checkFileRename()
{
    // A name with a character outside the ANSI code page, as UTF-8.
    const std::string from = scratchFile("rename-\xc3\xa9.tmp"), to = scratchFile("rename-\xc3\xa9.txt");
    auto path = [](const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); };
    // Each temporary stream closes at the end of its statement, so both files are written and
    // closed before the rename.
    std::ofstream(path(to), std::ios::binary) << "old";
    std::ofstream(path(from), std::ios::binary) << "new";
    check(platform::replaceFile(from, to), "replaceFile replaces an existing target");
    check(readFile(to) == "new", "the replaced target holds the new bytes");
    check(!std::filesystem::exists(path(from)), "the renamed source is gone");
    // The same call again: the first one moved the source away, so now it is missing while the
    // target exists.
    check(!platform::replaceFile(from, to), "renaming a missing file fails");
    check(readFile(to) == "new", "a failed rename leaves the target alone");
    std::filesystem::remove(path(to));
}

void checkDynamicLibrary()
{
    std::string error;
    auto kernel = platform::DynamicLibrary::open("kernel32.dll", error);
    check(kernel != nullptr, "kernel32.dll loads");
    if (kernel) {
        check(kernel->symbol("GetCurrentProcessId") != nullptr, "an export is found");
        check(kernel->symbol("TidewellNoSuchExport") == nullptr, "a missing export is null");
    }
    error.clear();
    check(!platform::DynamicLibrary::open("tidewell-no-such-library.dll", error), "a missing library fails");
    check(error == platform::kFileNotFound, "the failure says the file is missing, got " + error);
}

std::string hex(const void* address)
{
    char text[32];
    // Lowercase without leading zeros, because the text is searched for in the crash report and
    // has to match its form.
    std::snprintf(
        text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

void checkCrashReportStack()
{
    platform::FaultRecord fault;
    check(!platform::callGuarded(faultInHelper, nullptr, &fault), "an access violation is caught");
    check(fault.code == platform::kFaultAccessViolation, "the access violation has its code");
    // The order is the point of the test: the fault is caught, the dead frames are overwritten,
    // and only then is the report written. It can show the return address only if the stack was
    // kept at the time of the fault.
    scribbleStack();
    std::ostringstream report;
    writeCrashReport(report, fault);
    const std::string caller = "] 0x" + hex(faultCaller) + " -> ";
    check(faultCaller != nullptr && report.str().find(caller) != std::string::npos,
        "the stack scan finds the return address" + caller + "as it was at the fault:\n" + report.str());
    check(report.str().find("PlatformSmoke.exe\n") != std::string::npos, "the stack scan names this program");
}

void checkCppExceptions()
{
    // The second round shows that the guard still works after it has caught one exception.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        int unwound = 0;
        platform::FaultRecord fault;
        check(!platform::callGuarded(throwThroughString, &unwound, &fault), "a C++ exception is caught");
        check(fault.code == platform::kFaultGccCppException, "a GCC-built throw has its code");
        // Exactly one: 0 would mean that the frame was skipped, 2 that its cleanup ran twice.
        check(unwound == 1, "the frames the throw left ran their destructors: " + std::to_string(unwound));
    }
    // The record is optional; null asks only whether the call came through.
    check(!platform::callGuarded(faultThroughString, nullptr, nullptr), "a fault in a frame with a string is caught");
}

void checkStackOverflows()
{
    // An overflow uses up the stack's guard page. Unless that is restored after the first catch,
    // the next overflow on this thread could not be caught, so it is repeated.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        platform::FaultRecord fault;
        check(!platform::callGuarded(overflowStack, nullptr, &fault),
            "stack overflow " + std::to_string(attempt) + " is caught");
        check(fault.code == platform::kFaultStackOverflow, "a stack overflow has its code");
    }
    const std::string err = scratchFile("overflow.txt");
    // Nothing guards this overflow and it ends the process, so it runs in a child whose stderr
    // goes to a file.
    if (auto child = startSelf({ "--overflow-thread" }, { "", err })) {
        check(child->waitForExit(30'000) != 0, "an unguarded stack overflow ends the process");
        // The line is printed by the filter in overflowOnSecondThread and the number is the
        // Windows code for a stack overflow, so the two texts must change together.
        check(readFile(err).find("crash filter code=0xc00000fd") != std::string::npos,
            "a stack overflow on a second thread gets the crash line: " + readFile(err));
    }
    std::filesystem::remove(std::filesystem::path(std::u8string(err.begin(), err.end())));
}

} // namespace

int main(int argc, char** argv)
{
    // Any argument makes this a child that runs no checks; without this branch each child would
    // start children of its own.
    if (argc > 1)
        return runChildMode(argc, argv);
    checkSharedMemory();
    checkProcessWatch();
    checkClock();
    checkArgumentQuoting();
    checkChildLifetime();
    checkDynamicLibrary();
    checkFileRename();
    checkCrashReportStack();
    checkCppExceptions();
    checkStackOverflows();
    std::printf("PlatformSmoke: %d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
