// A gallery of the readouts as a window shows them: the numeric readout
// (dBm with peak line and icons) and its Nixie look, the three-antenna
// readout and the basic readout's three looks. Under Xvfb the picture is
// kept in KVN_SCREENSHOT_DIR for review.
#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgetnumeric3ch.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "gallerysupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The window is a value and the readouts are plain pointers: the layouts make them children of the
// window, which deletes them. They are valid as long as the gallery lives.
struct Gallery {
    QWidget window;
    CWidgetNumeric* numeric = nullptr;
    CWidgetNumeric* nixie = nullptr;
    CWidgetNumeric3Ch* antennas = nullptr;
    CWidgetBasicNumeric* digital = nullptr;
    CWidgetBasicNumeric* historic = nullptr;
    CWidgetBasicNumeric* analog = nullptr;
    QList<QWidget*> readouts;

    Gallery()
    {
        const CColorRepository colours;
        QPalette lcd;
        lcd.setColor(QPalette::Window, colours.getColor(ColorSlot::AppLcdBackground1, true));
        auto* grid = new QGridLayout(&window);
        // Puts a readout into a titled box with the LCD background and notes it in the list that
        // the test later walks through. A readout that does not pass through here is not checked.
        auto place = [&](QWidget* readout, const QString& title, int row, int column) {
            auto* box = new QGroupBox(title);
            auto* layout = new QVBoxLayout(box);
            readout->setAutoFillBackground(true);
            readout->setPalette(lcd);
            layout->addWidget(readout);
            grid->addWidget(box, row, column);
            readouts << readout;
        };
        numeric = new CWidgetNumeric;
        numeric->setValid(true);
        numeric->setRangeMin(1e-9);
        // Taken as watts, 10^-4.2345 is -42.345 dB above one watt, which is -12.345 dBm.
        numeric->setValueLog(std::pow(10.0, -4.2345), 1);
        // The second value is the ratio of the peak to the reading above: -3.8 + 4.2345 = 0.4345,
        // so a peak of -8 dBm stands 4.345 dB over -12.345 dBm. Change one of the three numbers
        // and the others must follow.
        numeric->setPeakLineLog(std::pow(10.0, -3.8), std::pow(10.0, 0.4345), 1);
        numeric->setPeakVisible(true);
        numeric->setAveraging(256);
        numeric->setAperture(0.02);
        numeric->setOffsetIcon(true);
        numeric->setDutyCycleIcon(true);
        numeric->setSParamIcon(true);
        numeric->setWarning(true);
        place(numeric, "Numeric: dBm, peak line, icons", 0, 0);

        nixie = new CWidgetNumeric;
        nixie->setValid(true);
        nixie->setValueLog(std::pow(10.0, -4.2345), 1);
        // The look is switched through the action, the way a user would do it from the menu.
        nixie->nixieAction()->setChecked(true);
        place(nixie, "Numeric: Nixie look", 0, 1);

        antennas = new CWidgetNumeric3Ch;
        antennas->setValid(true);
        // The middle antenna has no number, so the picture also shows how a missing reading looks
        // between two good ones.
        antennas->setValuesWatt(1.234e-3, std::nan(""), 0.19e-3);
        antennas->setAveraging(64);
        antennas->setAperture(0.001);
        antennas->setHold(true);
        place(antennas, "Three antennas", 1, 0);

        digital = new CWidgetBasicNumeric;
        digital->setValid(true);
        digital->setValue(0.0037, "W");
        place(digital, "Basic: digital", 1, 1);

        historic = new CWidgetBasicNumeric;
        historic->setValid(true);
        historic->setValue(-12.345, "dB");
        historic->setMode(CWidgetBasicNumeric::Historic);
        place(historic, "Basic: historic", 2, 0);

        analog = new CWidgetBasicNumeric;
        analog->setValid(true);
        // Several readings instead of one give the gauge a spread to work with: the lowest is -50,
        // the highest -48.7 and the last -49.6. They go in while the readout still has its first
        // look, so the change of mode below must keep them.
        for (double v : {-50.0, -48.7, -49.2, -49.6})
            analog->setValue(v, "dBm");
        analog->setMode(CWidgetBasicNumeric::Analog);
        place(analog, "Basic: analogue", 2, 1);
        for (int r = 0; r < 3; ++r)
            grid->setRowStretch(r, 1);
        window.setWindowTitle("Readouts");
    }
};

} // namespace

// Builds the gallery once and has it shown at a large and a small size. For each readout the
// callback checks the painted texts and then the pixels of the window's picture. The gallery must
// outlive the call, because the callback holds it by reference.
TEST(ReadoutGalleryTest, ScreenshotShowsEveryReadoutReadableAndUnclipped)
{
    Gallery gallery;
    shootGallery(gallery.window,
                 {{QSize(1200, 900), "displays_readouts.png"}, {QSize(820, 620), "displays_readouts_small.png"}},
                 gallery.readouts, [&](QWidget* readout, const QImage& shot) {
                     // Called for the historic look as well: its count may be zero, but a text
                     // that it does paint is still checked.
                     const int texts = expectTextsInside(readout);
                     // The historic look of a dB reading is tubes alone.
                     if (readout != gallery.historic) {
                         EXPECT_GT(texts, 0);
                     }
                     // Counts pixels in the readout's part of the window picture. For the historic
                     // look this is the only check that something was drawn at all.
                     EXPECT_GT(inkedPixels(shot, readout, &gallery.window), 100);
                 });
}
