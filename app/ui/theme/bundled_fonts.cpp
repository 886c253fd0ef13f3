#include "ui/theme/bundled_fonts.h"

#include "functions/async.h"
#include "functions/logger.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mervo {

namespace {
const Logger bundledFontsLogger("BundledFonts");

// Registering a face reads a good part of it (its character map, metrics and outlines), about
// 8 MB over all bundled faces, most of which nothing draws with. The bytes are constant data of
// the program's file: its pages can leave the process and come back from the file when a face
// is drawn with. Read at random, a face brings back only the pages it reads, not their
// neighbours as well.
#ifdef Q_OS_LINUX
// Whether the bytes lie wholly in a read-only segment loaded from a file: there a page given
// back comes again from the file. Anywhere else it would come back zeroed.
bool inReadOnlyFileSegment(const uchar* data, qint64 size) {
  struct Range {
    quintptr begin;
    quintptr end;
  } range{reinterpret_cast<quintptr>(data), reinterpret_cast<quintptr>(data) + quintptr(size)};
  // Walks the loaded objects' segments, not their symbols as dladdr does: that took a few
  // milliseconds of the start per face.
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void* found) {
               const auto* wanted = static_cast<const Range*>(found);
               for (int i = 0; i < info->dlpi_phnum; ++i) {
                 const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                 if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
                 const quintptr begin = info->dlpi_addr + segment.p_vaddr;
                 if (wanted->begin >= begin && wanted->end <= begin + segment.p_filesz) return 1;
               }
               return 0;
             },
             &range) != 0;
}
#endif

void releasePages(const uchar* data, qint64 size) {
#ifdef Q_OS_LINUX
  if (!data || size <= 0 || !inReadOnlyFileSegment(data, size)) return;
  const auto page = static_cast<quintptr>(sysconf(_SC_PAGESIZE));
  const quintptr first = (reinterpret_cast<quintptr>(data) + page - 1) & ~(page - 1);
  const quintptr end = (reinterpret_cast<quintptr>(data) + quintptr(size)) & ~(page - 1);
  if (end > first) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_RANDOM);
  }
#else
  Q_UNUSED(data);
  Q_UNUSED(size);
#endif
}

struct ReadFace {
  const uchar* data;
  qint64 size;
};

// The faces registered and not yet given back. At the start the release waits for the first
// frame: while the password's workers run, each madvise stopped them all to flush their TLBs,
// and the faces' release took about 9 ms of the set-up.
std::vector<ReadFace>& facesToRelease() {
  static std::vector<ReadFace> faces;
  return faces;
}

// Without a first frame (a start that shows no list) the pages go back after this.
constexpr int kReleaseBoundMs = 10'000;

// Registers every bundled face, the system's fonts read first; the families registered.
QStringList registerBundledFonts() {
  // The system's fonts are read first, so that a bundled face of a family the system also has
  // (the colour emoji) takes that family's place rather than yielding it to the system's file.
  (void)QFontDatabase::families();
  QStringList families;
  QDirIterator files(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
  while (files.hasNext()) {
    const QString path = files.next();
    // The fonts are stored uncompressed in the program: the database reads them in place.
    // Reading them through a file copied the 26 MB into fresh memory, a good part of the start.
    const QResource resource(path);
    const bool inPlace =
        resource.compressionAlgorithm() == QResource::NoCompression && resource.data();
    const int id = inPlace ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char*>(resource.data()), resource.size()))
                           : QFontDatabase::addApplicationFont(path);
    if (inPlace) facesToRelease().push_back(ReadFace{resource.data(), resource.size()});
    if (id < 0) {
      bundledFontsLogger.warning(QStringLiteral("loadBundledFonts: cannot load ") + path);
      continue;
    }
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      if (!families.contains(family)) families << family;
    }
  }
  return families;
}

// The registration, once: in a worker when started ahead, else in the first caller's thread.
// Until it starts, `families` is an empty future, finished already.
struct Registration {
  std::once_flag started;
  QFuture<QStringList> families;  // set on the event loop's thread
};
Registration& registration() {
  static Registration once;
  return once;
}

void startRegistration(bool inWorker) {
  std::call_once(registration().started, [inWorker] {
    QTimer::singleShot(kReleaseBoundMs, qGuiApp, [] { releaseBundledFontPages(); });
    registration().families = inWorker ? QtConcurrent::run(&workerPool(), registerBundledFonts)
                                       : QtFuture::makeReadyFuture(registerBundledFonts());
  });
}
}  // namespace

void startLoadingBundledFonts() {
  if (qGuiApp) startRegistration(true);
}

QStringList loadBundledFonts() {
  if (!qGuiApp) return {};
  startRegistration(false);
  // A registration not yet taken by a worker runs here instead.
  registration().families.waitForFinished();
  return registration().families.result();
}

void releaseBundledFontPages() {
  // The faces are listed by the registration, which may still be under way in a worker.
  registration().families.waitForFinished();
  for (const ReadFace& face : std::exchange(facesToRelease(), {}))
    releasePages(face.data, face.size);
}

QString textFontFamily() {
  return QStringLiteral("Lato");
}

QString codeFontFamily() {
  return QStringLiteral("Source Code Pro");
}

QString emojiFontFamily() {
  return QStringLiteral("Noto Color Emoji");
}

namespace {

struct IconFontFace {
  const char* family;
  const char* file;
};
// In the order of IconFont.
constexpr IconFontFace kIconFontFaces[] = {
    {"Material Icons", ":/fonts/MaterialIcons-Regular.ttf"},
    {"Material Icons Outlined", ":/fonts/MaterialIconsOutlined-Regular.ttf"},
    {"Material Icons Round", ":/fonts/MaterialIconsRound-Regular.ttf"},
    {"Material Icons Sharp", ":/fonts/MaterialIconsSharp-Regular.ttf"},
    {"Material Symbols Outlined 48pt", ":/fonts/MaterialSymbolsOutlined.ttf"},
    {"Framework7 Icons", ":/fonts/Framework7Icons-Regular.ttf"},
};
static_assert(std::size(kIconFontFaces) == static_cast<std::size_t>(IconFont::ios) + 1);

const IconFontFace& faceOf(IconFont font) {
  return kIconFontFaces[static_cast<std::size_t>(font)];
}

}  // namespace

QString iconFontFamily(IconFont font) {
  return QString::fromLatin1(faceOf(font).family);
}

QString iconFontFile(IconFont font) {
  return QString::fromLatin1(faceOf(font).file);
}

}  // namespace mervo
