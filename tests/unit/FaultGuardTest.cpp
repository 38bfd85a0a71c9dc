// The fault guards: the platform's guarded call and memory probe, and the
// crash report that guardedDispatch writes. Faults that nobody guards, which
// take the process down, are in the integration tests (FaultGuardDeathTest.cpp).

#include "FaultingCalls.h"
#include "PortableEnv.h"
#include "StreamCapture.h"
#include "Vst2TestPlugin.h"

#include "platform/FaultGuard.h"
#include "synthcell/vst2/CrashReport.h"
#include "synthcell/vst2/GuardedDispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

using fixtures::hex;
using fixtures::invalidAddress;
using fixtures::kStackOverflowCode;
using fixtures::linesOf;
using fixtures::overflowStack;
using fixtures::StreamCapture;
using fixtures::writeInvalid;
using testing::HasSubstr;

namespace {

volatile int zero = 0;
volatile int sink = 0;

__attribute__((noinline)) void illegalInstruction(void*) { __builtin_trap(); }
// A real division fault, not one the undefined-behaviour sanitizer reports first.
__attribute__((noinline, no_sanitize("undefined"))) void divideByZero(void*) { sink = 7 / zero; }
__attribute__((noinline)) void throwException(void*) { throw std::runtime_error("from the plug-in"); }
__attribute__((noinline)) void throwInteger(void*) { throw 42; }
__attribute__((noinline)) void countCall(void* context) { ++*static_cast<int*>(context); }

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name comes
// back whole.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// The module names of this program and of a test plug-in as the crash report gives them.
const std::string kThisProgram = std::string("Vst2UnitTests") + fixtures::kProgramSuffix;
std::string pluginModule(const std::string& name) { return name + fixtures::kLibrarySuffix; }

// The code of a throw from code built here (this program, the test plug-ins):
// on Windows the exception that GCC's runtime raises, not the Microsoft
// compiler's.
#ifdef _WIN32
constexpr std::uint32_t kGccThrowCode = platform::kFaultGccCppException;
#else
constexpr std::uint32_t kGccThrowCode = platform::kFaultCppException;
#endif

vst2::VstIntPtr faultingDispatcher(vst2::AEffect*, std::int32_t, std::int32_t, vst2::VstIntPtr, void*, float)
{
    writeInvalid(nullptr);
    // Not reached when the write faults. The value differs from -1, so a dispatcher that ran to
    // its end could not pass for a caught fault.
    return 5;
}

vst2::VstIntPtr answeringDispatcher(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::VstIntPtr, void*, float)
{
    // Makes the answer depend on the opcode, so the test can tell that the opcode arrived and that
    // the result came back unchanged.
    return opcode * 10;
}

} // namespace

TEST(FaultGuard, CatchesEachKindOfFaultWithItsWindowsCode)
{
    struct Case {
        const char* name;
        platform::GuardedCall call;
        std::uint32_t code;
    };
    const Case cases[] = {
        { "access violation", writeInvalid, platform::kFaultAccessViolation },
        { "illegal instruction", illegalInstruction, platform::kFaultIllegalInstruction },
        { "integer divide", divideByZero, platform::kFaultIntegerDivide },
        { "std::exception", throwException, kGccThrowCode },
        { "thrown int", throwInteger, kGccThrowCode },
        { "stack overflow", overflowStack, kStackOverflowCode },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FaultRecord fault;
        EXPECT_FALSE(platform::callGuarded(c.call, nullptr, &fault));
        EXPECT_EQ(fault.code, c.code);
        // A stack pointer of zero would mean that the registers were not filled in, even if the
        // code is right.
        EXPECT_NE(fault.registers.rsp, 0u);
        // The fault address is that of the instruction, not of the memory it touched: for
        // writeInvalid it is not 16.
        EXPECT_EQ(fault.address, reinterpret_cast<const void*>(fault.registers.rip));
        // Each fault is caught again: the guard is good for more than one.
        EXPECT_FALSE(platform::callGuarded(c.call, nullptr, nullptr));
    }
}

