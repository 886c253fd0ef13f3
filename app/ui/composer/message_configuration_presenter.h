// The rules of the message options page: self-destruction after a duration or at a moment, the
// scheduled sending and the three prohibitions of one MessageConfiguration, edited in place.
// The duration and date-and-time dialogs go through MessageOptionDialogs, so tests answer them.
#pragma once

#include "model/message_configuration.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QWidget;

namespace mervo {

class MessageOptionDialogs {
 public:
  virtual ~MessageOptionDialogs();
  // Whole seconds; none when the dialog was dismissed.
  virtual QCoro::Task<std::optional<qint64>> pickDuration(QWidget* context, QString title,
                                                          qint64 initialSeconds);
  // The confirmed local moment; none when the dialog was dismissed. Any moment can be
  // confirmed, also a past one.
  virtual QCoro::Task<std::optional<DateTime>> pickDateTime(QWidget* context, QString title,
                                                            DateTime start);

  static MessageOptionDialogs& current();
  // Not owned; nullptr restores our own dialogs.
  static void install(MessageOptionDialogs* dialogs);
};

class MessageConfigurationPresenter : public Presenter {
  Q_OBJECT

 public:
  static constexpr qint64 kDefaultTtlSeconds = 30;

  using Options = std::set<MessageConfigurationType>;
  static Options allOptions();

  MessageConfigurationPresenter(
      Options options, std::shared_ptr<MessageConfiguration> configuration,
      std::function<void(std::shared_ptr<MessageConfiguration>)> onChanged,
      QObject* parent = nullptr);

  bool offers(MessageConfigurationType type) const { return _options.count(type) > 0; }
  bool offersProhibitions() const;
  const std::shared_ptr<MessageConfiguration>& configuration() const { return _configuration; }

  bool destructionOn() const;
  // "-" when not set.
  QString ttlText() const;
  QString destructionTimeText() const;
  bool scheduled() const;
  // Empty when not set.
  QString shippingText() const;
  bool prohibition(MessageConfigurationType type) const;

  void _toggleDestruction();
  // Opens the duration dialog while a self-destruction is set.
  void selectTtl(QWidget* context);
  void selectDestructionTime(QWidget* context);
  void _toggleShippingDate(QWidget* context);
  void _selectShippingDate(QWidget* context);
  void toggleProhibition(MessageConfigurationType type);

  // What the dialogs' answers do.
  void setTtl(qint64 seconds);
  void setDestructionTime(DateTime moment);
  void setShippingMoment(DateTime moment);

 private:
  void changed();

  Options _options;
  std::shared_ptr<MessageConfiguration> _configuration;
  std::function<void(std::shared_ptr<MessageConfiguration>)> _onChanged;
};

}  // namespace mervo
