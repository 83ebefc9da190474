#include "RenderCommand.h"

#include <QLoggingCategory>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // The image library's own complaints about a file: the program's one-line message says what
    // is wrong with it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio=false"));
    return RunRenderer(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                       isatty(STDERR_FILENO) == 1);
}
