/*
 * Opens links, saves copies of files, shows help text and loads the images behind the screens.
 * Help runs from showAppHelp through fetchHelp to the server's page and, when that does not
 * arrive, to showAppHelpLocalVersion; both ways end in the installed MarkdownPreview. Chat
 * backgrounds start at backgroundImageForChat, which reads the settings and lets
 * backgroundImageNamed load the picture; setCustomBackgroundImageForChat writes to the same paths
 * that the custom type reads. The installed preview and the browser's lock-screen hold are static
 * state that outlives the single call.
 */
#include "ui/shared/file_screen_functions.h"

#include "config/application_configuration.h"
#include "database/account_directories.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/errors.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/http_get.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "functions/safe_paths.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/data_and_storage_settings_manager.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "platform/link_launcher.h"
#include "state/application_state.h"
#include "ui/kernel/channel_scale.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QWidget>

namespace mervo {
namespace {

const Logger fileScreenFunctionsLogger(QStringLiteral("FileFunctions"));

// Hands out a reference to the static pointer, so install() can assign through it while current()
// reads it; null until the first install.
MarkdownPreview*& installedPreview() {
  static MarkdownPreview* preview = nullptr;
  return preview;
}

bool isOpenableScheme(const QString& scheme) {
  static const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                       QStringLiteral("mailto"), QStringLiteral("tel")};
  return kSchemes.contains(scheme.toLower());
}

// Without an installed preview the text is dropped silently.
void showMarkdown(QWidget* context, const QString& markdown, const QString& title) {
  if (auto* preview = MarkdownPreview::current())
    preview->previewMarkdownContent(context, markdown, title);
}

// The parameters are taken by value because the coroutine outlives showAppHelp, whose string
// references may be gone by the first resumption; the QPointer turns null if the widget is
// destroyed meanwhile.
QCoro::Task<> fetchHelp(QPointer<QWidget> context, QString resourceName, QString title) {
  const QString address =
      ApplicationConfiguration::instance().appHelpUrl(QStringLiteral("remotePath"));
  fileScreenFunctionsLogger.info(QStringLiteral("showAppHelp: Open url ") + address);
  // The flag carries the outcome out of the try block, since co_await is not allowed inside a
  // catch handler. It is set only after the preview call, so a status other than 200 and an
  // exception both lead to the local text.
  bool shown = false;
  try {
    const HttpAnswer answer = co_await httpGet(address);
    if (answer.status == 200) {
      showMarkdown(context.data(), QString::fromUtf8(answer.body), title);
      shown = true;
    } else {
      fileScreenFunctionsLogger.info(QStringLiteral("Server response, ") +
                                     QString::number(answer.status));
    }
  } catch (const std::exception& error) {
    fileScreenFunctionsLogger.warning(QStringLiteral("not found on server, ") +
                                      QString::fromUtf8(error.what()));
  }
  if (!shown) co_await showAppHelpLocalVersion(context.data(), resourceName, title);
}

// Loaded with the default size, so it is scaled to fit 32 × 32; the image is null when the asset
// itself cannot be loaded.
QImage transparentPlaceholder() {
  return ovAssetImageNamed(QStringLiteral("placeholders/transparent.png"));
}

// One file per chat, named by the canonical UUID of its guid, and "CUSTOM" for the picture shared
// by chats without their own. Gives nothing when the guid yields no UUID, so callers must check
// before they use the path.
std::optional<QString> customBackgroundFile(const QString& backgrounds, const Chat* chat) {
  if (!chat) return pathInsideDirectory(backgrounds, QStringLiteral("CUSTOM"));
  const auto uuid = canonicalUuidFromGuid(chat->guid());
  return uuid ? pathInsideDirectory(backgrounds, *uuid) : std::nullopt;
}

// A single hold for the whole process: it exists from the first link opened in the application
// until reset() destroys it, not just while openUrl runs.
std::optional<LockScreenHold>& inAppBrowserHold() {
  static std::optional<LockScreenHold> hold;
  return hold;
}
}  // namespace

MarkdownPreview* MarkdownPreview::current() {
  return installedPreview();
}

