/*
 * Each dialog function asks its handler first and, if one is set, returns that answer without
 * using the parent. Otherwise it builds a modal Qt dialog, converts strings and colours to Qt's
 * types and back, and turns a cancel into an empty optional. The save dialog reports a missing
 * folder through ShowErrorBox, so an installed error box handler receives that message as well.
 */
#include "Dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

namespace {

// Shared by the whole process and held without a lock. An empty function selects the real dialog,
// so passing one to a setter ends the override.
TErrorBoxHandler gErrorBoxHandler;
TSaveDialogHandler gSaveDialogHandler;
TColorDialogHandler gColorDialogHandler;
TOpenDialogHandler gOpenDialogHandler;

// "Bitmap|*.bmp" -> "Bitmap (*.bmp)"
QString ToQtFilter(const std::string& filter) {
    const auto bar = filter.find('|');
    if (bar == std::string::npos)
        return QString::fromStdString(filter);
    // Only the first bar splits label from pattern; several patterns stay separated by spaces, as
    // Qt expects: "View|*.a *.b" becomes "View (*.a *.b)".
    return QString::fromStdString(filter.substr(0, bar) + " (" + filter.substr(bar + 1) + ")");
}

} // namespace

void SetErrorBoxHandler(TErrorBoxHandler handler) { gErrorBoxHandler = std::move(handler); }
void SetSaveDialogHandler(TSaveDialogHandler handler) { gSaveDialogHandler = std::move(handler); }
void SetOpenDialogHandler(TOpenDialogHandler handler) { gOpenDialogHandler = std::move(handler); }
void SetColorDialogHandler(TColorDialogHandler handler) {
    gColorDialogHandler = std::move(handler);
}

void ShowErrorBox(QWidget* parent, const std::string& text) {
    if (gErrorBoxHandler) {
        gErrorBoxHandler(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

std::optional<std::string> ExecuteSaveDialog(QWidget* parent, const TSaveDialogOptions& options) {
    if (gSaveDialogHandler)
        return gSaveDialogHandler(options);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilter(ToQtFilter(options.Filter));
    // Qt appends this only to a name typed without a suffix: with "bmp", "picture" becomes
    // "picture.bmp".
    dialog.setDefaultSuffix(QString::fromStdString(options.DefaultExtension));
    dialog.setSizeGripEnabled(true);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dialog.selectedFiles().front();
        // A name typed into a folder that does not exist is refused; the dialog opens again.
        const QFileInfo info(chosen);
        if (info.absoluteDir().exists())
            return chosen.toStdString();
        ShowErrorBox(&dialog, "The folder \"" +
                                  QDir::toNativeSeparators(info.absolutePath()).toStdString() +
                                  "\" does not exist.");
    }
}

std::optional<std::string> ExecuteOpenDialog(QWidget* parent, const std::string& filter) {
    if (gOpenDialogHandler)
        return gOpenDialogHandler(filter);
    QStringList filters;
    // Split before converting, since ToQtFilter looks at one bar only: "View|*.png;;All files|*"
    // gives "View (*.png)" and "All files (*)".
    for (const QString& one : QString::fromStdString(filter).split(QStringLiteral(";;")))
        filters << ToQtFilter(one.toStdString());
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<TColor> ExecuteColorDialog(QWidget* parent, TColor initial) {
    if (gColorDialogHandler)
        return gColorDialogHandler(initial);
    // Unpacked from the low byte up: 0xFF8000 opens as red 0, green 128, blue 255.
    const QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(start, parent);
    // A cancelled colour dialog returns an invalid colour.
    if (!chosen.isValid())
        return std::nullopt;
    // Packed back with red lowest; the top byte stays 0, so no alpha is passed on.
    return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
}
