// The appearance page: theme, the global chat bubble and background sections, the composer
// options, the application font and size, and the reset of all of them.
#pragma once

#include "middleware/settings/appearance_settings.h"
#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <deque>

class QLabel;
class QSlider;

namespace mervo {

class AppearanceSettings : public SettingsPage {
  Q_OBJECT

 public:
  explicit AppearanceSettings(QWidget* parent = nullptr);
  ~AppearanceSettings() override;

  AppFont currentFont() const { return _font; }
  int currentSize() const { return _size; }
  // What moving the slider to `value` does: every step between the current size and it is
  // stored in turn.
  void sliderMoved(int value);
  // Sizes are still waiting to be stored.
  bool storingSizes() const { return _storingSizes || !_queuedSizes.empty(); }

 Q_SIGNALS:
  // A size has been written to the preferences.
  void fontSizeStored(int size);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  QWidget* _themeWidget();
  QWidget* _useShiftToSendAndEmojiSelectorWidget();
  QWidget* _appFontSelector();
  QWidget* _fontButton(AppFont font);
  QWidget* _resetAllWidget();
  void applyFontToSample();
  QCoro::Task<> chooseFont(AppFont font);
  QCoro::Task<> storeQueuedSizes();
  QCoro::Task<> resetAll();

  AppFont _font = AppFont::lato;
  int _size = 4;
  std::deque<int> _queuedSizes;
  bool _storingSizes = false;
  QPointer<QLabel> _sample;
  QPointer<QLabel> _sizeLabel;
  QPointer<QSlider> _slider;
};

}  // namespace mervo
