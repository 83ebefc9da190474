/*
 * Shows the main window's settings records for editing and writes the edits back. A show made by
 * the program runs FormShow, which loads the fields and copies the palette into FColors; the
 * accept button parses the fields and stores them together with those colours. The two check boxes
 * do not wait for it: eventFilter catches their mouse release, updates the navigation record and
 * repaints the navigation picture at once. A colour picked by double click stays in FColors and
 * its swatch until the accept button is pressed.
 */
#include "OptionForm.h"

#include "Dialogs.h"
#include "Gradient.h"
#include "Guarded.h"
#include "MainForm.h"
#include "NumberFormat.h"
#include "ui_OptionForm.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QStyle>

TF_Option* F_Option = nullptr;

namespace {

// A type of its own, so that the accept handler can show this text with the allowed range, while a
// failed conversion gets the general one.
class EWorkerCount : public std::runtime_error {
public:
    EWorkerCount()
        : std::runtime_error("Error: The number of processors must be from " +
                             std::to_string(TF_Option::kMinWorkers) + " to " +
                             std::to_string(TF_Option::kMaxWorkers) + "!") {}
};

// Both limits are themselves allowed; a number outside them throws EWorkerCount.
int32_t WorkerCount(const QString& text) {
    const int32_t count = StrToInt(text.toStdString());
    if (count < TF_Option::kMinWorkers || count > TF_Option::kMaxWorkers)
        throw EWorkerCount();
    return count;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

} // namespace

TF_Option::TF_Option(TF_MainForm* mainForm, QWidget* parent)
    : QDialog(parent), FUi(new Ui::TF_Option), FMainForm(mainForm) {
    FUi->setupUi(this);
    // The start size, grown where the fonts need more room; the user does not resize it.
    setFixedSize(sizeHint().expandedTo(QSize(195, 299)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    FUi->NaviViewAcceptBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // A push button in a QDialog is otherwise pressed by Enter, so Enter in one of the edits would
    // accept the whole form.
    FUi->NaviViewAcceptBtn->setAutoDefault(false);
    connect(FUi->NaviViewAcceptBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { NaviViewAcceptBtnClick(); }); });
    // The boxes are watched through eventFilter rather than their signals, so only a mouse release
    // applies an overlay at once.
    FUi->mCB_PaintSP->installEventFilter(this);
    FUi->mCB_PaintCircles->installEventFilter(this);
    TImage* swatches[] = {FUi->Color1Image, FUi->Color2Image, FUi->Color3Image,
                          FUi->Color4Image, FUi->Color5Image, FUi->Color6Image,
                          FUi->Color7Image, FUi->Color8Image, FUi->Color9Image};
    for (int i = 0; i < 9; ++i) {
        TImage* swatch = swatches[i];
        // Tags run from 1 to 9, the number painted on the swatch; ColorChooseDblClick subtracts 1
        // to get the index into FColors.
        swatch->Tag = i + 1;
        // The pointer is captured by value, as the loop's variable is gone when the double click
        // comes.
        swatch->OnDblClick = [this, swatch] { Guarded([&] { ColorChooseDblClick(swatch); }); };
    }
}

// Defaulted here because deleting FUi needs the complete Ui::TF_Option, which the header only
// declares.
TF_Option::~TF_Option() = default;

void TF_Option::Guarded(const std::function<void()>& handler) { RunGuarded(this, handler); }

// Sends the release on to the box itself and then runs the handler. Sending it enters this filter
// a second time; FForwardingRelease lets that inner pass through to the box instead of forwarding
// it again without end.
bool TF_Option::eventFilter(QObject* watched, QEvent* event) {
    const bool box = watched == FUi->mCB_PaintSP || watched == FUi->mCB_PaintCircles;
    if (box && event->type() == QEvent::MouseButtonRelease && !FForwardingRelease) {
        // The box toggles on its release first; the handler then reads the new state.
        FForwardingRelease = true;
        QCoreApplication::sendEvent(watched, event);
        FForwardingRelease = false;
        if (watched == FUi->mCB_PaintSP)
            Guarded([this] { mCB_PaintSPMouseUp(); });
        else
            Guarded([this] { mCB_PaintCirclesMouseUp(); });
        // The box has already had its release; letting this one through as well would deliver it
        // twice.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A spontaneous show comes from the window system, such as a restore after minimising. Refilling
// the form then would discard what the user has typed but not accepted.
void TF_Option::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TF_Option::FormShow() {
    Ui::TF_Option& f = *FUi;
    FColorImages = {f.Color1Image, f.Color2Image, f.Color3Image, f.Color4Image, f.Color5Image,
                    f.Color6Image, f.Color7Image, f.Color8Image, f.Color9Image};
    const TSettingsStruct& navi = FMainForm->NaviSettings();
    {
        // setChecked would otherwise emit the boxes' signals as if the user had changed them.
        const QSignalBlocker blockCircles(f.mCB_PaintCircles);
        const QSignalBlocker blockPoints(f.mCB_PaintSP);
        f.mCB_PaintCircles->setChecked(navi.Options.PaintCircles);
        f.mCB_PaintSP->setChecked(navi.Options.PaintSP);
    }
    f.mMaxItNavi->setText(QString::fromStdString(IntToStr(navi.Options.MaxIt)));
    f.mProcessorCountEdt->setText(QString::fromStdString(IntToStr(navi.Options.ProcessorCount)));
    f.mEngineCombo->setCurrentIndex(static_cast<int>(FMainForm->Engine()));
    f.mXminEditNavi->setText(QString::fromStdString(FloatToStr(navi.XMin)));
    f.mYminEditNavi->setText(QString::fromStdString(FloatToStr(navi.YMin)));
    // The record keeps a corner and a range, the form two edges: XMin -2 with XRange 3 is shown as
    // -2 and 1, and the accept handler subtracts to get 3 again.
    f.mXmaxEditNavi->setText(QString::fromStdString(FloatToStr(navi.XMin + navi.XRange)));
    f.mYmaxEditNavi->setText(QString::fromStdString(FloatToStr(navi.YMin + navi.YRange)));
    const TColorTripleArray& palette = FMainForm->DisplaySettings().Options.Colors;
    // With a palette shorter than nine colours, the remaining swatches and FColors entries stay as
    // they are.
    for (int32_t i = 0; i < 9 && i < palette.Length(); ++i) {
        FColors[static_cast<size_t>(i)] = TripleToColor(palette.Get(i));
        PaintSwatch(FColorImages[static_cast<size_t>(i)], FColors[static_cast<size_t>(i)], i + 1);
    }
    if (FMainForm->JuliaPlotter())
        FMainForm->JuliaPlotter()->PaintColorBar(f.mColoringImage);
}

// Reads the form into both records. A text that is not a number or a worker count out of range
// ends the reading with a message box; other exceptions pass on to Guarded.
void TF_Option::NaviViewAcceptBtnClick() {
    Ui::TF_Option& f = *FUi;
    TSettingsStruct& navi = FMainForm->NaviSettings();
    TSettingsStruct& display = FMainForm->DisplaySettings();
    try {
        // The count is checked before it is assigned, so a rejected one leaves both records
        // untouched.
        display.Options.ProcessorCount = WorkerCount(f.mProcessorCountEdt->text());
        navi.Options.Colored = false;
        navi.Options.PaintSP = f.mCB_PaintSP->isChecked();
        navi.Options.PaintCircles = f.mCB_PaintCircles->isChecked();
        navi.Options.MaxIt = StrToInt(Text(f.mMaxItNavi));
        navi.Options.ProcessorCount = WorkerCount(f.mProcessorCountEdt->text());
        FMainForm->SetEngine(static_cast<TEngineChoice>(f.mEngineCombo->currentIndex()));
        // All four edges are parsed before the first is stored, so the view never mixes new edges
        // with old ones when one of them is not a number.
        const long double xMin = StrToFloat(Text(f.mXminEditNavi));
        const long double yMin = StrToFloat(Text(f.mYminEditNavi));
        const long double xMax = StrToFloat(Text(f.mXmaxEditNavi));
        const long double yMax = StrToFloat(Text(f.mYmaxEditNavi));
        navi.XMin = xMin;
        navi.XRange = xMax - xMin;
        navi.YMin = yMin;
        navi.YRange = yMax - yMin;
        // Values and edits are listed in the same order, left, lower, right, upper by their names,
        // and must stay paired.
        FMainForm->SetNaviFieldBounds(
            FieldBounds({xMin, yMin, xMax, yMax},
                        {f.mXminEditNavi, f.mYminEditNavi, f.mXmaxEditNavi, f.mYmaxEditNavi}));
        // In place: every record, plotter and running render sharing the palette sees it.
        for (int32_t i = 0; i < 9 && i < display.Options.Colors.Length(); ++i)
            display.Options.Colors.Set(i, ColorToTriple(FColors[static_cast<size_t>(i)]));
        // The colour bar is drawn in the main window and in this dialog, after the palette has its
        // new colours.
        if (FMainForm->JuliaPlotter()) {
            FMainForm->JuliaPlotter()->PaintColorBar(FMainForm->ColorBarImage());
            FMainForm->JuliaPlotter()->PaintColorBar(f.mColoringImage);
        }
    } catch (const EConvertError&) {
        ShowErrorBox(this, kNotANumber);
    } catch (const EWorkerCount& error) {
        ShowErrorBox(this, error.what());
    }
}

void TF_Option::mCB_PaintSPMouseUp() {
    FMainForm->NaviSettings().Options.PaintSP = FUi->mCB_PaintSP->isChecked();
    ShowNavigationOverlays();
}

void TF_Option::mCB_PaintCirclesMouseUp() {
    FMainForm->NaviSettings().Options.PaintCircles = FUi->mCB_PaintCircles->isChecked();
    ShowNavigationOverlays();
}

void TF_Option::ShowNavigationOverlays() {
    // Without a navigation plotter only the record changes.
    if (TMandelbrotPlotter* plotter = FMainForm->NaviPlotter()) {
        plotter->ApplySettings(FMainForm->NaviSettings(), false);
        plotter->Paint(FMainForm->NavigationImage());
    }
}

void TF_Option::ColorChooseDblClick(TImage* sender) {
    const int number = sender->Tag;
    // Checked before the subtraction: a tag of 0 would otherwise wrap to a huge unsigned index.
    if (number < 1 || number > 9)
        return;
    const size_t index = static_cast<size_t>(number - 1);
    const auto chosen = ExecuteColorDialog(this, FColors[index]);
    if (!chosen)
        return;
    FColors[index] = *chosen;
    // FColorImages is filled by FormShow; before that its entries are null and the sender is
    // painted instead.
    PaintSwatch(FColorImages[index] ? FColorImages[index] : sender, *chosen, number);
}

// Fills the whole image with the colour and writes the number on top; a null or empty image is
// left alone.
void TF_Option::PaintSwatch(TImage* image, TColor color, int number) {
    if (!image || image->ImageWidth() <= 0 || image->ImageHeight() <= 0)
        return;
    TCanvas& canvas = image->Canvas();
    canvas.Pen.Color = color;
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Pen.Mode = TPenMode::pmCopy;
    canvas.Brush.Color = color;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(TRect{0, 0, image->ImageWidth(), image->ImageHeight()});
    // Inverts the low sixteen bits and keeps the rest, so the number differs from its ground:
    // 0x123456 gives 0x12CBA9.
    canvas.Font.Color = color ^ 0x00FFFF;
    canvas.Font.Size = 10;
    canvas.Font.Bold = true;
    canvas.TextOut(6, 3, IntToStr(number));
}
