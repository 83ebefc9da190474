#pragma once

#include "Color.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

// Modal boxes and dialogs, each with a test seam: a test installs a handler that records the call
// and answers, so no modal window ever blocks it. With no handler the real Qt dialog runs.

// A modal error box with an error icon and a single OK button.
void ShowErrorBox(QWidget* parent, const std::string& text);
using TErrorBoxHandler = std::function<void(const std::string& text)>;
void SetErrorBoxHandler(TErrorBoxHandler handler);

struct TSaveDialogOptions {
    std::string Filter;           // "Label|pattern", e.g. "Bitmap|*.bmp"
    std::string DefaultExtension; // without the dot, e.g. "bmp"
};
// The chosen file name, or nothing when the user cancels. The chosen folder exists (a name in a
// missing folder is refused with an error box and the dialog opens again); an existing file is
// replaced without a question.
std::optional<std::string> ExecuteSaveDialog(QWidget* parent, const TSaveDialogOptions& options);
using TSaveDialogHandler = std::function<std::optional<std::string>(const TSaveDialogOptions&)>;
void SetSaveDialogHandler(TSaveDialogHandler handler);

// The chosen existing file, or nothing when the user cancels. `filter` as in TSaveDialogOptions;
// several filters are separated by ";;" ("View|*.vorelle-view *.png;;All files|*").
std::optional<std::string> ExecuteOpenDialog(QWidget* parent, const std::string& filter);
using TOpenDialogHandler = std::function<std::optional<std::string>(const std::string& filter)>;
void SetOpenDialogHandler(TOpenDialogHandler handler);

// The chosen colour, or nothing when the user cancels.
std::optional<TColor> ExecuteColorDialog(QWidget* parent, TColor initial);
using TColorDialogHandler = std::function<std::optional<TColor>(TColor initial)>;
void SetColorDialogHandler(TColorDialogHandler handler);
