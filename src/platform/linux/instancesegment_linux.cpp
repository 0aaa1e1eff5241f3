#include "platform/instancesegment.h"

#include <QSharedMemory>
#include <QString>
#include <unistd.h>

namespace platform {

void releaseStaleInstanceSegment(QSharedMemory &segment)
{
    // Qt removes a System V segment on detach() when no process is attached
    // any more. A live copy stays attached, so this removes only an orphan.
    if (segment.attach(QSharedMemory::ReadOnly))
        segment.detach();
}

QString instanceSegmentKey(const QString &key)
{
    return key + QLatin1Char('-') + QString::number(::getuid());
}

} // namespace platform
