#include "platform/instancesegment.h"

#include <QSharedMemory>
#include <QString>

namespace platform {

void releaseStaleInstanceSegment(QSharedMemory &)
{
    // The kernel object goes with the last handle, also when a copy crashes.
}

QString instanceSegmentKey(const QString &key)
{
    return key;
}

} // namespace platform
