#include "StatusBar.h"

#include <QLabel>

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

void TStatusBar::SetPanelWidths(const std::vector<int>& widths) {
    for (QLabel* panel : FPanels)
        delete panel;
    FPanels.clear();
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // The last panel takes the remaining width.
        addWidget(panel, i + 1 == widths.size() ? 1 : 0);
        FPanels.push_back(panel);
    }
}

void TStatusBar::SetPanelText(int panel, const std::string& text) {
    if (panel >= 0 && panel < PanelCount())
        FPanels[static_cast<size_t>(panel)]->setText(QString::fromStdString(text));
}

std::string TStatusBar::PanelText(int panel) const {
    if (panel < 0 || panel >= PanelCount())
        return {};
    return FPanels[static_cast<size_t>(panel)]->text().toStdString();
}
