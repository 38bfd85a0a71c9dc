/* The C interface's status codes, version, real-time calls, editor commands
 * and recovering clients, driven from C against the real rackrunner and
 * synthcell as an engine written in C would. Built for Linux and for Windows
 * (run under Wine). Exits 0 when everything behaves. With TW_TEST_EDITOR_WINDOWS
 * set (a display is there), the editor of again must really show. */
#include "tidewell/tidewell_hosts.h"

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

/* Frames per channel in a block. The same number sizes the sample arrays and is given to the
   clients as their block size, so the two can't drift apart; at 48000 Hz, 256 frames last about
   5.3 ms. */
#define BLOCK 256
/* The longest a pull or render of the recovering clients waits for its block, in microseconds.
   2000 is less than half of the 5333 or so that a block lasts at 48000 Hz. */
#define WAIT_US 2000

/* Filled by main before the first test runs and read through inFolder. At most 399 characters fit,
   which leaves room for a slash and a name of up to 199 characters in inFolder's 600-byte paths. */
static char folder[400];

/* Returns 1 in every case, so a test can end with it or collect it with |= and go on to its next
   check. */
static int failed(const char* what, const char* why)
{
    fprintf(stderr, "FAILED: %s: %s\n", what, why);
    return 1;
}

static void sleepMs(int ms)
{
#ifdef _WIN32
    Sleep((DWORD)ms);
#else
    /* The nanosecond part has to stay below one second, so whole seconds are split off: 1500 ms
       becomes 1 s and 500000000 ns. */
    struct timespec pause = { ms / 1000, (long)(ms % 1000) * 1000000L };
    nanosleep(&pause, NULL);
#endif
}

/* A null value removes the variable. Started programs inherit the environment, so a test calls
   this before it launches the program that is to see the change. */
static void setEnv(const char* name, const char* value)
{
#ifdef _WIN32
    /* Given an empty value, _putenv_s removes the variable, which matches unsetenv in the other
       branch. */
    _putenv_s(name, value != NULL ? value : "");
#else
    if (value != NULL)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

static const char* inFolder(const char* name)
{
    /* Eight buffers used in turn let one call take several paths at once, as the launches do. A
       returned path holds until the eighth call after it, and must be copied if it is needed
       longer. The shared counter has no lock, so only the main thread may call this. */
    static char paths[8][600];
    static int next;
    char* path = paths[next++ % 8];
    snprintf(path, sizeof paths[0], "%s/%s", folder, name);
    return path;
}

/* Nonzero once the file at path holds text, waiting up to ms for it. */
static int fileHoldsWithin(const char* path, const char* text, int ms)
{
    /* Static because 256 KiB is a lot for a stack. A search covers at most the first 262143 bytes
       of the file, with the last byte kept for the terminator that strstr needs. */
    static char content[1 << 18];
    int waited;
    for (waited = 0;; waited += 20) {
        /* Opened afresh in each round, because another process is still writing the file and may
           not have created it yet. A file that can't be opened counts as one that doesn't hold the
           text so far. */
        FILE* file = fopen(path, "rb");
        if (file != NULL) {
            size_t length = fread(content, 1, sizeof content - 1, file);
            fclose(file);
            content[length] = '\0';
            if (strstr(content, text) != NULL)
                return 1;
        }
        /* Tested after the read, so the file is looked at once even with ms 0, and once more after
           the last pause. With ms 5000 that makes up to 251 reads and 250 pauses; the time spent
           reading isn't counted. */
        if (waited >= ms)
            return 0;
        sleepMs(20);
    }
}

/* The largest magnitude in either channel, so 0.0f means that all 2 * BLOCK samples are zero. Both
   arrays must hold BLOCK samples. */
static float peakOf(const float* left, const float* right)
{
    float peak = 0.0f;
    int i;
    for (i = 0; i < BLOCK; ++i)
        peak = fmaxf(peak, fmaxf(fabsf(left[i]), fabsf(right[i])));
    return peak;
}

/* The version in both forms, from the header and from the library, is the project's. */
static int versionIsTheProjects(void)
{
    char text[32];
    /* Joins the three numbers into text, so that a part raised without the text, or the text
       without a part, is found. For parts 1, 2 and 3 the result is "1.2.3". */
    snprintf(text, sizeof text, "%d.%d.%d", TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_PATCH);
    if (strcmp(TW_VERSION_TEXT, PROJECT_VERSION_TEXT) != 0 || strcmp(text, PROJECT_VERSION_TEXT) != 0)
        return failed("TW_VERSION_TEXT", TW_VERSION_TEXT);
    /* The macros were fixed when this test was compiled, while the functions answer from the
       library it runs with; a header and a library that don't belong together differ here. */
    if (tw_version() != TW_VERSION || strcmp(tw_version_text(), TW_VERSION_TEXT) != 0)
        return failed("tw_version", tw_version_text());
    if (TW_VERSION != TW_MAKE_VERSION(TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_PATCH))
        return failed("TW_VERSION", "not made of its parts");
    return 0;
}

/* Every code has a text of its own; an unknown one says so. */
static int everyStatusHasAText(void)
{
    /* A status code added to the interface has to be added here as well, or its text goes
       unchecked. */
    static const int codes[] = { TW_OK, TW_NOT_YET, TW_SILENT, TW_AWAY, TW_ERR_NULL_HANDLE, TW_ERR_BAD_ARGUMENT,
        TW_ERR_WRONG_STATE, TW_ERR_NO_MEMORY, TW_ERR_CHANNEL_FAILED, TW_ERR_JOB_NOT_WRITTEN, TW_ERR_LAUNCH_FAILED,
        TW_ERR_CHILD_EXITED, TW_ERR_START_TIMEOUT, TW_ERR_TIMEOUT, TW_ERR_PROTOCOL, TW_ERR_KILLED, TW_ERR_CANCELLED,
        TW_ERR_SLOTS_NOT_LOADED, TW_ERR_NO_STATE, TW_ERR_INTERNAL };
    const size_t count = sizeof codes / sizeof codes[0];
    size_t i, j;
    for (i = 0; i < count; ++i) {
        const char* text = tw_status_text(codes[i]);
        if (text == NULL || text[0] == '\0' || strcmp(text, "unknown status") == 0)
            return failed("tw_status_text", "a code without a text");
        /* Comparing with the earlier codes alone meets each pair once: 20 codes give 190
           comparisons. */
        for (j = 0; j < i; ++j) {
            if (strcmp(text, tw_status_text(codes[j])) == 0)
                return failed("tw_status_text", text);
        }
    }
    /* The two probes lie on either side of the valid codes, one negative and one far too large, so
       a table lookup has to check both ends. */
    if (strcmp(tw_status_text(-1), "unknown status") != 0 || strcmp(tw_status_text(9999), "unknown status") != 0)
        return failed("tw_status_text", "an unknown code has a text");
    return 0;
}

/* Each failure comes with its code and a reason naming the cause. */
static int expect(const char* what, tw_status status, tw_status wanted, const char* reason, const char* part)
{
    char why[700];
    /* A null part leaves the reason unchecked, and an empty one matches any reason, since strstr
       finds an empty string at the start. With a part given, reason must not be null. */
    if (status == wanted && (part == NULL || strstr(reason, part) != NULL))
        return 0;
    snprintf(why, sizeof why, "status %d (%s) instead of %d, reason \"%s\" wanting \"%s\"", (int)status,
        tw_status_text(status), (int)wanted, reason, part != NULL ? part : "");
    return failed(what, why);
}

static int createsSayWhyTheyFail(void)
{
    struct CreateCase {
        unsigned sampleRate, blockSize;
        tw_status status;
        const char* part;
    };
    /* The first three cases have one bad value each, so the word expected in the reason points to
       a single cause. The last shows that the same values work once both are right. */
    static const struct CreateCase cases[] = {
        { 0, BLOCK, TW_ERR_BAD_ARGUMENT, "sample rate" },
        { 48000, 0, TW_ERR_BAD_ARGUMENT, "block size" },
        { 48000, 257, TW_ERR_BAD_ARGUMENT, "block size" },
        { 48000, BLOCK, TW_OK, "" },
    };
    size_t i;
    int result = 0;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* Both outputs start with values that no case accepts. A call that forgot to write them
           would leave TW_ERR_INTERNAL and "untouched", and the checks below would fail. */
        char reason[200] = "untouched";
        tw_status status = TW_ERR_INTERNAL;
        tw_fx_bridge* bridge
            = tw_fx_create_with_reason(cases[i].sampleRate, cases[i].blockSize, &status, reason, sizeof reason);
        result |= expect("tw_fx_create_with_reason", status, cases[i].status, reason, cases[i].part);
        /* Handle and status have to agree: a handle exactly when TW_OK is expected, null
           otherwise. */
        if ((bridge != NULL) != (cases[i].status == TW_OK))
            result |= failed("tw_fx_create_with_reason", "a handle where it failed, or none where it worked");
        if (cases[i].status == TW_OK && reason[0] != '\0')
            result |= failed("tw_fx_create_with_reason", "a reason although it worked");
        /* Runs for the failed cases too, so tw_fx_destroy is also called with null here. */
        tw_fx_destroy(bridge);
    }
    /* A reason cut to the buffer, and neither out-parameter needed. */
    {
        /* Room for five characters and the terminator. The full reason is longer, so a length of
           exactly 5 shows that it was cut and still ended properly. */
        char small[6];
        if (tw_fx_create_with_reason(0, BLOCK, NULL, small, sizeof small) != NULL || strlen(small) != 5
            || tw_fx_create_with_reason(0, BLOCK, NULL, NULL, 0) != NULL || tw_fx_create(0, BLOCK) != NULL)
            result |= failed("tw_fx_create_with_reason", "a reason not cut to its buffer");
    }
    return result;
}

