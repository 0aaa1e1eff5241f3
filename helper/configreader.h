#pragma once
// Reads an OpenVPN configuration into the directives OpenVPN 2.6 itself
// would see, byte for byte as its option reader does (options.c:
// read_config_file, parse_line, read_inline_file, read_config_string), so
// that a check of those directives cannot be told one thing while OpenVPN
// runs another.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

namespace helper {

struct ConfigDirective
{
    // words[0] is the name, without a leading "--"; for an inline block
    // ("<name>" alone on a line) words[1] is the block's text.
    QVector<QByteArray> words;
    bool isInline = false;
    // Read inside a <connection> block.
    bool inConnection = false;
    // "setenv opt" stood in front of it (OpenVPN runs it all the same, and
    // only ignores it should it not know the name).
    bool optional = false;
    int line = 0;   // where it starts in the file, from 1
};

// Calls visit for each directive in the order OpenVPN reads them; a false
// return from visit stops the reading. Returns false, with *error set to
// "line N: ...", where OpenVPN would stop with an error of its own (a line
// of 255 bytes or more, a quote left open, a backslash before anything but
// a blank, quote or backslash, an inline block that is never closed) or
// where visit refused; the reading goes no further then.
bool readConfigDirectives(const QByteArray &text,
                          const std::function<bool(const ConfigDirective &, QString *)> &visit,
                          QString *error);

} // namespace helper
