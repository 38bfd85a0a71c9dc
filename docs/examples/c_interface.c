/* One effect through the C interface.
 * c_interface [RACKRUNNER [PLUGIN [JOB-FILE]]] */
#include "tidewell/tidewell_hosts.h"

#include <stdio.h>

int main(int argc, char** argv)
{
    const char* rackrunner = argc > 1 ? argv[1] : "/opt/tidewell/bin/rackrunner";
    const char* plugin = argc > 2 ? argv[2] : "/usr/lib/vst3/ZaMaximX2.vst3";
    const char* job = argc > 3 ? argv[3] : "/tmp/fx1.json";
    static float inL[256], inR[256], outL[256], outR[256];
    int slot, ok;

    tw_fx_bridge* fx = tw_fx_create(48000, 256);
    if (fx == NULL)
        return 1;
    tw_fx_add_plugin(fx, plugin, NULL, 0);
    if (!tw_fx_launch(fx, rackrunner, job, NULL)) /* NULL: a log file the handle names */
        fprintf(stderr, "%s\n", tw_fx_error_text(fx));
    for (slot = 0; slot < tw_fx_slot_count(fx); ++slot) /* TW_SLOT_LOADED, TW_SLOT_INSTRUMENT, ... */
        printf("slot %d: state %d %s\n", slot, tw_fx_slot_state(fx, slot), tw_fx_slot_reason(fx, slot));
    ok = tw_fx_push(fx, inL, inR) && tw_fx_pull(fx, outL, outR);
    if (!ok)
        fprintf(stderr, "%s\n", tw_fx_error_text(fx));
    tw_fx_destroy(fx); /* stops rackrunner */
    return ok ? 0 : 1;
}
