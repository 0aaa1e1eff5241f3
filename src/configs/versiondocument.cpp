#include "versiondocument.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace VersionDocument {

namespace {

// Size, depth and well-formedness with a reader that keeps no tree and
// does not recurse.
bool withinLimits(const QByteArray &body, QString *why)
{
    if (body.size() > kMaxBytes) {
        *why = QStringLiteral("larger than %1 bytes").arg(kMaxBytes);
        return false;
    }
    QXmlStreamReader reader(body);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth) {
                *why = QStringLiteral("elements nested deeper than %1").arg(kMaxDepth);
                return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            *why = QStringLiteral("document type declaration");
            return false;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        *why = reader.errorString();
        return false;
    }
    return true;
}

// The element's text when the tag occurs exactly once in the document.
bool uniqueText(const QDomDocument &doc, const char *tag, QString *text)
{
    const QDomNodeList nodes = doc.elementsByTagName(QLatin1String(tag));
    if (nodes.count() != 1)
        return false;
    *text = nodes.at(0).toElement().text();
    return true;
}

} // namespace

bool read(const QByteArray &body, Fields *fields, QString *why)
{
    if (!withinLimits(body, why))
        return false;
    QDomDocument doc;
    QString error;
    if (!doc.setContent(body, &error)) {
        *why = error;
        return false;
    }
    // As far as they go, the fields are kept even when one is missing:
    // "appver" alone still tells of a program update.
    *fields = Fields();
    if (!uniqueText(doc, "version", &fields->version) || !uniqueText(doc, "appver", &fields->appVersion)
        || !uniqueText(doc, "appAddress", &fields->appAddress)) {
        *why = QStringLiteral("version, appver or appAddress missing or repeated");
        return false;
    }
    fields->hasPackageAddress = uniqueText(doc, "packageAddress", &fields->packageAddress);
    return true;
}

} // namespace VersionDocument
