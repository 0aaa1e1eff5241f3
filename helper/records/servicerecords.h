#pragma once
// The wire contract between the client and the helper service: one request
// record and one reply record per connection, both packed, no padding. The
// client (src/connection) and the helper (helper/) both build on this header,
// so the two sides cannot drift apart. Plain C++: no Qt needed to include it.
#include <cstddef>
#include <cstdint>

namespace servicerecords {

// Name of the service and of its pipe ("\\.\pipe\<name>" on Windows,
// /run/vorlenvpn/<name> on Linux).
constexpr const char kServiceName[] = "VorlenOpenVPNService";

// Request: kind byte, then UTF-16LE text from the odd offset 1 (unaligned),
// terminated by a zero code unit. Bytes after the terminator carry nothing.
constexpr std::size_t kRequestSize = 1561;
constexpr std::size_t kKindOffset = 0;
constexpr std::size_t kCommandLineOffset = 1;
constexpr std::size_t kCommandLineUnits = 780;      // terminator included
constexpr std::size_t kMaxCommandLineUnits = kCommandLineUnits - 1;

enum RequestKind : std::uint8_t {
    REQUEST_START_OPENVPN = 0,   // start OpenVPN with the given line, answer at once
    REQUEST_EXECUTE = 1,         // run the line, answer when it has finished
};

// Reply: executed flag, then the exit code as 32-bit little-endian, unaligned.
constexpr std::size_t kReplySize = 5;
constexpr std::size_t kExecutedOffset = 0;
constexpr std::size_t kExitCodeOffset = 1;

// With executed = 0 the exit code says why nothing ran. The Linux helper
// always sends one of these; 0 carries no reason.
enum Refusal : std::int32_t {
    REFUSED_UNSPECIFIED = 0,
    REFUSED_BAD_RECORD = 1,      // short, long, unknown kind, no terminator, bad UTF-16
    REFUSED_NOT_ALLOWED = 2,     // a line outside the grammar, a launch line with other options
    REFUSED_CONFIGURATION = 3,   // the OpenVPN configuration failed the check
    REFUSED_BUSY = 4,            // too many requests of this caller at once
    REFUSED_FAILED = 5,          // allowed, but it could not be carried out
    REFUSED_CALLER = 6,          // this caller may not use the service; sent before its record is read
};

// Linux: each caller has a folder beside the service socket, named by its
// uid in decimal, that only the caller and its OpenVPN can reach. OpenVPN's
// management interface for port P is the Unix socket "management.P" there
// (the launch line still says "--management 127.0.0.1 P"), and the report of
// the caller's latest launch is the file "launch.log": the helper's own lines
// start with "vorlen-helper: ", everything else is OpenVPN's output.
constexpr const char kManagementSocketPrefix[] = "management.";
constexpr const char kLaunchReportName[] = "launch.log";
constexpr const char kReportPrefix[] = "vorlen-helper: ";
// "vorlen-helper: refused: <why>": the launch was refused, nothing started.
constexpr const char kReportRefused[] = "refused: ";
// "vorlen-helper: ended: <how>": the OpenVPN of this launch has ended.
constexpr const char kReportEnded[] = "ended: ";

static_assert(kCommandLineOffset + 2 * kCommandLineUnits == kRequestSize,
              "request record is the kind byte plus 780 UTF-16 code units");
static_assert(kExitCodeOffset + 4 == kReplySize, "reply record is flag plus int32");

inline void writeReply(unsigned char *reply, bool executed, std::int32_t exitCode)
{
    const auto v = static_cast<std::uint32_t>(exitCode);
    reply[kExecutedOffset] = executed ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        reply[kExitCodeOffset + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline bool replyExecuted(const unsigned char *reply)
{
    return reply[kExecutedOffset] != 0;
}

inline std::int32_t replyExitCode(const unsigned char *reply)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(reply[kExitCodeOffset + i]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

} // namespace servicerecords
