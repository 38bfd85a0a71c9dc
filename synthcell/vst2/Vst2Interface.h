/*
 * Mirrors in plain C++ the records and numbers that a host and a VST 2.4 plug-in pass to each
 * other in memory. The library's entry point receives the host callback and answers an AEffect;
 * from then on the host works through the function pointers in that record, and the plug-in calls
 * back through a function of the same signature. Requests are told apart by opcode, and events,
 * editor size and musical time travel as the structs below. Plug-ins are compiled separately, so
 * field order, widths and padding are fixed, and the static assertions stop the build when one
 * moves.
 */
#pragma once

// The parts of the VST 2.4 plug-in interface that synthcell uses, in their
// 64-bit layout: little-endian integers, pointer-sized signed integers and
// pointers of 8 bytes. Plug-ins built for 64-bit Windows and for x86_64 Linux
// share this layout.

#include <cstddef>
#include <cstdint>

namespace vst2 {

using VstIntPtr = std::intptr_t;

// Declared ahead of its definition because the function types below take a pointer to it, while
// the record itself holds pointers of those types.
struct AEffect;

/// Requests from the host to the plug-in, and from the plug-in to the host.
using DispatcherProc
    = VstIntPtr (*)(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt);
using HostCallback = DispatcherProc;
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, std::int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);

/// The library's entry point: takes the host callback, answers the effect.
using EntryPoint = AEffect* (*)(HostCallback host);

/// The characters "VstP" as a big-endian four-character code.
inline constexpr std::int32_t kEffectMagic = 0x56737450;

// The plug-in creates this record and the host reads it in place, so fields can't be reordered,
// dropped or resized, including those the host has no use for. Padding counts too: magic fills 4
// bytes and 4 more follow it, which puts dispatcher at 8.
struct AEffect {
    std::int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; ///< deprecated accumulating process, not used
    SetParameterProc setParameter; ///< not used
    GetParameterProc getParameter; ///< not used
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    // Aligned to 8: flags ends at byte 60, so this field starts at 64.
    VstIntPtr reserved1;
    VstIntPtr reserved2;
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Brings the record to its full size: processDoubleReplacing ends at 136, and 136 + 56 = 192.
    char future[56];
};

// The fields without an assertion of their own are held by their neighbours: a size change between
// flags and uniqueID, for instance, would shift uniqueID away from 112.
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(AEffect) == 192);

// AEffect::flags
inline constexpr std::int32_t effFlagsHasEditor = 1;
// The flags are single bits to be tested with a mask, not values to compare: 49 = 1 + 16 + 32
// means an editor, processReplacing and program chunks at once.
inline constexpr std::int32_t effFlagsCanReplacing = 16;
// Decides how state is saved: with this bit through effGetChunk and effSetChunk, without it as
// names and parameter values in a Vst2ParameterBank.
inline constexpr std::int32_t effFlagsProgramChunks = 32;

// Host to plug-in: dispatcher opcodes.
inline constexpr std::int32_t effOpen = 0;
inline constexpr std::int32_t effClose = 1;
inline constexpr std::int32_t effSetProgram = 2;
// The rate travels in the dispatcher's float argument `opt`, whereas the block size of the next
// opcode travels in `value`.
inline constexpr std::int32_t effSetSampleRate = 10;
inline constexpr std::int32_t effSetBlockSize = 11;
inline constexpr std::int32_t effMainsChanged = 12;
// The plug-in answers with a pointer to its own ERect, so `ptr` is the address of a pointer and
// not of a rectangle.
inline constexpr std::int32_t effEditGetRect = 13;
inline constexpr std::int32_t effEditOpen = 14;
inline constexpr std::int32_t effEditClose = 15;
inline constexpr std::int32_t effEditIdle = 19;
// The chunk's memory belongs to the plug-in; the host copies the bytes out and doesn't free them.
inline constexpr std::int32_t effGetChunk = 23;
inline constexpr std::int32_t effSetChunk = 24;
inline constexpr std::int32_t effProcessEvents = 25;
inline constexpr std::int32_t effGetEffectName = 45;
inline constexpr std::int32_t effGetVendorString = 47;
inline constexpr std::int32_t effGetProductString = 48;
inline constexpr std::int32_t effStopProcess = 72;

