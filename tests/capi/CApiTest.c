/* Drives a real rackrunner and a real synthcell through the C interface, as
 * an engine written in C would. Exits 0 when everything behaves. */
#include "tidewell/tidewell_hosts.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#endif

/* Frames per block. The buffers and the sizes given to tw_fx_create and tw_synth_start all use it,
   so they cannot drift apart. */
#define BLOCK 256

/* Gives back 1 so a test can report and fail in one return statement. Callers pass error texts
   that belong to a handle, so it has to run before that handle is destroyed. */
static int failed(const char* what, const char* why)
{
    fprintf(stderr, "FAILED: %s: %s\n", what, why);
    return 1;
}

/* Sends one block through a single plug-in, then checks that a refused push gives a reason and
   that the process exits with 0. It passes its own log path, where the next test leaves the choice
   to the handle. */
static int bridgePassesAudioThrough(const char* folder)
{
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    char job[512], log[512];
    int i, code;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    if (bridge == NULL)
        return failed("tw_fx_create", "no handle");
    snprintf(job, sizeof job, "%s/job.json", folder);
    snprintf(log, sizeof log, "%s/rackrunner.log", folder);
    /* The launch runs only when the plug-in was added, so the error text belongs to whichever call
       failed first. */
    if (!tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0)
        || !tw_fx_launch(bridge, RACKRUNNER_PATH, job, log))
        return failed("tw_fx_launch", tw_fx_error_text(bridge));
    for (i = 0; i < BLOCK; ++i) {
        /* The right channel is the left one negated, so swapped or duplicated channels fail the
           comparison. memcmp compares bits: at i = 0 left is 0.0 and right is -0.0, and that sign
           must survive too. */
        inL[i] = 0.25f * sinf((float)i * 0.1f);
        inR[i] = -inL[i];
    }
    if (!tw_fx_push(bridge, inL, inR) || !tw_fx_pull(bridge, outL, outR))
        return failed("push and pull", tw_fx_error_text(bridge));
    /* again at its default gain of 0 dB: the block comes back unchanged */
    if (memcmp(inL, outL, sizeof inL) != 0 || memcmp(inR, outR, sizeof inR) != 0)
        return failed("round trip", "the block came back changed");
    /* Here success is the failure: the push has to be refused and leave a non-empty reason. The
       text is read after the push because || evaluates left to right. */
    if (tw_fx_push(bridge, NULL, NULL) || tw_fx_error_text(bridge)[0] == '\0')
        return failed("tw_fx_push(NULL)", "accepted, or failed without a reason");
    /* The exit code is kept because the handle is destroyed before the code is judged. */
    code = tw_fx_stop(bridge, 5000);
    tw_fx_destroy(bridge);
    return code == 0 ? 0 : failed("tw_fx_stop", "rackrunner did not exit with 0");
}

/* Nonzero when the file at path exists and holds text. */
static int fileHolds(const char* path, const char* text)
{
    /* Static, so 64 KiB stay off the stack; each call overwrites it. At most 65535 bytes are read,
       so text further into a longer file is not found. */
    static char content[1 << 16];
    size_t length;
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return 0;
    length = fread(content, 1, sizeof content - 1, file);
    fclose(file);
    /* strstr needs the terminator, and it stops at the first zero byte, so text behind one in the
       file is not seen. */
    content[length] = '\0';
    return strstr(content, text) != NULL;
}

/* A file that exists but cannot be opened for reading counts as absent. The result is exactly 0 or
   1, which the arithmetic and comparisons on `known` below rely on. */
static int fileExists(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file != NULL)
        fclose(file);
    return file != NULL;
}

/* A chain of a loaded plug-in, a missing path, a text file and an instrument:
 * the launch fails with a reason per slot that did not load, each slot's state
 * says which, and rackrunner runs on. */
