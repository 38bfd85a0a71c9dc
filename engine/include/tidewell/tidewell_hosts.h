/* C interface to the engine-side clients of rackrunner and synthcell, for
 * engines written in languages other than C++. Opaque handles, plain ints and
 * floats. Functions returning int return 1 on success and 0 on failure unless
 * said otherwise; the handle's error text then says why and its last status
 * (tw_fx_last_status, tw_synth_last_status) which kind of failure it was.
 * Functions returning tw_status answer TW_OK on success. A handle is driven
 * by one thread at a time, but for the real-time calls (those ending in
 * _now, tw_rfx_push, tw_rfx_pull and tw_rsynth_render), which one real-time
 * thread may make while another drives the rest; they answer their status
 * without touching the handle's status and error text, wait for nothing (but
 * the bounded spin they are given) and never allocate. */
#ifndef TIDEWELL_HOSTS_H
#define TIDEWELL_HOSTS_H

#include "tidewell/tw_midi_event.h"
#include "tidewell/tw_transport.h"

#include <stddef.h>

/* The version of this header; tw_version() answers the library's. */
#define TW_VERSION_MAJOR 0
#define TW_VERSION_MINOR 9
#define TW_VERSION_PATCH 0
#define TW_VERSION_TEXT "0.9.0"
#define TW_MAKE_VERSION(major, minor, patch) ((major)*10000 + (minor)*100 + (patch))
#define TW_VERSION TW_MAKE_VERSION(TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tw_fx_bridge tw_fx_bridge;
typedef struct tw_synth tw_synth;
typedef struct tw_rfx tw_rfx;
typedef struct tw_rsynth tw_rsynth;

/* What a call came to. The first four are no failures: TW_NOT_YET, TW_SILENT
 * and TW_AWAY are answers of the real-time calls. */
typedef enum tw_status {
    TW_OK = 0,
    TW_NOT_YET = 1, /* no block, or no room, yet: nothing done; try again next period */
    TW_SILENT = 2, /* the instrument is silent: silence written */
    TW_AWAY = 3, /* the child is away and being brought back: silence (or the dry input) written */
    TW_ERR_NULL_HANDLE = 10, /* the handle is null */
    TW_ERR_BAD_ARGUMENT
    = 11, /* an argument that cannot work: a null buffer, a size, rate, slot or count out of range */
    TW_ERR_WRONG_STATE = 12, /* not at this point: before the launch, or after the start */
    TW_ERR_NO_MEMORY = 13, /* the handle could not be allocated */
    TW_ERR_CHANNEL_FAILED = 14, /* the exchange block could not be created or opened */
    TW_ERR_JOB_NOT_WRITTEN = 15, /* the job file could not be written */
    TW_ERR_LAUNCH_FAILED = 16, /* the program could not be started (a missing program, say) */
    TW_ERR_CHILD_EXITED = 17, /* the child ended, stopped running or broke the protocol (a missing plug-in, say) */
    TW_ERR_START_TIMEOUT = 18, /* the child did not become ready in time */
    TW_ERR_TIMEOUT = 19, /* the child did not take or give audio, events or a command in time */
    TW_ERR_PROTOCOL = 20, /* a counter in the exchange block holds an impossible value */
    TW_ERR_KILLED = 21, /* the child did not stop in time and was killed */
    TW_ERR_CANCELLED = 22, /* a wait was cancelled */
    TW_ERR_SLOTS_NOT_LOADED = 23, /* rackrunner runs, but some slots did not get their plug-in */
    TW_ERR_NO_STATE = 24, /* the plug-in gave no state in time */
    TW_ERR_INTERNAL = 25 /* an unexpected failure inside the library */
} tw_status;

/* One line saying what the status means; a static text, never null. */
const char* tw_status_text(int status);
/* The library's version as TW_MAKE_VERSION gives it, and as text. */
int tw_version(void);
const char* tw_version_text(void);

/* Effect chain hosted by rackrunner. */

/* Creates the exchange block; null when it cannot be created, the sample
 * rate is 0 or the block size is outside 1 to 256 (tw_fx_create_with_reason
 * says why). */
tw_fx_bridge* tw_fx_create(unsigned sample_rate, unsigned block_size);
/* tw_fx_create that says why it failed: *status (when not null) gets the
 * status, and reason (when not null) one line of at most reason_size - 1
 * bytes, "" on success. */
