#ifndef KVN_FOUNDATION_APPLICATIONSTYLESHEET_H
#define KVN_FOUNDATION_APPLICATIONSTYLESHEET_H

#include <QString>
#include <QVariant>

#include <initializer_list>

class QWidget;

// The program's own look, generated from the colour repository and scaled to
// the screen. Every call reads the colours and the screen anew.
QString buildApplicationStyleSheet();

// One rule for the LCD frames of the readouts; flat drops the gradient.
QString lcdPanelStyleSheet(const QString& selector, bool flat);
// Gives the readouts' frames that rule; false where they had it already.
bool showLcdPanels(std::initializer_list<QWidget*> frames, bool flat);

// Logical DPI of the first screen over 96; 1.0 when there is no screen
// (e.g. in a process with only a QCoreApplication).
double screenScaleFactor();

// The sheet's scaled length N at the factor f: int(N * f + 0.5) pixels.
int scaledStyleLength(int n, double factor);

// Sets a property that the style sheet selects on (as "expanding") and has
// the widget styled anew when it was styled before: a selector is matched
// when the widget is polished, not when the property changes.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

// The style sheet's images are compiled into a static library; this makes
// sure they are linked and registered.
void initStyleSheetResources();

#endif