/* A missing program, a missing plug-in, a bad sample rate: each launch or
 * start says which. */
static int startsSayWhyTheyFail(void)
{
    int result = 0;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    tw_synth* synth;
    /* An effect that exists, so that the missing program is the only thing that can fail this
       launch. */
    tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0);
    if (tw_fx_launch(bridge, inFolder("no-such-rackrunner"), inFolder("job.json"), NULL))
        result |= failed("tw_fx_launch", "started a missing program");
    result |= expect("rackrunner missing", tw_fx_last_status(bridge), TW_ERR_LAUNCH_FAILED, tw_fx_error_text(bridge),
        "no-such-rackrunner");
    tw_fx_destroy(bridge);

    bridge = tw_fx_create(48000, BLOCK);
    tw_fx_add_plugin(bridge, inFolder("no-such-plugin.vst3"), NULL, 0);
    if (tw_fx_launch(bridge, RACKRUNNER_PATH, inFolder("job.json"), NULL))
        result |= failed("tw_fx_launch", "a missing plug-in loaded");
    /* Here rackrunner itself exists, so the status moves from a failed launch to slots not loaded,
       and the reason has to name the plug-in instead of the program. */
    result |= expect("effect missing", tw_fx_last_status(bridge), TW_ERR_SLOTS_NOT_LOADED, tw_fx_error_text(bridge),
        "no-such-plugin.vst3");
    tw_fx_destroy(bridge);

    synth = tw_synth_create();
    if (tw_synth_start(synth, inFolder("no-such-synthcell"), TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, 48000.0, BLOCK))
        result |= failed("tw_synth_start", "started a missing program");
    result |= expect("synthcell missing", tw_synth_last_status(synth), TW_ERR_LAUNCH_FAILED, tw_synth_error_text(synth),
        "no-such-synthcell");
    tw_synth_destroy(synth);

    synth = tw_synth_create();
    if (tw_synth_start(synth, SYNTHCELL_PATH, inFolder("no-such-instrument.vst3"), 0, 48000.0, BLOCK))
        result |= failed("tw_synth_start", "a missing instrument loaded");
    /* Unlike rackrunner with a missing effect, synthcell exits when its instrument can't be
       loaded. The client therefore reports a child that has exited, with the exit code 4 in the
       reason. */
    result |= expect(
        "instrument missing", tw_synth_last_status(synth), TW_ERR_CHILD_EXITED, tw_synth_error_text(synth), "code 4");
    tw_synth_destroy(synth);

    {
        /* Zero and a negative rate, since a check for zero alone would let -48000.0 through.
           Program and instrument exist, which leaves the rate as the only cause. */
        static const double rates[] = { 0.0, -48000.0 };
        size_t i;
        for (i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
            synth = tw_synth_create();
            tw_synth_start(synth, SYNTHCELL_PATH, TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, rates[i], BLOCK);
            result |= expect("synth sample rate", tw_synth_last_status(synth), TW_ERR_BAD_ARGUMENT,
                tw_synth_error_text(synth), "sample rate");
            tw_synth_destroy(synth);
        }
    }
    {
        tw_rsynth* rsynth = tw_rsynth_create();
        tw_status status = tw_rsynth_start(rsynth, SYNTHCELL_PATH, TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, 0.0, BLOCK);
        result |= expect(
            "tw_rsynth_start sample rate", status, TW_ERR_BAD_ARGUMENT, tw_rsynth_error_text(rsynth), "sample rate");
        /* The same handle again: a start that was refused must leave it fit for another start, and
           the new reason has to replace the one about the sample rate. */
        status = tw_rsynth_start(
            rsynth, inFolder("no-such-synthcell"), TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, 48000.0, BLOCK);
        result |= expect("tw_rsynth_start missing program", status, TW_ERR_LAUNCH_FAILED, tw_rsynth_error_text(rsynth),
            "no-such-synthcell");
        tw_rsynth_destroy(rsynth);
    }
    {
        tw_rfx* chain = tw_rfx_create(48000, BLOCK);
        tw_status status;
        tw_rfx_add_plugin(chain, inFolder("no-such-plugin.vst3"), NULL, 0);
        status = tw_rfx_start(chain, RACKRUNNER_PATH, inFolder("job.json"), NULL);
        result |= expect("tw_rfx_start with a missing plug-in", status, TW_ERR_SLOTS_NOT_LOADED,
            tw_rfx_error_text(chain), "slot 0: ");
        /* With a missing plug-in tw_fx_launch fails, but the recovering chain reports the same
           status and still runs. Its caller must not take TW_ERR_SLOTS_NOT_LOADED for a chain that
           is stopped. */
        if (tw_rfx_state(chain) != TW_RECOVERY_WORKING)
            result |= failed("tw_rfx_start with a missing plug-in", "the chain does not run on");
        tw_rfx_destroy(chain);
    }
    {
        /* tw_fx_create gives no handle for a rate of 0, whereas this client hands one out and
           complains at the start; the error text can then be read from the handle. */
        tw_rfx* chain = tw_rfx_create(0, BLOCK);
        const tw_status status = tw_rfx_start(chain, RACKRUNNER_PATH, inFolder("job.json"), NULL);
        result
            |= expect("tw_rfx_start sample rate", status, TW_ERR_BAD_ARGUMENT, tw_rfx_error_text(chain), "sample rate");
        tw_rfx_destroy(chain);
    }
    return result;
}

