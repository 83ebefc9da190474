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

QEvent::Type CallEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Each event is its own synchronisation point, standing for the Qt queue between its poster and
// the receiver's thread: released once it is made, acquired before it is read or freed.
class TCallEvent : public QEvent {
public:
    explicit TCallEvent(std::function<void()> call)
        : QEvent(CallEventType()), FCall(std::move(call)) {}
    // Also for an event never run: Qt frees those of a receiver that goes away.
    ~TCallEvent() override { VORELLE_TSAN_ACQUIRE(this); }
    std::function<void()> FCall;
};

} // namespace

void PostCall(QObject* receiver, std::function<void()> call) {
    auto* event = new TCallEvent(std::move(call));
    VORELLE_TSAN_RELEASE(event);
    QCoreApplication::postEvent(receiver, event);
}

bool RunPostedCall(QEvent* event) {
    // Before the event is read at all: it may have been made on another thread. (For other
    // events the address was never released, and this is no synchronisation.)
    VORELLE_TSAN_ACQUIRE(event);
    if (event->type() != CallEventType())
        return false;
    static_cast<TCallEvent*>(event)->FCall();
    return true;
}

TCallReceiver::~TCallReceiver() = default;

bool TCallReceiver::event(QEvent* event) { return RunPostedCall(event) || QObject::event(event); }