TEST(FaultGuard, RecordsWhereTheFaultHappened)
{
    platform::FaultRecord fault;
    ASSERT_FALSE(platform::callGuarded(writeInvalid, nullptr, &fault));
    const auto start = reinterpret_cast<std::uintptr_t>(&writeInvalid);
    EXPECT_GE(fault.registers.rip, start);
    // The function is only a few instructions long, so 64 bytes past its start are enough to hold
    // the faulting one.
    EXPECT_LT(fault.registers.rip, start + 64);
    EXPECT_EQ(baseName(platform::modulePathAt(fault.address)), kThisProgram);
}

TEST(FaultGuard, RunsCallsThatDoNotFaultToTheirEnd)
{
    int calls = 0;
    platform::FaultRecord fault;
    EXPECT_TRUE(platform::callGuarded(countCall, &calls, &fault));
    EXPECT_EQ(calls, 1);
    // A call that completes leaves the record untouched, so the code is still zero.
    EXPECT_EQ(fault.code, 0u);
}

TEST(FaultGuard, NestedGuardsCatchAtTheInnermost)
{
    // The flag starts as true, so it can only become false through the inner guard's answer.
    struct Outer {
        bool innerCompleted = true;
        int after = 0;
    } outer;
    // Captures nothing and reaches its state through the context pointer, which is all that a
    // guarded call is handed.
    auto run = [](void* context) {
        auto* o = static_cast<Outer*>(context);
        o->innerCompleted = platform::callGuarded(writeInvalid, nullptr, nullptr);
        // Reached only if control returns into the outer call after the inner fault. Had the outer
        // guard caught it instead, this would stay 0 and the outer call would report a failure.
        ++o->after;
    };
    EXPECT_TRUE(platform::callGuarded(run, &outer, nullptr));
    EXPECT_FALSE(outer.innerCompleted);
    EXPECT_EQ(outer.after, 1);
}