static int bridgeReportsSlotsThatDidNotLoad(const char* folder)
{
    /* A bundle without module info (the Windows build of the samples) is taken to fit. */
    const int known = fileExists(TIDEWELL_PLUGIN_DIR "/noteexpressionsynth.vst3/Contents/Resources/moduleinfo.json");
    /* Indexed by slot, in the order of the tw_fx_add_plugin calls below; reordering those means
       reordering this. */
    const int expected[] = { TW_SLOT_LOADED, TW_SLOT_NO_DESCRIPTION, TW_SLOT_NO_DESCRIPTION,
        known ? TW_SLOT_INSTRUMENT : TW_SLOT_LOADED };
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    char job[512], missing[512], text[512], log[600];
    int i;
    FILE* file;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    if (bridge == NULL)
        return failed("tw_fx_create", "no handle");
    snprintf(job, sizeof job, "%s/job.json", folder);
    snprintf(missing, sizeof missing, "%s/missing.vst3", folder);
    snprintf(text, sizeof text, "%s/text.vst3", folder);
    file = fopen(text, "w");
    /* fputs may only fill the buffer, so a failed write can first show up in fclose. */
    if (file == NULL || fputs("not a plug-in\n", file) < 0 || fclose(file) != 0)
        return failed("text.vst3", "not written");
    /* The results are not checked here; an add that was refused shows up in the slot count of 4
       below. */
    tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0);
    tw_fx_add_plugin(bridge, missing, NULL, 0);
    tw_fx_add_plugin(bridge, text, NULL, 0);
    tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/noteexpressionsynth.vst3", NULL, 0);
    if (tw_fx_launch(bridge, RACKRUNNER_PATH, job, NULL))
        return failed("tw_fx_launch", "succeeded although three slots did not load");
    fprintf(stderr, "launch: %s\n", tw_fx_error_text(bridge));
    /* Slot 0 loaded and must not be mentioned; slot 3 must be mentioned exactly when `known` is 1.
       Slot 2 is covered by the count and the states that follow. */
    if (strstr(tw_fx_error_text(bridge), "slot 0") != NULL || strstr(tw_fx_error_text(bridge), "slot 1: ") == NULL
        || (strstr(tw_fx_error_text(bridge), "slot 3: ") != NULL) != known
        || strstr(tw_fx_error_text(bridge), missing) == NULL)
        return failed("tw_fx_launch error text", tw_fx_error_text(bridge));
    /* With module info slots 1, 2 and 3 fail, which makes 3; without it only slots 1 and 2 do. */
    if (tw_fx_slot_count(bridge) != 4 || tw_fx_failed_slots(bridge) != 2 + known)
        return failed("tw_fx_slot_count, tw_fx_failed_slots", "not 4 and the slots that failed");
    for (i = 0; i < 4; ++i) {
        /* A reason has to be empty exactly when the slot loaded, so both a missing and a
           superfluous reason fail. */
        if (tw_fx_slot_state(bridge, i) != expected[i]
            || (tw_fx_slot_reason(bridge, i)[0] == '\0') != (expected[i] == TW_SLOT_LOADED))
            return failed("tw_fx_slot_state", tw_fx_slot_reason(bridge, i));
    }
    /* Valid slots are 0 to 3, so 4 and -1 lie just outside. The reason for such a slot is an empty
       string, not NULL. */
    if (tw_fx_slot_state(bridge, 4) != -1 || tw_fx_slot_state(bridge, -1) != -1
        || tw_fx_slot_reason(bridge, 4)[0] != '\0')
        return failed("tw_fx_slot_state", "a slot out of range has a state");

    /* By default the log is a file the handle names, removed with the handle. */
    snprintf(log, sizeof log, "%s", tw_fx_log_path(bridge));
    if (log[0] == '\0' || !fileHolds(log, "[JuceFxEngine] slot 1 no VST3 desc"))
        return failed("tw_fx_log_path", log);
    if (tw_fx_log_to_console(bridge, 1))
        return failed("tw_fx_log_to_console", "accepted after the launch");

    /* rackrunner runs on; the instrument's slot makes silence */
    for (i = 0; i < BLOCK; ++i)
        inL[i] = inR[i] = 0.5f;
    if (!tw_fx_push(bridge, inL, inR) || !tw_fx_pull(bridge, outL, outR))
        return failed("push and pull past the failed slots", tw_fx_error_text(bridge));
    /* The input is 0.5 in every sample, so audio merely passed through could not be mistaken for
       silence. */
    for (i = 0; i < BLOCK; ++i) {
        if (outL[i] != 0.0f || outR[i] != 0.0f)
            return failed("the instrument's slot", "not silent");
    }
    tw_fx_destroy(bridge);
    /* main does not know this file, and a folder that still holds it could not be removed. */
    remove(text);
    /* `log` is a copy of the path, since the handle that named it is gone by now. */
    return fileExists(log) ? failed("tw_fx_destroy", "left the log file it named") : 0;
}

