#include "command_line_arguments.h"

#ifdef _WIN32
#include "command_line_win.h"
#include "utf8_strict.h"
#else
#include "functions/functions.h"
#endif

namespace mervo {

#ifdef _WIN32
std::vector<std::string> commandLineArgumentsUtf8(int, char**) {
  // argv is in the ANSI code page here; the wide command line is the true one.
  const auto split = splitProcessCommandLine();
  std::vector<std::string> arguments;
  if (!split) return arguments;
  for (std::size_t i = 1; i < split->size(); ++i) {
    const std::wstring& wide = (*split)[i];
    const auto bytes = toUtf8Strict(
        QStringView(reinterpret_cast<const char16_t*>(wide.data()), qsizetype(wide.size())));
    arguments.push_back(bytes ? bytes->toStdString() : std::string());
  }
  return arguments;
}
#else
std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string bytes = argv[i] ? argv[i] : "";
    // Bytes that are no UTF-8 are the counterpart of an unpaired surrogate on Windows.
    const bool valid =
        decodeUtf8OrNull(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).has_value();
    arguments.push_back(valid ? bytes : std::string());
  }
  return arguments;
}
#endif

}  // namespace mervo
