/*
 * Calls the handler at once and turns what it throws into an error box.
 */
#include "Guarded.h"

#include "Dialogs.h"

#include <exception>

void RunGuarded(QWidget* window, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(window, error.what());
    } catch (...) {
        ShowErrorBox(window, "Unknown error");
    }
}
