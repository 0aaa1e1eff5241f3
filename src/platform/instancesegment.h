#pragma once
class QSharedMemory;

namespace platform {

// Makes a segment left behind by a copy that died without detaching
// creatable again. Windows drops a segment with its last handle, so there it
// does nothing; on Unix System V segments outlive their creator.
void releaseStaleInstanceSegment(QSharedMemory &segment);

} // namespace platform
