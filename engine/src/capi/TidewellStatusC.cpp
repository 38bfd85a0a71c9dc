// The C interface's status texts and version.
#include "tidewell/tidewell_hosts.h"

// The header spells the version out for C callers while the project's build has its own numbers,
// so raising one without the other stops the compilation here.
static_assert(TW_VERSION_MAJOR == TIDEWELL_PROJECT_VERSION_MAJOR && TW_VERSION_MINOR == TIDEWELL_PROJECT_VERSION_MINOR
        && TW_VERSION_PATCH == TIDEWELL_PROJECT_VERSION_PATCH,
    "tidewell_hosts.h names another version than the project's");

extern "C" {

// Returns string literals, so the pointer stays valid for the life of the library, may be used
// from several threads at once and must not be freed. The result is never null, even for a number
// that is no status.
const char* tw_status_text(int status)
{
    switch (status) {
    case TW_OK:
        return "ok";
    case TW_NOT_YET:
        return "not yet: no block or no room yet";
    case TW_SILENT:
        return "the instrument is silent";
    case TW_AWAY:
        return "the child is away and being brought back";
    case TW_ERR_NULL_HANDLE:
        return "the handle is null";
    case TW_ERR_BAD_ARGUMENT:
        return "an argument that cannot work";
    case TW_ERR_WRONG_STATE:
        return "not at this point of the handle's life";
    case TW_ERR_NO_MEMORY:
        return "out of memory";
    case TW_ERR_CHANNEL_FAILED:
        return "the exchange block could not be created or opened";
    case TW_ERR_JOB_NOT_WRITTEN:
        return "the job file could not be written";
    case TW_ERR_LAUNCH_FAILED:
        return "the program could not be started";
    case TW_ERR_CHILD_EXITED:
        return "the child program ended or stopped running";
    case TW_ERR_START_TIMEOUT:
        return "the child program did not become ready in time";
    case TW_ERR_TIMEOUT:
        return "the child program did not answer in time";
    case TW_ERR_PROTOCOL:
        return "the exchange block holds an impossible value";
    case TW_ERR_KILLED:
        return "the child program did not stop in time and was killed";
    case TW_ERR_CANCELLED:
        return "the wait was cancelled";
    case TW_ERR_SLOTS_NOT_LOADED:
        return "some slots did not get their plug-in";
    case TW_ERR_NO_STATE:
        return "the plug-in gave no state in time";
    case TW_ERR_INTERNAL:
        return "an unexpected failure inside the library";
    // The parameter is a plain int, so a C caller can pass a value outside the list. A new status
    // code also ends up here until it gets its own case above.
    default:
        return "unknown status";
    }
}

// This is the number compiled into the library, so a caller can compare it with the TW_VERSION of
// the header it was built against.
int tw_version(void) { return TW_VERSION; }

const char* tw_version_text(void) { return TW_VERSION_TEXT; }

} // extern "C"