// Plug-in to host: host callback opcodes.
inline constexpr std::int32_t audioMasterAutomate = 0;
inline constexpr std::int32_t audioMasterVersion = 1;
inline constexpr std::int32_t audioMasterCurrentId = 2;
inline constexpr std::int32_t audioMasterIdle = 3;
inline constexpr std::int32_t audioMasterWantMidi = 6;
// The answer is the address of a VstTimeInfo returned as an integer, so that record has to outlive
// the callback.
inline constexpr std::int32_t audioMasterGetTime = 7;
inline constexpr std::int32_t audioMasterProcessEvents = 8;
inline constexpr std::int32_t audioMasterSizeWindow = 15;
inline constexpr std::int32_t audioMasterGetSampleRate = 16;
inline constexpr std::int32_t audioMasterGetBlockSize = 17;
// Shares the number 23 with effGetChunk. The two lists overlap, and only the direction of the call
// tells which one an opcode belongs to.
inline constexpr std::int32_t audioMasterGetCurrentProcessLevel = 23;
inline constexpr std::int32_t audioMasterCanDo = 37;
inline constexpr std::int32_t audioMasterGetDirectory = 41;
inline constexpr std::int32_t audioMasterUpdateDisplay = 42;
inline constexpr std::int32_t audioMasterBeginEdit = 43;
inline constexpr std::int32_t audioMasterEndEdit = 44;

/// The editor's rectangle as the plug-in answers effEditGetRect.
struct ERect {
    // Edges, not a size: width is right - left and height is bottom - top, so top 0, left 0,
    // bottom 400, right 600 is 600 wide and 400 high.
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

static_assert(offsetof(ERect, top) == 0);
static_assert(offsetof(ERect, left) == 2);
static_assert(offsetof(ERect, bottom) == 4);
static_assert(offsetof(ERect, right) == 6);
static_assert(sizeof(ERect) == 8);

// Goes into VstMidiEvent::type, by which the plug-in recognizes the kind of an event in the list.
inline constexpr std::int32_t kVstMidiType = 1;

struct VstMidiEvent {
    std::int32_t type;
    std::int32_t byteSize;
    // Position of the event within the coming block, in frames from its start.
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    // A short MIDI message uses the first three bytes: status, then two data bytes.
    std::uint8_t midiData[4];
    std::int8_t detune;
    std::uint8_t noteOffVelocity;
    std::uint8_t reserved1;
    std::uint8_t reserved2;
};

static_assert(offsetof(VstMidiEvent, type) == 0);
static_assert(offsetof(VstMidiEvent, byteSize) == 4);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(VstMidiEvent, reserved1) == 30);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstMidiEvent) == 32);

/// An event list of the kind effProcessEvents takes; the host sends one
/// event at a time, so two slots (the second one null) are enough.
struct VstEvents {
    // Followed by 4 bytes of padding, since the pointer-sized field after it starts at 8.
    std::int32_t numEvents;
    VstIntPtr reserved;
    VstMidiEvent* events[2];
};

static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstEvents) == 32);

// Eight doubles fill 64 bytes and six 32-bit integers another 24, which gives 88 without padding.
// Most fields count only while their bit in `flags` is set; samplePos and sampleRate have no such
// bit.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};

static_assert(offsetof(VstTimeInfo, samplePos) == 0);
static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

// VstTimeInfo::flags: the transport's state
inline constexpr std::int32_t kVstTransportChanged = 1; ///< play state or position jumped
// State bits and validity bits share one field and are combined: playing with a valid tempo and
// time signature is 2 + 1024 + 8192 = 9218.
inline constexpr std::int32_t kVstTransportPlaying = 2;
inline constexpr std::int32_t kVstTransportCycleActive = 4;
inline constexpr std::int32_t kVstTransportRecording = 8;
// VstTimeInfo::flags: which fields hold a value. audioMasterGetTime's value
// asks for a set of these.
inline constexpr std::int32_t kVstNanosValid = 1 << 8;
inline constexpr std::int32_t kVstPpqPosValid = 1 << 9;
inline constexpr std::int32_t kVstTempoValid = 1 << 10;
inline constexpr std::int32_t kVstBarsValid = 1 << 11;
inline constexpr std::int32_t kVstCyclePosValid = 1 << 12;
inline constexpr std::int32_t kVstTimeSigValid = 1 << 13;
inline constexpr std::int32_t kVstSmpteValid = 1 << 14;
inline constexpr std::int32_t kVstClockValid = 1 << 15;

} // namespace vst2
