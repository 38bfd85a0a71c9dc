/* An audio callback in C: the calls that never wait, a status for each.
 * c_realtime [RACKRUNNER [PLUGIN [JOB-FILE]]] */
#include "tidewell/tidewell_hosts.h"

#include <stdio.h>
#include <string.h>
#include <threads.h>

static tw_fx_bridge* fx;
static int lateBlocks;

static void audioCallback(const float* inL, const float* inR, float* outL, float* outR)
{
    tw_status status = tw_fx_pull_now(fx, outL, outR); /* the block pushed last time */
    if (status == TW_NOT_YET) { /* late: play the dry input, count it */
        memcpy(outL, inL, 128 * sizeof(float));
        memcpy(outR, inR, 128 * sizeof(float));
        ++lateBlocks;
    } else if (status != TW_OK) { /* rackrunner has gone */
        memset(outL, 0, 128 * sizeof(float));
        memset(outR, 0, 128 * sizeof(float));
    }
    tw_fx_push_now(fx, inL, inR); /* TW_NOT_YET when the ring is full */
}

int main(int argc, char** argv)
{
    const char* rackrunner = argc > 1 ? argv[1] : "/opt/tidewell/bin/rackrunner";
    const char* plugin = argc > 2 ? argv[2] : "/usr/lib/vst3/ZaMaximX2.vst3";
    const char* job = argc > 3 ? argv[3] : "/tmp/fx3.json";
    static float inL[128], inR[128], outL[128], outR[128];
    char reason[256];
    tw_status status;
    const struct timespec period = { 0, 2667000 }; /* 128 frames at 48 kHz */
    int callback;

    printf("tidewell-hosts %s\n", tw_version_text()); /* TW_VERSION_TEXT at build time */
    fx = tw_fx_create_with_reason(48000, 128, &status, reason, sizeof reason);
    if (fx == NULL) {
        fprintf(stderr, "%s: %s\n", tw_status_text(status), reason);
        return 1;
    }
    tw_fx_add_plugin(fx, plugin, NULL, 0);
    if (!tw_fx_launch(fx, rackrunner, job, NULL)) {
        fprintf(stderr, "%s: %s\n", tw_status_text(tw_fx_last_status(fx)), tw_fx_error_text(fx));
        tw_fx_destroy(fx);
        return 1;
    }
    tw_fx_editor_open(fx, 0, 0, 0); /* from any thread but the audio one; refused without a display */
    for (callback = 0; callback < 375; ++callback) { /* 1 s, as a sound card calls */
        audioCallback(inL, inR, outL, outR);
        thrd_sleep(&period, NULL);
    }
    printf("%d of 375 blocks late\n", lateBlocks);
    tw_fx_destroy(fx);
    return 0;
}
