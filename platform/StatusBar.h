#pragma once

#include <QStatusBar>

#include <string>
#include <vector>

class TFitLabel;

// A status bar of text panels, panel 0 first. Each panel has a width it keeps while its text
// fits; longer texts widen it. When the texts together need more room than the bar has, every
// panel gives up the same share and draws its text in a smaller size, so no text is cut.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    void SetPanelWidths(const std::vector<int>& widths);

    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    void SetPanelText(int panel, const std::string& text);
    std::string PanelText(int panel) const;
    // A panel whose text may be too long to read in a smaller size: it keeps the normal size and
    // leaves out the middle of the text where it must; the whole text is its tooltip.
    void SetPanelElided(int panel, bool elided);
    // Adds a widget right of the panels whose coming and going never changes the size of their
    // texts: it takes the room the last panel leaves, and the last panel, squeezed by it, keeps
    // its font and leaves out the middle of its text (the tooltip holds it whole).
    void AddYieldingWidget(QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitPanels();

    std::vector<TFitLabel*> FPanels;
    std::vector<int> FWidths;
    QWidget* FYielding = nullptr;
};
