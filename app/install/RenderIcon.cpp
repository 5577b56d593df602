// qlf_render_icon SVG SIZE PNG: renders the program's icon as a square PNG of
// SIZE pixels for the icon theme.
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SVG SIZE PNG\n", argv[0]);
    return 2;
  }
  const int size = std::stoi(argv[2]);
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "svg");
  reader.setScaledSize(QSize(size, size));
  const QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], reader.errorString().toLocal8Bit().constData());
    return 1;
  }
  if (!image.save(QString::fromLocal8Bit(argv[3]), "png")) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
    return 1;
  }
  return 0;
}