TEST(FaultGuard, GuardsOnOtherThreadsToo)
{
    // Each thread adds to its own element and the vector is not resized while they run, so no lock
    // is needed; the counts are read after the joins.
    std::vector<int> caught(4, 0);
    std::vector<std::thread> threads;
    for (int& slot : caught) {
        threads.emplace_back([&slot] {
            for (int i = 0; i < 50; ++i)
                slot += platform::callGuarded(writeInvalid, nullptr, nullptr) ? 0 : 1;
            // Stack overflows too, more than one: each thread has room of its own.
            for (int i = 0; i < 2; ++i)
                slot += platform::callGuarded(overflowStack, nullptr, nullptr) ? 0 : 1;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Each thread catches 50 bad writes and 2 stack overflows, 52 in all.
    EXPECT_EQ(caught, std::vector<int>(4, 52));
}

TEST(FaultGuard, ProbesMemoryWithoutFaulting)
{
    const char text[64] = "readable";
    EXPECT_TRUE(platform::memoryReadable(text, sizeof text));
    EXPECT_FALSE(platform::memoryReadable(nullptr, 8));
    EXPECT_FALSE(platform::memoryReadable(reinterpret_cast<const void*>(invalidAddress), 8));
    // Starts 8 bytes below 0x7ffffffff000 and asks for 64, so the range runs 56 bytes past that
    // address; a readable start would not be enough.
    EXPECT_FALSE(platform::memoryReadable(reinterpret_cast<const void*>(0x7ffffffff000ull - 8), 64));
    // 100000 bytes span many memory pages, so the probe has to accept a range that does not fit in
    // one.
    std::vector<char> large(100000, 'x');
    EXPECT_TRUE(platform::memoryReadable(large.data(), large.size()));

    char copy[sizeof text] = {};
    EXPECT_TRUE(platform::copyReadableMemory(text, copy, sizeof text));
    EXPECT_STREQ(copy, "readable");
    // An unreadable source is reported as false instead of ending in a fault.
    EXPECT_FALSE(platform::copyReadableMemory(reinterpret_cast<const void*>(invalidAddress), copy, 8));
    EXPECT_FALSE(platform::copyReadableMemory(nullptr, copy, 8));
}

TEST(FaultGuard, NamesTheModuleOfAnAddress)
{
    EXPECT_EQ(moduleNameAt(reinterpret_cast<const void*>(&writeInvalid)), kThisProgram);
    fixtures::Vst2TestPlugin plugin("vst2-recorder");
    std::string error;
    // The library must stay loaded while its addresses are looked up, so the handle lives to the
    // end of the test.
    auto loaded = platform::DynamicLibrary::open(plugin.path(), error);
    ASSERT_TRUE(loaded) << error;
    const void* exported = loaded->symbol("tidewellTrace");
    EXPECT_EQ(moduleNameAt(exported), pluginModule("vst2-recorder"));
    // Compares the files and not the text, since the system may spell the same path differently.
    EXPECT_TRUE(std::filesystem::equivalent(platform::modulePathAt(exported), plugin.path()))
        << platform::modulePathAt(exported);
    // Heap memory is readable but belongs to no module, so the name is empty, as it is for null.
    std::vector<char> heap(16);
    EXPECT_EQ(moduleNameAt(heap.data()), "");
    EXPECT_EQ(moduleNameAt(nullptr), "");
}

TEST(CrashReport, PreviewsReadableStringsOnly)
{
    struct Case {
        const char* name;
        std::string bytes; // copied into a 128-byte buffer
        std::string preview;
    };
    const Case cases[] = {
        { "plain", "effEditOpen", "effEditOpen" },
        { "control bytes",
            std::string("a\x01\x7f\xff"
                        "b",
                5),
            "a???b" },
        { "empty", "", "" },
        { "no end within 64", std::string(100, 'x'), std::string(64, 'x') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed, and filled with at most 127 bytes, so there is a terminator within the buffer in
        // each case.
        char buffer[128] = {};
        c.bytes.copy(buffer, sizeof buffer - 1);
        EXPECT_EQ(previewString(buffer), c.preview);
    }
    // Null and an unreadable address both give this marker, which keeps them apart from an empty
    // string.
    EXPECT_EQ(previewString(nullptr), "<bad>");
    EXPECT_EQ(previewString(reinterpret_cast<const void*>(invalidAddress)), "<bad>");
}

TEST(GuardedDispatch, WritesTheCrashReportAndAnswersMinusOne)
{
    vst2::AEffect effect {};
    effect.dispatcher = faultingDispatcher;
    StreamCapture capture;
    EXPECT_EQ(guardedDispatch(&effect, vst2::effEditOpen, 0, 0, nullptr, 0.0f, "effEditOpen", 4), -1);
    // The report's values cannot be known in advance, so the expected lines are built from the
    // record that the same call left behind.
    const platform::FaultRecord& fault = crashRecord();
    const platform::FaultRegisters& r = fault.registers;
    EXPECT_EQ(fault.code, platform::kFaultAccessViolation);

    std::vector<std::string> lines = linesOf(capture.err());
    // Five fixed lines come first: the fault, rip and rsp, the other registers, the string
    // previews and the module. At least one line of the stack scan has to follow.
    ASSERT_GE(lines.size(), 6u) << capture.err();
    EXPECT_EQ(lines[0],
        "[Vst2Instrument] effEditOpen SEH code=0xc0000005 addr=0x"
            + hex(reinterpret_cast<std::uintptr_t>(fault.address)) + " ch=4");
    EXPECT_EQ(lines[1], "[Vst2Instrument]   rip=0x" + hex(r.rip) + " rsp=0x" + hex(r.rsp));
    EXPECT_EQ(lines[2],
        "[Vst2Instrument]   rax=0x" + hex(r.rax) + " rbx=0x" + hex(r.rbx) + " rcx=0x" + hex(r.rcx) + " rdx=0x"
            + hex(r.rdx) + " rsi=0x" + hex(r.rsi) + " rdi=0x" + hex(r.rdi) + " r8=0x" + hex(r.r8) + " r9=0x"
            + hex(r.r9));
    // rcx and rdx may hold anything at the fault, so the expected previews are made with the same
    // function, which gives "<bad>" for what cannot be read.
    EXPECT_EQ(lines[3],
        "[Vst2Instrument]   rcx=str: " + previewString(reinterpret_cast<const void*>(r.rcx))
            + " | rdx=str: " + previewString(reinterpret_cast<const void*>(r.rdx)));
    EXPECT_EQ(lines[4], "[Vst2Instrument]   crash module: " + kThisProgram);
    // Return addresses into this program lie on the stack above the fault.
    bool ownFrame = false;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], testing::MatchesRegex(R"(    \[[0-9]+\] 0x[0-9a-f]+ -> .+)"));
        ownFrame = ownFrame || lines[i].ends_with(" -> " + kThisProgram);
    }
    EXPECT_TRUE(ownFrame) << capture.err();
    EXPECT_EQ(capture.out(), "");
}

vst2::VstIntPtr silentHost(vst2::AEffect*, std::int32_t, std::int32_t, vst2::VstIntPtr, void*, float) { return 0; }

// One effect of a VST2 test plug-in, made through its entry point, for the
// guard to call straight into.
class TestPluginEffect {
public:
    explicit TestPluginEffect(const std::string& name)
        : plugin(name)
    {
        library = platform::DynamicLibrary::open(plugin.path(), error);
        // On failure effect stays null and error keeps the reason, which the tests print when they
        // check the pointer.
        if (library == nullptr)
            return;
        auto entry = reinterpret_cast<vst2::EntryPoint>(library->symbol("VSTPluginMain"));
        effect = entry != nullptr ? entry(silentHost) : nullptr;
    }

    fixtures::Vst2TestPlugin plugin;
    std::string error;
    // The effect's code lives in this library, so effect may be called only while it is loaded.
    // Declared after plugin, it is destroyed before it.
    std::unique_ptr<platform::DynamicLibrary> library;
    vst2::AEffect* effect = nullptr;
};

// The words of a stack scan line: "    [slot] 0xword -> module".
struct ScanLine {
    std::size_t slot = 0;
    std::string word;
    std::string module;
};

std::vector<ScanLine> scanLines(const std::vector<std::string>& lines)
{
    static const std::regex pattern(R"(    \[([0-9]+)\] 0x([0-9a-f]+) -> (.+))");
    std::vector<ScanLine> scan;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, pattern))
            scan.push_back({ std::stoul(match[1].str()), match[2].str(), match[3].str() });
    }
    return scan;
}

