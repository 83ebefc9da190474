#pragma once

#include <QStatusBar>

#include <string>
#include <vector>

class QLabel;

// A status bar of text panels with fixed widths, panel 0 first.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    void SetPanelWidths(const std::vector<int>& widths);

    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    void SetPanelText(int panel, const std::string& text);
    std::string PanelText(int panel) const;

private:
    std::vector<QLabel*> FPanels;
};
