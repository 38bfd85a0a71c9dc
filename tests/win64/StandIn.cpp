// A small Windows program that stands in for the shell scripts and the
// sleep(1) that the tests start on Linux: a program that ends with a given
// code, hangs, or waits for a file, so the client's handling of such a child
// is tested with a real Windows process.
//
// It runs commands, one a line, from the file beside it named as itself plus
// ".txt", or else from its arguments (a command and its value each):
//   sleep <ms>          waits that long
//   wait-file <path>    waits (at most a minute) until the file exists
//   args-to-stderr      writes "args: " and its arguments to standard error
//   exit <code>         ends with that code
//   wake <mapping> <event>  stores 1 in the first word of the shared memory
//                       and wakes its sleeper, through the platform layer
// It ends with code 0 after the last command.
#include "platform/SharedMemory.h"
#include "platform/WordWake.h"

#include <windows.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ownPath()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

std::vector<std::string> commandsFrom(int argc, char** argv)
{
    std::vector<std::string> words;
    std::ifstream file(ownPath() + ".txt");
    if (file) {
        for (std::string word; file >> word;)
            words.push_back(word);
        return words;
    }
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    return words;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool wakeWord(const std::string& mapping, const std::string& event)
{
    auto memory = platform::SharedMemory::openExisting(mapping, sizeof(std::uint32_t));
    if (!memory)
        return false;
    auto* word = static_cast<std::uint32_t*>(memory->data());
    auto wake = platform::WordWake::open(word, event);
    if (!wake)
        return false;
    std::atomic_ref<std::uint32_t>(*word).store(1, std::memory_order_release);
    wake->wake();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words = commandsFrom(argc, argv);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& command = words[i];
        const std::string value = i + 1 < words.size() ? words[i + 1] : std::string();
        if (command == "sleep") {
            Sleep(static_cast<DWORD>(std::stoul(value)));
            ++i;
        } else if (command == "wait-file") {
            for (int waited = 0; waited < 60000 && !fileExists(value); waited += 20)
                Sleep(20);
            ++i;
        } else if (command == "args-to-stderr") {
            std::string line = "args:";
            for (int a = 1; a < argc; ++a)
                line += std::string(" ") + argv[a];
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        } else if (command == "wake") {
            const std::string event = i + 2 < words.size() ? words[i + 2] : std::string();
            if (!wakeWord(value, event))
                return 124;
            i += 2;
        } else if (command == "exit") {
            return std::stoi(value);
        } else {
            std::fprintf(stderr, "stand-in: unknown command %s\n", command.c_str());
            return 125;
        }
    }
    return 0;
}
