/*
 * Carries window-style messages as Qt events. PostMessage hands Qt a heap event, and Qt owns and
 * deletes it. SendMessage builds the event on the stack and picks a way to reach the receiver's
 * thread, then returns the Result that the handler set. TMessageHandlers maps message numbers to
 * handlers and turns a received event back into the TMessage they change.
 */
#include "platform/win/messages.h"

#include "platform/win/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

TWindowMessageEvent::TWindowMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType()), Message{msg, wParam, lParam, 0} {}

QEvent::Type TWindowMessageEvent::EventType() {
    // Registered once, so every message event carries the same type, which Dispatch compares
    // against.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool PostMessage(QObject* receiver, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!receiver)
        return false;
    QCoreApplication::postEvent(receiver, new TWindowMessageEvent(msg, wParam, lParam));
    return true;
}

LRESULT SendMessage(QObject* receiver, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!receiver)
        return 0;
    auto deliver = [&]() -> LRESULT {
        TWindowMessageEvent event(msg, wParam, lParam);
        QCoreApplication::sendEvent(receiver, &event);
        return event.Message.Result;
    };
    // Same thread: the handler runs inside this call, with no queueing.
    if (receiver->thread() == QThread::currentThread())
        return deliver();
    LRESULT result = 0;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && receiver->thread() == app->thread()) {
        // Through the synchronisation queue, which the user-interface thread also serves while it waits
        // for a thread: a worker sending on its way out does not deadlock its waiter.
        QPointer<QObject> guard(receiver);
        TThread::Synchronize([&] {
            if (guard)
                result = deliver();
        });
        return result;
    }
    // Any other thread blocks until the receiver's thread has run the lambda, which is why
    // capturing locals by reference is sound.
    QMetaObject::invokeMethod(
        receiver, [&] { result = deliver(); }, Qt::BlockingQueuedConnection);
    return result;
}

void TMessageHandlers::SetHandler(UINT msg, THandler handler) {
    FHandlers[msg] = std::move(handler);
}

void TMessageHandlers::RemoveHandler(UINT msg) {
    FHandlers.erase(msg);
}

bool TMessageHandlers::HasHandler(UINT msg) const {
    return FHandlers.count(msg) != 0;
}

bool TMessageHandlers::Dispatch(QEvent* event) {
    if (event->type() != TWindowMessageEvent::EventType())
        return false;
    // Handlers change this TMessage in place, and SendMessage reads Result back from it.
    auto& message = static_cast<TWindowMessageEvent*>(event)->Message;
    const auto it = FHandlers.find(message.Msg);
    if (it == FHandlers.end())
        return false;
    // A copy: the handler may replace or remove itself.
    THandler handler = it->second;
    handler(message);
    return true;
}
