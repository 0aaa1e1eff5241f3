// fuzz-links: vorlen_helper
// A request record as any local caller may send it: decoded, then its line
// read by the command grammar and the launch-line parser.
#include "commandgrammar.h"
#include "fuzzsupport.h"
#include "launchpolicy.h"
#include "request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace servicerecords;
    QByteArray record = fuzz::input(data, size);
    // Mostly full-size records (the daemon reads exactly that many bytes),
    // sometimes the raw input to cover the size check.
    if (size == 0 || data[0] != 0xFF) {
        record.resize(int(kRequestSize));
        if (size < kRequestSize)
            std::fill(record.begin() + int(size), record.end(), '\0');
    }
    helper::Request request;
    QString error;
    const bool ok = helper::decodeRequest(record, &request, &error);
    FUZZ_CHECK(ok == error.isEmpty(), error.toUtf8());
    if (!ok)
        return 0;
    FUZZ_CHECK(size_t(record.size()) == kRequestSize, "accepted a record of another size");
    FUZZ_CHECK(size_t(request.commandLine.size()) <= kMaxCommandLineUnits, "line longer than the record");
    FUZZ_CHECK(!request.commandLine.contains(QChar(0)), "NUL inside the line");
    const QString &line = request.commandLine;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
            ++i;
        else
            FUZZ_CHECK(!line.at(i).isSurrogate(), "unpaired surrogate accepted");
    }
    if (request.kind == REQUEST_EXECUTE) {
        helper::parseCommandLine(line);
    } else {
        helper::LaunchLine launch;
        helper::parseLaunchLine(line, &launch, &error);
    }
    return 0;
}