tw_fx_bridge* tw_fx_create_with_reason(
    unsigned sample_rate, unsigned block_size, tw_status* status, char* reason, size_t reason_size);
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
/* The real-time pair, for an audio callback: tw_fx_push_now writes one block
 * (block_size frames per channel) if the input ring has room (TW_NOT_YET
 * otherwise); tw_fx_pull_now reads the next output block if it is there
 * (TW_NOT_YET otherwise: play silence or the dry input and count a late
 * block). TW_ERR_CHILD_EXITED once rackrunner has ended, or once its
 * heartbeat has stood still for 2 s while the pull waits (a crash);
 * TW_ERR_WRONG_STATE before the launch and after the stop. Another thread may
 * send editor commands meanwhile. */
tw_status tw_fx_push_now(tw_fx_bridge* bridge, const float* left, const float* right);
/* The transport of the next block pushed (tw_fx_push_now, tw_fx_push or
 * tw_fx_process); each block after it moves it on by its frames at its tempo
 * until the next call. Before tw_fx_launch it is the first block's and
 * announces the transport: rackrunner then hands each effect a play head;
 * without it the effects get none. TW_ERR_BAD_ARGUMENT for a record a
 * transport cannot hold, TW_ERR_WRONG_STATE after a launch without it. Never
 * waits. */
tw_status tw_fx_set_transport(tw_fx_bridge* bridge, const tw_transport* transport);
tw_status tw_fx_pull_now(tw_fx_bridge* bridge, float* left, float* right);
/* Any number of frames through the chain, offline. */
int tw_fx_process(
    tw_fx_bridge* bridge, const float* in_left, const float* in_right, float* out_left, float* out_right, int frames);
/* The chain's latency in samples from the latest reports. */
int tw_fx_total_latency(const tw_fx_bridge* bridge);
/* Stops rackrunner (killed after timeout_ms); its exit code, or -1. */
int tw_fx_stop(tw_fx_bridge* bridge, int timeout_ms);
/* The slot's plug-in editor, once launched. The commands go through the
 * command ring (waiting for room) and rackrunner carries them out on its GUI
 * thread shortly after; TW_OK says the command was taken. A width or height
 * of 0 keeps the editor's own size; sizes run from 0 to 4095. */
tw_status tw_fx_editor_open(tw_fx_bridge* bridge, int slot, int width, int height);
tw_status tw_fx_editor_close(tw_fx_bridge* bridge, int slot);
tw_status tw_fx_editor_show(tw_fx_bridge* bridge, int slot);
tw_status tw_fx_editor_hide(tw_fx_bridge* bridge, int slot);
tw_status tw_fx_editor_resize(tw_fx_bridge* bridge, int slot, int width, int height);
/* Holds the slot's window with its outer top-left corner at (x, y); width and
 * height describe the anchor, they do not size the window. */
tw_status tw_fx_editor_anchor(tw_fx_bridge* bridge, int slot, int x, int y, int width, int height);
/* Asks for the slot's plug-in state and waits up to timeout_ms for it;
 * TW_ERR_NO_STATE when none came. tw_fx_captured_preset then holds it. */
tw_status tw_fx_capture(tw_fx_bridge* bridge, int slot, int timeout_ms);
/* The latest captured state as Base64 text, usable as tw_fx_add_plugin's
 * preset; "" before the first capture. Valid until the next tw_fx_capture. */
const char* tw_fx_captured_preset(const tw_fx_bridge* bridge);
/* Why the last call failed; "" when nothing failed. Valid until the next call. */
const char* tw_fx_error_text(const tw_fx_bridge* bridge);
/* The status of the last call that is not a real-time call;
 * TW_ERR_NULL_HANDLE for a null handle. */
tw_status tw_fx_last_status(const tw_fx_bridge* bridge);
/* Stops rackrunner if it still runs and frees the handle. Null is ignored. */
void tw_fx_destroy(tw_fx_bridge* bridge);

/* Instrument hosted by synthcell. */

/* A handle to start synthcell with; null only without memory (the start
 * says why it failed). */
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
 * vst2 is nonzero) and waits for its first block. The sample rate must be
 * positive. */
int tw_synth_start(tw_synth* synth, const char* synthcell_path, const char* plugin_path, int vst2, double sample_rate,
    unsigned block_size);
/* Up to 64 events for the next block; one batch per block taken. */
int tw_synth_send_midi(tw_synth* synth, const tw_midi_event* events, int count);
/* Waits for the next block (block_size frames per channel) and hands it back. */
int tw_synth_take_block(tw_synth* synth, float* left, float* right);
/* The real-time pair, for an audio callback: tw_synth_send_midi_now writes
 * up to 64 events for the next block if synthcell has taken the previous
 * batch (TW_NOT_YET otherwise; keep them for the next period);
 * tw_synth_take_block_now hands back the next block if synthcell has
 * announced it (TW_NOT_YET otherwise; TW_ERR_CHILD_EXITED once synthcell's
 * heartbeat has stood still for 2 s meanwhile). The recovering client below
 * notices a crash or a hang sooner and brings the child back. */