// Keeps the bare pointer and takes no ownership: the preview must live as long as it is installed,
// or be replaced by null before it goes.
void MarkdownPreview::install(MarkdownPreview* preview) {
  installedPreview() = preview;
}

void openUrl(const QString& /*text*/, const std::optional<QString>& target,
             const QString& /*title*/, bool forceExternalBrowser) {
  if (!target) return;
  const QUrl url(*target, QUrl::StrictMode);
  // Text without a scheme parses as a relative URL, so it ends here without a log entry; only a
  // link with a refused scheme is logged below.
  if (!url.isValid() || url.scheme().isEmpty()) return;
  // The target comes from a peer's message: other schemes could start any local handler.
  if (!isOpenableScheme(url.scheme())) {
    fileScreenFunctionsLogger.warning(QStringLiteral("openUrl: refused a link with the scheme ") +
                                      url.scheme());
    return;
  }
  const bool inApplication = DataAndStorageSettingsManager::instance().getOpenLinksForChat() ==
                                 OpenLinks::internalBrowser &&
                             !forceExternalBrowser;
  // The in-app browser keeps the lock screen off until a link opens outside.
  if (inApplication) {
    // Taken once: with a second in-app link the existing hold stays, whereas another emplace()
    // would destroy it first and leave a moment without one.
    if (!inAppBrowserHold()) inAppBrowserHold().emplace();
  } else {
    inAppBrowserHold().reset();
  }
  if (inApplication) {
    LinkLauncher::instance().openInApplication(url);
  } else {
    LinkLauncher::instance().openExternal(url);
  }
}

QCoro::Task<bool> shareFile(QString path, std::optional<QString> shareName) {
  if (!ovFileExists(path)) co_return false;
  // A share name of "report.pdf" is suggested, while "report" has no dot and gives way to the name
  // of the file itself. Either one passes through sanitizeFilename.
  const QString suggested = sanitizeFilename(
      shareName && shareName->contains(QLatin1Char('.')) ? *shareName : QFileInfo(path).fileName());
  fileScreenFunctionsLogger.fine(
      QStringLiteral("shareFile: path = ") + path + QStringLiteral(", shareName = ") +
      shareName.value_or(QStringLiteral("null")) + QStringLiteral(", suggested = ") + suggested);
  auto choosing = SaveFileDialog::instance().chooseTarget(suggested);
  const std::optional<QString> chosen = co_await std::move(choosing);
  if (!chosen) co_return false;
  // QFile::copy does not overwrite, so without this step choosing an existing target would end in
  // a failed copy.
  QFile::remove(*chosen);
  QFile source(path);
  if (!source.copy(*chosen)) {
    fileScreenFunctionsLogger.warning(QStringLiteral("shareFile: saveFile got ") +
                                      source.errorString());
    co_return false;
  }
  co_return true;
}

