/*
 * Edits a private copy of the shading settings and reports each change as it is made. The fields
 * are filled from the caller's settings first and connected last, so building the form reports
 * nothing. From then on an edit writes one field of FShading, and Changed passes the whole
 * structure to the callback. OK and Cancel close the dialog with a result; neither puts the
 * starting values back.
 */
#include "ShadingDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* SpinBox(QWidget* parent, const char* name, double low, double high, int decimals,
                        double step, double value, const QString& suffix) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // Range and decimals come before the value, because setValue clamps and rounds to those in
    // force: under the default range of 0 to 99.99 an angle of 135 would become 99.99.
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false); // a value typed digit by digit recolours once
    return box;
}

} // namespace

TShadingDialog::TShadingDialog(QWidget* parent, const TShading& shading,
                               std::function<void(const TShading&)> changed)
    : QDialog(parent), FShading(shading), FChanged(std::move(changed)) {
    setObjectName(QStringLiteral("ShadingDialog"));
    setWindowTitle(QStringLiteral("Shading"));
    FDistanceWidth = SpinBox(this, "DistanceWidth", 0.1, kMaxDistanceWidth, 2, 0.5,
                             shading.DistanceWidth, QStringLiteral(" px"));
    FDistanceWidth->setToolTip(
        QStringLiteral("Distance: pixels nearer to the set than this are darkened"));
    FLightAngle =
        SpinBox(this, "LightAngle", -360, 360, 1, 15, shading.LightAngle, QStringLiteral("\u00B0"));
    FLightAngle->setToolTip(
        QStringLiteral("Slope: where the light comes from, counterclockwise from the right"));
    FSlopeStrength =
        SpinBox(this, "SlopeStrength", 0, kMaxSlopeStrength, 2, 0.25, shading.SlopeStrength, {});
    FSlopeStrength->setToolTip(QStringLiteral("Slope: how steep the surface looks (0: flat)"));
    FSlopeOverBands = new QCheckBox(QStringLiteral("Shade the &bands"), this);
    FSlopeOverBands->setObjectName(QStringLiteral("SlopeOverBands"));
    FSlopeOverBands->setChecked(shading.SlopeOverBands);
    FSlopeOverBands->setToolTip(
        QStringLiteral("Slope: shade the bands instead of the smooth colours"));

    // The form starts without a parent; addLayout below hands it to the dialog's own layout, which
    // then owns it.
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Distance width:"), FDistanceWidth);
    form->addRow(QStringLiteral("&Light angle:"), FLightAngle);
    form->addRow(QStringLiteral("&Slope strength:"), FSlopeStrength);
    form->addRow(FSlopeOverBands);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Only the field edited changes: the others keep their values beyond the boxes' rounding.
    const auto follow = [this](QDoubleSpinBox* box, double TShading::*field) {
        // The field is captured by value, as follow's parameters are gone when the signal comes. A
        // width of 1.234 shows as 1.23, yet it stays 1.234 in FShading while only the angle is
        // edited.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, field](double value) {
            FShading.*field = value;
            Changed();
        });
    };
    follow(FDistanceWidth, &TShading::DistanceWidth);
    follow(FLightAngle, &TShading::LightAngle);
    follow(FSlopeStrength, &TShading::SlopeStrength);
    connect(FSlopeOverBands, &QCheckBox::toggled, this, [this](bool on) {
        FShading.SlopeOverBands = on;
        Changed();
    });
}

void TShadingDialog::Changed() {
    // Calling an empty std::function would throw; without a callback the edits are just collected
    // for Shading().
    if (FChanged)
        FChanged(FShading);
}
