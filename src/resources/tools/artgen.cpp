// Build-time helper for the resource art:
//   artgen flags <outdir> <scale> <in.png>...
//                                          centre rendered flags on 32 x 32 canvases
//                                          (times scale; <name>@<scale>x.png above 1)
//   artgen ico <out.ico> <in.png>...       pack PNG renderings into a multi-size icon
// Icon entries are stored as 32-bit DIBs (with an AND mask), which every
// icon reader understands, including Qt's own.
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QVector>

#include <cstdio>

// Returns 1 so that callers can report and hand back the exit code in one statement.
static int fail(const char *what, const QString &path)
{
    std::fprintf(stderr, "artgen: %s: %s\n", what, qPrintable(path));
    return 1;
}

static int padFlag(const QString &in, const QString &out, int scale)
{
    QImage src(in);
    if (src.isNull())
        return fail("cannot read", in);
    const int side = 32 * scale;
    QImage canvas(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the margins around the flag must be cleared.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is saved.
        QPainter p(&canvas);
        // Larger flags are shrunk, smaller ones are centred at their own size. At scale 1 a 128 x
        // 96 source becomes 32 x 24 and lands at x = 0, y = 4.
        const QImage flag = src.width() > side || src.height() > side
                ? src.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation) : src;
        const int x = (side - flag.width()) / 2;
        const int y = (side - flag.height()) / 2;
        p.drawImage(x, y, flag);
        // A hairline frame keeps white and pale flags visible on any row
        // colour; one logical pixel wide at every scale.
        const QColor frame(0, 0, 0, 70);
        // The frame colour is translucent, so the side strips leave out the corners the top and
        // bottom strips already cover; painted twice, those would come out darker.
        p.fillRect(x, y, flag.width(), scale, frame);
        p.fillRect(x, y + flag.height() - scale, flag.width(), scale, frame);
        p.fillRect(x, y + scale, scale, flag.height() - 2 * scale, frame);
        p.fillRect(x + flag.width() - scale, y + scale, scale, flag.height() - 2 * scale, frame);
    }
    return canvas.save(out, "PNG") ? 0 : fail("cannot write", out);
}

// Builds one icon image: a 40-byte header, the colour rows, then the one-bit mask rows.
static QByteArray dibEntry(const QImage &source)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width();
    const int h = img.height();
    // Mask rows hold one bit per pixel, padded to whole 4-byte units: 32 pixels take 4 bytes, 48
    // take 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // The height is doubled because an icon's header counts colour and mask rows together. For 32
    // x 32 the data size is 4096 + 128 = 4224 bytes.
    s << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32)
      << quint32(0) << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0)
      << quint32(0) << quint32(0);
    // A positive height means the rows are stored bottom-up, here and in the mask.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            s << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
              << quint8(qAlpha(line[x]));
    }
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        QByteArray row(maskStride, '\0');
        // A set bit marks a fully transparent pixel, leftmost pixel in the highest bit: x = 10
        // sets 0x20 in byte 1. Partly transparent pixels stay clear and rely on their alpha byte.
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        s.writeRawData(row.constData(), row.size());
    }
    return data;
}

static int packIco(const QString &out, const QStringList &inputs)
{
    QVector<QImage> images;
    for (const QString &in : inputs) {
        QImage img(in);
        if (img.isNull() || img.width() > 256 || img.height() > 256)
            return fail("cannot use", in);
        images.append(img);
    }
    // All inputs are read and encoded before the output is opened, since opening it for writing
    // empties an existing file.
    QVector<QByteArray> entries;
    for (const QImage &img : images)
        entries.append(dibEntry(img));

    QFile file(out);
    if (!file.open(QIODevice::WriteOnly))
        return fail("cannot write", out);
    QDataStream s(&file);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint16(0) << quint16(1) << quint16(images.size());
    // The image data starts after the 6-byte header and 16 bytes per directory entry. With two
    // images the first lies at 38; if that is 32 x 32, it takes 4264 bytes and the second starts
    // at 4302.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        // The directory has one byte per dimension, and 0 stands for 256, which is what the
        // masking yields; hence the size limit above.
        s << quint8(images[i].width() & 0xff) << quint8(images[i].height() & 0xff) << quint8(0)
          << quint8(0) << quint16(1) << quint16(32) << quint32(entries[i].size()) << offset;
        offset += entries[i].size();
    }
    for (const QByteArray &e : entries)
        s.writeRawData(e.constData(), e.size());
    return file.error() == QFile::NoError ? 0 : fail("cannot write", out);
}

int main(int argc, char *argv[])
{
    // Must be set before the application object, which loads the platform plugin; the minimal one
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 4 && args[0] == QLatin1String("flags")) {
        // Text that is not a number converts to 0 and is refused by the range check.
        const int scale = args[2].toInt();
        if (scale < 1 || scale > 4)
            return fail("no such scale", args[2]);
        const QString suffix = scale > 1 ? QStringLiteral("@%1x.png").arg(scale) : QStringLiteral(".png");
        for (const QString &in : args.mid(3)) {
            const QString name = in.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            if (padFlag(in, args[1] + QLatin1Char('/') + name + suffix, scale) != 0)
                return 1;
        }
        return 0;
    }
    if (args.size() >= 3 && args[0] == QLatin1String("ico"))
        return packIco(args[1], args.mid(2));
    std::fprintf(stderr, "usage: artgen flags OUTDIR SCALE IN... | artgen ico OUT IN...\n");
    return 2;
}
