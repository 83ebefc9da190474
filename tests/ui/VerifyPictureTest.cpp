// "Verify Picture" in the viewer: the display picture's counts checked in the background, the
// outcome in the progress panel; Esc and a new picture end a check; a picture still rendering
// is not checked.
#include "UiFixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kTimeoutMs = 300000;
#else
constexpr int kTimeoutMs = 60000;
#endif

class VerifyPictureTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowAtLeastSize();
        Form().mRB_Mandelbrot->setChecked(true);
    }

    TMandelbrotPlotter* Plotter() { return Main->MandelbrotPlotter(); }
    QString Panel() { return Main->ProgressPanel()->text(); }

    void ShowView(const char* maxIt, const char* xMin, const char* xMax, const char* yMin,
                  const char* yMax) {
        SetDisplayFields(maxIt, xMin, xMax, yMin, yMax);
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    }
    // Waits, running the event loop, until the panel shows `text` or the time is up.
    bool WaitForPanel(const QString& text, int timeoutMs = kTimeoutMs) {
        QElapsedTimer guard;
        guard.start();
        while (!Panel().contains(text) && guard.elapsed() < timeoutMs)
            QTest::qWait(20);
        return Panel().contains(text);
    }
};

// A deep view around i, 1e-30 wide: the deep engine's picture, checked by MPFR.
TEST_F(VerifyPictureTest, ReportsThatADeepPicturesPixelsAgree) {
    ShowView("1500", "-0.0000000000000000000000000000005", "0.0000000000000000000000000000005",
             "0.9999999999999999999999999999995", "1.0000000000000000000000000000005");
    ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    ASSERT_TRUE(Plotter()->ShowsDeepPicture());
    Form().VerifyPicture1->trigger();
    EXPECT_TRUE(Main->Verifier().IsRunning());
    // The window goes on working meanwhile: the panel shows how far the check is.
    ASSERT_TRUE(WaitForPanel(QStringLiteral("Verify: ")));
    ASSERT_TRUE(WaitForPanel(QStringLiteral(" agree"))) << Panel().toStdString();
    EXPECT_FALSE(Main->Verifier().IsRunning());
    ASSERT_TRUE(Main->Verifier().Report().has_value());
    const TVerifyReport& report = *Main->Verifier().Report();
    EXPECT_TRUE(report.FDeep);
    EXPECT_EQ(report.FSampled, 400);
    EXPECT_EQ(report.FDiffering, 0);
    EXPECT_GE(report.FAgreeing, 380);
    EXPECT_TRUE(
        Panel().startsWith(QStringLiteral("Verify: %1 of 400 pixels agree").arg(report.FAgreeing)))
        << Panel().toStdString();
    EXPECT_TRUE(Main->ProgressPanel()->isVisible());
    // The outcome stays while the picture does; the next picture takes it away.
    QTest::qWait(400);
    EXPECT_TRUE(Panel().contains(QStringLiteral(" agree")));
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    Main->UpdateProgress();
    EXPECT_FALSE(Panel().contains(QStringLiteral("Verify")));
    EXPECT_FALSE(Main->Verifier().Report().has_value());
}

// Inside the main cardioid at a huge limit the 80-bit picture is quick (its orbits are proven
// periodic) while plain iteration of its pixels takes minutes: Esc, or a new picture, ends it.
TEST_F(VerifyPictureTest, EscAndANewPictureStopACheck) {
    ShowView("200000000", "-0.1", "0.1", "-0.1", "0.1");
    ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    ASSERT_FALSE(Plotter()->ShowsDeepPicture());

    Form().VerifyPicture1->trigger();
    ASSERT_TRUE(WaitForPanel(QStringLiteral("Verify: 0 of 400 pixels")));
    QTest::keyClick(Main.get(), Qt::Key_Escape);
    EXPECT_FALSE(Main->Verifier().IsRunning());
    EXPECT_TRUE(Panel().startsWith(QStringLiteral("Verify: stopped"))) << Panel().toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(Panel().contains(QStringLiteral("of 400"))) << Panel().toStdString();

    Form().VerifyPicture1->trigger();
    ASSERT_TRUE(WaitForPanel(QStringLiteral("Verify: 0 of 400 pixels")));
    ShowView("100", "-2", "2", "-2", "2");
    ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    Main->UpdateProgress();
    EXPECT_FALSE(Main->Verifier().IsRunning());
    EXPECT_FALSE(Panel().contains(QStringLiteral("of 400"))) << Panel().toStdString();

    // The new picture is checked whole (it is an 80-bit one: against the plain 80-bit loop).
    Form().VerifyPicture1->trigger();
    ASSERT_TRUE(WaitForPanel(QStringLiteral("Verify: 400 of 400 pixels agree")))
        << Panel().toStdString();
    EXPECT_FALSE(Main->Verifier().Report()->FDeep);
}

TEST_F(VerifyPictureTest, APictureStillRenderingIsNotChecked) {
    Main->SetEngine(TEngineChoice::Deep);
    // c = 0 lies inside the set: its reference orbit runs the whole limit.
    ShowView("10000000", "-0.001", "0.001", "-0.001", "0.001");
    ASSERT_TRUE(Plotter()->IsRendering());
    Form().VerifyPicture1->trigger();
    EXPECT_FALSE(Main->Verifier().IsRunning());
    EXPECT_TRUE(Panel().contains(QStringLiteral("Verify: the picture is still rendering")))
        << Panel().toStdString();
    // Stopped, the picture keeps only some rows: not checked either.
    QTest::keyClick(Main.get(), Qt::Key_Escape);
    ASSERT_FALSE(Plotter()->IsRendering());
    Form().VerifyPicture1->trigger();
    EXPECT_FALSE(Main->Verifier().IsRunning());
    EXPECT_TRUE(Panel().contains(QStringLiteral("Verify: the picture has not been rendered whole")))
        << Panel().toStdString();
}

TEST(VerifyOutcomeText, SaysHowManyAgreeAndWhatDiffers) {
    struct TCase {
        int64_t Agreeing, Unstable, Differing, Largest;
        const char* Text;
    };
    const TCase cases[] = {
        {400, 0, 0, 0, "Verify: 400 of 400 pixels agree"},
        {397, 3, 0, 0, "Verify: 397 of 400 pixels agree, 3 unstable"},
        {399, 0, 1, 48,
         "Verify: 1 of 400 pixels differ (largest difference 48 iterations), 399 "
         "agree"},
        {390, 2, 8, 1,
         "Verify: 8 of 400 pixels differ (largest difference 1 iteration), 390 "
         "agree, 2 unstable"},
    };
    for (const TCase& c : cases) {
        TVerifyReport report;
        report.FSampled = 400;
        report.FAgreeing = c.Agreeing;
        report.FUnstable = c.Unstable;
        report.FDiffering = c.Differing;
        report.FLargestDifference = c.Largest;
        EXPECT_EQ(VerifyOutcomeText(report).toStdString(), c.Text);
    }
}

} // namespace
