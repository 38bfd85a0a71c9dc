/* Links the installed C interface from a C program: opens an exchange block,
 * asks the chain's state before a launch and frees both kinds of handle.
 * Exits 0 when all work. */
#include "tidewell/tidewell_hosts.h"

#include <stdio.h>

int main(void)
{
    tw_fx_bridge* bridge = tw_fx_create(48000, 128);
    tw_synth* synth = tw_synth_create();
    if (bridge == NULL || synth == NULL) {
        puts("no handle");
        return 1;
    }
    if (!tw_fx_add_plugin(bridge, "/usr/lib/vst3/ZaMaximX2.vst3", NULL, 0) || tw_fx_slot_count(bridge) != 0
        || tw_fx_slot_state(bridge, 0) != -1) {
        puts("a slot has a state before the launch");
        return 1;
    }
    tw_fx_destroy(bridge);
    tw_synth_destroy(synth);
    puts("C consumer OK");
    return 0;
}
