/*
 * Puts the calling thread into a single-threaded COM apartment, and takes it out again.
 */
#include "platform/Com.h"

#include <objbase.h>

namespace platform {

void initComApartment() noexcept { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
void releaseComApartment() noexcept { CoUninitialize(); }

} // namespace platform
