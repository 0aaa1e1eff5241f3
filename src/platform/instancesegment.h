#pragma once
class QSharedMemory;
class QString;

namespace platform {

// Makes a segment left behind by a copy that died without detaching
// creatable again. Windows drops a segment with its last handle, so there it
// does nothing; on Unix System V segments outlive their creator.
void releaseStaleInstanceSegment(QSharedMemory &segment);

// The segment key for the signed-in user. Windows keeps named segments per
// session already; System V segments are machine-wide, so the user id is
// added there, or one user's running copy would refuse every other user.
QString instanceSegmentKey(const QString &key);

} // namespace platform
