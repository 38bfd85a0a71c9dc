/*
 * Keeps one pointer per thread under a pthread key; a thread that exits with a non-null value has
 * it passed to the callback.
 */
#include "platform/ThreadExit.h"

#include <pthread.h>

namespace platform {

ThreadExitSlot::ThreadExitSlot(ThreadExitCallback callback) noexcept
{
    pthread_key_t key {};
    pthread_key_create(&key, callback);
    index = static_cast<unsigned long>(key);
}

void* ThreadExitSlot::get() const noexcept { return pthread_getspecific(static_cast<pthread_key_t>(index)); }

void ThreadExitSlot::set(void* value) noexcept { pthread_setspecific(static_cast<pthread_key_t>(index), value); }

} // namespace platform
