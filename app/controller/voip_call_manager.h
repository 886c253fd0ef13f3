// Calls set up through chat messages: the incoming-call prompt with its ring tone and 30-s
// time-out, the call tone of an outgoing call, the conference window and the answers.
#pragma once

#include "controller/processor_ports.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "model/jitsicall_desktop.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

// What the call manager asks of the engine: the answers, the chats, the read mark and the
// configured call host.
class VoipCallServices {
 public:
  virtual ~VoipCallServices() = default;
  // OutgoingMessageProcessor.acceptRejectVoipCall.
  virtual QCoro::Task<> acceptRejectVoipCall(bool accept, QString chatGuid, QString password,
                                             QString room, QString server) = 0;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const = 0;
  virtual QCoro::Task<> markMessageAsRead(std::shared_ptr<ChatMessage> message) = 0;
  // The host of the audio/video call settings' server; nothing without such settings.
  virtual std::optional<QString> avCallHost() const = 0;
  virtual bool isSystemContact(const QString& guid) const = 0;
};

// The full-window incoming-call prompt over the root navigator, and the audio player.
class IncomingCallPrompt {
 public:
  virtual ~IncomingCallPrompt() = default;
  // False while the root navigator has no screen context.
  virtual bool hasContext() const = 0;
  virtual void show(std::shared_ptr<Contact> contact, std::function<void()> accept,
                    std::function<void()> decline) = 0;
  // Pops the root navigator back to the home route.
  virtual void popToHome() = 0;
  virtual void playAudioAsset(const QString& asset) = 0;
  virtual void stopAudioPlayer() = 0;
};

// Screens follow calls starting and ending through its notifications.
class VoipCallManager : public ChangeNotifier, public ProcessorCalls, public JitsiCallDelegate {
 public:
  static VoipCallManager& instance();
  static void resetForTests();

  void setServices(std::shared_ptr<VoipCallServices> services);
  void setPrompt(std::shared_ptr<IncomingCallPrompt> prompt);

  QCoro::Task<> voipCallReceived(std::shared_ptr<ChatMessage> message) override;
  void stopCalling(bool withDecline) override;
  void voipCallAccepted(std::shared_ptr<ChatMessage> message) override;
  bool isRinging() const override { return _ringTimer != nullptr; }
  bool isCallingOut() const override { return _callToneTimer != nullptr; }
  // While it rings, rings out or is in progress; a chat kept by a failed invitation is no call.
  std::optional<QString> callChatGuid() const override;

  QCoro::Task<> startOutgoingVoipCall(std::shared_ptr<Chat> chat, QString password, QString room,
                                      QString server);
  QCoro::Task<> joinCall(std::shared_ptr<ChatMessage> message);
  static bool callExpired(const ChatMessage& message);

  void onConferenceTerminated() override;
  void onClosed() override;

  std::shared_ptr<Chat> callChat;
  std::unique_ptr<DesktopJitsiCall> jitsiCall;
  std::optional<QString> room;
  std::optional<QString> password;
  std::optional<QString> server;
  std::optional<QString> lastRoom;
  int numberOfCallTones = 0;

  bool _validateAndSetCallData(const ChatMessage& message);

 private:
  VoipCallManager();
  QCoro::Task<> _voipCallReceivedDesktop(std::shared_ptr<ChatMessage> message);
  void _startRingtoneWithTimeout();
  QCoro::Task<> _ringToneAlarmTriggered();
  void _finishRinging();
  QCoro::Task<> _cancelIncomingCall(bool notifySender);
  QCoro::Task<> _declineCall(bool notifySender);
  QCoro::Task<> _enterCall(bool notifySender);
  void _startCallToneWithTimeout();
  void _callToneAlarmTriggered();
  QCoro::Task<> _finishCalling(bool notifySender);
  QCoro::Task<> _stopCalling(bool withDecline);
  QCoro::Task<> _resetAvc(bool withHangUp);
  QCoro::Task<> _windowClosed(bool withHangUp, QString reason);
  QCoro::Task<> _sendAnswer(bool accept, QString serverValue);
  void _play(const char* asset, const char* what);
  void _notifyListeners(const QString& reason);

  std::unique_ptr<ClockTimer> _ringTimer;
  std::unique_ptr<ClockTimer> _callToneTimer;
  std::shared_ptr<VoipCallServices> _services;
  std::shared_ptr<IncomingCallPrompt> _prompt;
};

}  // namespace mervo
