#ifndef KVN_DISPLAYS_TESTS_DISPLAYTESTSUPPORT_H
#define KVN_DISPLAYS_TESTS_DISPLAYTESTSUPPORT_H

// Small helpers of the display tests.

#include <QApplication>
#include <QByteArray>
#include <QContextMenuEvent>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <ostream>
#include <string>

// The process under a decimal-comma locale (C library and Qt) for the
// lifetime of the object; number texts must not follow it.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
        : m_qt(QLocale())
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        m_c = previous ? previous : "C";
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_ALL, m_c.c_str());
        QLocale::setDefault(m_qt);
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when the C library has no German locale installed.
    bool active = false;

private:
    std::string m_c;
    QLocale m_qt;
};

// The popup a context-menu event on the widget opened (closed again at
// once), or null when none opened.
inline QWidget* popupOpenedBy(QWidget* widget)
{
    QWidget* opened = nullptr;
    QTimer::singleShot(0, [&] {
        opened = QApplication::activePopupWidget();
        if (opened)
            opened->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(50, 60));
    QApplication::sendEvent(widget, &event);
    QCoreApplication::processEvents();
    return opened;
}

// U+2212 and U+03BC as they appear in readout texts.
inline QString minusSign() { return QString(QChar(0x2212)); }
inline QString micro() { return QString(QChar(0x03BC)); }

#endif
