// orvane-iconsizes: the program's emblem as square icons in the sizes a desktop's icon theme
// looks for, <out>/<N>x<N>/apps/<name>.png, the picture centred on a transparent square.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

// Returns 2 for a wrong argument count and 1 for an unreadable picture or a failed write; sizes
// written before a failure stay on disk.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "用法：orvane-iconsizes 图片 输出文件夹 图标名\n";
        return 2;
    }
    const QImage source(args.at(0));
    if (source.isNull()) {
        err << "无法读取图片 " << args.at(0) << '\n';
        return 1;
    }
    // The longer edge, so nothing is cropped: a 300×200 picture gives a 300 square and is drawn at
    // (0, 50).
    const int side = qMax(source.width(), source.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so the margins need this fill.
    square.fill(Qt::transparent);
    {
        // The block ends the painter before the square is read for scaling.
        QPainter p(&square);
        p.drawImage((side - source.width()) / 2, (side - source.height()) / 2, source);
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(1)).arg(size);
        const QString file = folder + QLatin1Char('/') + args.at(2) + QStringLiteral(".png");
        // Each size is scaled from the full square, not from the previous icon, so blur does not
        // build up.
        const QImage icon = square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
        // mkpath also succeeds when the folder exists, so a second run replaces the icons.
        if (!QDir().mkpath(folder) || !icon.save(file, "PNG")) {
            err << "无法写入 " << file << '\n';
            return 1;
        }
    }
    return 0;
}
