#include "ui/theme/bundled_fonts.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "functions/private_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#ifdef MERVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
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

// A face's bytes where the program holds them, uncompressed; nothing when they are not.
std::optional<QByteArray> bytesInPlace(const QResource& resource) {
  if (resource.compressionAlgorithm() != QResource::NoCompression || !resource.data()) {
    return std::nullopt;
  }
  return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
}

// Registers a face from the program's own bytes, whose pages are given back later: its id, -1
// when the database refused it, nothing when the bytes are not held in place.
std::optional<int> addFaceInPlace(const QResource& resource) {
  const std::optional<QByteArray> bytes = bytesInPlace(resource);
  if (!bytes) return std::nullopt;
  facesToRelease().push_back(ReadFace{resource.data(), resource.size()});
  return QFontDatabase::addApplicationFontFromData(*bytes);
}

// A folder of faces unused for this long goes when another is written: two builds used in turn
// keep theirs.
constexpr int kUnusedFontFolderDays = 30;

void touch(const QString& path) {
  QFile file(path);
  if (file.open(QIODevice::ReadWrite)) {
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
  }
}

}  // namespace

QString bundledFontFoldersRoot() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return cache.isEmpty() ? QString() : cache + QStringLiteral("/mervo2-fonts");
}

std::optional<QString> bundledFontFolder(const QString& root) {
  if (root.isEmpty()) return std::nullopt;
  struct Face {
    QString name;
    QByteArray bytes;  // the resource's own, not copied
  };
  std::vector<Face> faces;
  QCryptographicHash identity(QCryptographicHash::Sha256);
  QDirIterator files(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
  while (files.hasNext()) {
    const QString path = files.next();
    const QResource resource(path);
    std::optional<QByteArray> bytes = bytesInPlace(resource);
    if (!bytes) return std::nullopt;
    Face face{QFileInfo(path).fileName(), std::move(*bytes)};
    // Named by each face's name, size and date, none of which needs its bytes read: the
    // folder of another build is another.
    identity.addData(face.name.toUtf8());
    identity.addData(QByteArray::number(face.bytes.size()));
    identity.addData(QByteArray::number(resource.lastModified().toMSecsSinceEpoch()));
    faces.push_back(std::move(face));
  }
  if (faces.empty()) return std::nullopt;
  const QString name =
      QStringLiteral("fonts-") + QString::fromLatin1(identity.result().toHex().left(16));
  const QString folder = root + QLatin1Char('/') + name;
  const QString complete = QStringLiteral("/complete");
  if (const QFileInfo marker(folder + complete); marker.exists()) {
    // Marked as used once a day: the marker's date tells an unused folder.
    if (marker.lastModified().daysTo(QDateTime::currentDateTime()) >= 1) {
      touch(marker.filePath());
    }
    return folder;
  }
  if (!makePrivateDirectory(root)) return std::nullopt;
  QTemporaryDir staging(root + QStringLiteral("/staging-XXXXXX"));
  if (!staging.isValid()) return std::nullopt;
  for (const Face& face : faces) {
    QFile file(staging.filePath(face.name));
    if (!file.open(QIODevice::WriteOnly) || file.write(face.bytes) != face.bytes.size()) {
      return std::nullopt;
    }
  }
  if (!writePrivateFileAtomically(staging.path() + complete, QByteArray())) return std::nullopt;
  // A folder without its marker is not whole. Another start may have written it meanwhile: its
  // folder serves as well.
  if (QFileInfo::exists(folder) && !QFileInfo::exists(folder + complete)) {
    QDir(folder).removeRecursively();
  }
  if (QDir().rename(staging.path(), folder)) {
    staging.setAutoRemove(false);
  } else if (!QFileInfo::exists(folder + complete)) {
    return std::nullopt;
  }
  // The folders of builds unused for long go (a staging folder left by a start that ended
  // midway as well).
  const QDateTime unused = QDateTime::currentDateTime().addDays(-kUnusedFontFolderDays);
  for (const QFileInfo& other : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (other.fileName() == name) continue;
    const QFileInfo marker(other.filePath() + complete);
    const QDateTime used = marker.exists() ? marker.lastModified() : other.lastModified();
    if (used < unused) QDir(other.filePath()).removeRecursively();
  }
  return folder;
}

namespace {

#ifdef MERVO_HAVE_FONTCONFIG
// The families of one of fontconfig's sets of fonts.
QSet<QString> familiesOf(FcSetName which) {
  QSet<QString> families;
  if (FcFontSet* set = FcConfigGetFonts(nullptr, which)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
        families.insert(QString::fromUtf8(reinterpret_cast<const char*>(family)));
      }
    }
  }
  return families;
}

// The bundled faces through fontconfig, from their folder, before Qt's database reads the
// system's fonts and fontconfig's own; the families registered, or nothing when the folder or
// fontconfig failed, or when the database had read the fonts before.
std::optional<QStringList> registerBundledFontFolder() {
  const std::optional<QString> folder = bundledFontFolder(bundledFontFoldersRoot());
  if (!folder) return std::nullopt;
  const QByteArray path = QFile::encodeName(*folder);
  if (!FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(path.constData()))) {
    return std::nullopt;
  }
  const QSet<QString> system = familiesOf(FcSetSystem);
  const QStringList known = QFontDatabase::families();
  // The folder's faces, listed before any is registered again (which adds to the same set).
  QStringList families;
  QStringList again;
  QSet<QString> read;
  if (FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
          FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
        continue;
      }
      const QFileInfo face(QFile::decodeName(reinterpret_cast<const char*>(file)));
      if (face.absolutePath() != *folder) continue;
      const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
      if (!known.contains(name)) return std::nullopt;
      if (!families.contains(name)) families << name;
      if (system.contains(name)) again << face.fileName();
      read.insert(face.fileName());
    }
  }
  // A face fontconfig could not read is registered from memory with all the others.
  if (read.size() != QDir(*folder).entryList({QStringLiteral("*.ttf")}, QDir::Files).size()) {
    return std::nullopt;
  }
  // A family the system has as well (the colour emoji) takes the face registered last: the
  // bundled face is registered again, from memory, after the system's were read.
  for (const QString& file : again) {
    const std::optional<int> id = addFaceInPlace(QResource(QStringLiteral(":/fonts/") + file));
    if (!id || *id < 0) return std::nullopt;
  }
  return families;
}
#endif

// Registers every bundled face, the system's fonts read first; the families registered.
QStringList registerBundledFonts() {
#ifdef MERVO_HAVE_FONTCONFIG
  if (std::optional<QStringList> families = registerBundledFontFolder()) return *families;
#endif
  // The system's fonts are read first, so that a bundled face of a family the system also has
  // (the colour emoji) takes that family's place rather than yielding it to the system's file.
  (void)QFontDatabase::families();
  QStringList families;
  QDirIterator files(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
  while (files.hasNext()) {
    const QString path = files.next();
    // The fonts are stored uncompressed in the program: the database reads them in place.
    // Reading them through a file copied the 26 MB into fresh memory, a good part of the start.
    const std::optional<int> inPlace = addFaceInPlace(QResource(path));
    const int id = inPlace ? *inPlace : QFontDatabase::addApplicationFont(path);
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
