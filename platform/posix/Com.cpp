/*
 * There are no COM apartments here, so both calls do nothing.
 */
#include "platform/Com.h"

namespace platform {

void initComApartment() noexcept { }
void releaseComApartment() noexcept { }

} // namespace platform