std::optional<QString> pickAttachmentFilename(const ChatMessage& message) {
  if (const auto attachment = message.attachment()) {
    if (attachment->name && !attachment->name->isEmpty()) return attachment->name;
  }
  // The representation service may not be set; the text then stays empty and the result is
  // nothing, as for a message without text.
  const auto& reps = modelServices().chatListReps;
  const QString text = reps ? reps->chatMessagePlainTextContent(message) : QString();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

void showAppHelp(QWidget* context, const QString& resourceName, const QString& title) {
  runDetached(fetchHelp(QPointer<QWidget>(context), resourceName, title),
              QStringLiteral("showAppHelp"));
}

QCoro::Task<> showAppHelpLocalVersion(QWidget* context, QString resourceName, QString title) {
  QPointer<QWidget> guard(context);
  const auto text = co_await loadResourceFile(resourceName);
  // Falls back twice: to the catalogue's message when the resource cannot be loaded, then to an
  // empty text, with which the preview is still called.
  const QString markdown =
      text ? *text : services::catalogueText(QStringLiteral("noNetworkNoFile")).value_or(QString());
  // Stops only when a widget was given and has been destroyed during the load. A call that began
  // with a null context goes on and passes null to the preview. `context` is only compared here,
  // as it may already dangle.
  if (context && !guard) co_return;
  showMarkdown(guard.data(), markdown, title);
}

QImage ovAssetImageNamed(const QString& name, Qt::AspectRatioMode fit, int size) {
  const auto bytes = loadAssetBytes(QStringLiteral("rsrc/images/") + name);
  if (!bytes) return {};
  QImage image = QImage::fromData(*bytes);
  if (image.isNull()) return {};
  // With KeepAspectRatio a 64 × 32 picture at size 32 becomes 32 × 16. Smaller pictures are
  // enlarged in the same way.
  if (size > 0) image = image.scaled(size, size, fit, Qt::SmoothTransformation);
  // Multiplied with 0xFFEEEEEE: each colour channel by 0xEE, alpha kept.
  scaleColourChannels(image, 0xEE);
  return image;
}

// `name` matters only for the system type and `chat` only for the custom type. Each failure is
// logged and answered with the placeholder, so callers need no error path.
QImage backgroundImageNamed(const QString& name, const Chat* chat, BackgroundImageType type) {
  switch (type) {
    case BackgroundImageType::system: {
      // At its own size: a chat background is far larger than an icon.
      QImage image =
          ovAssetImageNamed(QStringLiteral("backgrounds/") + name, Qt::KeepAspectRatio, 0);
      if (!image.isNull()) return image;
      fileScreenFunctionsLogger.warning(
          QStringLiteral("backgroundImageNamed:496: returning transparent"));
      return transparentPlaceholder();
    }
    case BackgroundImageType::custom: {
      const auto account = currentAccount();
      if (!account) {
        fileScreenFunctionsLogger.warning(
            QStringLiteral("backgroundImageNamed:502: returning transparent"));
        return transparentPlaceholder();
      }
      const auto backgrounds = ovGetBackgroundsDirectory(account->guid());
      if (!backgrounds) {
        fileScreenFunctionsLogger.warning(
            QStringLiteral("backgroundImageNamed:510: returning transparent"));
        return transparentPlaceholder();
      }
      auto file = customBackgroundFile(*backgrounds, chat);
      // A chat without a picture of its own gets the shared "CUSTOM" one. For a null chat this
      // builds the same path again.
      if (!file || !QFileInfo::exists(*file)) file = customBackgroundFile(*backgrounds, nullptr);
      // An absent path becomes an empty file name, which cannot be opened and so takes the error
      // branch below.
      QFile in(file.value_or(QString()));
      if (!in.open(QIODevice::ReadOnly)) {
        fileScreenFunctionsLogger.warning(QStringLiteral("backgroundImageNamed: Error ") +
                                          in.errorString());
        return transparentPlaceholder();
      }
      const QImage image = QImage::fromData(in.readAll());
      if (image.isNull()) {
        fileScreenFunctionsLogger.warning(
            QStringLiteral("backgroundImageNamed: Error cannot decode ") + in.fileName());
        return transparentPlaceholder();
      }
      // Returned as stored: unlike the assets, a custom picture is neither scaled nor tinted.
      return image;
    }
    case BackgroundImageType::none:
      break;
  }
  return transparentPlaceholder();
}

QImage backgroundImageForChat(const Chat* chat) {
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  return backgroundImageNamed(settings.backgroundImageForChat(chat).value_or(QString()), chat,
                              settings.backgroundImageTypeForChat(chat));
}

// False means there was no place to write: no account, no directory or no usable chat guid. A
// failed write throws instead and reaches whoever awaits the task. A null chat replaces the shared
// picture. The body has no co_await, so `chat` is read before the call returns; a suspension added
// ahead of that would require the caller to keep it alive.
QCoro::Task<bool> setCustomBackgroundImageForChat(const Chat* chat, QByteArray bytes) {
  const auto account = currentAccount();
  if (!account) co_return false;
  const auto backgrounds = ovGetBackgroundsDirectory(account->guid());
  if (!backgrounds) co_return false;
  const auto file = customBackgroundFile(*backgrounds, chat);
  if (!file) co_return false;
  QString error;
  if (!writePrivateFileAtomically(*file, bytes, &error)) {
    throw MervoError(QStringLiteral("setCustomBackgroundImageForChat: ") + error);
  }
  co_return true;
}

}  // namespace mervo
