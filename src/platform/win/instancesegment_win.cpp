#include "platform/instancesegment.h"

#include <QSharedMemory>

namespace platform {

void releaseStaleInstanceSegment(QSharedMemory &)
{
    // The kernel object goes with the last handle, also when a copy crashes.
}

} // namespace platform
