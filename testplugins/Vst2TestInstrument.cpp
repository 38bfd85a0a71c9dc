// A small VST2 instrument for the host's tests, built in several variants
// (see CMakeLists.txt). Every variant keeps a trace of what the host asked of
// it: dispatcher calls, MIDI bytes, chunks, the buffers it rendered into and
// the host's answers. The trace can be read in-process through
// tidewellTrace(), and each line is also appended to the file named by the
// environment variable TIDEWELL_VST2_TRACE when that is set.
//
// Variants (compile definitions):
//   TP_NAME="..."               the tag of its error stream lines (the file's stem)
//   TP_INPUTS=n, TP_OUTPUTS=n   audio inputs and outputs (default 0 and 2)
//   TP_NO_EDITOR                no effFlagsHasEditor
//   TP_NO_CHUNKS                no effFlagsProgramChunks
//   TP_NO_REPLACING             no effFlagsCanReplacing
//   TP_MAIN_ONLY                exports "main" instead of "VSTPluginMain"
//   TP_CALLS_HOST_IN_ENTRY      asks the host questions inside the entry point
//   TP_FAULT_OPCODE=n           the dispatcher writes to an invalid address
//                               when it gets opcode n (after tracing it, the
//                               host's return address, "fault caller=", and
//                               its own return addresses, "fault return=")
//   TP_THROW_OPCODE=n           the dispatcher throws a C++ exception through
//                               a frame with destructors (which trace "throw
//                               unwound") when it gets opcode n
//   TP_BAD_MAGIC                the effect carries a wrong magic number
//   TP_NULL_EFFECT              the entry point answers null
//   TP_CLICK                    renders silence with a single 1.0 on the
//                               frame (deltaFrames) of each note-on
//   TP_CRASH_AFTER_BLOCKS=K     the K+1-th processReplacing call with frames
//                               writes to an invalid address
//   TP_HANG_AFTER_BLOCKS=K      the K+1-th processReplacing call with frames
//                               never returns
//   TP_HANG_OPCODE=n            the dispatcher never returns when it gets
//                               opcode n (after tracing it and announcing
//                               "hanging in dispatcher op=n" on the error stream)
//   TP_KEYS_PER_CHANNEL         a note-off releases only the notes of its own
//                               channel and pitch (otherwise any held note)
//   TP_GAIN=g                   the level of output 0 while a note is held
//                               (default 0.1)
//   TP_NEEDS_LIBRARY            imports a library that is not to be found
//                               (AbsentHelper.cpp), so it never loads
//   TP_TRACE_TIME               asks for the time in every block, once for
//                               every validity flag and once for the position
//                               and tempo only, and traces each answer whole
//                               ("transport block=N ask=0x..." lines) instead
//                               of the "time" lines of the first blocks
//
// Without TP_CLICK, output k carries TP_GAIN × (k + 1) while a note is held. A
// crash or hang is announced on the error stream first; with the environment
// variable TP_FAULT_MARKER naming a file it happens only while that file does
// not exist, and creates it (testplugins/BlockFault.h).
// With the environment variable TP_ERROR_MODE_NOTE naming a file, every
// variant notes there the error mode of the process that loads it
// (testplugins/ErrorModeNote.h).

#include "platform/LibraryExport.h"
#include "synthcell/vst2/Vst2Interface.h"
#include "testplugins/BlockFault.h"
#include "testplugins/ErrorModeNote.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef TP_NAME
#define TP_NAME "vst2-test-instrument"
#endif
#ifndef TP_INPUTS
#define TP_INPUTS 0
#endif
#ifndef TP_OUTPUTS
#define TP_OUTPUTS 2
#endif
#ifndef TP_GAIN
#define TP_GAIN 0.1f
#endif

#define TP_EXPORT extern "C" PLATFORM_LIBRARY_EXPORT

using namespace vst2;

