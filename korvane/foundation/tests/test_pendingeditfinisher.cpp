// An action reached without moving the focus (a shortcut, a tool button,
// the window's close) runs with what the focused field shows: its pending
// edit is finished first, exactly as leaving the field finishes it.
#include "foundation/pendingeditfinisher.h"
#include "foundation/qtnumericedit.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A window that notes what its fields hold when one of its actions runs.
class Window : public QWidget
{
public:
    Window()
    {
        auto* layout = new QVBoxLayout(this);
        number = new QtNumericEdit(this);
        number->setObjectName(QStringLiteral("le_freq"));
        number->setupFrequency(1e6, 18e9, 1e9, 3);
        number->setKeepsChosenValue(true);
        text = new QLineEdit(QStringLiteral("bench"), this);
        spin = new QSpinBox(this);
        spin->setRange(0, 100);
        spin->setValue(5);
        // Only a finished edit counts, as for a spin box bound to a store.
        spin->setKeyboardTracking(false);
        button = new QToolButton(this);
        button->setFocusPolicy(Qt::NoFocus);
        start = new QAction(QStringLiteral("Start"), this);
        start->setShortcut(QKeySequence(Qt::Key_F10));
        addAction(start);
        for (QWidget* w : {static_cast<QWidget*>(number), static_cast<QWidget*>(text), static_cast<QWidget*>(spin),
                           static_cast<QWidget*>(button)})
            layout->addWidget(w);
        QObject::connect(start, &QAction::triggered, this, [this] { note(); });
        QObject::connect(button, &QToolButton::clicked, this, [this] { note(); });
        QObject::connect(text, &QLineEdit::editingFinished, this, [this] { storedText = text->text(); });
    }
    // A focused line edit finishes its edit while the base deletes it, after
    // this part of the window is gone.
    ~Window() override { text->disconnect(this); }

    struct Seen {
        double value = 0;
        double chosen = 0;
        QString shown;
        QString text;
        int spin = 0;
    };
    QList<Seen> seen;
    QString storedText = QStringLiteral("bench");

    QtNumericEdit* number;
    QLineEdit* text;
    QSpinBox* spin;
    QToolButton* button;
    QAction* start;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        note();
        QWidget::closeEvent(event);
    }

private:
    void note() { seen << Seen{number->doubleValue(), number->chosenValue(), number->text(), storedText, spin->value()}; }
};

class PendingEditFinisherTest : public ::testing::Test
{
protected:
    void SetUp() override { makeWindow(); }

    void makeWindow()
    {
        window.reset();
        window = std::make_unique<Window>();
        window->show();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }

    // Typed into the field with real keys, neither Return nor Tab after.
    void type(QWidget* field, const QString& keys)
    {
        field->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
            spin->selectAll();
        QTest::keyClicks(field, keys);
    }

    PendingEditFinisher finisher;
    std::unique_ptr<Window> window;
};

struct Road {
    const char* name;
    std::function<void(Window&, QWidget* field)> act;
};

const Road kRoads[] = {
    {"shortcut", [](Window&, QWidget* field) { QTest::keyClick(field, Qt::Key_F10); }},
    {"tool button", [](Window& w, QWidget*) { QTest::mouseClick(w.button, Qt::LeftButton); }},
    {"close", [](Window& w, QWidget*) { w.close(); }},
};

TEST_F(PendingEditFinisherTest, EachRoadTakesTheNumberTheFieldShows)
{
    struct Case {
        const char* typed;
        double value;
        double chosen;
        const char* shown;
        bool refused;
    };
    const Case cases[] = {
        {"5 GHz", 5e9, 5e9, " 5.000 GHz", false},
        // Beyond the limit: held at it on the screen, the choice kept.
        {"20 GHz", 18e9, 20e9, " 18.000 GHz", false},
        // Refused: the field shows its value again and says so.
        {"abc", 1e9, 1e9, " 1.000 GHz", true},
    };
    for (const Road& road : kRoads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.typed);
            makeWindow();
            kvntest::TraceLines log;
            ASSERT_NO_FATAL_FAILURE(type(window->number, QLatin1String(c.typed)));
            ASSERT_EQ(window->number->text(), QLatin1String(c.typed)) << "nothing taken yet";
            road.act(*window, window->number);
            ASSERT_EQ(window->seen.size(), 1);
            const Window::Seen& s = window->seen.first();
            EXPECT_DOUBLE_EQ(s.value, c.value);
            EXPECT_DOUBLE_EQ(s.chosen, c.chosen);
            EXPECT_EQ(s.shown, QLatin1String(c.shown));
            // One line the user sees, naming the text and the field.
            const QStringList lines = log.take(Tracer::Info);
            const QString refusal = QStringLiteral("le_freq: \"%1\" is not a number; 1.000 GHz is kept.")
                                        .arg(QLatin1String(c.typed));
            EXPECT_EQ(lines.count(refusal), c.refused ? 1 : 0) << lines.join('\n').toStdString();
        }
    }
}

// A plain line edit and a spin box finish their edit on the same roads.
TEST_F(PendingEditFinisherTest, TextAndSpinBoxEditsAreFinishedToo)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        makeWindow();
        ASSERT_NO_FATAL_FAILURE(type(window->text, QStringLiteral("lab 2")));
        road.act(*window, window->text);
        ASSERT_EQ(window->seen.size(), 1);
        EXPECT_EQ(window->seen.first().text, QStringLiteral("lab 2"));

        makeWindow();
        ASSERT_NO_FATAL_FAILURE(type(window->spin, QStringLiteral("42")));
        ASSERT_EQ(window->spin->value(), 5) << "nothing taken yet";
        road.act(*window, window->spin);
        ASSERT_EQ(window->seen.size(), 1);
        EXPECT_EQ(window->seen.first().spin, 42);
    }
}

// Nothing typed, nothing done: the roads give no new value and no signal.
TEST_F(PendingEditFinisherTest, WithoutAnEditTheFieldIsLeftAlone)
{
    window->number->setFocus();
    QApplication::processEvents();
    QSignalSpy updated(window->number, &QtNumericEdit::valueUpdated);
    QSignalSpy finished(window->number, &QLineEdit::editingFinished);
    const QString shown = window->number->text();
    QTest::keyClick(window->number, Qt::Key_F10);
    QTest::mouseClick(window->button, Qt::LeftButton);
    EXPECT_EQ(window->seen.size(), 2);
    EXPECT_EQ(window->number->text(), shown);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(finished.count(), 0);
}

// An action the finished edit turned off does not run.
TEST_F(PendingEditFinisherTest, AnActionTheEditTurnedOffDoesNotRun)
{
    QObject::connect(window->number, &QtNumericEdit::valueUpdated, window.get(),
                     [this](double v) { window->start->setEnabled(v < 10e9); });
    ASSERT_NO_FATAL_FAILURE(type(window->number, QStringLiteral("12G")));
    QTest::keyClick(window->number, Qt::Key_F10);
    EXPECT_TRUE(window->seen.isEmpty());
    EXPECT_DOUBLE_EQ(window->number->doubleValue(), 12e9);
}

} // namespace
