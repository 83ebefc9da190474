#include "UiCall.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define VORELLE_TSAN_ACQUIRE(x) __tsan_acquire(x)
#define VORELLE_TSAN_RELEASE(x) __tsan_release(x)
#else
#define VORELLE_TSAN_ACQUIRE(x) ((void)(x))
#define VORELLE_TSAN_RELEASE(x) ((void)(x))
#endif

namespace {

// The synchronisation point that stands for the Qt queue between poster and receiver.
char gHandOver;

QEvent::Type CallEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class TCallEvent : public QEvent {
public:
    explicit TCallEvent(std::function<void()> call)
        : QEvent(CallEventType()), FCall(std::move(call)) {}
    std::function<void()> FCall;
};

} // namespace

void PostCall(QObject* receiver, std::function<void()> call) {
    auto* event = new TCallEvent(std::move(call));
    VORELLE_TSAN_RELEASE(&gHandOver);
    QCoreApplication::postEvent(receiver, event);
}

bool RunPostedCall(QEvent* event) {
    // Before the event is read at all: it may have been made on another thread.
    VORELLE_TSAN_ACQUIRE(&gHandOver);
    if (event->type() != CallEventType())
        return false;
    static_cast<TCallEvent*>(event)->FCall();
    return true;
}

void AcceptPendingCalls() { VORELLE_TSAN_ACQUIRE(&gHandOver); }

TCallReceiver::~TCallReceiver() { AcceptPendingCalls(); }

bool TCallReceiver::event(QEvent* event) { return RunPostedCall(event) || QObject::event(event); }