/* With the log on the console the loads cannot be confirmed; a slot without
 * its plug-in passes the audio through. */
static int bridgeLogsToTheConsoleOnRequest(const char* folder)
{
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    char job[512], missing[512];
    int i;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    if (bridge == NULL)
        return failed("tw_fx_create", "no handle");
    snprintf(job, sizeof job, "%s/job.json", folder);
    snprintf(missing, sizeof missing, "%s/missing.vst3", folder);
    tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0);
    tw_fx_add_plugin(bridge, missing, NULL, 0);
    /* The console has to be chosen before the launch. Unlike with a log file, this launch succeeds
       although slot 1 has no plug-in. */
    if (!tw_fx_log_to_console(bridge, 1) || !tw_fx_launch(bridge, RACKRUNNER_PATH, job, NULL))
        return failed("tw_fx_launch to the console", tw_fx_error_text(bridge));
    if (tw_fx_log_path(bridge)[0] != '\0' || tw_fx_slot_state(bridge, 0) != TW_SLOT_UNCONFIRMED)
        return failed("console log", "a log file, or a load confirmed without a log");
    for (i = 0; i < BLOCK; ++i) {
        inL[i] = 0.5f * sinf((float)i * 0.05f);
        inR[i] = 0.25f;
    }
    if (!tw_fx_push(bridge, inL, inR) || !tw_fx_pull(bridge, outL, outR))
        return failed("push and pull past the missing slot", tw_fx_error_text(bridge));
    if (memcmp(inL, outL, sizeof inL) != 0 || memcmp(inR, outR, sizeof inR) != 0)
        return failed("round trip past the missing slot", "the block came back changed");
    tw_fx_destroy(bridge);
    return 0;
}

/* synthcell's log, both its streams (start-up lines on standard output, MIDI
 * traces on standard error), goes to a file: the one given, or by default one
 * the handle names and removes. */
static int synthLogsToAFile(const char* folder)
{
    char given[512], named[600];
    int round;
    snprintf(given, sizeof given, "%s/synthcell.log", folder);
    /* Round 0 leaves the log path to the handle, round 1 sets the given one before the start. */
    for (round = 0; round < 2; ++round) {
        tw_synth* synth = tw_synth_create();
        if (round == 1 && !tw_synth_set_log_path(synth, given))
            return failed("tw_synth_set_log_path", tw_synth_error_text(synth));
        if (!tw_synth_start(synth, SYNTHCELL_PATH, TIDEWELL_PLUGIN_DIR "/noteexpressionsynth.vst3", 0, 48000.0, BLOCK))
            return failed("tw_synth_start", tw_synth_error_text(synth));
        /* Copied because the path is still needed after tw_synth_destroy. */
        snprintf(named, sizeof named, "%s", tw_synth_log_path(synth));
        if (round == 1 && strcmp(named, given) != 0)
            return failed("tw_synth_log_path", named);
        /* The log is read only after synthcell has exited, so it is no longer being written. */
        if (tw_synth_stop(synth, 5000) != 0)
            return failed("tw_synth_stop", "synthcell did not exit with 0");
        if (!fileHolds(named, "[synthcell]") || !fileHolds(named, "[midi]"))
            return failed("synthcell's log", named);
        tw_synth_destroy(synth);
        /* After the destroy, round 0 expects the file gone and round 1 expects it kept. */
        if (fileExists(named) != (round == 1))
            return failed("tw_synth_destroy", round == 0 ? "left the log file it named" : "removed the given log");
    }
    remove(given);
    return 0;
}

