#pragma once

#include "PictureExport.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <memory>

// Runs one picture export at a time in the background, with a progress dialog over its window
// that can cancel it, and reports a failure in the standard error box when it ends.
class TExportRunner : public QObject {
public:
    explicit TExportRunner(QWidget* window);
    ~TExportRunner() override;

    // The export running, if any.
    TPictureExport* Running() { return FExport.get(); }
    // Starts `job`, with a progress dialog over the rows it renders; only while none runs.
    void Start(TPictureExport::TJob job);
    // Cancels the export running, if any, and waits for it; it writes nothing.
    void Abandon();

private:
    void Follow();

    QWidget* FWindow;
    std::unique_ptr<TPictureExport> FExport;
    QPointer<QProgressDialog> FProgress;
    QTimer FTimer;
};