/* Null handles, calls out of order and arguments out of range, for the new
 * calls: a code each, and nothing crashes. */
static int misuseHasItsCode(void)
{
    float left[BLOCK] = { 0 }, right[BLOCK] = { 0 };
    /* More than the largest count passed below, 257, so even a client that read the events before
       refusing the count would stay inside the array. */
    tw_midi_event events[300];
    tw_recovery_policy policy;
    tw_transport transport, bad;
    int result = 0;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    tw_synth* synth = tw_synth_create();
    tw_rfx* chain = tw_rfx_create(48000, BLOCK);
    tw_rsynth* rsynth = tw_rsynth_create();
    memset(events, 0, sizeof events);
    memset(&transport, 0, sizeof transport);
    transport.tempo = 120.0;
    transport.time_signature_numerator = 4;
    transport.time_signature_denominator = 4;
    transport.flags = TW_TRANSPORT_PLAYING;
    /* A copy with nothing but the tempo changed, so a refusal of bad can only be due to its tempo
       of 0. */
    bad = transport;
    bad.tempo = 0.0;
    tw_recovery_policy_default(&policy);
    {
        /* The table can't be static, because its entries are calls that run while it is being
           filled. C doesn't fix the order of those calls, so an entry must not depend on what
           another one did to the same handle. */
        const struct {
            const char* what;
            tw_status status, wanted;
        } cases[] = {
            { "tw_fx_last_status(NULL)", tw_fx_last_status(NULL), TW_ERR_NULL_HANDLE },
            { "tw_synth_last_status(NULL)", tw_synth_last_status(NULL), TW_ERR_NULL_HANDLE },
            { "tw_rfx_last_status(NULL)", tw_rfx_last_status(NULL), TW_ERR_NULL_HANDLE },
            { "tw_rsynth_last_status(NULL)", tw_rsynth_last_status(NULL), TW_ERR_NULL_HANDLE },
            { "tw_fx_push_now(NULL)", tw_fx_push_now(NULL, left, right), TW_ERR_NULL_HANDLE },
            { "tw_fx_pull_now(NULL)", tw_fx_pull_now(NULL, left, right), TW_ERR_NULL_HANDLE },
            { "tw_fx_editor_open(NULL)", tw_fx_editor_open(NULL, 0, 0, 0), TW_ERR_NULL_HANDLE },
            { "tw_fx_capture(NULL)", tw_fx_capture(NULL, 0, 10), TW_ERR_NULL_HANDLE },
            { "tw_synth_send_midi_now(NULL)", tw_synth_send_midi_now(NULL, events, 1), TW_ERR_NULL_HANDLE },
            { "tw_synth_take_block_now(NULL)", tw_synth_take_block_now(NULL, left, right), TW_ERR_NULL_HANDLE },
            { "tw_rfx_push(NULL)", tw_rfx_push(NULL, left, right), TW_ERR_NULL_HANDLE },
            { "tw_rfx_pull(NULL)", tw_rfx_pull(NULL, left, right, 0), TW_ERR_NULL_HANDLE },
            { "tw_rfx_start(NULL)", tw_rfx_start(NULL, RACKRUNNER_PATH, "", NULL), TW_ERR_NULL_HANDLE },
            { "tw_rsynth_render(NULL)", tw_rsynth_render(NULL, NULL, 0, left, right, 0), TW_ERR_NULL_HANDLE },
            { "tw_rsynth_stop(NULL)", tw_rsynth_stop(NULL), TW_ERR_NULL_HANDLE },
            { "tw_fx_push_now before the launch", tw_fx_push_now(bridge, left, right), TW_ERR_WRONG_STATE },
            { "tw_fx_pull_now before the launch", tw_fx_pull_now(bridge, left, right), TW_ERR_WRONG_STATE },
            { "tw_fx_push_now without a buffer", tw_fx_push_now(bridge, NULL, right), TW_ERR_BAD_ARGUMENT },
            { "tw_fx_editor_show before the launch", tw_fx_editor_show(bridge, 0), TW_ERR_WRONG_STATE },
            { "tw_fx_capture before the launch", tw_fx_capture(bridge, 0, 10), TW_ERR_WRONG_STATE },
            { "tw_synth_take_block_now before the start", tw_synth_take_block_now(synth, left, right),
                TW_ERR_WRONG_STATE },
            { "tw_synth_send_midi_now before the start", tw_synth_send_midi_now(synth, events, 1), TW_ERR_WRONG_STATE },
            { "tw_synth_send_midi_now of 65", tw_synth_send_midi_now(synth, events, 65), TW_ERR_BAD_ARGUMENT },
            { "tw_synth_send_midi_now of -1", tw_synth_send_midi_now(synth, events, -1), TW_ERR_BAD_ARGUMENT },
            { "tw_synth_send_midi_now of null", tw_synth_send_midi_now(synth, NULL, 1), TW_ERR_BAD_ARGUMENT },
            { "tw_rfx_push before the start", tw_rfx_push(chain, left, right), TW_ERR_WRONG_STATE },
            { "tw_rfx_pull before the start", tw_rfx_pull(chain, left, right, 0), TW_ERR_WRONG_STATE },
            { "tw_rfx_capture before the start", tw_rfx_capture(chain, 0, 10), TW_ERR_WRONG_STATE },
            { "tw_rfx_set_policy(NULL)", tw_rfx_set_policy(chain, NULL), TW_ERR_BAD_ARGUMENT },
            { "tw_rsynth_render before the start", tw_rsynth_render(rsynth, NULL, 0, left, right, 0),
                TW_ERR_WRONG_STATE },
            { "tw_rsynth_render of 257", tw_rsynth_render(rsynth, events, 257, left, right, 0), TW_ERR_BAD_ARGUMENT },
            { "tw_rsynth_set_policy", tw_rsynth_set_policy(rsynth, &policy), TW_OK },
            { "tw_fx_set_transport(NULL)", tw_fx_set_transport(NULL, &transport), TW_ERR_NULL_HANDLE },
            { "tw_fx_set_transport without one", tw_fx_set_transport(bridge, NULL), TW_ERR_BAD_ARGUMENT },
            { "tw_fx_set_transport at tempo 0", tw_fx_set_transport(bridge, &bad), TW_ERR_BAD_ARGUMENT },
            { "tw_fx_set_transport before the launch", tw_fx_set_transport(bridge, &transport), TW_OK },
            { "tw_synth_set_transport at tempo 0", tw_synth_set_transport(synth, &bad), TW_ERR_BAD_ARGUMENT },
            { "tw_synth_set_transport before the start", tw_synth_set_transport(synth, &transport), TW_OK },
            { "tw_rfx_set_transport before the start", tw_rfx_set_transport(chain, &transport), TW_OK },
            { "tw_rsynth_set_transport at tempo 0", tw_rsynth_set_transport(rsynth, &bad), TW_ERR_BAD_ARGUMENT },
        };
        size_t i;
        /* The codes were collected above and are only compared here. A null part skips the reason,
           which would belong to whichever call came last on that handle. */
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
            result |= expect(cases[i].what, cases[i].status, cases[i].wanted, "", NULL);
    }
    /* The old calls on a null handle are refused too. */
    if (tw_fx_push(NULL, left, right) || tw_synth_take_block(NULL, left, right) || tw_fx_stop(NULL, 0) != -1
        || tw_fx_error_text(NULL)[0] != '\0' || tw_fx_captured_preset(NULL)[0] != '\0'
        || tw_rfx_slot_state(NULL, 0)[0] != '\0' || tw_rsynth_saved_state(NULL)[0] != '\0'
        || tw_rfx_state(NULL) != TW_RECOVERY_STOPPED || tw_rsynth_pid(NULL) != 0)
        result |= failed("null handles", "a call on a null handle did something");
    /* A failing old call leaves its status beside its text. */
    if (tw_fx_push(bridge, NULL, NULL) || tw_fx_last_status(bridge) != TW_ERR_BAD_ARGUMENT
        || tw_fx_error_text(bridge)[0] == '\0')
        result |= failed("tw_fx_push(NULL buffers)", "no status or no text");
    /* The older call reports failure by returning false, so the cause has to be fetched from the
       handle. A batch of 65 is one more than the largest that is taken, 64. */
    if (tw_synth_send_midi(synth, events, 65) || tw_synth_last_status(synth) != TW_ERR_BAD_ARGUMENT)
        result |= failed("tw_synth_send_midi of 65", tw_synth_error_text(synth));
    tw_fx_destroy(bridge);
    tw_synth_destroy(synth);
    tw_rfx_destroy(chain);
    tw_rsynth_destroy(rsynth);
    return result;
}

