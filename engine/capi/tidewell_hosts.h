/* C interface to the engine-side clients of rackrunner and synthcell, for
 * engines written in languages other than C++. Opaque handles, plain ints and
 * floats. Functions returning int return 1 on success and 0 on failure unless
 * said otherwise; the handle's error text then says why. A handle is driven by
 * one thread at a time. */
#ifndef TIDEWELL_HOSTS_H
#define TIDEWELL_HOSTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tw_fx_bridge tw_fx_bridge;
typedef struct tw_synth tw_synth;

/* One MIDI channel message: status byte (0x80 to 0xEF) and two data bytes,
 * and for notes the frame of the next block at which they take effect
 * (0 to block_size - 1; larger values mean the last frame). */
typedef struct tw_midi_event {
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
    unsigned short frame_offset;
} tw_midi_event;

/* Effect chain hosted by rackrunner. */

/* Creates the exchange block; null when it cannot be created or the block
 * size is outside 1 to 256 (no handle exists then to ask why). */
tw_fx_bridge* tw_fx_create(unsigned sample_rate, unsigned block_size);
/* Appends a VST3 effect to the chain; before tw_fx_launch only. */
int tw_fx_add_plugin(tw_fx_bridge* bridge, const char* path, const char* preset_b64, int bypass);
/* Writes the job to job_path, starts rackrunner and waits until it is ready.
 * log_path receives rackrunner's log; null or "" lets the handle name a file
 * in the temporary folder (tw_fx_log_path), removed by tw_fx_destroy.
 * 0 as well when rackrunner runs but a slot did not get its plug-in (a missing
 * path, a file that is no VST3 plug-in, an instrument): the error text names
 * each such slot and why, tw_fx_slot_state tells them apart, and rackrunner
 * runs on (a slot without its plug-in passes the audio through, an
 * instrument's slot makes silence), so the engine may go on or call
 * tw_fx_destroy. */
int tw_fx_launch(tw_fx_bridge* bridge, const char* rackrunner_path, const char* job_path, const char* log_path);
/* With on nonzero, before tw_fx_launch: rackrunner's log goes to this
 * process's error stream instead of a file, and loads stay unconfirmed. */
int tw_fx_log_to_console(tw_fx_bridge* bridge, int on);
/* The file rackrunner's log goes to once launched; "" for the console. */
const char* tw_fx_log_path(const tw_fx_bridge* bridge);

/* What became of one chain slot, as tw_fx_slot_state answers. */
enum tw_slot_state {
    TW_SLOT_LOADED = 0, /* the plug-in is in the chain */
    TW_SLOT_UNCONFIRMED = 1, /* expected in the chain; its log went to the console */
    TW_SLOT_BYPASSED = 2, /* left out by its bypass flag */
    TW_SLOT_NOT_BUILT = 3, /* no plug-in path */
    TW_SLOT_NO_DESCRIPTION = 4, /* no VST3 plug-in at the path */
    TW_SLOT_CREATE_FAILED = 5, /* found but could not be created */
    TW_SLOT_INSTRUMENT = 6 /* an instrument, silent in an effect chain */
};
/* The number of slots with a state: the chain's length once rackrunner has
 * started, 0 before. */
int tw_fx_slot_count(const tw_fx_bridge* bridge);
/* The slot's tw_slot_state, or -1 for no such slot. */
int tw_fx_slot_state(const tw_fx_bridge* bridge, int slot);
/* One line saying why the slot passes the audio through; "" when it does not
 * or for no such slot. Valid until the next tw_fx_launch or tw_fx_destroy. */
const char* tw_fx_slot_reason(const tw_fx_bridge* bridge, int slot);
/* Slots that pass the audio through although the job asked for a plug-in. */
int tw_fx_failed_slots(const tw_fx_bridge* bridge);
/* One block of block_size frames per channel in, one out. */
int tw_fx_push(tw_fx_bridge* bridge, const float* left, const float* right);
int tw_fx_pull(tw_fx_bridge* bridge, float* left, float* right);
/* Any number of frames through the chain, offline. */
int tw_fx_process(
    tw_fx_bridge* bridge, const float* in_left, const float* in_right, float* out_left, float* out_right, int frames);
/* The chain's latency in samples from the latest reports. */
int tw_fx_total_latency(const tw_fx_bridge* bridge);
/* Stops rackrunner (killed after timeout_ms); its exit code, or -1. */
int tw_fx_stop(tw_fx_bridge* bridge, int timeout_ms);
/* Why the last call failed; "" when nothing failed. Valid until the next call. */
const char* tw_fx_error_text(const tw_fx_bridge* bridge);
/* Stops rackrunner if it still runs and frees the handle. Null is ignored. */
void tw_fx_destroy(tw_fx_bridge* bridge);

/* Instrument hosted by synthcell. */

tw_synth* tw_synth_create(void);
/* Before tw_synth_start: the file synthcell's log (both its streams) goes to;
 * null or "" (the default) lets the handle name one in the temporary folder
 * (tw_synth_log_path), removed by tw_synth_destroy. */
int tw_synth_set_log_path(tw_synth* synth, const char* log_path);
/* With on nonzero, before tw_synth_start: synthcell's log goes to this
 * process's standard output and error instead of a file. */
int tw_synth_log_to_console(tw_synth* synth, int on);
/* The file synthcell's log goes to once started; "" for the console. */
const char* tw_synth_log_path(const tw_synth* synth);
/* Starts synthcell with the plug-in (a VST3 bundle, or a VST2 library when
 * vst2 is nonzero) and waits for its first block. */
int tw_synth_start(tw_synth* synth, const char* synthcell_path, const char* plugin_path, int vst2, double sample_rate,
    unsigned block_size);
/* Up to 64 events for the next block; one batch per block taken. */
int tw_synth_send_midi(tw_synth* synth, const tw_midi_event* events, int count);
/* Waits for the next block (block_size frames per channel) and hands it back. */
int tw_synth_take_block(tw_synth* synth, float* left, float* right);
/* Stops synthcell (killed after timeout_ms); its exit code, or -1. */
int tw_synth_stop(tw_synth* synth, int timeout_ms);
const char* tw_synth_error_text(const tw_synth* synth);
void tw_synth_destroy(tw_synth* synth);

#ifdef __cplusplus
}
#endif

#endif