namespace {

// Noted as the library is loaded (testplugins/ErrorModeNote.h).
[[maybe_unused]] const bool errorModeNoted = testplugins::noteErrorMode();

constexpr int kTracedBlocks = 4;
#ifdef TP_TRACE_TIME
constexpr bool kTracesTime = true;
#else
constexpr bool kTracesTime = false;
#endif
constexpr std::int32_t kUniqueId = 0x54707431; // "Tpt1"
const std::uint8_t kInitialChunk[] = { 0x00, 0xff, 0x10, 'T', 'D', 'W', 0x80, 0x00, 0x7f };

std::mutex traceMutex;
std::string traceText;

void trace(const std::string& line)
{
    std::lock_guard lock(traceMutex);
    traceText += line;
    traceText += '\n';
    if (const char* file = std::getenv("TIDEWELL_VST2_TRACE")) {
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s\n", line.c_str());
            std::fclose(out);
        }
    }
}

std::string hexBytes(const void* data, std::size_t size)
{
    std::string text;
    char piece[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(piece, sizeof piece, "%02x", static_cast<const std::uint8_t*>(data)[i]);
        text += piece;
    }
    return text;
}

std::string format(const char* pattern, auto... values)
{
    char line[512];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

// A frame of its own, so that the return address into the dispatcher lies on
// the stack at the fault, as it does for a real plug-in's helper.
[[maybe_unused]] __attribute__((noinline)) void writeToInvalidAddress()
{
    // Hidden from the optimiser, which would otherwise turn a known null
    // store into a trap instruction.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

#ifdef TP_THROW_OPCODE
// Traces when a throw unwinds through it.
struct UnwindWitness {
    UnwindWitness() = default;
    UnwindWitness(const UnwindWitness&) = delete;
    UnwindWitness& operator=(const UnwindWitness&) = delete;
    ~UnwindWitness() { trace("throw unwound"); }
};

// Throws through a frame that owns objects with destructors, as a plug-in
// that fails deep inside its own code does.
[[noreturn]] __attribute__((noinline)) void throwFromHelper(std::int32_t opcode)
{
    UnwindWitness witness;
    std::string reason = format("refused op=%d", opcode);
    throw std::runtime_error(reason);
}
#endif

struct Instance {
    AEffect effect {};
    HostCallback host = nullptr;
    std::vector<std::uint8_t> chunk { std::begin(kInitialChunk), std::end(kInitialChunk) };
    ERect rect { 0, 0, 300, 400 };
    int heldNotes = 0;
    std::bitset<16 * 128> heldKeys; ///< TP_KEYS_PER_CHANNEL: channel × 128 + pitch
    int blocks = 0;
    std::vector<std::int32_t> clicks; ///< frames of the note-ons for the next block
    testplugins::BlockFault fault = testplugins::BlockFault::fromVariant(TP_NAME);
};

std::mutex instancesMutex;
std::vector<std::unique_ptr<Instance>> instances; // kept until unloading: a host may call late

Instance& instanceOf(AEffect* effect) { return *static_cast<Instance*>(effect->object); }

void traceMidi(const VstEvents* events, Instance& self)
{
    for (std::int32_t i = 0; i < events->numEvents; ++i) {
        const auto* event = events->events[i];
        const std::uint8_t* m = event->midiData;
        trace(format("midi %02x %02x %02x %02x type=%d size=%d delta=%d flags=%d len=%d off=%d detune=%d rest=%d,%d,%d",
            m[0], m[1], m[2], m[3], event->type, event->byteSize, event->deltaFrames, event->flags, event->noteLength,
            event->noteOffset, event->detune, event->noteOffVelocity, event->reserved1, event->reserved2));
        std::uint8_t kind = m[0] & 0xf0;
        if (kind == 0x90 && m[2] > 0)
            self.clicks.push_back(event->deltaFrames);
#ifdef TP_KEYS_PER_CHANNEL
        const std::size_t key = (m[0] & 0x0fu) * 128u + (m[1] & 0x7fu);
        if (kind == 0x90 && m[2] > 0)
            self.heldKeys.set(key);
        else if (kind == 0x80 || kind == 0x90)
            self.heldKeys.reset(key);
        self.heldNotes = static_cast<int>(self.heldKeys.count());
#else
        if (kind == 0x90 && m[2] > 0)
            ++self.heldNotes;
        else if ((kind == 0x80 || kind == 0x90) && self.heldNotes > 0)
            --self.heldNotes;
#endif
    }
    trace(format("events count=%d reserved=%lld second=%s", events->numEvents, static_cast<long long>(events->reserved),
        events->events[1] == nullptr ? "null" : "set"));
}

void copyText(void* ptr, const char* text) { std::strncpy(static_cast<char*>(ptr), text, 255); }

__attribute__((noinline)) void traceRequest(
    AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, float opt)
{
    if (opcode != effEditIdle || instanceOf(effect).blocks < kTracedBlocks)
        trace(format("dispatch op=%d idx=%d value=%lld opt=%g", opcode, index, static_cast<long long>(value),
            static_cast<double>(opt)));
}

#ifdef TP_FAULT_OPCODE
void traceAddress(const char* what, const void* address)
{
    trace(format("%s=%llx", what, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address))));
}