/* The real-time pair of the effect client moves a block through again at
 * 0 dB unchanged, without waiting. */
static int effectRealTimeCallsMoveAudio(void)
{
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    tw_status status = TW_NOT_YET;
    int i, round;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0);
    if (!tw_fx_launch(bridge, RACKRUNNER_PATH, inFolder("job.json"), inFolder("rackrunner.log")))
        return failed("tw_fx_launch", tw_fx_error_text(bridge));
    if (tw_fx_last_status(bridge) != TW_OK)
        return failed("tw_fx_last_status", "not TW_OK after a launch that worked");
    /* Three rounds, because a block left over from an earlier round would show only from the
       second one on. */
    for (round = 0; round < 3; ++round) {
        for (i = 0; i < BLOCK; ++i) {
            /* The phase moves with the round, so no two rounds send the same block: the first
               sample is 0 in round 0 and about 0.025 in round 1. The right channel is the left one
               negated, which makes swapped channels visible. */
            inL[i] = 0.25f * sinf((float)(i + round) * 0.1f);
            inR[i] = -inL[i];
        }
        /* The earlier round took back its one block, so nothing may be waiting now. The answer has
           to come at once and be TW_NOT_YET, not an error. */
        if (tw_fx_pull_now(bridge, outL, outR) != TW_NOT_YET)
            return failed("tw_fx_pull_now", "a block although none was pushed");
        if ((status = tw_fx_push_now(bridge, inL, inR)) != TW_OK)
            return failed("tw_fx_push_now", tw_status_text(status));
        /* The call itself never waits, so the test does: up to 5000 tries with a pause of 1 ms
           after each, at least about 5 seconds in all. Any answer other than TW_NOT_YET ends the
           loop and is judged below. */
        for (i = 0; i < 5000 && (status = tw_fx_pull_now(bridge, outL, outR)) == TW_NOT_YET; ++i)
            sleepMs(1);
        if (status != TW_OK)
            return failed("tw_fx_pull_now", tw_status_text(status));
        /* A comparison of bytes, not of values: at 0 dB each sample must return bit for bit, down
           to the sign of the negative zero that starts the right channel in round 0. */
        if (memcmp(inL, outL, sizeof inL) != 0 || memcmp(inR, outR, sizeof inR) != 0)
            return failed("tw_fx_pull_now", "the block came back changed");
    }
    {
        /* Launched without a transport: none can be given now. */
        tw_transport transport;
        memset(&transport, 0, sizeof transport);
        transport.tempo = 120.0;
        transport.time_signature_numerator = 4;
        transport.time_signature_denominator = 4;
        /* The same call gives TW_OK before the launch, as misuseHasItsCode checks. Whether a chain
           has a transport is settled when it is launched, so a first one comes too late here. */
        if ((status = tw_fx_set_transport(bridge, &transport)) != TW_ERR_WRONG_STATE)
            return failed("tw_fx_set_transport after a launch without one", tw_status_text(status));
    }
    if (tw_fx_stop(bridge, 5000) != 0)
        return failed("tw_fx_stop", "rackrunner did not exit with 0");
    /* Asked between stop and destroy, while the handle is still valid, and kept in status because
       the handle is gone by the time expect looks at it. */
    status = tw_fx_pull_now(bridge, outL, outR);
    tw_fx_destroy(bridge);
    return expect("tw_fx_pull_now after the stop", status, TW_ERR_WRONG_STATE, "", NULL);
}

