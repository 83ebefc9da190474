#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

// Hands a call from any thread to the thread of a receiver object, where it runs from the event
// loop; a call whose receiver is gone by then is dropped with it. Each hand-over is annotated for
// ThreadSanitizer, which cannot see the locks inside the (uninstrumented) Qt event queue.
void PostCall(QObject* receiver, std::function<void()> call);

// For a receiver's event(): runs the call if the event is one, and says whether it was.
bool RunPostedCall(QEvent* event);

// A plain receiver for posted calls, for objects that are no QObject themselves.
class TCallReceiver : public QObject {
public:
    using QObject::QObject;
    ~TCallReceiver() override;

protected:
    bool event(QEvent* event) override;
};
