#pragma once
// Window messages between threads and windows: a message is a Qt event posted to the receiving object
// and carrying Msg, WParam and LParam; the receiver dispatches it to its handler for that message.
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <unordered_map>

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_WORKER_PROGRESS = WM_USER + 2;
constexpr UINT WM_BUILDING_NETWORK = WM_USER + 3;
constexpr UINT WM_PROCESSING_MACHINE = WM_USER + 4;
constexpr UINT WM_WORKER_FINISHED = WM_USER + 5;
constexpr UINT WM_AFTER_SHOW = WM_USER + 6;

/// One message as its handler sees it; the handler may set Result (returned by SendMessage).
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

/// The event that carries a message to its receiver.
class TWindowMessageEvent : public QEvent {
public:
    TWindowMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam);

    static QEvent::Type EventType();

    TMessage Message;
};

/// Queues the message for the receiver's thread and returns at once. False (nothing queued) without a
/// receiver. A receiver destroyed before the message is delivered never sees it.
bool PostMessage(QObject* receiver, UINT msg, WPARAM wParam, LPARAM lParam);

/// Delivers the message and returns the handler's Result once the receiver has handled it. From the
/// receiver's own thread the handler runs at once; from another thread the sender waits. A receiver in
/// the user-interface thread handles it also while it waits for a thread (TThread::WaitFor).
LRESULT SendMessage(QObject* receiver, UINT msg, WPARAM wParam, LPARAM lParam);

/// The message handlers of one receiver. A QObject subclass dispatches from its event():
///
///     bool event(QEvent* e) override { return Messages.Dispatch(e) || QObject::event(e); }
///
/// or derives from TMessageReceiver<Base>, which does exactly that.
class TMessageHandlers {
public:
    using THandler = std::function<void(TMessage& message)>;

    void SetHandler(UINT msg, THandler handler);
    void RemoveHandler(UINT msg);
    bool HasHandler(UINT msg) const;

    /// Runs the handler of a message event; true when the event was a message with a handler.
    bool Dispatch(QEvent* event);

private:
    std::unordered_map<UINT, THandler> FHandlers;
};

template <typename Base> class TMessageReceiver : public Base {
public:
    using Base::Base;

    TMessageHandlers Messages;

protected:
    bool event(QEvent* e) override { return Messages.Dispatch(e) || Base::event(e); }
};