/* A synthcell whose instrument crashes after 50 blocks: the real-time call
 * says it has gone instead of answering TW_NOT_YET for ever. */
static int synthRealTimeCallsSeeTheChildGo(void)
{
    static float left[BLOCK], right[BLOCK];
    const tw_midi_event note = { 0x90, 60, 100, 0 };
    tw_status status = TW_OK;
    int block, i;
    tw_synth* synth = tw_synth_create();
    /* With a marker file the plug-in crashes only once, so the variable is cleared to keep a file
       of another test from preventing the crash. */
    setEnv("TP_FAULT_MARKER", NULL);
    tw_synth_set_log_path(synth, inFolder("rsynthcell.log"));
    if (!tw_synth_start(synth, SYNTHCELL_PATH, VST2_CRASH_PLUGIN, 1, 48000.0, BLOCK))
        return failed("tw_synth_start", tw_synth_error_text(synth));
    /* A held note keeps synthcell rendering; silent, it would wait for one. */
    if (tw_synth_send_midi_now(synth, &note, 1) != TW_OK)
        return failed("tw_synth_send_midi_now", "the first batch not taken");
    /* Ends at the first answer that isn't TW_OK. If the child never crashes, all 200 blocks arrive
       and status is still TW_OK; if its end goes unnoticed, status stays TW_NOT_YET. The expect at
       the end refuses both. */
    for (block = 0; block < 200 && status == TW_OK; ++block) {
        for (i = 0; i < 5000 && (status = tw_synth_take_block_now(synth, left, right)) == TW_NOT_YET; ++i)
            sleepMs(1);
    }
    tw_synth_destroy(synth);
    if (block < 50)
        return failed("crashing instrument", "synthcell failed before its 50 blocks");
    return expect("tw_synth_take_block_now once synthcell crashed", status, TW_ERR_CHILD_EXITED, "", NULL);
}

/* A rackrunner whose plug-in crashes after 50 blocks: the real-time pair
 * says it has gone instead of answering TW_NOT_YET for ever. */
static int effectRealTimeCallsSeeTheChildGo(void)
{
    /* Static arrays start as zeros, so the chain is fed silence; the crash depends on the number
       of blocks, not on what they hold. */
    static float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    tw_status status = TW_OK;
    int block, i;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    setEnv("TP_FAULT_MARKER", NULL);
    tw_fx_add_plugin(bridge, VST3_CRASH_PLUGIN, NULL, 0);
    if (!tw_fx_launch(bridge, RACKRUNNER_PATH, inFolder("job.json"), inFolder("rackrunner.log")))
        return failed("tw_fx_launch", tw_fx_error_text(bridge));
    for (block = 0; block < 200 && status == TW_OK; ++block) {
        /* Either call of the pair may be the first to notice that the child has gone. Leaving the
           loop here keeps the status of the push, which the check at the end treats just like one
           from a pull. */
        if ((status = tw_fx_push_now(bridge, inL, inR)) != TW_OK)
            break;
        for (i = 0; i < 5000 && (status = tw_fx_pull_now(bridge, outL, outR)) == TW_NOT_YET; ++i)
            sleepMs(1);
    }
    tw_fx_destroy(bridge);
    if (block < 50)
        return failed("crashing plug-in", "the chain failed before its 50 blocks");
    return expect("tw_fx_pull_now once rackrunner crashed", status, TW_ERR_CHILD_EXITED, "", NULL);
}

