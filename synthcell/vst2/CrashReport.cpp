/*
 * Turns a fault caught by the guard into readable lines on a stream. The registers come first,
 * then the text rcx and rdx may point to, the module of the instruction pointer and the stack
 * words that lie in a module. Register and stack values can hold anything after a fault, so they
 * are looked up or copied through the platform layer and not followed here.
 */
#include "synthcell/vst2/CrashReport.h"

#include "platform/FileNames.h"

#include <cstdint>
#include <cstring>
#include <ios>

namespace {

constexpr std::size_t kPreviewBytes = 64;

const void* asAddress(std::uint64_t value) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value)); }

void writeRegisters(std::ostream& out, const platform::FaultRegisters& r)
{
    out << std::hex;
    out << "[Vst2Instrument]   rip=0x" << r.rip << " rsp=0x" << r.rsp << std::endl;
    out << "[Vst2Instrument]   rax=0x" << r.rax << " rbx=0x" << r.rbx << " rcx=0x" << r.rcx << " rdx=0x" << r.rdx
        << " rsi=0x" << r.rsi << " rdi=0x" << r.rdi << " r8=0x" << r.r8 << " r9=0x" << r.r9 << std::endl;
    // The stream is the caller's, so it goes back to decimal for the numbers printed later.
    out << std::dec;
}

// The words as the guard copied them at the fault, from the stack pointer up.
void writeStackScan(std::ostream& out, const platform::FaultRecord& fault)
{
    // Both bounds hold: the guard may have copied fewer words than the array has room for.
    for (std::size_t slot = 0; slot < fault.stackWords && slot < fault.stack.size(); ++slot) {
        std::uint64_t word = fault.stack[slot];
        std::string module = moduleNameAt(asAddress(word));
        // A word outside every module is plain data and is left out; the printed slot numbers
        // therefore have gaps.
        if (module.empty())
            continue;
        out << "    [" << slot << "] 0x" << std::hex << word << std::dec << " -> " << module << std::endl;
    }
}

} // namespace

std::string moduleNameAt(const void* address) { return platform::fileNamePart(platform::modulePathAt(address)); }

std::string previewString(const void* address)
{
    char bytes[kPreviewBytes];
    if (address == nullptr || !platform::copyReadableMemory(address, bytes, kPreviewBytes))
        return "<bad>";
    std::string text;
    for (char c : bytes) {
        if (c == '\0')
            break;
        unsigned char u = static_cast<unsigned char>(c);
        text.push_back(u >= 0x20 && u <= 0x7e ? c : '?');
    }
    return text;
}

void writeCrashReport(std::ostream& out, const platform::FaultRecord& fault)
{
    const platform::FaultRegisters& r = fault.registers;
    writeRegisters(out, r);
    out << "[Vst2Instrument]   rcx=str: " << previewString(asAddress(r.rcx))
        << " | rdx=str: " << previewString(asAddress(r.rdx)) << std::endl;
    out << "[Vst2Instrument]   crash module: " << moduleNameAt(asAddress(r.rip)) << std::endl;
    writeStackScan(out, fault);
}