static int synthSoundsANote(void)
{
    float left[BLOCK], right[BLOCK];
    /* A MIDI note-on on the first channel: key 60 (middle C), velocity 100. */
    tw_midi_event noteOn = { 0x90, 60, 100, 0 };
    float peak = 0;
    int block, i, code;
    tw_synth* synth = tw_synth_create();
    if (!tw_synth_start(synth, SYNTHCELL_PATH, TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, 48000.0, BLOCK))
        return failed("tw_synth_start", tw_synth_error_text(synth));
    if (!tw_synth_take_block(synth, left, right) || !tw_synth_send_midi(synth, &noteOn, 1))
        return failed("tw_synth_send_midi", tw_synth_error_text(synth));
    /* Stops at the first block that reaches 0.01. The limit is 20 * 256 = 5120 frames, about 107
       ms at 48 kHz. */
    for (block = 0; block < 20 && peak < 0.01f; ++block) {
        if (!tw_synth_take_block(synth, left, right))
            return failed("tw_synth_take_block", tw_synth_error_text(synth));
        for (i = 0; i < BLOCK; ++i)
            peak = fmaxf(peak, fmaxf(fabsf(left[i]), fabsf(right[i])));
    }
    if (peak < 0.01f)
        return failed("note", "no sound within 20 blocks");
    code = tw_synth_stop(synth, 5000);
    tw_synth_destroy(synth);
    return code == 0 ? 0 : failed("tw_synth_stop", "synthcell did not exit with 0");
}

/* A fresh folder for the files the clients write; NULL when none is made. */
static char* scratchFolder(char* folder, size_t size)
{
#ifdef _WIN32
    const char* temp = getenv("TEMP");
    snprintf(folder, size, "%s/tidewell-capi-XXXXXX", temp != NULL ? temp : ".");
    /* _mktemp_s only fills in the name, so the folder is made separately; the size it takes
       includes the terminator. */
    return _mktemp_s(folder, strlen(folder) + 1) == 0 && _mkdir(folder) == 0 ? folder : NULL;
#else
    snprintf(folder, size, "/tmp/tidewell-capi-XXXXXX");
    /* Replaces the X characters in place and creates the folder, returning `folder` or NULL. */
    return mkdtemp(folder);
#endif
}

int main(void)
{
    char folder[400];
    /* Files the tests leave behind, also when one returned early. */
    static const char* const written[] = { "job.json", "rackrunner.log", "synthcell.log" };
    char path[600];
    int result;
    size_t k;
    if (scratchFolder(folder, sizeof folder) == NULL)
        return failed("scratchFolder", "no scratch folder");
    /* The single | runs every test even after a failure, and as each gives 0 or 1, so does the
       result. C leaves the order of these calls open, so no test may depend on another's files. */
    result = bridgePassesAudioThrough(folder) | bridgeReportsSlotsThatDidNotLoad(folder)
        | bridgeLogsToTheConsoleOnRequest(folder) | synthSoundsANote() | synthLogsToAFile(folder);
    for (k = 0; k < sizeof written / sizeof written[0]; ++k) {
        snprintf(path, sizeof path, "%s/%s", folder, written[k]);
        /* Removing a file that was never written just fails, which is harmless here. */
        remove(path);
    }
#ifdef _WIN32
    /* Only an empty folder can be removed. A leftover is reported but does not change the exit
       code. */
    if (_rmdir(folder) != 0)
#else
    if (remove(folder) != 0)
#endif
        fprintf(stderr, "could not remove %s\n", folder);
    if (result == 0)
        printf("C interface: bridge and synth OK\n");
    return result;
}
