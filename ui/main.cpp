#include "MainForm.h"
#include "NumberFormat.h"
#include "OptionForm.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorelle"));
    // No display name: the window manager would see it appended to the main window's caption.
    QApplication::setDesktopFileName(QStringLiteral("vorelle"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vorelle.png")));
    // Numbers are read and written with the user's decimal separator.
    const QString point = QLocale::system().decimalPoint();
    SetDecimalSeparator(point.size() == 1 ? point.at(0).toLatin1() : '.');

    TF_MainForm mainForm;
    F_MainForm = &mainForm;
    TF_Option optionForm(&mainForm, &mainForm);
    F_Option = &optionForm;
    mainForm.SetOptionForm(&optionForm);

    mainForm.FitToScreen();
    mainForm.CentreOnScreen();
    mainForm.show();
    const int result = QApplication::exec();
    F_Option = nullptr;
    F_MainForm = nullptr;
    return result;
}
