/*
 * Reads an ELF file's dependency names straight from its bytes, without loading it, and asks the
 * dynamic loader which file an address came from. The parser copies headers and entries into local
 * structs through one bounds-checked accessor, so a truncated file yields fewer names or none.
 */
#include "support/elf_needed.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>

namespace mervo::test {

QStringList neededLibraries(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  auto at = [&](quint64 offset, quint64 size) -> const char* {
    // Subtracting after the first test keeps the sum from wrapping: with 100 bytes, offset 90 and
    // size 20, 20 exceeds the remaining 10 and the result is null.
    if (offset > quint64(bytes.size()) || size > quint64(bytes.size()) - offset) return nullptr;
    return bytes.constData() + offset;
  };
  Elf64_Ehdr header;
  const char* start = at(0, sizeof header);
  if (!start || std::memcmp(start, ELFMAG, SELFMAG) != 0 || start[EI_CLASS] != ELFCLASS64) {
    return {};
  }
  std::memcpy(&header, start, sizeof header);
  auto section = [&](quint64 index) {
    // An entry outside the file stays zeroed: its type is then not SHT_DYNAMIC, and as a string
    // table its size 0 rejects every name offset.
    Elf64_Shdr entry{};
    if (const char* p = at(header.e_shoff + index * sizeof entry, sizeof entry)) {
      std::memcpy(&entry, p, sizeof entry);
    }
    return entry;
  };
  QStringList names;
  for (quint64 i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strings = section(dynamic.sh_link);
    for (quint64 k = 0; k + sizeof(Elf64_Dyn) <= dynamic.sh_size; k += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      const char* p = at(dynamic.sh_offset + k, sizeof entry);
      if (!p) break;
      std::memcpy(&entry, p, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      // For DT_NEEDED, d_val is an offset into the linked string table, not a file position.
      if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
      const char* name = at(strings.sh_offset + entry.d_un.d_val, 1);
      if (name) names << QString::fromLatin1(name);
    }
  }
  return names;
}

bool startsWithAny(const QString& name, const QStringList& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&name](const QString& prefix) { return name.startsWith(prefix); });
}

QString loadedFileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

}  // namespace mervo::test
