/* Drives the Windows builds of rackrunner and synthcell through the C
 * interface, as an engine written in C would: an empty effect chain, the
 * SDK's again and mda synths (when their Windows builds are given), VST2 test
 * instruments (one faulting in effOpen, two refused), and a synthcell whose
 * parent dies. Exits 0 when everything behaves. "--orphan" runs the dying
 * parent: it starts synthcell, says "ready" on its standard output and waits
 * to be killed. */
#include "tidewell/tidewell_hosts.h"

#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define BLOCK 256
#define EXIT_WAIT_MS 15000
#define READY_WAIT_MS 30000

/* How long a child may take to leave after QUIT or a cleared run flag: a
 * run of the whole Windows suite keeps the Wine server busy, and a child's
 * end then takes seconds where alone it takes milliseconds. */
static const int kStopMs = 20000;

static int failed(const char* what, const char* why)
{
    fprintf(stderr, "FAILED: %s: %s\n", what, why);
    return 1;
}

/* `why` with the exit code the stop gave (-1: none). */
static const char* exitText(const char* why, int code)
{
    static char text[200];
    snprintf(text, sizeof text, "%s (exit code %d)", why, code);
    return text;
}

/* rackrunner with no plug-in, or with the SDK's again at its default gain of
 * 0 dB: either way the block comes back unchanged. */
static int bridgePassesAudioThrough(const char* folder, const char* plugin)
{
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    char job[MAX_PATH], log[MAX_PATH];
    const char* what = plugin != NULL ? plugin : "empty chain";
    int i, code;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    if (bridge == NULL)
        return failed("tw_fx_create", "no handle");
    snprintf(job, sizeof job, "%s\\job.json", folder);
    snprintf(log, sizeof log, "%s\\rackrunner.log", folder);
    if ((plugin != NULL && !tw_fx_add_plugin(bridge, plugin, NULL, 0))
        || !tw_fx_launch(bridge, RACKRUNNER_PATH, job, log))
        return failed(what, tw_fx_error_text(bridge));
    for (i = 0; i < BLOCK; ++i) {
        inL[i] = 0.25f * (float)(i % 32) / 32.0f;
        inR[i] = -inL[i];
    }
    if (!tw_fx_push(bridge, inL, inR) || !tw_fx_pull(bridge, outL, outR))
        return failed(what, tw_fx_error_text(bridge));
    if (memcmp(inL, outL, sizeof inL) != 0 || memcmp(inR, outR, sizeof inR) != 0)
        return failed(what, "the block came back changed");
    code = tw_fx_stop(bridge, kStopMs);
    tw_fx_destroy(bridge);
    DeleteFileA(job);
    DeleteFileA(log);
    return code == 0 ? 0 : failed(what, exitText("rackrunner did not exit with 0", code));
}

/* One VST2 test instrument: either synthcell plays it (notes, blocks, QUIT and
 * exit code 0) or it refuses it, the client's error text naming the code. */
struct Vst2Case {
    const char* plugin;
    const char* refusal; /* NULL: played */
};

static const struct Vst2Case vst2Cases[] = {
    { "vst2-recorder", NULL },
    /* a fault in effOpen: the guard catches it and the host plays on */
    { "vst2-fault-open", NULL },
    { "vst2-bad-magic", "exited with code 4" },
    { "vst2-null-effect", "exited with code 4" },
};

static int playOrRefuse(const struct Vst2Case* test)
{
    float left[BLOCK], right[BLOCK];
    char path[MAX_PATH];
    tw_midi_event noteOn = { 0x90, 60, 100, 0 };
    tw_midi_event noteOff = { 0x80, 60, 0, 0 };
    int block, code, started;
    tw_synth* synth = tw_synth_create();
    snprintf(path, sizeof path, "%s/%s.dll", VST2_PLUGIN_DIR, test->plugin);
    started = tw_synth_start(synth, SYNTHCELL_PATH, path, 1, 48000.0, BLOCK);
    if (test->refusal != NULL) {
        int named = strstr(tw_synth_error_text(synth), test->refusal) != NULL;
        tw_synth_destroy(synth);
        if (started || !named)
            return failed(test->plugin, "not refused with its exit code");
        return 0;
    }
    if (!started)
        return failed(test->plugin, tw_synth_error_text(synth));
    if (!tw_synth_take_block(synth, left, right) || !tw_synth_send_midi(synth, &noteOn, 1))
        return failed(test->plugin, tw_synth_error_text(synth));
    for (block = 0; block < 4; ++block)
        if (!tw_synth_take_block(synth, left, right))
            return failed(test->plugin, tw_synth_error_text(synth));
    if (!tw_synth_send_midi(synth, &noteOff, 1) || !tw_synth_take_block(synth, left, right))
        return failed(test->plugin, tw_synth_error_text(synth));
    code = tw_synth_stop(synth, kStopMs);
    tw_synth_destroy(synth);
    return code == 0 ? 0 : failed(test->plugin, exitText("synthcell did not exit with 0 after QUIT", code));
}

static int synthPlaysOrRefusesEachInstrument(void)
{
    int result = 0;
    size_t k;
    for (k = 0; k < sizeof vst2Cases / sizeof vst2Cases[0]; ++k)
        result |= playOrRefuse(&vst2Cases[k]);
    return result;
}