/* The real-time pair of the synth client plays a note of mda's synth. */
static int synthRealTimeCallsMoveAudio(void)
{
    float left[BLOCK], right[BLOCK];
    tw_midi_event noteOn[64];
    float peak = 0.0f;
    int block, i, sent = 0;
    tw_synth* synth = tw_synth_create();
    if (!tw_synth_start(synth, SYNTHCELL_PATH, TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, 48000.0, BLOCK))
        return failed("tw_synth_start", tw_synth_error_text(synth));
    /* The largest batch: 63 note-offs of keys that do not play, then the note. */
    for (i = 0; i < 64; ++i) {
        noteOn[i].status = i == 63 ? 0x90 : 0x80;
        /* The note-offs use keys 61 to 123 and the note uses key 60, so none of them can end it.
           The note comes last in the batch, and would be missing if the end of a full batch were
           lost. */
        noteOn[i].data1 = (unsigned char)(i == 63 ? 60 : 61 + i);
        noteOn[i].data2 = i == 63 ? 100 : 0;
        noteOn[i].frame_offset = 0;
    }
    for (block = 0; block < 40 && peak < 0.01f; ++block) {
        tw_status status = TW_NOT_YET;
        /* TW_NOT_YET means the batch wasn't taken, so it is offered again with the next block.
           Once it is taken, sent keeps the note from being played twice. */
        if (!sent && (status = tw_synth_send_midi_now(synth, noteOn, 64)) != TW_NOT_YET) {
            if (status != TW_OK)
                return failed("tw_synth_send_midi_now", tw_status_text(status));
            sent = 1;
        }
        for (i = 0; i < 5000 && (status = tw_synth_take_block_now(synth, left, right)) == TW_NOT_YET; ++i)
            sleepMs(1);
        if (status != TW_OK)
            return failed("tw_synth_take_block_now", tw_status_text(status));
        /* Blocks taken before the batch was accepted don't count as sound of the note. The loop
           allows 40 blocks, about 213 ms of audio, for the peak to reach 0.01. */
        if (sent)
            peak = fmaxf(peak, peakOf(left, right));
    }
    if (peak < 0.01f)
        return failed("note", "no sound within 40 blocks");
    if (tw_synth_stop(synth, 5000) != 0)
        return failed("tw_synth_stop", "synthcell did not exit with 0");
    tw_synth_destroy(synth);
    return 0;
}

/* again's editor through every command: each taken (TW_OK) and carried out
 * by rackrunner, as its log shows; under a display the window shows. A
 * capture gives again's state as Base64 text. */
static int editorCommandsReachRackrunner(void)
{
    /* Kept for the whole test. This stays valid because only one more inFolder call follows, far
       fewer than the eight that would reuse the buffer. */
    const char* log = inFolder("editor.log");
    const int windows = getenv("TW_TEST_EDITOR_WINDOWS") != NULL;
    /* What rackrunner logs for each accepted command below, in the order they are sent. The
       refused resize to 4096 has no entry. A change to the arguments of a command needs the same
       change here. */
    static const char* const lines[]
        = { "ctrl ed.open slot=0 w=0 h=0", "ctrl ed.resize slot=0 w=400 h=300", "ctrl ed.hide slot=0",
              "ctrl ed.show slot=0", "anchor fields slot 0 rect 120,80 640x480", "ctrl ed.close slot=0" };
    size_t i;
    int result = 0;
    tw_status status;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0);
    if (!tw_fx_launch(bridge, RACKRUNNER_PATH, inFolder("editor-job.json"), log))
        return failed("tw_fx_launch", tw_fx_error_text(bridge));
    result |= expect("tw_fx_editor_open", tw_fx_editor_open(bridge, 0, 0, 0), TW_OK, tw_fx_error_text(bridge), NULL);
    /* TW_OK says only that the command was taken; the window appears later, in the other process.
       Hence the wait of up to 20 seconds, and only where a display can show it. */
    if (windows && !fileHoldsWithin(log, "window slot 0 showing visible=1", 20000))
        result |= failed("tw_fx_editor_open", "the editor's window did not show");
    result |= expect("tw_fx_editor_resize", tw_fx_editor_resize(bridge, 0, 400, 300), TW_OK, "", NULL);
    result |= expect("tw_fx_editor_hide", tw_fx_editor_hide(bridge, 0), TW_OK, "", NULL);
    result |= expect("tw_fx_editor_show", tw_fx_editor_show(bridge, 0), TW_OK, "", NULL);
    result |= expect("tw_fx_editor_anchor", tw_fx_editor_anchor(bridge, 0, 120, 80, 640, 480), TW_OK, "", NULL);
    /* One above the largest width, 4095, which the reason must name. The call has a statement of
       its own because C doesn't fix the order of arguments, and the text must be read after it. */
    status = tw_fx_editor_resize(bridge, 0, 4096, 300);
    result |= expect("tw_fx_editor_resize to 4096", status, TW_ERR_BAD_ARGUMENT, tw_fx_error_text(bridge), "4095");
    status = tw_fx_capture(bridge, 0, 10000);
    result |= expect("tw_fx_capture", status, TW_OK, tw_fx_error_text(bridge), NULL);
    /* strspn counts the leading characters that belong to the Base64 alphabet. If that equals the
       full length, no other character occurs anywhere in the text. */
    if (strlen(tw_fx_captured_preset(bridge)) < 8
        || strspn(tw_fx_captured_preset(bridge), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")
            != strlen(tw_fx_captured_preset(bridge)))
        result |= failed("tw_fx_captured_preset", tw_fx_captured_preset(bridge));
    /* No slot 7: no state, after the wait asked for. */
    status = tw_fx_capture(bridge, 7, 300);
    result |= expect("tw_fx_capture of no slot", status, TW_ERR_NO_STATE, tw_fx_error_text(bridge), "slot 7");
    result |= expect("tw_fx_editor_close", tw_fx_editor_close(bridge, 0), TW_OK, "", NULL);
    /* The commands are carried out after their calls have returned, so each line gets up to 5
       seconds to appear. Each is searched for in the whole log, so their order isn't checked. */
    for (i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        if (!fileHoldsWithin(log, lines[i], 5000))
            result |= failed("rackrunner's log", lines[i]);
    }
    if (tw_fx_stop(bridge, 5000) != 0)
        result |= failed("tw_fx_stop", "rackrunner did not exit with 0");
    status = tw_fx_editor_open(bridge, 0, 0, 0);
    result |= expect("tw_fx_editor_open after the stop", status, TW_ERR_WRONG_STATE, tw_fx_error_text(bridge), NULL);
    tw_fx_destroy(bridge);
    return result;
}

