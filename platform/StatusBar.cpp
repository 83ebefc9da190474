#include "StatusBar.h"

#include "FitLabel.h"

#include <QFontMetricsF>
#include <QLayout>

#include <algorithm>
#include <cmath>

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

void TStatusBar::SetPanelWidths(const std::vector<int>& widths) {
    for (TFitLabel* panel : FPanels)
        delete panel;
    FPanels.clear();
    FWidths = widths;
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* panel = new TFitLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // The last panel takes the remaining width.
        addWidget(panel, i + 1 == widths.size() ? 1 : 0);
        FPanels.push_back(panel);
    }
    FitPanels();
}

void TStatusBar::SetPanelText(int panel, const std::string& text) {
    if (panel < 0 || panel >= PanelCount())
        return;
    const QString shown = QString::fromStdString(text);
    if (FPanels[static_cast<size_t>(panel)]->text() == shown)
        return;
    TFitLabel* label = FPanels[static_cast<size_t>(panel)];
    label->setText(shown);
    label->setToolTip(label->ElidesMiddle() ? shown : QString());
    FitPanels();
}

void TStatusBar::SetPanelElided(int panel, bool elided) {
    if (panel < 0 || panel >= PanelCount())
        return;
    TFitLabel* label = FPanels[static_cast<size_t>(panel)];
    label->SetElideMiddle(elided);
    label->setToolTip(elided ? label->text() : QString());
}

void TStatusBar::AddYieldingWidget(QWidget* widget) {
    FYielding = widget;
    addPermanentWidget(widget);
    FitPanels();
}

std::string TStatusBar::PanelText(int panel) const {
    if (panel < 0 || panel >= PanelCount())
        return {};
    return FPanels[static_cast<size_t>(panel)]->text().toStdString();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    FitPanels();
}

void TStatusBar::FitPanels() {
    if (FPanels.empty())
        return;
    // What the panels want: their own width, or their whole text at the normal size.
    std::vector<int> wanted;
    int total = 0;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        const TFitLabel* panel = FPanels[i];
        const int frame = panel->frameWidth() * 2 + 2 * panel->margin() + 4;
        const int text = static_cast<int>(
            std::ceil(QFontMetricsF(panel->font()).horizontalAdvance(panel->text())));
        wanted.push_back(std::max(FWidths[i], text + frame));
        total += wanted.back();
    }
    // The room left by the widgets that are not panels (stop button, size grip), the yielding
    // one aside.
    int others = 0;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != FYielding && child->isVisibleTo(this) &&
            std::find(FPanels.begin(), FPanels.end(), child) == FPanels.end())
            others += child->sizeHint().width() + 4;
    }
    const int room = width() - others - 4 * static_cast<int>(FPanels.size());
    const double share = total > room && room > 0 ? static_cast<double>(room) / total : 1.0;
    // The last panel takes what is left; its minimum stays its own width, so that the texts
    // never make the bar (and with it the window) wider.
    for (size_t i = 0; i + 1 < FPanels.size(); ++i)
        FPanels[i]->setFixedWidth(static_cast<int>(std::floor(wanted[i] * share)));
    TFitLabel* last = FPanels.back();
    last->setMinimumWidth(std::min(FWidths.back(), std::max(room, 0)));
    if (FYielding)
        last->SetFitWidth(static_cast<int>(std::floor(wanted.back() * share)));
}