#ifdef SDK_PLUGIN_DIR
/* A VST3 instrument: the SDK's mda synths sound a note within 20 blocks. */
static int synthSoundsAVst3Note(void)
{
    float left[BLOCK], right[BLOCK];
    tw_midi_event noteOn = { 0x90, 60, 100, 0 };
    float peak = 0;
    int block, i, code;
    tw_synth* synth = tw_synth_create();
    if (!tw_synth_start(synth, SYNTHCELL_PATH, SDK_PLUGIN_DIR "/mda-vst3.vst3", 0, 48000.0, BLOCK))
        return failed("mda-vst3", tw_synth_error_text(synth));
    if (!tw_synth_take_block(synth, left, right) || !tw_synth_send_midi(synth, &noteOn, 1))
        return failed("mda-vst3", tw_synth_error_text(synth));
    for (block = 0; block < 20 && peak < 0.01f; ++block) {
        if (!tw_synth_take_block(synth, left, right))
            return failed("mda-vst3", tw_synth_error_text(synth));
        for (i = 0; i < BLOCK; ++i) {
            peak = left[i] > peak ? left[i] : peak;
            peak = -left[i] > peak ? -left[i] : peak;
        }
    }
    if (peak < 0.01f)
        return failed("mda-vst3", "no sound within 20 blocks");
    code = tw_synth_stop(synth, kStopMs);
    tw_synth_destroy(synth);
    return code == 0 ? 0 : failed("mda-vst3", exitText("synthcell did not exit with 0 after QUIT", code));
}
#endif

/* The dying parent's side: synthcell is never stopped. */
static int runOrphaningParent(void)
{
    float left[BLOCK], right[BLOCK];
    tw_synth* synth = tw_synth_create();
    if (!tw_synth_start(synth, SYNTHCELL_PATH, VST2_PLUGIN_DIR "/vst2-recorder.dll", 1, 48000.0, BLOCK)
        || !tw_synth_take_block(synth, left, right))
        return failed("orphaning parent", tw_synth_error_text(synth));
    printf("ready\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

/* The synthcell.exe whose parent is parentId, found in a process snapshot. */
static DWORD childSynthcell(DWORD parentId)
{
    PROCESSENTRY32W entry;
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parentId && _wcsicmp(entry.szExeFile, L"synthcell.exe") == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

/* Waits up to READY_WAIT_MS for the line "ready" on the parent's output, which
 * synthcell's own log lines share. */
static int readReady(HANDLE output)
{
    char line[512];
    DWORD used = 0, got = 0, waited = 0, pending = 0;
    while (waited < READY_WAIT_MS) {
        if (!PeekNamedPipe(output, NULL, 0, NULL, &pending, NULL))
            return 0;
        if (pending == 0) {
            Sleep(10);
            waited += 10;
            continue;
        }
        if (!ReadFile(output, line + used, 1, &got, NULL) || got != 1)
            return 0;
        if (line[used] == '\n') {
            if (strncmp(line, "ready", 5) == 0)
                return 1;
            used = 0;
        } else if (used < sizeof line - 1) {
            ++used;
        }
    }
    return 0;
}

static int synthEndsWhenItsParentDies(void)
{
    char self[MAX_PATH], command[MAX_PATH + 16];
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, NULL, TRUE };
    STARTUPINFOA start = { 0 };
    PROCESS_INFORMATION parent;
    HANDLE readEnd, writeEnd, child;
    DWORD childId, code = 1;
    int result = 0;
    GetModuleFileNameA(NULL, self, sizeof self);
    snprintf(command, sizeof command, "\"%s\" --orphan", self);
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return failed("CreatePipe", "no pipe");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &start, &parent))
        return failed("CreateProcess", "the parent did not start");
    CloseHandle(writeEnd);
    if (!readReady(readEnd)) {
        result = failed("orphaning parent", "never ready");
    } else if ((childId = childSynthcell(parent.dwProcessId)) == 0) {
        result = failed("process snapshot", "no synthcell.exe under the parent");
    } else if ((child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, childId)) == NULL) {
        result = failed("OpenProcess", "synthcell is gone before its parent");
    } else {
        TerminateProcess(parent.hProcess, 9);
        if (WaitForSingleObject(child, EXIT_WAIT_MS) != WAIT_OBJECT_0) {
            TerminateProcess(child, 1);
            result = failed("parent death", "synthcell still runs");
        } else if (!GetExitCodeProcess(child, &code) || code != 0) {
            result = failed("parent death", "synthcell did not exit with 0");
        }
        CloseHandle(child);
    }
    TerminateProcess(parent.hProcess, 9);
    CloseHandle(readEnd);
    CloseHandle(parent.hThread);
    CloseHandle(parent.hProcess);
    return result;
}

int main(int argc, char** argv)
{
    char temp[MAX_PATH], folder[MAX_PATH];
    int result;
    if (argc == 2 && strcmp(argv[1], "--orphan") == 0)
        return runOrphaningParent();
    if (GetTempPathA(sizeof temp, temp) == 0)
        return failed("GetTempPath", "no temporary folder");
    snprintf(folder, sizeof folder, "%stidewell-win64-%lu", temp, (unsigned long)GetCurrentProcessId());
    if (!CreateDirectoryA(folder, NULL))
        return failed("CreateDirectory", "no scratch folder");
    result = bridgePassesAudioThrough(folder, NULL);
#ifdef SDK_PLUGIN_DIR
    result |= bridgePassesAudioThrough(folder, SDK_PLUGIN_DIR "/again.vst3");
    result |= synthSoundsAVst3Note();
#endif
    result |= synthPlaysOrRefusesEachInstrument();
    result |= synthEndsWhenItsParentDies();
    if (!RemoveDirectoryA(folder))
        fprintf(stderr, "could not remove %s\n", folder);
    if (result == 0)
        printf("Windows hosts: effect chains, instruments, QUIT and parent death OK\n");
    return result;
}