/* What the recovery callbacks saw, from the watcher threads. */
static atomic_int died, relaunched;

/* Runs on a watcher thread while the test loop reads the counters, which is why they are atomic.
   The user pointer is the name of the program whose events count; with null, all events count. */
static void countEvent(const tw_recovery_event* event, void* user)
{
    fprintf(stderr, "recovery event %d of %s: %s (%d relaunches)\n", event->kind, event->program, event->text,
        event->relaunches);
    if (user != NULL && strcmp(event->program, (const char*)user) != 0)
        return;
    /* Only an end with a known, nonzero exit code counts as a crash, so an orderly exit leaves the
       counter alone. */
    if (event->kind == TW_RECOVERY_DIED && event->has_exit_code && event->exit_code != 0)
        atomic_fetch_add(&died, 1);
    if (event->kind == TW_RECOVERY_RELAUNCHED)
        atomic_fetch_add(&relaunched, 1);
}

static tw_recovery_policy relaunchOnce(void)
{
    tw_recovery_policy policy;
    /* The defaults come first, so the fields not set below hold valid values; called later, this
       would overwrite the two changes. */
    tw_recovery_policy_default(&policy);
    policy.max_relaunches = 1;
    /* Long enough that a child starved by a loaded machine is not taken for a hang. */
    policy.hang_ms = 1000;
    return policy;
}

/* A chain with a plug-in that crashes after 50 blocks (once, by its marker
 * file): the pulls answer TW_AWAY while it is away, the callback hears of
 * the crash and the relaunch, and the chain plays again. */
static int recoveringChainSurvivesACrash(void)
{
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    const tw_recovery_policy policy = relaunchOnce();
    int block, away = 0, afterwards = 0, i;
    tw_rfx* chain = tw_rfx_create(48000, BLOCK);
    /* Both recovery tests use these counters and expect exactly 1 in each, so they are reset
       before the start, while no watcher of this chain can be counting. */
    atomic_store(&died, 0);
    atomic_store(&relaunched, 0);
    /* Set before the start, so that both the first rackrunner and the relaunched one inherit it.
       The marker file tells the second that the crash has already happened; without it, the new
       process would crash again. */
    setEnv("TP_FAULT_MARKER", inFolder("fx-fault.marker"));
    tw_rfx_add_plugin(chain, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0);
    /* The crashing plug-in is in slot 1, behind again in slot 0, so the capture of slot 0 further
       down asks for again's state. */
    tw_rfx_add_plugin(chain, VST3_CRASH_PLUGIN, NULL, 0);
    tw_rfx_set_policy(chain, &policy);
    tw_rfx_on_event(chain, countEvent, "rackrunner");
    if (tw_rfx_start(chain, RACKRUNNER_PATH, inFolder("rjob.json"), inFolder("rrackrunner.log")) != TW_OK)
        return failed("tw_rfx_start", tw_rfx_error_text(chain));
    if (tw_rfx_state(chain) != TW_RECOVERY_WORKING || tw_rfx_pid(chain) == 0)
        return failed("tw_rfx_start", "not working, or no process");
    if (tw_rfx_slot_state(chain, 0)[0] != '\0' || tw_rfx_add_plugin(chain, "x", NULL, 0) != TW_ERR_WRONG_STATE)
        return failed("tw_rfx", "a state for no capture, or a plug-in added to a running chain");
    for (i = 0; i < BLOCK; ++i)
        inL[i] = inR[i] = 0.5f * sinf((float)i * 0.06f);
    /* Done after 20 audible blocks from the relaunched chain. The limit of 4000 rounds, each
       lasting at least 1 ms, keeps a chain that never returns from holding up the test for ever. */
    for (block = 0; block < 4000 && afterwards < 20; ++block) {
        tw_status status;
        /* The result is not looked at, since a push may be refused while the chain is away. The
           pull that follows tells how things stand. */
        tw_rfx_push(chain, inL, inR);
        status = tw_rfx_pull(chain, outL, outR, WAIT_US);
        if (status == TW_AWAY) {
            ++away;
            /* The pull has to write zeros itself while the chain is away. Samples left from the
               block before would repeat as a buzz in an engine that plays whatever it gets. */
            if (peakOf(outL, outR) != 0.0f)
                return failed("tw_rfx_pull", "not silent while away");
        } else if (status != TW_OK && status != TW_NOT_YET) {
            return failed("tw_rfx_pull", tw_status_text(status));
        }
        /* Three conditions together: a block came back, the callback has reported the relaunch,
           and the sound is there. The input peaks at 0.5, so 0.1 is well clear of silence. */
        if (status == TW_OK && atomic_load(&relaunched) > 0 && peakOf(outL, outR) > 0.1f)
            ++afterwards;
        sleepMs(1);
    }
    /* The environment belongs to the whole process, so without this the programs started by later
       tests would inherit the marker path. */
    setEnv("TP_FAULT_MARKER", NULL);
    /* Exactly one of each: a second death would mean that the marker did not stop the crash from
       repeating. */
    if (atomic_load(&died) != 1 || atomic_load(&relaunched) != 1 || afterwards < 20)
        return failed("recovering chain", "no crash, no relaunch, or no sound after it");
    if (away == 0 || tw_rfx_blocks_lost(chain) == 0 || tw_rfx_relaunches(chain) != 1
        || tw_rfx_state(chain) != TW_RECOVERY_WORKING)
        return failed("recovering chain", "no block answered while away, or the counts are wrong");
    /* Captured from the relaunched process, so this also shows that commands, not just audio,
       reach it. */
    if (tw_rfx_capture(chain, 0, 10000) != TW_OK || tw_rfx_slot_state(chain, 0)[0] == '\0')
        return failed("tw_rfx_capture", tw_rfx_error_text(chain));
    if (tw_rfx_stop(chain) != TW_OK || tw_rfx_state(chain) != TW_RECOVERY_STOPPED || tw_rfx_pid(chain) != 0)
        return failed("tw_rfx_stop", "still running");
    tw_rfx_destroy(chain);
    remove(inFolder("fx-fault.marker"));
    return 0;
}