// The frame the fault happens in. Traces its own return address first: with
// the one of faultOnRequest, these are the only words of this library that
// lie in its frames at the fault ("fault return="). Neither frame carries the
// address sanitizer's bookkeeping, which points into the library too.
__attribute__((noinline, no_sanitize("address"))) void faultInHelper()
{
    traceAddress("fault return", __builtin_return_address(0));
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Traces the request and where the host called from (a crash report's stack
// scan should find that address), then faults one frame further down. The
// tracing runs in helpers of their own, so that the frames between the fault
// and the host's return address stay small in every build.
__attribute__((noinline, no_sanitize("address"))) void faultOnRequest(
    AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, float opt, const void* caller)
{
    traceRequest(effect, opcode, index, value, opt);
    traceAddress("fault caller", caller);
    traceAddress("fault return", __builtin_return_address(0));
    faultInHelper();
    // Not a tail call: the return address into this frame stays on the stack.
    __asm__ __volatile__("" ::: "memory");
}
#endif

__attribute__((noinline)) VstIntPtr handleRequest(
    AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt)
{
    Instance& self = instanceOf(effect);
    traceRequest(effect, opcode, index, value, opt);
#ifdef TP_THROW_OPCODE
    if (opcode == TP_THROW_OPCODE)
        throwFromHelper(opcode);
#endif
    switch (opcode) {
    case effGetVendorString:
        copyText(ptr, "Tidewell Tests");
        return 1;
    case effGetProductString:
        copyText(ptr, "Trace Synth");
        return 1;
    case effGetEffectName:
        copyText(ptr, "Vst2TestInstrument");
        return 1;
    case effProcessEvents:
        traceMidi(static_cast<const VstEvents*>(ptr), self);
        return 1;
    case effGetChunk:
        *static_cast<void**>(ptr) = self.chunk.data();
        trace("chunk get " + hexBytes(self.chunk.data(), self.chunk.size()));
        return static_cast<VstIntPtr>(self.chunk.size());
    case effSetChunk:
        self.chunk.assign(static_cast<std::uint8_t*>(ptr), static_cast<std::uint8_t*>(ptr) + value);
        // The byte after the end tells whether a plug-in that reads its chunk
        // as text would stop at the end.
        trace("chunk set " + hexBytes(ptr, static_cast<std::size_t>(value)) + " then "
            + hexBytes(static_cast<std::uint8_t*>(ptr) + value, 1));
        return 1;
    case effEditOpen:
        trace(format("editor parent=%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(ptr))));
        return 0; // some plug-ins answer 0 on success
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &self.rect;
        return 1;
    default:
        return 0;
    }
}

#ifdef TP_HANG_OPCODE
// Traces the request, says so on the error stream and never returns, as a
// plug-in stuck on a lock or a dialog would.
[[noreturn]] __attribute__((noinline)) void hangOnRequest(
    AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, float opt)
{
    traceRequest(effect, opcode, index, value, opt);
    std::fprintf(stderr, "[%s] hanging in dispatcher op=%d\n", TP_NAME, opcode);
    std::fflush(stderr);
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif

// The entry the host calls.
VstIntPtr dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt)
{
#ifdef TP_FAULT_OPCODE
    if (opcode == TP_FAULT_OPCODE)
        faultOnRequest(effect, opcode, index, value, opt, __builtin_return_address(0));
#endif
#ifdef TP_HANG_OPCODE
    if (opcode == TP_HANG_OPCODE)
        hangOnRequest(effect, opcode, index, value, opt);
#endif
    return handleRequest(effect, opcode, index, value, ptr, opt);
}

bool allZero(const float* samples, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}

// Whether no two of the buffers share a sample.
bool separateBuffers(AEffect* effect, float** inputs, float** outputs, std::int32_t frames)
{
    std::vector<const float*> starts;
    for (std::int32_t k = 0; k < effect->numInputs; ++k)
        starts.push_back(inputs[k]);
    for (std::int32_t k = 0; k < effect->numOutputs; ++k)
        starts.push_back(outputs[k]);
    for (std::size_t a = 0; a < starts.size(); ++a) {
        for (std::size_t b = a + 1; b < starts.size(); ++b) {
            if (starts[a] < starts[b] + frames && starts[b] < starts[a] + frames)
                return false;
        }
    }
    return true;
}

void traceBlock(AEffect* effect, float** inputs, float** outputs, std::int32_t frames)
{
    Instance& self = instanceOf(effect);
    std::string line = format("process frames=%d", frames);
    for (std::int32_t k = 0; k < std::max(effect->numInputs, 1); ++k) {
        const float* in = inputs[k];
        bool silent = in != nullptr && allZero(in, frames);
        line += format(" in%d=%s%s%s", k, in == nullptr ? "null" : "set", silent ? ",silent" : "",
            k < 2 && in != nullptr && reinterpret_cast<std::uintptr_t>(in) % 64 == 0 ? ",aligned64" : "");
    }
    for (std::int32_t k = 0; k < std::max(effect->numOutputs, 1); ++k)
        line += format(" out%d=%s", k, outputs[k] == nullptr ? "null" : "set");
    line += separateBuffers(effect, inputs, outputs, frames) ? " separate" : " overlapping";
    trace(line);
    // Two time requests in one block (traced whole by traceTime instead).
    for (int ask = 0; ask < 2 && self.host != nullptr && !kTracesTime; ++ask) {
        auto* time = reinterpret_cast<VstTimeInfo*>(self.host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f));
        trace(format("time pos=%.1f rate=%.1f tempo=%.1f ppq=%.6f ns=%.1f flags=%d", time->samplePos, time->sampleRate,
            time->tempo, time->ppqPos, time->nanoSeconds, time->flags));
    }
}

#ifdef TP_TRACE_TIME
// The host's answers to a request for every validity flag (SMPTE and MIDI
// clock among them) and to one for the position and tempo only.
void traceTime(AEffect* effect, int block)
{
    const Instance& self = instanceOf(effect);
    const std::int32_t asks[] = { 0xff00, kVstPpqPosValid | kVstTempoValid };
    for (std::int32_t ask : asks) {
        const auto* time = reinterpret_cast<const VstTimeInfo*>(
            self.host != nullptr ? self.host(effect, audioMasterGetTime, 0, ask, nullptr, 0.0f) : 0);
        if (time == nullptr) {
            trace(format("transport block=%d ask=0x%x none", block, ask));
            continue;
        }
        trace(format("transport block=%d ask=0x%x pos=%.17g rate=%.17g ns=%.17g ppq=%.17g tempo=%.17g bar=%.17g "
                     "cycle=%.17g-%.17g sig=%d/%d flags=0x%x",
            block, ask, time->samplePos, time->sampleRate, time->nanoSeconds, time->ppqPos, time->tempo,
            time->barStartPos, time->cycleStartPos, time->cycleEndPos, time->timeSigNumerator, time->timeSigDenominator,
            time->flags));
    }
}
#endif

void processReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames)
{
    Instance& self = instanceOf(effect);
    if (self.blocks < kTracedBlocks)
        traceBlock(effect, inputs, outputs, frames);
#ifdef TP_TRACE_TIME
    traceTime(effect, self.blocks);
#endif
    ++self.blocks;
    self.fault.onBlock(frames);
    // Scribble over the inputs: the host must hand silent ones every block.
    for (std::int32_t k = 0; k < effect->numInputs; ++k) {
        for (std::int32_t i = 0; i < frames; ++i)
            inputs[k][i] = 1.0f;
    }
#ifdef TP_CLICK
    for (std::int32_t k = 0; k < effect->numOutputs; ++k) {
        std::fill_n(outputs[k], frames, 0.0f);
        for (std::int32_t frame : self.clicks) {
            if (frame >= 0 && frame < frames)
                outputs[k][frame] = 1.0f;
        }
    }
#else
    // Output k carries TP_GAIN × (k + 1) while a note is held.
    const float gain = self.heldNotes > 0 ? TP_GAIN : 0.0f;
    for (std::int32_t k = 0; k < effect->numOutputs; ++k) {
        for (std::int32_t i = 0; i < frames; ++i)
            outputs[k][i] = gain * static_cast<float>(k + 1);
    }
#endif
    self.clicks.clear();
}

void askHostDuringEntry([[maybe_unused]] AEffect* effect, [[maybe_unused]] HostCallback host)
{
#ifdef TP_CALLS_HOST_IN_ENTRY
    const std::int32_t questions[]
        = { audioMasterVersion, audioMasterGetSampleRate, audioMasterGetBlockSize, audioMasterCurrentId };
    for (AEffect* asking : { static_cast<AEffect*>(nullptr), effect }) {
        for (std::int32_t op : questions) {
            VstIntPtr answer = host(asking, op, 7, 0, nullptr, 0.0f);
            trace(format("entry host fx=%s op=%d answer=%lld", asking == nullptr ? "null" : "self", op,
                static_cast<long long>(answer)));
        }
        auto* directory = reinterpret_cast<const char*>(host(asking, audioMasterGetDirectory, 0, 0, nullptr, 0.0f));
        trace(format("entry host fx=%s directory=%s", asking == nullptr ? "null" : "self",
            directory == nullptr ? "(null)" : directory));
    }
#endif
}

AEffect* createEffect(HostCallback host)
{
#ifdef TP_NULL_EFFECT
    trace("entry null");
    return nullptr;
#endif
    std::lock_guard lock(instancesMutex);
    auto& self = instances.emplace_back(std::make_unique<Instance>());
    AEffect& fx = self->effect;
    self->host = host;
    fx.magic = kEffectMagic;
#ifdef TP_BAD_MAGIC
    fx.magic = 0x12345678;
#endif
    fx.dispatcher = dispatcher;
    fx.numPrograms = 1;
    fx.numParams = 0;
    fx.numInputs = TP_INPUTS;
    fx.numOutputs = TP_OUTPUTS;
    fx.flags = effFlagsCanReplacing | effFlagsHasEditor | effFlagsProgramChunks;
#ifdef TP_NO_EDITOR
    fx.flags &= ~effFlagsHasEditor;
#endif
#ifdef TP_NO_CHUNKS
    fx.flags &= ~effFlagsProgramChunks;
#endif
#ifdef TP_NO_REPLACING
    fx.flags &= ~effFlagsCanReplacing;
#endif
    self->fault.arm();
    fx.object = self.get();
    fx.uniqueID = kUniqueId;
    fx.version = 1234;
    fx.processReplacing = processReplacing;
    trace(format("entry ins=%d outs=%d flags=%d", fx.numInputs, fx.numOutputs, fx.flags));
    askHostDuringEntry(&fx, host);
    return &fx;
}

} // namespace

/// The trace so far, one line per event.
TP_EXPORT const char* tidewellTrace()
{
    static std::string copy;
    std::lock_guard lock(traceMutex);
    copy = traceText;
    return copy.c_str();
}

TP_EXPORT void tidewellClearTrace()
{
    std::lock_guard lock(traceMutex);
    traceText.clear();
}

#ifdef TP_MAIN_ONLY
// "main" cannot be declared as a C++ function of this signature, so the
// entry point gets its export name from the assembler.
TP_EXPORT AEffect* tidewellMainEntry(HostCallback host) __asm__("main");
TP_EXPORT AEffect* tidewellMainEntry(HostCallback host) { return createEffect(host); }
#elif defined(TP_NEEDS_LIBRARY)
extern "C" int tidewellAbsentHelper();
TP_EXPORT AEffect* VSTPluginMain(HostCallback host)
{
    return tidewellAbsentHelper() != 0 ? createEffect(host) : nullptr;
}
#else
TP_EXPORT AEffect* VSTPluginMain(HostCallback host) { return createEffect(host); }
#endif
