#pragma once

#include "Colouring.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QDoubleSpinBox;

// The settings of the distance and slope colourings: every change is passed on at once (the
// caller recolours the picture on screen); OK keeps them, Cancel is the caller's to undo.
class TShadingDialog : public QDialog {
public:
    TShadingDialog(QWidget* parent, const TShading& shading,
                   std::function<void(const TShading&)> changed);
    const TShading& Shading() const { return FShading; }

private:
    void Changed();

    QDoubleSpinBox* FDistanceWidth;
    QDoubleSpinBox* FLightAngle;
    QDoubleSpinBox* FSlopeStrength;
    QCheckBox* FSlopeOverBands;
    TShading FShading;
    std::function<void(const TShading&)> FChanged;
};