std::vector<std::string> tracedAddresses(const fixtures::Vst2TestPlugin& plugin, const std::string& what)
{
    std::vector<std::string> addresses;
    for (const std::string& line : plugin.trace(what + "="))
        addresses.push_back(line.substr(what.size() + 1));
    return addresses;
}

TEST(GuardedDispatch, ScansTheStackAsItWasAtTheFault)
{
    // The plug-in faults two frames below its dispatcher and traces the
    // return addresses of both frames and where the host called the
    // dispatcher from: all of them are on the stack at the fault, and the
    // report's own logging must not have overwritten them by the time the
    // scan reads them.
    TestPluginEffect fx("vst2-fault-editopen");
    ASSERT_NE(fx.effect, nullptr) << fx.error;
    vst2::AEffect* effect = fx.effect;

    // Through the real standard error, as in the host: its writes go deeper
    // into the stack than a string stream's.
    testing::internal::CaptureStderr();
    vst2::VstIntPtr rc = guardedDispatch(effect, vst2::effEditOpen, 0, 0, nullptr, 0.0f, "effEditOpen", 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    std::vector<std::string> callers = tracedAddresses(fx.plugin, "fault caller");
    ASSERT_EQ(callers.size(), 1u);
    // Traced on the way down, so the innermost frame's comes last.
    std::vector<std::string> returns = tracedAddresses(fx.plugin, "fault return");
    ASSERT_EQ(returns.size(), 2u);
    std::reverse(returns.begin(), returns.end());

    std::vector<std::string> lines = linesOf(err);
    ASSERT_GE(lines.size(), 6u) << err;
    const std::string module = pluginModule("vst2-fault-editopen");
    EXPECT_EQ(lines[4], "[Vst2Instrument]   crash module: " + module);
    std::vector<ScanLine> scan = scanLines(lines);
    EXPECT_EQ(scan.size(), lines.size() - 5) << err;

    auto caller = std::find_if(scan.begin(), scan.end(), [&](const ScanLine& line) { return line.word == callers[0]; });
    ASSERT_NE(caller, scan.end()) << "caller 0x" << callers[0] << "\n" << err;
    EXPECT_EQ(caller->module, kThisProgram);
    // Below the host's return address lie the plug-in's frames: its words
    // there are its return addresses, innermost first, and nothing else of
    // it, not the faulting instruction nor other registers. (The host's
    // frames may well hold the plug-in's dispatcher.)
    std::vector<std::string> pluginWords;
    for (auto line = scan.begin(); line != caller; ++line) {
        if (line->module == module)
            pluginWords.push_back(line->word);
    }
    EXPECT_EQ(pluginWords, returns) << err;
    // Nor further up: the faulting instruction is in a register, not on the stack.
    const std::string rip = hex(crashRecord().registers.rip);
    for (const ScanLine& line : scan)
        EXPECT_NE(line.word, rip) << "slot " << line.slot << "\n" << err;

    // The scan is the stack itself: its lines up to the host's return
    // address do not turn up again, in the same spacing, further up, as they
    // would if the copy lay inside the range it copies.
    std::map<std::size_t, std::string> words;
    for (const ScanLine& line : scan)
        words[line.slot] = line.word;
    const std::vector<ScanLine> block(scan.begin(), caller + 1);
    for (std::size_t shift = 1; shift < platform::kFaultStackWords; ++shift) {
        bool repeated = std::all_of(block.begin(), block.end(), [&](const ScanLine& line) {
            auto at = words.find(line.slot + shift);
            return at != words.end() && at->second == line.word;
        });
        EXPECT_FALSE(repeated) << "the scan from slot " << block.front().slot << " repeats at slot "
                               << block.front().slot + shift << "\n"
                               << err;
    }
}

TEST(GuardedDispatch, CatchesAPluginsThrowAfterItsFramesAreUnwound)
{
    TestPluginEffect fx("vst2-throw-editopen");
    ASSERT_NE(fx.effect, nullptr) << fx.error;
    // The second round shows that a caught throw leaves both the guard and the plug-in able to go
    // through it again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        StreamCapture capture;
        EXPECT_EQ(guardedDispatch(fx.effect, vst2::effEditOpen, 0, 0, nullptr, 0.0f, "effEditOpen", 3), -1);
        EXPECT_EQ(crashRecord().code, kGccThrowCode);
        std::vector<std::string> lines = linesOf(capture.err());
        ASSERT_GE(lines.size(), 5u) << capture.err();
        // The address of a throw depends on the runtime that raises it, so only its form is
        // checked, while code and channel must match exactly.
        EXPECT_THAT(lines[0],
            testing::MatchesRegex(
                R"(\[Vst2Instrument\] effEditOpen SEH code=0x)" + hex(kGccThrowCode) + R"( addr=0x[0-9a-f]+ ch=3)"));
        EXPECT_THAT(lines[1], testing::StartsWith("[Vst2Instrument]   rip=0x"));
    }
    // One trace line for each attempt: the throw unwound the plug-in's own frames both times
    // before the guard answered.
    EXPECT_EQ(fx.plugin.trace("throw unwound").size(), 2u);
    // The plug-in goes on answering.
    vst2::ERect* rect = nullptr;
    EXPECT_EQ(guardedDispatch(fx.effect, vst2::effEditGetRect, 0, 0, &rect, 0.0f, "effEditGetRect", 3), 1);
    EXPECT_NE(rect, nullptr);
}

TEST(GuardedDispatch, PassesTheAnswerThroughWhenNothingFaults)
{
    vst2::AEffect effect {};
    effect.dispatcher = answeringDispatcher;
    StreamCapture capture;
    // The opcode is 13, which the dispatcher turns into 130; the guard must hand that on and write
    // nothing.
    EXPECT_EQ(guardedDispatch(&effect, vst2::effEditGetRect, 0, 0, nullptr, 0.0f, "effEditGetRect", 0), 130);
    EXPECT_EQ(capture.err(), "");
}
