// The incoming queue runner: decodes the raw wire messages that the message service stored in
// the table incoming, hands regular messages to the regular processor and control messages to
// the control processor, removes each row once its message is handled for good (and on disk),
// and retries or drops the rest; deferred control messages are retried in passes that handled
// none of their raw messages. A pass runs only when the job queue asks for one.
#pragma once

#include "controller/run_guard.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "model/chat_message.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace net::mervo::pb {
class ChatMessage;
}

namespace mervo {

class IncomingMessage;

// Decodes a wire message into the model; null when it cannot be decoded now.
using IncomingDecoder =
    std::function<QCoro::Task<std::shared_ptr<ChatMessage>>(net::mervo::pb::ChatMessage)>;

class IncomingController : public ChangeNotifier {
 public:
  // A raw message that fails to decode more often is dropped.
  static constexpr qint64 kMaxDecodeRetries = 15;
  // A message whose processing fails with a stored count above this is dropped.
  static constexpr qint64 kMaxProcessingRetries = 10;
  // Handled messages stored with one commit at most: an answer of the backend.
  static constexpr std::size_t kCommitBatch = 100;

  // Where the time of received messages goes, summed over the process (wall time of each step
  // as the event loop sees it): what the benchmarks print per message.
  struct Costs {
    qint64 messages = 0;       // decoded
    qint64 decodeNs = 0;       // key unwrapping and decoding
    qint64 storeNs = 0;        // acceptance by the processors and the commit
    qint64 indexUploadNs = 0;  // collecting and uploading the senders' private-index entries
  };
  static Costs& costs();

  static IncomingController& instance();
  static bool exists();
  // A fresh instance on next use; for tests.
  static void resetForTests();
  // Replaces the codec's decoder (null restores it); for tests.
  static void setDecoderForTests(IncomingDecoder decoder);
  ~IncomingController() override;

  void initialize();
  void halt();
  QCoro::Task<> processIncomingMessages(bool isFromPush = false, bool isSilentPush = false);

  bool initialized() const { return _initialized; }
  bool active() const { return _active; }
  bool frozen() const { return _frozen; }
  bool watchdogArmed() const;

 private:
  IncomingController();

  struct PassState;
  // Each step is false when the pass must stop (replaced, or the account changed).
  QCoro::Task<bool> _loadQueuedPbMessages(PassState& pass);
  QCoro::Task<bool> _processMessages(bool isSilentPush, PassState& pass);
  QCoro::Task<bool> _processUnspecifiedMessage(std::shared_ptr<IncomingMessage> entry);
  QCoro::Task<bool> _processControlMessages(std::vector<std::shared_ptr<IncomingMessage>> entries,
                                            PassState& pass);
  QCoro::Task<bool> _processControlMessage(std::shared_ptr<IncomingMessage> entry);
  // Removes a handled message's row once what the processor stored is on disk.
  QCoro::Task<> removeHandled(QString guid, std::shared_ptr<ChatMessage> message);
  // The handled messages of the pass so far, with their rows' removal, in one commit.
  QCoro::Task<> commitHandled(PassState& pass);
  QCoro::Task<> dropIfExhausted(QString guid, qint64 fallbackCount, const QString& operation);
  void release(PassState& pass, const QString& guid);
  void releaseAll(PassState& pass);
  void endPass(PassState& pass, bool isFromPush);
  void notify(const QString& reason);
  void _databaseChanged();
  void _applicationStateChanged();
  void _loopWatchdog(std::optional<bool> set);

  bool _initialized = false;
  bool _active = false;
  bool _frozen = false;
  // A call came while a pass ran: the pass runs once more at its end.
  bool _passRequested = false;
  std::unique_ptr<ClockTimer> _watchdog;
  RunCounter _runs;
  // Shared by all passes, filled in table order by the decoding step.
  std::map<QString, std::shared_ptr<IncomingMessage>> _decodedMessages;
  std::map<QString, ChatMessageType> _messageTypes;
  // The GUIDs some pass is working on; another pass leaves them alone, so that each queued
  // message is handled once.
  QSet<QString> _inFlight;
  ChangeSubscription _databaseListener;
  ChangeSubscription _applicationListener;
};

}  // namespace mervo