tw_status tw_synth_send_midi_now(tw_synth* synth, const tw_midi_event* events, int count);
tw_status tw_synth_take_block_now(tw_synth* synth, float* left, float* right);
/* The transport of the next block synthcell starts rendering (the latest call
 * wins; synthcell moves it on by a block for each block after it). Before
 * tw_synth_start it is the first block's and announces the transport;
 * without it the instrument gets what it gets today. TW_ERR_BAD_ARGUMENT and
 * TW_ERR_WRONG_STATE as for tw_fx_set_transport. Never waits. */
tw_status tw_synth_set_transport(tw_synth* synth, const tw_transport* transport);
/* Stops synthcell (killed after timeout_ms); its exit code, or -1. */
int tw_synth_stop(tw_synth* synth, int timeout_ms);
const char* tw_synth_error_text(const tw_synth* synth);
/* As tw_fx_last_status. */
tw_status tw_synth_last_status(const tw_synth* synth);
void tw_synth_destroy(tw_synth* synth);

/* Recovering clients: a chain or an instrument that comes back when its child
 * dies or hangs. A watcher thread notices, stops the child, tells the engine
 * (tw_recovery_callback) and starts a new one with the same job or settings
 * and the latest known state. Their real-time calls never wait longer than
 * asked; while the child is away they write silence (or the dry input) and
 * count the blocks lost. */

/* Whether and how the child is brought back; tw_recovery_policy_default
 * fills in the defaults. */
typedef struct tw_recovery_policy {
    int max_relaunches; /* within window_ms; 0 (the default): none */
    int window_ms; /* 60000 */
    int quick_failure_ms; /* a child failing this soon after its relaunch counts for good; 5000 */
    int hang_ms; /* owing output this long without moving is a hang; 0: ten block periods, at least 50 ms */
    int stop_ms; /* how long a failed child is asked to stop before it is killed; 50 */
    int dry_while_away; /* effect chain: answer the dry input instead of silence while away */
    int capture_every_ms; /* effect chain: capture every slot this often for the relaunch; 0: never */
} tw_recovery_policy;
void tw_recovery_policy_default(tw_recovery_policy* policy);

/* What a recovery event reports, as tw_recovery_event's kind. */
enum tw_recovery_kind {
    TW_RECOVERY_DIED = 0, /* the child ended on its own */
    TW_RECOVERY_HUNG = 1, /* the child owed output and did not move; it was stopped */
    TW_RECOVERY_RELAUNCHED = 2, /* a new child runs with the last known state */
    TW_RECOVERY_RELAUNCH_FAILED = 3, /* the new child did not start (text says why) */
    TW_RECOVERY_GAVE_UP = 4 /* no relaunches are left; the client stays stopped */
};
/* The texts are valid during the callback only. */
typedef struct tw_recovery_event {
    int kind; /* tw_recovery_kind */
    const char* program; /* "rackrunner" or "synthcell" */
    int has_exit_code;
    int exit_code; /* of the failed child; 128 + n for signal n */
    const char* text; /* one line */
    const char* last_log; /* the last lines of the failed child's log */
    int heartbeat_moving; /* a hang with the heartbeat going on: a stuck plug-in */
    int relaunches; /* done so far */
    unsigned long long blocks_lost; /* answered without the child so far */
} tw_recovery_event;
/* Called on the client's watcher thread, never on the real-time thread; it
 * must not stop or destroy the client it reports on. */
typedef void (*tw_recovery_callback)(const tw_recovery_event* event, void* user);

/* The client's state, as tw_rfx_state and tw_rsynth_state answer. */
enum tw_recovery_state {
    TW_RECOVERY_WORKING = 0, /* the child works */
    TW_RECOVERY_AWAY = 1, /* the child failed and is being brought back */
    TW_RECOVERY_STOPPED = 2 /* not started, stopped, or given up on */
};

/* A recovering effect chain in rackrunner. tw_rfx_create gives a handle
 * (null only without memory); add the plug-ins, set the policy and the
 * callback, then start it. */
tw_rfx* tw_rfx_create(unsigned sample_rate, unsigned block_size);
tw_status tw_rfx_add_plugin(tw_rfx* chain, const char* path, const char* preset_b64, int bypass);
/* Before tw_rfx_start; the callback may be null. */
tw_status tw_rfx_set_policy(tw_rfx* chain, const tw_recovery_policy* policy);
tw_status tw_rfx_on_event(tw_rfx* chain, tw_recovery_callback callback, void* user);
/* Opens the channel, writes the job and launches the first rackrunner (its
 * log to log_path; null or "": a file the client names).
 * TW_ERR_SLOTS_NOT_LOADED, as tw_fx_launch fails, when a slot did not get its
 * plug-in: the error text names each such slot, and the chain runs on. */
