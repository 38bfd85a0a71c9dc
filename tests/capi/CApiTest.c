/* Drives a real rackrunner and a real synthcell through the C interface, as
 * an engine written in C would. Exits 0 when everything behaves. */
#include "engine/capi/tidewell_hosts.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#endif

/* Frames per channel in each block; both tests size their buffers with it and pass the same number
   to the host they start. */
#define BLOCK 256

/* Returns 1 so that a test can report and leave in one statement; main turns that into the exit
   code. */
static int failed(const char* what, const char* why)
{
    fprintf(stderr, "FAILED: %s: %s\n", what, why);
    return 1;
}

static int bridgePassesAudioThrough(const char* folder)
{
    float inL[BLOCK], inR[BLOCK], outL[BLOCK], outR[BLOCK];
    char job[512], log[512];
    int i, code;
    tw_fx_bridge* bridge = tw_fx_create(48000, BLOCK);
    if (bridge == NULL)
        return failed("tw_fx_create", "no handle");
    /* main's folder holds at most 399 characters, so the longer path, 399 + 15 for
       "/rackrunner.log", fits in 512 with its terminator. */
    snprintf(job, sizeof job, "%s/job.json", folder);
    snprintf(log, sizeof log, "%s/rackrunner.log", folder);
    if (!tw_fx_add_plugin(bridge, TIDEWELL_PLUGIN_DIR "/again.vst3", NULL, 0)
        || !tw_fx_launch(bridge, RACKRUNNER_PATH, job, log))
        return failed("tw_fx_launch", tw_fx_error_text(bridge));
    for (i = 0; i < BLOCK; ++i) {
        inL[i] = 0.25f * sinf((float)i * 0.1f);
        /* The right channel is the left one negated, so swapped or duplicated channels fail the
           comparison below. */
        inR[i] = -inL[i];
    }
    if (!tw_fx_push(bridge, inL, inR) || !tw_fx_pull(bridge, outL, outR))
        return failed("push and pull", tw_fx_error_text(bridge));
    /* again at its default gain of 0 dB: the block comes back unchanged */
    if (memcmp(inL, outL, sizeof inL) != 0 || memcmp(inR, outR, sizeof inR) != 0)
        return failed("round trip", "the block came back changed");
    /* A push without buffers must be refused with a reason, and the stop below must still give
       exit code 0 after it. */
    if (tw_fx_push(bridge, NULL, NULL) || tw_fx_error_text(bridge)[0] == '\0')
        return failed("tw_fx_push(NULL)", "accepted, or failed without a reason");
    code = tw_fx_stop(bridge, 5000);
    tw_fx_destroy(bridge);
    return code == 0 ? 0 : failed("tw_fx_stop", "rackrunner did not exit with 0");
}

static int synthSoundsANote(void)
{
    float left[BLOCK], right[BLOCK];
    /* Note-on on the first MIDI channel, key 60 (middle C), velocity 100. */
    tw_midi_event noteOn = { 0x90, 60, 100 };
    float peak = 0;
    int block, i, code;
    tw_synth* synth = tw_synth_create();
    if (!tw_synth_start(synth, SYNTHCELL_PATH, TIDEWELL_PLUGIN_DIR "/mda-vst3.vst3", 0, 48000.0, BLOCK))
        return failed("tw_synth_start", tw_synth_error_text(synth));
    if (!tw_synth_take_block(synth, left, right) || !tw_synth_send_midi(synth, &noteOn, 1))
        return failed("tw_synth_send_midi", tw_synth_error_text(synth));
    /* The note need not sound in the first block: up to 20 blocks, 20 * 256 = 5120 frames or about
       107 ms at 48 kHz, are taken until a sample reaches 0.01. */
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
    /* _mktemp_s only fills in the name, in place, so the folder still has to be made; mkdtemp
       below does both. */
    return _mktemp_s(folder, strlen(folder) + 1) == 0 && _mkdir(folder) == 0 ? folder : NULL;
#else
    snprintf(folder, size, "/tmp/tidewell-capi-XXXXXX");
    return mkdtemp(folder);
#endif
}

int main(void)
{
    char folder[400];
    /* Must list each file left in the folder, since only an empty folder can be removed. */
    static const char* const written[] = { "job.json", "rackrunner.log" };
    char path[600];
    int result;
    size_t k;
    if (scratchFolder(folder, sizeof folder) == NULL)
        return failed("scratchFolder", "no scratch folder");
    /* The bitwise | runs the synth test even when the bridge test failed; || would skip it. */
    result = bridgePassesAudioThrough(folder) | synthSoundsANote();
    for (k = 0; k < sizeof written / sizeof written[0]; ++k) {
        snprintf(path, sizeof path, "%s/%s", folder, written[k]);
        /* The result is ignored because a test that failed early may not have written the file. */
        remove(path);
    }
#ifdef _WIN32
    if (_rmdir(folder) != 0)
#else
    if (remove(folder) != 0)
#endif
        fprintf(stderr, "could not remove %s\n", folder);
    if (result == 0)
        printf("C interface: bridge and synth OK\n");
    return result;
}
