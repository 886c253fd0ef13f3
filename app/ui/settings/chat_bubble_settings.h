// The chat bubble and background sections, for one chat or the account's global level, and
// the per-chat appearance page that holds them.
#pragma once

#include "ui/settings/settings_page.h"

#include <QImage>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

class Chat;

namespace chat_bubble_settings {
// The width the sections lay out for: the details column on a two-column layout, else the
// window.
double pageWidth();
// The preview's background: the image filled with black at 40 % in destination-atop (the image
// at 40 % alpha), on an offscreen copy so that nothing below it is touched.
QImage dimmedImage(const QImage& image);
// No pixel shows (a missing image reads as the transparent placeholder).
bool isBlankImage(const QImage& image);
}  // namespace chat_bubble_settings

// The preview, the bubble types, the two colour rows and the background images.
class ChatBubbleSettings : public QWidget {
  Q_OBJECT

 public:
  ChatBubbleSettings(std::shared_ptr<Chat> chat, std::function<void()> onChanged,
                     QWidget* parent = nullptr);

  // What a tap on the custom tile runs.
  static QCoro::Task<> _selectBackgroundImageFromAlbum(QWidget* context, std::shared_ptr<Chat> chat,
                                                       std::function<void()> onChanged);

 private:
  QWidget* _chatBubblePreview();
  QWidget* _chatBubble(bool sent, bool elevated);
  QWidget* _chatBubbleSelector();
  QWidget* _sampleBubble(int type, bool current);
  QWidget* _chatBubbleColorSelector();
  QWidget* _chatTextColorSelector();
  QWidget* _chatBackgroundImageSelector();
  QWidget* _customBackgroundImage();
  QWidget* _backgroundImage(const std::optional<QString>& name);
  void changed();

  std::shared_ptr<Chat> _chat;
  std::function<void()> _onChanged;
};

// Blur, dimming and rich text.
class ChatAppearanceOtherSettings : public QWidget {
  Q_OBJECT

 public:
  ChatAppearanceOtherSettings(std::shared_ptr<Chat> chat, std::function<void()> onChanged,
                              QWidget* parent = nullptr);

 private:
  void _toggleBlurBackground();
  void _toggleDarkenBackground();
  void _toggleMarkdown();
  void changed();

  std::shared_ptr<Chat> _chat;
  std::function<void()> _onChanged;
};

// The per-chat appearance page; writes the settings document when it closes.
class ChatBubbleSettingsDialog : public SettingsPage {
  Q_OBJECT

 public:
  ChatBubbleSettingsDialog(std::shared_ptr<Chat> chat, std::function<void()> onChanged,
                           QWidget* parent = nullptr);
  ~ChatBubbleSettingsDialog() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  void sectionChanged();

  std::shared_ptr<Chat> _chat;
  std::function<void()> _onChanged;
};

}  // namespace mervo