tw_status tw_rfx_start(tw_rfx* chain, const char* rackrunner_path, const char* job_path, const char* log_path);
/* Real-time: hands one block to the chain (TW_NOT_YET when it has no room;
 * kept for the dry answer while the chain is away). */
tw_status tw_rfx_push(tw_rfx* chain, const float* left, const float* right);
/* As tw_fx_set_transport, for the recovering chain: before tw_rfx_start it
 * announces the transport; after, the next block pushed. A relaunched
 * rackrunner goes on from where the blocks are. */
tw_status tw_rfx_set_transport(tw_rfx* chain, const tw_transport* transport);
/* Real-time: the next output block, spinning up to wait_us for it: TW_OK,
 * TW_NOT_YET (nothing written) or TW_AWAY (silence or the dry input written). */
tw_status tw_rfx_pull(tw_rfx* chain, float* left, float* right, int wait_us);
/* Captures the slot's state, which a relaunch restores; TW_ERR_NO_STATE when
 * none came in time, TW_AWAY while the chain is away. */
tw_status tw_rfx_capture(tw_rfx* chain, int slot, int timeout_ms);
/* The state a relaunch would give the slot: its latest capture or the job's
 * preset; "" for no such slot. Valid until the next call on the handle. */
const char* tw_rfx_slot_state(tw_rfx* chain, int slot);
int tw_rfx_state(const tw_rfx* chain); /* tw_recovery_state */
unsigned long long tw_rfx_blocks_lost(const tw_rfx* chain);
int tw_rfx_relaunches(const tw_rfx* chain);
/* The running rackrunner's process id; 0 while none runs. */
unsigned tw_rfx_pid(tw_rfx* chain);
/* Stops the watcher and rackrunner; no real-time call may run meanwhile. */
tw_status tw_rfx_stop(tw_rfx* chain);
const char* tw_rfx_error_text(const tw_rfx* chain);
tw_status tw_rfx_last_status(const tw_rfx* chain);
/* Stops it if it runs and frees the handle. Null is ignored. */
void tw_rfx_destroy(tw_rfx* chain);

/* A recovering instrument in synthcell; the same steps as tw_rfx (the
 * handle null only without memory). */
tw_rsynth* tw_rsynth_create(void);
tw_status tw_rsynth_set_policy(tw_rsynth* synth, const tw_recovery_policy* policy);
tw_status tw_rsynth_on_event(tw_rsynth* synth, tw_recovery_callback callback, void* user);
/* Both of synthcell's streams to log_path; null or "": a file the client names. */
tw_status tw_rsynth_set_log_path(tw_rsynth* synth, const char* log_path);
tw_status tw_rsynth_start(tw_rsynth* synth, const char* synthcell_path, const char* plugin_path, int vst2,
    double sample_rate, unsigned block_size);
/* Real-time: hands up to 256 events over (held back while synthcell has not
 * taken the previous batch) and answers the next block, spinning up to
 * wait_us for it: TW_OK, TW_SILENT, TW_NOT_YET (a late block; silence
 * written) or TW_AWAY (silence written). */
tw_status tw_rsynth_render(
    tw_rsynth* synth, const tw_midi_event* events, int count, float* left, float* right, int wait_us);
/* As tw_synth_set_transport, for the recovering instrument: before
 * tw_rsynth_start it announces the transport; after, give it every block
 * (TW_ERR_WRONG_STATE while the instrument is away). */
tw_status tw_rsynth_set_transport(tw_rsynth* synth, const tw_transport* transport);
/* The state a relaunch would give the instrument: its latest publication.
 * Valid until the next call on the handle. */
const char* tw_rsynth_saved_state(tw_rsynth* synth);
int tw_rsynth_state(const tw_rsynth* synth); /* tw_recovery_state */
unsigned long long tw_rsynth_blocks_lost(const tw_rsynth* synth);
/* Events that found the queue full and were dropped. */
unsigned long long tw_rsynth_events_dropped(const tw_rsynth* synth);
int tw_rsynth_relaunches(const tw_rsynth* synth);
unsigned tw_rsynth_pid(tw_rsynth* synth);
tw_status tw_rsynth_stop(tw_rsynth* synth);
const char* tw_rsynth_error_text(const tw_rsynth* synth);
tw_status tw_rsynth_last_status(const tw_rsynth* synth);
void tw_rsynth_destroy(tw_rsynth* synth);

#ifdef __cplusplus
}
#endif

#endif
