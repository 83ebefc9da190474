/*
 * Runs a picture export behind a progress dialog, polling it with a timer in the window's thread.
 * Start creates the export and the dialog; every 50 ms Follow shows the rows done and, once the
 * export has finished, closes the dialog and reports a failure. Abandon drops both without a
 * message.
 */
#include "ExportRunner.h"

#include "Dialogs.h"
#include "Guarded.h"

TExportRunner::TExportRunner(QWidget* window) : QObject(window), FWindow(window) {
    FTimer.setInterval(50);
    connect(&FTimer, &QTimer::timeout, this, [this] { RunGuarded(FWindow, [this] { Follow(); }); });
}

TExportRunner::~TExportRunner() = default;

void TExportRunner::Start(TPictureExport::TJob job) {
    FExport = std::make_unique<TPictureExport>(std::move(job));
    const int32_t rows = FExport->RowsTotal();
    FProgress = new QProgressDialog(QStringLiteral("Exporting the picture..."),
                                    QStringLiteral("Cancel"), 0, rows, FWindow);
    FProgress->setObjectName(QStringLiteral("mExportProgress"));
    FProgress->setWindowTitle(QStringLiteral("Export Picture"));
    FProgress->setAttribute(Qt::WA_DeleteOnClose);
    FProgress->setMinimumDuration(0);
    // Otherwise the dialog would reset and hide itself at the last row, before Finished is true.
    FProgress->setAutoClose(false);
    FProgress->setAutoReset(false);
    connect(FProgress, &QProgressDialog::canceled, this, [this] {
        if (FExport)
            FExport->Cancel();
    });
    FProgress->show();
    FTimer.start();
}

void TExportRunner::Abandon() {
    FTimer.stop();
    FExport.reset();
    if (FProgress)
        FProgress->close();
}

void TExportRunner::Follow() {
    if (!FExport) {
        FTimer.stop();
        return;
    }
    if (FProgress)
        FProgress->setValue(FExport->RowsDone());
    if (!FExport->Finished())
        return;
    FTimer.stop();
    // Copied first, because the reset destroys the export that holds it.
    const std::string failure = FExport->Failure();
    // Reset before the dialog closes: closing emits canceled, whose handler must then find no
    // export.
    FExport.reset();
    if (FProgress)
        FProgress->close();
    if (!failure.empty())
        ShowErrorBox(FWindow, "The picture could not be exported: " + failure);
}