/* An instrument that crashes after 50 blocks (once): the renders answer
 * TW_AWAY while it is away, and the next note sounds after the relaunch. */
static int recoveringSynthSurvivesACrash(void)
{
    float left[BLOCK], right[BLOCK];
    const tw_recovery_policy policy = relaunchOnce();
    tw_midi_event note = { 0x90, 60, 100, 0 };
    int block, away = 0, afterwards = 0, noteSent = 0;
    tw_rsynth* synth = tw_rsynth_create();
    atomic_store(&died, 0);
    atomic_store(&relaunched, 0);
    setEnv("TP_FAULT_MARKER", inFolder("synth-fault.marker"));
    tw_rsynth_set_policy(synth, &policy);
    tw_rsynth_on_event(synth, countEvent, "synthcell");
    tw_rsynth_set_log_path(synth, inFolder("rsynthcell.log"));
    if (tw_rsynth_start(synth, SYNTHCELL_PATH, VST2_CRASH_PLUGIN, 1, 48000.0, BLOCK) != TW_OK)
        return failed("tw_rsynth_start", tw_rsynth_error_text(synth));
    if (tw_rsynth_pid(synth) == 0)
        return failed("tw_rsynth_pid", "no process");
    for (block = 0; block < 4000 && afterwards < 10; ++block) {
        /* Read once per round. The watcher thread may raise the counter at any moment, and the two
           decisions below have to rest on the same answer. */
        const int relaunchedNow = atomic_load(&relaunched) > 0;
        /* The note of block 0 keeps the instrument rendering until it crashes. The relaunched
           process knows nothing of that note, so it needs another before it can sound. */
        const int sendNote = block == 0 || (relaunchedNow && !noteSent);
        tw_status status = tw_rsynth_render(synth, &note, sendNote ? 1 : 0, left, right, WAIT_US);
        /* If the render answers TW_AWAY, the note is not taken as played and goes out again in the
           next round. Any other answer ends the repeats. */
        if (sendNote && relaunchedNow && status != TW_AWAY)
            noteSent = 1;
        if (status == TW_AWAY)
            ++away;
        else if (status != TW_OK && status != TW_SILENT && status != TW_NOT_YET)
            return failed("tw_rsynth_render", tw_status_text(status));
        /* Without a block, that is with TW_NOT_YET or TW_AWAY, the buffers must hold zeros and not
           the samples of the round before. */
        if (status != TW_OK && status != TW_SILENT && peakOf(left, right) != 0.0f)
            return failed("tw_rsynth_render", "not silent without a block");
        if (status == TW_OK && noteSent && peakOf(left, right) > 0.01f)
            ++afterwards;
        sleepMs(1);
    }
    setEnv("TP_FAULT_MARKER", NULL);
    if (atomic_load(&died) != 1 || atomic_load(&relaunched) != 1 || afterwards < 10)
        return failed("recovering synth", "no crash, no relaunch, or no note after it");
    /* The last count shows that no MIDI event was lost on the way, even though notes were sent
       around a crash. */
    if (away == 0 || tw_rsynth_blocks_lost(synth) == 0 || tw_rsynth_relaunches(synth) != 1
        || tw_rsynth_state(synth) != TW_RECOVERY_WORKING || tw_rsynth_events_dropped(synth) != 0)
        return failed("recovering synth", "no block answered while away, or the counts are wrong");
    if (tw_rsynth_stop(synth) != TW_OK || tw_rsynth_state(synth) != TW_RECOVERY_STOPPED)
        return failed("tw_rsynth_stop", "still running");
    tw_rsynth_destroy(synth);
    remove(inFolder("synth-fault.marker"));
    return 0;
}

/* A fresh folder for the files the clients write; NULL when none is made. */
static char* scratchFolder(char* into, size_t size)
{
#ifdef _WIN32
    const char* temp = getenv("TEMP");
    snprintf(into, size, "%s/tidewell-capi-XXXXXX", temp != NULL ? temp : ".");
    /* _mktemp_s only replaces the X characters with a free name, so the folder is made in a second
       step. Its size argument must cover the terminator, hence the + 1. */
    return _mktemp_s(into, strlen(into) + 1) == 0 && _mkdir(into) == 0 ? into : NULL;
#else
    snprintf(into, size, "/tmp/tidewell-capi-XXXXXX");
    /* Replaces the X characters in place and makes the folder in one step. It returns into itself,
       or null when it fails. */
    return mkdtemp(into);
#endif
}

int main(void)
{
    /* A folder can be removed only when it is empty, so a file that a test newly writes has to be
       listed here. Removing one that was never written just fails, and the result is ignored. */
    static const char* const written[]
        = { "job.json", "rackrunner.log", "editor-job.json", "editor.log", "editor-job.json.preset.json", "rjob.json",
              "rjob.json.preset.json", "rrackrunner.log", "rsynthcell.log", "fx-fault.marker", "synth-fault.marker" };
    int result;
    size_t k;
    if (scratchFolder(folder, sizeof folder) == NULL)
        return failed("scratchFolder", "no scratch folder");
    /* Joined with | and not ||, so all tests run even after one has failed, and the result is 0 or
       1. C leaves the order of the calls open, so each test has to set up what it needs. */
    result = versionIsTheProjects() | everyStatusHasAText() | createsSayWhyTheyFail() | startsSayWhyTheyFail()
        | misuseHasItsCode() | effectRealTimeCallsMoveAudio() | effectRealTimeCallsSeeTheChildGo()
        | synthRealTimeCallsMoveAudio() | synthRealTimeCallsSeeTheChildGo() | editorCommandsReachRackrunner()
        | recoveringChainSurvivesACrash() | recoveringSynthSurvivesACrash();
    for (k = 0; k < sizeof written / sizeof written[0]; ++k)
        remove(inFolder(written[k]));
#ifdef _WIN32
    /* A folder that stays behind is reported but doesn't change the exit code, which speaks for
       the tests alone. */
    if (_rmdir(folder) != 0)
#else
    if (remove(folder) != 0)
#endif
        fprintf(stderr, "could not remove %s\n", folder);
    if (result == 0)
        printf("C interface: statuses, version, real-time calls, editors and recovery OK\n");
    return result;
}
