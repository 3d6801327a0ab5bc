// qx_icons <icon.svg> <folder> <size>...: renders the program's icon as
// <folder>/<size>x<size>/apps/<icon name>.png for the icon theme, so that
// every picture of the icon comes from the one SVG.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: qx_icons <icon.svg> <folder> <size>...\n");
        return 2;
    }
    const QString name = QFileInfo(args[1]).completeBaseName();
    for (int i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        QImageReader reader(args[1]);
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (size <= 0 || image.isNull() || !QDir().mkpath(folder)
            || !image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "qx_icons: cannot render %s at %d: %s\n", qPrintable(args[1]), size,
                qPrintable(reader.errorString()));
            return 1;
        }
    }
    return 0;
}
