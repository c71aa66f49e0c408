/*
 * Makes one program window by its class name, outside the running program, and writes down what
 * can be observed of it: its answers, its meta-object methods, its widget tree, the texts it asks
 * to have translated, the settings it stores, the prompts and the trace lines. takeWindowCensus
 * drives it through up to three separately made windows: one is shown, pictured and typed into,
 * one reads and writes a fixed settings file, and one opens dialogs if its class has any listed.
 * The tree text and the pictures come from the same walk, so the rectangles saved beside a picture
 * belong to the widgets named in the text. Paths, sort orders, masks and a fixed clock keep the
 * result comparable between runs. prepareProgramLook sets application-wide state such as locale,
 * style and style sheet, so it belongs before the first census, and writeCensus stores the
 * finished result.
 */
#include "windowcensus.h"

#include "tracelines.h"
#include "typing.h"

#include "displays/cwidgetlog.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/cappoptions.h"
#include "foundation/ccolorrepository.h"
#include "foundation/formscrollarea.h"
#include "foundation/iconcachingstyle.h"
#include "foundation/qtnumericedit.h"
#include "foundation/uiprompter.h"
#include "foundation/unstyledwidgetguard.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/windowregistry.h"
#include "resources/kvnresources.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "windowbase/basedlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMetaMethod>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTranslator>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

namespace census {
namespace {

// The main window's size when the windows are made in it, the size every
// window is looked at, and the width of the settings column.
const QSize kMainWindowSize(1280, 960);
// A lower bound rather than a fixed size: show() expands it to the frame's minimum size hint, so a
// frame that needs 1000x500 is looked at in 1000x680.
const QSize kWindowSize(960, 680);
// The starting width; fitPage() goes wider when the contents need it.
constexpr int kPageWidth = 380;
// What the data logger's clock shows.
const QDateTime kLoggerClock(QDate(2000, 1, 1), QTime(12, 0, 0));
// Item views list at most this many rows, a tree at most this deep.
constexpr int kMaxRows = 100;
// Depth counts from 0 at the view's root, so rows on levels 0 to 4 are listed.
constexpr int kMaxDepth = 4;

// Puts a text on one line in unambiguous form, which the census needs because its sections are
// line by line. The backslash is escaped too, so a real line break (\n) and a typed backslash
// followed by n (\\n) stay different.
QString quoted(const QString& s)
{
    QString out(QLatin1Char('"'));
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // The remaining control characters become two hex digits, so 0x1b is written as \x1b.
            // Everything from 0x20 up, non-ASCII included, passes unchanged.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The folder of the settings files the census hands to the window.
QString& settingsFolder()
{
    // Empty until takeWindowCensus() sets it, which masked() has to allow for.
    static QString folder;
    return folder;
}

// What differs from run to run in a text is named instead: the program's
// folder (another in each build tree) as "<bin>", the folder of the
// settings files as "<settings>", the home folder as "~", and the salt and
// hash of a stored password.
QString masked(QString s)
{
    // Replaced ahead of the home folder, because a build tree often lies inside it: the other way
    // round the path would already start with "~" and no longer match.
    s.replace(QCoreApplication::applicationDirPath(), QStringLiteral("<bin>"));
    // QString::replace() with an empty search text would insert the replacement around every
    // character.
    if (!settingsFolder().isEmpty())
        s.replace(settingsFolder(), QStringLiteral("<settings>"));
    const QString home = QDir::homePath();
    // A home folder of "/" would otherwise turn every slash in the text into "~".
    if (home.size() > 1)
        s.replace(home, QStringLiteral("~"));
    // Keeps the scheme and the iteration count, which are the same from run to run:
    // "pbkdf2-sha256$1000$AbC=$xYz=" becomes "pbkdf2-sha256$1000$<salt>$<hash>".
    static const QRegularExpression salted(QStringLiteral("(pbkdf2-[a-z0-9]+\\$[0-9]+\\$)[A-Za-z0-9+/=]+\\$[A-Za-z0-9+/=]+"));
    s.replace(salted, QStringLiteral("\\1<salt>$<hash>"));
    return s;
}

// Shortens the pixels to 16 hex digits, the first 8 bytes of a SHA-1. The image is brought to one
// format first, so equal pixels give equal text whatever format they were stored in. The
// dimensions do not enter the hash, which is why answers() writes the size next to it.
QString imageHash(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (int y = 0; y < argb.height(); ++y)
        h.addData(reinterpret_cast<const char*>(argb.constScanLine(y)), argb.width() * 4);
    return QString::fromLatin1(h.result().toHex().left(16));
}

// Every text a window asks to have translated, by context.
class TranslationRecorder : public QTranslator
{
public:
    // Notes the request and returns a null string, which Qt takes as "no translation here": it
    // goes on to other translators or to the source text, so the recorder does not change what the
    // window shows.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int) const override
    {
        QString line = QString::fromUtf8(context) + QLatin1Char(' ') + quoted(QString::fromUtf8(sourceText));
        if (disambiguation && *disambiguation)
            line += QStringLiteral(" (%1)").arg(quoted(QString::fromUtf8(disambiguation)));
        // Translation may be asked for from any thread, so the set is touched only under the lock.
        const QMutexLocker lock(&m_mutex);
        // A set, because a text asked for many times, for instance on every repaint, should count
        // once; how often it is asked may vary between runs.
        m_lines.insert(line);
        return QString();
    }
    void clear()
    {
        const QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }
    // No translation file is loaded, which the base class would report as empty, and
    // installTranslator() treats an empty translator as a failure.
    bool isEmpty() const override { return false; }

    QStringList lines() const
    {
        const QMutexLocker lock(&m_mutex);
        QStringList l = m_lines.values();
        l.sort();
        return l;
    }

private:
    // Mutable, because QTranslator::translate() is const and yet has to record.
    mutable QMutex m_mutex;
    mutable QSet<QString> m_lines;
};

// ---- the object tree ------------------------------------------------------

QString actionLine(const QAction* a)
{
    // Lists the caption and then just what departs from a plain, enabled, visible action, so an
    // ordinary entry stays a single quoted word.
    QStringList parts;
    if (a->isSeparator())
        parts << QStringLiteral("separator");
    else
        parts << quoted(a->text());
    if (!a->objectName().isEmpty())
        parts << QStringLiteral("name=") + a->objectName();
    if (a->isCheckable())
        parts << (a->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    if (!a->isEnabled())
        parts << QStringLiteral("disabled");
    if (!a->isVisible())
        parts << QStringLiteral("invisible");
    if (!a->icon().isNull())
        parts << QStringLiteral("icon");
    if (!a->shortcut().isEmpty())
        parts << QStringLiteral("shortcut=") + a->shortcut().toString(QKeySequence::PortableText);
    const QString tip = a->toolTip();
    // An action without a tip of its own answers with its caption stripped of the mnemonic, so
    // "&Open" reports "Open". Such derived tips are left out and the ones set on purpose remain.
    if (!tip.isEmpty() && tip != a->text() && tip != QString(a->text()).remove(QLatin1Char('&')))
        parts << QStringLiteral("tip=") + quoted(tip);
    if (a->menu())
        parts << QStringLiteral("menu=") + quoted(a->menu()->title());
    return parts.join(QLatin1Char(' '));
}

// Writes one line for each row, with the row's number added to the path, and goes down into
// children before the next row. Row 2 under row 0 of a view thus ends in "/row0/row2".
void describeModel(const QAbstractItemModel* model, const QModelIndex& parent, const QString& path, int depth,
                   QStringList& out)
{
    const int rows = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    for (int r = 0; r < rows && r < kMaxRows; ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex i = model->index(r, c, parent);
            QString cell = quoted(model->data(i, Qt::DisplayRole).toString());
            const QVariant check = model->data(i, Qt::CheckStateRole);
            // A cell without a check box has no value for this role; with one, the number is
            // Qt::CheckState: 0 unchecked, 1 partly, 2 checked.
            if (check.isValid())
                cell += QStringLiteral("[%1]").arg(check.toInt());
            if (!(model->flags(i) & Qt::ItemIsEnabled))
                cell += QStringLiteral("[disabled]");
            cells << cell;
        }
        const QString rowPath = QStringLiteral("%1/row%2").arg(path).arg(r);
        out << rowPath + QStringLiteral("  ") + cells.join(QLatin1Char(' '));
        // By Qt's convention the children of a row hang under its first column, so the other
        // columns are not searched.
        const QModelIndex first = model->index(r, 0, parent);
        if (depth < kMaxDepth && model->hasChildren(first))
            describeModel(model, first, rowPath, depth + 1, out);
    }
    // Says how much was cut: a model of 250 rows gives rows 0 to 99 and then a line ending in "250
    // rows".
    if (rows > kMaxRows)
        out << QStringLiteral("%1/...  %2 rows").arg(path).arg(rows);
}

// What a widget of its kind shows and holds.
QStringList widgetValues(QWidget* w)
{
    // The first matching branch decides, and a widget of a kind not named here gives an empty
    // list. Most branches leave out values that equal Qt's default, so a new entry in a line means
    // a real setting.
    QStringList v;
    const auto add = [&v](const QString& key, const QString& value) { v << key + QLatin1Char('=') + value; };
    if (auto* l = qobject_cast<QLabel*>(w)) {
        add(QStringLiteral("text"), quoted(masked(l->text())));
        const QPixmap pixmap = l->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull())
            add(QStringLiteral("pixmap"), sizeText(pixmap.size()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        add(QStringLiteral("text"), quoted(b->text()));
        if (b->isCheckable())
            v << (b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
        if (!b->icon().isNull())
            v << QStringLiteral("icon");
        if (auto* t = qobject_cast<QToolButton*>(w)) {
            if (t->toolButtonStyle() != Qt::ToolButtonIconOnly)
                add(QStringLiteral("style"), QString::number(int(t->toolButtonStyle())));
            if (t->popupMode() != QToolButton::DelayedPopup)
                add(QStringLiteral("popup"), QString::number(int(t->popupMode())));
            if (t->arrowType() != Qt::NoArrow)
                add(QStringLiteral("arrow"), QString::number(int(t->arrowType())));
        }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        add(QStringLiteral("text"), quoted(masked(e->text())));
        if (!e->placeholderText().isEmpty())
            add(QStringLiteral("placeholder"), quoted(e->placeholderText()));
        if (e->isReadOnly())
            v << QStringLiteral("readonly");
        if (e->echoMode() != QLineEdit::Normal)
            add(QStringLiteral("echo"), QString::number(int(e->echoMode())));
        // 32767 is the default maximum length of a QLineEdit, so just a deliberate limit is
        // listed.
        if (e->maxLength() != 32767)
            add(QStringLiteral("maxlength"), QString::number(e->maxLength()));
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
        add(QStringLiteral("text"), quoted(s->text()));
        if (s->isReadOnly())
            v << QStringLiteral("readonly");
        // The shared base class has no range, so it is read from the concrete type. The text above
        // already includes any prefix and suffix.
        if (auto* i = qobject_cast<QSpinBox*>(w))
            add(QStringLiteral("range"), QStringLiteral("%1..%2 step %3").arg(i->minimum()).arg(i->maximum()).arg(i->singleStep()));
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
            add(QStringLiteral("range"), QStringLiteral("%1..%2 step %3 decimals %4")
                                             .arg(d->minimum()).arg(d->maximum()).arg(d->singleStep()).arg(d->decimals()));
        else if (auto* t = qobject_cast<QDateTimeEdit*>(w))
            add(QStringLiteral("format"), quoted(t->displayFormat()) + QStringLiteral(" min=") +
                                              t->minimumDateTime().toString(Qt::ISODate) + QStringLiteral(" max=") +
                                              t->maximumDateTime().toString(Qt::ISODate));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i) {
            QString item = quoted(masked(c->itemText(i)));
            const QVariant data = c->itemData(i);
            // An entry with user data is written as caption=data, for example "Fast"="2"; one
            // without stays a bare caption.
            if (data.isValid())
                item += QLatin1Char('=') + quoted(masked(data.toString()));
            items << item;
        }
        add(QStringLiteral("index"), QString::number(c->currentIndex()));
        if (c->isEditable())
            add(QStringLiteral("edit"), quoted(masked(c->currentText())));
        add(QStringLiteral("items"), QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
        add(QStringLiteral("value"), QStringLiteral("%1 in %2..%3").arg(sl->value()).arg(sl->minimum()).arg(sl->maximum()));
    } else if (auto* p = qobject_cast<QProgressBar*>(w)) {
        add(QStringLiteral("value"), QStringLiteral("%1 in %2..%3").arg(p->value()).arg(p->minimum()).arg(p->maximum()));
        add(QStringLiteral("text"), quoted(p->text()));
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        add(QStringLiteral("text"), quoted(masked(t->toPlainText())));
        if (t->isReadOnly())
            v << QStringLiteral("readonly");
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
        add(QStringLiteral("text"), quoted(masked(t->toPlainText())));
        if (t->isReadOnly())
            v << QStringLiteral("readonly");
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        add(QStringLiteral("title"), quoted(g->title()));
        if (g->isCheckable())
            v << (g->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
        QStringList tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs << quoted(t->tabText(i)) + (t->isTabEnabled(i) ? QString() : QStringLiteral("[disabled]"));
        add(QStringLiteral("index"), QString::number(t->currentIndex()));
        add(QStringLiteral("tabs"), QLatin1Char('[') + tabs.join(QLatin1Char(',')) + QLatin1Char(']'));
    } else if (auto* t = qobject_cast<QTabBar*>(w)) {
        // The bar inside a QTabWidget would repeat the tabs already listed for its parent, so just
        // free-standing bars are described.
        if (!qobject_cast<QTabWidget*>(w->parentWidget())) {
            QStringList tabs;
            for (int i = 0; i < t->count(); ++i)
                tabs << quoted(t->tabText(i));
            add(QStringLiteral("index"), QString::number(t->currentIndex()));
            add(QStringLiteral("tabs"), QLatin1Char('[') + tabs.join(QLatin1Char(',')) + QLatin1Char(']'));
        }
    } else if (auto* s = qobject_cast<QStackedWidget*>(w)) {
        add(QStringLiteral("index"), QString::number(s->currentIndex()));
    } else if (auto* s = qobject_cast<QSplitter*>(w)) {
        QStringList sizes;
        for (int n : s->sizes())
            sizes << QString::number(n);
        add(QStringLiteral("sizes"), sizes.join(QLatin1Char(',')));
    } else if (auto* n = qobject_cast<QLCDNumber*>(w)) {
        add(QStringLiteral("value"), QString::number(n->value()));
    } else if (auto* m = qobject_cast<QMenu*>(w)) {
        add(QStringLiteral("title"), quoted(m->title()));
    }
    return v;
}

// The attributes every widget has, where they differ from Qt's defaults.
QStringList widgetAttributes(QWidget* w)
{
    // Complements widgetValues(): these attributes exist on a widget of any kind, and walk() puts
    // both lists on the same line.
    QStringList v;
    const auto add = [&v](const QString& key, const QString& value) { v << key + QLatin1Char('=') + value; };
    if (w->isWindow() && !w->windowTitle().isEmpty())
        add(QStringLiteral("title"), quoted(w->windowTitle()));
    if (!w->toolTip().isEmpty())
        add(QStringLiteral("tip"), quoted(masked(w->toolTip())));
    if (!w->statusTip().isEmpty())
        add(QStringLiteral("status"), quoted(w->statusTip()));
    if (!w->whatsThis().isEmpty())
        add(QStringLiteral("whatsthis"), quoted(w->whatsThis()));
    if (!w->accessibleName().isEmpty())
        add(QStringLiteral("accessible"), quoted(w->accessibleName()));
    if (w->minimumSize() != QSize(0, 0))
        add(QStringLiteral("min"), sizeText(w->minimumSize()));
    if (w->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        add(QStringLiteral("max"), sizeText(w->maximumSize()));
    // Set when a font was given to this widget itself. An inherited font is left out, or one
    // change at the top would show up on every widget below.
    if (w->testAttribute(Qt::WA_SetFont))
        add(QStringLiteral("font"), quoted(w->font().toString()));
    // Just the widget's own sheet, not the application's; simplified() folds its line breaks and
    // indents into single spaces.
    if (!w->styleSheet().isEmpty())
        add(QStringLiteral("style"), quoted(w->styleSheet().simplified()));
    QList<QByteArray> names = w->dynamicPropertyNames();
    // Qt returns the names in the order the properties were first set, which may change without
    // any visible effect.
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        // Names starting with _q_ are Qt's own bookkeeping. A value that has no text form is
        // written as an empty string.
        if (!name.startsWith("_q_"))
            add(QStringLiteral("property:") + QString::fromLatin1(name), quoted(w->property(name).toString()));
    }
    return v;
}

// A widget's children in an order that does not depend on the order they
// were made in, each with the name of its step in the path: "Class:name",
// or "Class#k" for the k-th unnamed child of its class.
QList<QPair<QString, QWidget*>> namedChildren(QWidget* w)
{
    // The sort key and the widget together; k counts earlier siblings with the same class and the
    // same name.
    struct Child {
        QString name;
        QString className;
        int k;
        QWidget* widget;
    };
    QList<Child> children;
    QHash<QString, int> seen;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // Children that are not widgets, such as layouts and timers, have no line in the tree. The
        // container is Qt's private popup of a combo box, whose items widgetValues() already
        // lists.
        if (!c || o->inherits("QComboBoxPrivateContainer"))
            continue;
        const QString cls = QString::fromLatin1(o->metaObject()->className());
        const QString key = cls + QLatin1Char(':') + o->objectName();
        // The postfix increment gives the first child of a key 0, and leaves the total in seen for
        // the naming loop below.
        children.append({o->objectName(), cls, seen[key]++, c});
    }
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        // Unnamed children come first, since an empty name sorts lowest. Creation order matters
        // just between siblings equal in both name and class, through k.
        return std::tie(a.name, a.className, a.k) < std::tie(b.name, b.className, b.k);
    });
    QList<QPair<QString, QWidget*>> named;
    for (const Child& c : children) {
        const QString key = c.className + QLatin1Char(':') + c.name;
        QString step = c.name.isEmpty() ? c.className + QLatin1Char('#') + QString::number(c.k) : key;
        // A name used once stays plain as "QLabel:lbl"; two labels of that name become
        // "QLabel:lbl#0" and "QLabel:lbl#1", so sibling paths stay distinct.
        if (!c.name.isEmpty() && seen.value(key) > 1)
            step += QLatin1Char('#') + QString::number(c.k);
        named.append(qMakePair(step, c.widget));
    }
    return named;
}

// What one walk collects: lines is the text of the tree, places the rectangles of the visible
// widgets measured from the root. The root is borrowed and has to outlive the walk.
struct Tree {
    QWidget* root = nullptr;
    QStringList lines;
    QStringList places;
};

// `laidOut` is false inside a window that was never shown (a dialog or a
// popup menu): its geometry is whatever it was made with.
void walk(QWidget* w, const QString& path, bool laidOut, Tree& t)
{
    // Once false it stays false for the whole subtree, since it is handed down to the children.
    // The root is exempt although it may itself be a window, as a dialog is.
    laidOut = laidOut && (!w->isWindow() || w == t.root || w->isVisible());
    QStringList parts{path};
    if (laidOut) {
        // The root is put at 0,0, so its position in its parent does not enter the text. Other
        // widgets are given relative to their own parent.
        const QRect g = w == t.root ? QRect(QPoint(0, 0), w->size()) : w->geometry();
        parts << QStringLiteral("%1,%2 %3").arg(g.x()).arg(g.y()).arg(sizeText(g.size()));
    } else {
        parts << QStringLiteral("-");
    }
    // "unshown" is a widget that is not hidden itself but lies under an ancestor that is not
    // visible.
    parts << (w->isVisible() ? QStringLiteral("visible") : w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("unshown"));
    if (!w->isEnabled())
        parts << (w->testAttribute(Qt::WA_Disabled) ? QStringLiteral("disabled") : QStringLiteral("disabled-by-parent"));
    parts << widgetValues(w) << widgetAttributes(w);
    t.lines << parts.join(QLatin1String("  "));

    if (laidOut && w->isVisible()) {
        // Measured from the root's corner, where the picture of the same root also starts, unlike
        // the parent-relative geometry above. The path comes last in the line, so spaces in it do
        // not disturb the four numbers.
        const QPoint at = w->mapTo(t.root, QPoint(0, 0));
        t.places << QStringLiteral("%1 %2 %3 %4 %5").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height()).arg(path);
    }
    const QList<QAction*> actions = w->actions();
    for (int i = 0; i < actions.size(); ++i)
        t.lines << QStringLiteral("%1/action%2  %3").arg(path).arg(i).arg(actionLine(actions.at(i)));
    // The headers of a table are item views on the same model, and would list all its rows again.
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && !qobject_cast<QHeaderView*>(w) && view->model()) {
        const QAbstractItemModel* model = view->model();
        QStringList header;
        for (int c = 0; c < model->columnCount(); ++c)
            header << quoted(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        t.lines << QStringLiteral("%1/header  %2").arg(path, header.join(QLatin1Char(' ')));
        // Starts from the view's root index, so a view that shows one branch of a model lists that
        // branch alone.
        describeModel(model, view->rootIndex(), path, 0, t.lines);
    }
    for (const auto& child : namedChildren(w))
        walk(child.second, path + QLatin1Char('/') + child.first, laidOut, t);
}

// Walks the tree as it is now, without letting events run. Callers settle() first, or the geometry
// may be that from before a pending layout.
Tree treeOf(QWidget* root)
{
    Tree t;
    t.root = root;
    const QString name = root->objectName();
    const QString cls = QString::fromLatin1(root->metaObject()->className());
    walk(root, name.isEmpty() ? cls : cls + QLatin1Char(':') + name, true, t);
    return t;
}

// Starts at method 0 rather than at the class's own offset, so inherited signals and slots are
// included. The set joins a method that a subclass declares again with the same signature, and
// sorting makes the declaration order irrelevant.
QStringList methodLines(const QMetaObject* mo)
{
    // Indexed by QMetaMethod::MethodType, and the table below by QMetaMethod::Access, so the
    // entries have to stay in the order of those enums.
    static const char* const kinds[] = {"method", "signal", "slot", "constructor"};
    static const char* const access[] = {"private", "protected", "public"};
    QSet<QString> lines;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        lines.insert(QStringLiteral("%1 %2 %3 %4")
                         .arg(QLatin1String(kinds[m.methodType()]), QLatin1String(access[m.access()]),
                              QString::fromLatin1(m.typeName()), QString::fromLatin1(m.methodSignature())));
    }
    QStringList sorted = lines.values();
    sorted.sort();
    return sorted;
}

QStringList answers(BaseDlg* w)
{
    // A new yes/no question needs just a row here. The rows are asked and written in this order,
    // so moving one changes the census text.
    static const struct {
        const char* name;
        bool (BaseDlg::*ask)();
    } questions[] = {{"isRunning", &BaseDlg::isRunning},
                     {"canStart", &BaseDlg::canStart},
                     {"hasMenuEntry", &BaseDlg::hasMenuEntry},
                     {"hasToolbarEntry", &BaseDlg::hasToolbarEntry},
                     {"hasSettingsPanel", &BaseDlg::hasSettingsPanel},
                     {"canSaveData", &BaseDlg::canSaveData},
                     {"canPrint", &BaseDlg::canPrint},
                     {"canCopyToClipboard", &BaseDlg::canCopyToClipboard},
                     {"canSaveImage", &BaseDlg::canSaveImage},
                     {"isMeasurement", &BaseDlg::isMeasurement},
                     {"isDataSink", &BaseDlg::isDataSink},
                     {"dimGeneralSettings", &BaseDlg::dimGeneralSettings}};
    QStringList a{QStringLiteral("getName = ") + quoted(w->getName())};
    for (const auto& q : questions)
        a << QLatin1String(q.name) + QStringLiteral(" = ") + yesNo((w->*q.ask)());
    const QPixmap icon = w->getIcon();
    // Size and hash stand in for the picture, so a changed icon shows as a changed line.
    a << QStringLiteral("getIcon = ") +
             (icon.isNull() ? QStringLiteral("none") : sizeText(icon.size()) + QLatin1Char(' ') + imageHash(icon.toImage()));
    QWidget* settings = w->getSettingsWidget();
    a << QStringLiteral("getSettingsWidget = ") +
             (settings ? QString::fromLatin1(settings->metaObject()->className()) + QLatin1Char(':') + settings->objectName()
                       : QStringLiteral("none"));
    return a;
}

// ---- making the window as the main window does ------------------------------

// Lets posted events (layout requests, deferred updates) run, without
// waiting for a window's timers: an idle window shows the same whatever
// the speed of the machine.
void settle()
{
    // Handling one event often posts the next, as a resize posts a layout request, so one pass may
    // leave work behind. The fixed number of rounds keeps a window that goes on posting events
    // from holding the census up.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// Owns one window with everything around it. The window pointer is borrowed from the frame and is
// null when the registry made none.
struct Made {
    std::unique_ptr<QMdiArea> area;        // owns the frame once shown
    std::unique_ptr<QMdiSubWindowX> frame; // until it joins the area
    BaseDlg* window = nullptr;
    std::unique_ptr<FormScrollArea> page;

    // Once the frame has a parent, the area deletes it as its child, so the unique_ptr gives it up
    // first to prevent a second delete. A window that was never shown still has its frame here,
    // and frame.reset() deletes that.
    ~Made()
    {
        // The frame holds the window, which may reach its settings page.
        if (frame && frame->parent())
            (void)frame.release();
        area.reset();
        frame.reset();
        page.reset();
    }
};

// What the windows of one census share. They are handed pointers into it, so it has to outlive
// each Made; takeWindowCensus() declares it outside the blocks that hold the windows.
struct Context {
    WindowRegistry registry;
    CSensorDb sensorDb;
    QList<VisaSensorEntry> visaEntries;
    CSQMSettings sqmSettings;
};

// Makes the frame, offers it a settings page, lets the registry create the window in it, and pairs
// the page with the window's settings widget. Nothing is shown yet; that is left to show(). The
// result itself is never null, but its window may be.
std::unique_ptr<Made> makeWindow(Context& ctx, const QString& className)
{
    auto made = std::make_unique<Made>();
    const UnstyledWidgetGuard guard;
    FormScrollArea* page = nullptr;
    // Run when the page is asked for, so page stays null if nobody does. That lets the code after
    // create() tell whether a page was already made while the window was being built.
    const auto makePage = [&page] {
        page = new FormScrollArea();
        page->setWidgetResizable(true);
        return page->viewport();
    };
    made->frame = std::make_unique<QMdiSubWindowX>();
    made->frame->resize(kMainWindowSize);
    // resize() marks a widget as explicitly sized. Taking the mark back lets the first show choose
    // a size as if none had been set, while the window is still built inside a frame of the main
    // window's size.
    made->frame->setAttribute(Qt::WA_Resized, false);
    WindowContext wc;
    wc.parent = made->frame.get();
    wc.sensorDb = &ctx.sensorDb;
    wc.visaEntries = &ctx.visaEntries;
    made->frame->offerSettingsPanelPage(makePage);
    made->window = ctx.registry.create(className, wc);
    // The callback writes to a local variable of this function, so it is withdrawn before it could
    // be called after the return.
    made->frame->offerSettingsPanelPage(nullptr);
    // A page asked for by a window without a settings panel is dropped; a window with a panel that
    // did not ask gets its page in the other branch.
    if (!made->window || !made->window->hasSettingsPanel()) {
        delete page;
        page = nullptr;
    } else if (!page) {
        makePage();
    }
    // From here the page is owned; until now it was a raw pointer that the lambda could set.
    made->page.reset(page);
    if (!made->window)
        return made;
    if (page)
        page->setWidget(made->window->getSettingsWidget());
    made->window->setSQMSettings(&ctx.sqmSettings);
    return made;
}

// Has the window read one store and write another, and returns the written file as text. A
// readFrom that does not exist acts as an empty store, so the window falls back on its defaults.
QString settingsText(BaseDlg* w, const QString& readFrom, const QString& writeTo)
{
    {
        QSettings in(readFrom, QSettings::IniFormat);
        w->readSettings(&in);
    }
    {
        QSettings out(writeTo, QSettings::IniFormat);
        w->writeSettings(&out);
        // QSettings writes with a delay; the file has to be complete before it is read back below.
        out.sync();
    }
    QFile f(writeTo);
    if (!f.open(QIODevice::ReadOnly))
        return QString(); // nothing was written
    return masked(QString::fromUtf8(f.readAll()));
}

// The page as tall as its contents, and as wide as they need, so that all
// of them are in the picture: grown until neither the page nor a form's own
// scroll area in it scrolls.
void fitPage(FormScrollArea* page)
{
    // Starts from the size hints and then corrects by what the scroll bars report. Because it
    // starts afresh each time, the page also shrinks again when sections are shut.
    QWidget* contents = page->widget();
    if (!contents)
        return;
    // The frame takes its width on both sides: contents of 420 in a frame of 1 need 422, which
    // wins over the 380 of the settings column.
    const int frame = 2 * page->frameWidth();
    const QSize least = contents->minimumSizeHint().expandedTo(contents->minimumSize());
    int width = std::max(kPageWidth, least.width() + frame);
    int height = contents->sizeHint().expandedTo(least).height() + frame;
    QList<QAbstractScrollArea*> areas{page};
    for (QScrollArea* inner : contents->findChildren<QScrollArea*>())
        areas << inner;
    // More width can rewrap texts and change the height, so one correction may call for another.
    // The limit ends the loop for contents that never stop scrolling.
    for (int round = 0; round < 8; ++round) {
        page->resize(width, height);
        // The scroll bar ranges are brought up to date by the layout, so they are read after
        // pending events have run.
        settle();
        int wider = 0, taller = 0;
        for (QAbstractScrollArea* a : areas) {
            // The maximum of a scroll bar is what does not fit: contents of 500 in a view of 450
            // give 50, and 50 is added. The largest lack among all areas counts, not their sum.
            if (a->horizontalScrollBar()->isVisible())
                wider = std::max(wider, a->horizontalScrollBar()->maximum());
            if (a->verticalScrollBar()->isVisible())
                taller = std::max(taller, a->verticalScrollBar()->maximum());
        }
        if (wider == 0 && taller == 0)
            break;
        width += wider;
        height += taller;
    }
}

// Finds the buttons that open and shut a section by two marks: they are checkable, and they carry
// a property named "expanding", whatever its value.
QList<QAbstractButton*> sectionToggles(QWidget* w)
{
    QList<QAbstractButton*> toggles;
    for (QToolButton* b : w->findChildren<QToolButton*>()) {
        if (b->isCheckable() && b->property("expanding").isValid())
            toggles << b;
    }
    return toggles;
}

// The tree has to be taken from the same widget in the same state, since its places are stored as
// the rectangles of this picture.
Picture picture(const QString& name, QWidget* w, const Tree& tree)
{
    return Picture{name, w->grab().toImage().convertToFormat(QImage::Format_ARGB32), tree.places};
}

// An empty list still writes its heading, so the census shows that a section was looked at and had
// nothing.
QString section(const QString& title, const QStringList& lines)
{
    QString s = QLatin1Char('[') + title + QStringLiteral("]\n");
    for (const QString& l : lines)
        s += l + QLatin1Char('\n');
    return s;
}

QString treeSection(const QString& title, QWidget* w, const Tree& tree)
{
    return section(title + QLatin1Char(' ') + sizeText(w->size()), tree.lines);
}

// Shown as the main window shows it, at the census size, with its settings
// page beside it.
void show(Made& m)
{
    m.area = std::make_unique<QMdiArea>();
    // 40 more than the main window in both directions, that is 1320x1000.
    m.area->resize(kMainWindowSize + QSize(40, 40));
    m.area->show();
    // Joining gives the frame a parent, and with it a new owner, which the destructor of Made
    // checks for.
    m.frame->joinOnFirstShow(m.area.get(), m.window);
    m.frame->show();
    // After the first show, which makes the form of a window never opened.
    for (CWidgetLog* log : m.window->findChildren<CWidgetLog*>())
        log->setStartTime(kLoggerClock);
    m.frame->resize(kWindowSize.expandedTo(m.frame->minimumSizeHint()));
    settle();
    if (m.page) {
        m.page->show();
        // Needs the page shown: the scroll bars of a hidden page do not count as visible, and the
        // fitting would stop after its first round.
        fitPage(m.page.get());
    }
    settle();
}

// The dialogs a window makes when they are first asked for, by the slot
// that its button or menu entry calls.
QStringList firstUseDialogOpeners(const QString& className)
{
    // Keyed by the registered class name. takeWindowCensus() makes its third window just for
    // classes found here; others get an empty list.
    static const QHash<QString, QStringList> openers{
        {QStringLiteral("TraceDlg"),
         {QStringLiteral("gui_mkrsettings"), QStringLiteral("gui_autopulsesettings"),
          QStringLiteral("gui_autopulsesettings_dbg")}},
        {QStringLiteral("CDlgOTATrace"), {QStringLiteral("gui_mkrsettings")}},
        {QStringLiteral("MonitorDlg"), {QStringLiteral("gui_filesettings"), QStringLiteral("gui_serversettings")}},
    };
    return openers.value(className);
}

// Searches all descendants, not just direct children. Sorting by class name keeps text and
// pictures in the same order whichever dialog was made first.
QList<QDialog*> shownDialogs(QWidget* w)
{
    QList<QDialog*> shown;
    for (QDialog* d : w->findChildren<QDialog*>()) {
        if (d->isVisible())
            shown << d;
    }
    std::sort(shown.begin(), shown.end(), [](const QDialog* a, const QDialog* b) {
        return std::strcmp(a->metaObject()->className(), b->metaObject()->className()) < 0;
    });
    return shown;
}

// Counts typed with real keys, as a user types them, into each field of
// whole numbers of the shown window and its page: what the field then
// shows and says. Lines said before are left to the trace section.
QStringList typedCounts(const QList<QWidget*>& roots, kvntest::TraceLines& trace, QStringList* earlier)
{
    static const char* const typed[] = {"1500000", "1234567", "12345.5", "7.5", "1.5 M", "\u22123"};
    QList<QtNumericEdit*> fields;
    // The settings page is null for a window without one.
    for (QWidget* root : roots)
        if (root)
            fields += root->findChildren<QtNumericEdit*>();
    std::sort(fields.begin(), fields.end(),
              [](const QtNumericEdit* a, const QtNumericEdit* b) { return a->objectName() < b->objectName(); });
    QStringList lines;
    for (QtNumericEdit* f : fields) {
        // Just fields a user could type into now count; one in a shut section is passed over, so
        // the caller opens the sections first.
        if (!f->isWhole() || !f->isVisibleTo(f->window()) || !f->isEnabled() || f->isReadOnly())
            continue;
        *earlier += trace.take();
        for (const char* t : typed) {
            const QString text = QString::fromUtf8(t);
            const bool focused = kvntest::typeIntoField(f, text);
            settle();
            // Gives for example: name "field" "1.5 M" -> "shown text". "no focus" marks a field
            // that did not get the keyboard, whose result therefore says little about typing.
            lines << QStringLiteral("%1 %2 %3 -> %4%5")
                         .arg(f->objectName(), quoted(f->fieldName()), quoted(text), quoted(f->text()),
                              focused ? QString() : QStringLiteral(" (no focus)"));
            // Taken after every entry, so that a message stands under the text that caused it.
            for (const QString& l : trace.take())
                lines << QStringLiteral("  said ") + quoted(masked(l));
        }
    }
    return lines;
}

// Each dialog as its slot opens it in a shown window: its object tree, its
// picture and the texts it asks to have translated.
QString dialogsCensus(Made& m, const QString& className, TranslationRecorder& translations, QList<Picture>& pictures)
{
    QString text;
    for (const QString& opener : firstUseDialogOpeners(className)) {
        // Dialogs left open by the previous slot would otherwise be counted for this one too.
        for (QDialog* d : shownDialogs(m.window))
            d->hide();
        settle();
        // Leaves just the texts this slot asks for. Everything recorded before is lost, so the
        // window's own translations have to be read out earlier.
        translations.clear();
        // The direct call runs the slot to its end before returning, so a slot that waits for its
        // dialog to be closed would hold the census here. False means the window has no such slot.
        if (!QMetaObject::invokeMethod(m.window, opener.toLatin1().constData(), Qt::DirectConnection)) {
            text += section(QStringLiteral("dialogs of %1").arg(opener), {QStringLiteral("no such slot")});
            continue;
        }
        settle();
        text += section(QStringLiteral("translations of the dialogs of %1").arg(opener), translations.lines());
        for (QDialog* d : shownDialogs(m.window)) {
            const QString dialogClass = QString::fromLatin1(d->metaObject()->className());
            const Tree t = treeOf(d);
            text += treeSection(QStringLiteral("dialog of %1").arg(opener), d, t);
            pictures << picture(QStringLiteral("%1.%2-%3.png").arg(className, opener, dialogClass), d, t);
        }
    }
    return text;
}

} // namespace

void prepareProgramLook()
{
    // Numbers and dates are formatted in the C locale, whatever the machine is set to.
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyCountry));
    CAppOptions::load({QStringLiteral("Korvane")}, QStringLiteral("/nonexistent/.kvnoptions.txt"));
    // The factory makes a new instance of the current style to wrap, because setStyle() deletes
    // the running one when it installs its successor.
    QApplication::setStyle(new IconCachingStyle(QStyleFactory::create(QApplication::style()->objectName())));
    kvnInitResources();
    CColorRepository colors;
    colors.setColorSet(0);
    colors.copyPresetToUserColors();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    // Zero stops the blinking, so the text cursor does not come and go between pictures.
    QApplication::setCursorFlashTime(0);
}

// Runs the three windows in turn and joins their findings. For a class the registry cannot make,
// the result comes back with an empty class name and text, which callers can test for.
WindowCensus takeWindowCensus(const QString& className, const QString& settingsFile)
{
    WindowCensus c;
    QTemporaryDir files;
    settingsFolder() = files.path();
    TranslationRecorder translations;
    // Installed before any window is made, so that texts asked for in constructors are recorded as
    // well.
    QCoreApplication::installTranslator(&translations);
    kvntest::TraceLines trace;
    ScriptedUiPrompter prompter;
    Context ctx;
    registerBuiltInWindows(ctx.registry);

    QStringList answerLines, methods, counts, traceLines;
    QString defaults, written, trees;
    {
        // As at a first start: made, then given what an empty store holds.
        std::unique_ptr<Made> m = makeWindow(ctx, className);
        BaseDlg* w = m->window;
        if (!w) {
            QCoreApplication::removeTranslator(&translations);
            return c;
        }
        answerLines = answers(w);
        methods = methodLines(w->metaObject());
        // The temporary folder is new, so none.ini does not exist and the window reads an empty
        // store.
        defaults = settingsText(w, files.filePath(QStringLiteral("none.ini")), files.filePath(QStringLiteral("defaults.ini")));

        show(*m);

        // Tree and picture are taken with no events run between them, so the rectangles fit the
        // image.
        const Tree windowTree = treeOf(w);
        trees += treeSection(QStringLiteral("window"), w, windowTree);
        c.pictures << picture(className + QStringLiteral(".window.png"), w, windowTree);
        QWidget* contents = m->page ? m->page->widget() : nullptr;
        if (contents) {
            const Tree pageTree = treeOf(contents);
            trees += treeSection(QStringLiteral("settings page"), contents, pageTree);
            c.pictures << picture(className + QStringLiteral(".settings.png"), contents, pageTree);
        }
        QList<QAbstractButton*> toggles = sectionToggles(w);
        if (contents)
            toggles << sectionToggles(contents);
        if (contents && !toggles.isEmpty()) {
            // Opens all sections and then shuts them all, whatever state each started in, so both
            // pictures are independent of the defaults.
            for (const bool open : {true, false}) {
                for (QAbstractButton* b : toggles) {
                    // click() flips the state, so a section already as wanted is left alone. A
                    // real click is used so that the handlers connected to the button run.
                    if (b->isChecked() != open)
                        b->click();
                }
                settle();
                fitPage(m->page.get());
                const QString state = open ? QStringLiteral("open") : QStringLiteral("shut");
                const Tree t = treeOf(contents);
                trees += treeSection(QStringLiteral("settings page, sections %1").arg(state), contents, t);
                c.pictures << picture(className + QStringLiteral(".settings-%1.png").arg(state), contents, t);
            }
        }
        // Typed into with every section open, as a user finds each field.
        for (QAbstractButton* b : toggles) {
            // The loop above ended with the sections shut, and fields in a shut section would be
            // passed over.
            if (!b->isChecked())
                b->click();
        }
        settle();
        counts = typedCounts({w, contents}, trace, &traceLines);
    }
    {
        // A window that read the fixed settings file writes it back.
        std::unique_ptr<Made> m = makeWindow(ctx, className);
        const QString fixed = files.filePath(QStringLiteral("fixed.ini"));
        QFile::copy(settingsFile, fixed);
        // copy() carries the permissions over, so a read-only source would give a copy that cannot
        // be written.
        QFile::setPermissions(fixed, QFile::ReadOwner | QFile::WriteOwner);
        written = settingsText(m->window, fixed, files.filePath(QStringLiteral("written.ini")));
    }
    settle();
    // Has to come before the dialogs, whose census clears the recorder.
    const QStringList windowTranslations = translations.lines();
    // Added after the lines that typedCounts() moved here, which keeps them in the order they were
    // said.
    traceLines += trace.take();
    for (QString& l : traceLines)
        l = quoted(masked(l));
    QStringList asked;
    for (const ScriptedUiPrompter::Asked& a : prompter.asked)
        asked << QStringLiteral("%1 %2 %3").arg(a.kind, quoted(a.title), quoted(masked(a.text)));

    QString dialogs;
    if (!firstUseDialogOpeners(className).isEmpty()) {
        // Apart from the window's own census, in a window made and shown afresh.
        std::unique_ptr<Made> m = makeWindow(ctx, className);
        show(*m);
        dialogs = dialogsCensus(*m, className, translations, c.pictures);
    }
    // Lets the last window's pending events run while the recorder is still installed; the lines
    // traced since the window's own census are then taken and dropped.
    settle();
    (void)trace.take();
    QCoreApplication::removeTranslator(&translations);

    c.className = className;
    // The order of the sections is fixed, and "counts typed" is left out when no field took part.
    // Splitting drops the blank lines that separate groups in the settings files.
    c.text = QStringLiteral("# The census of the window %1: what it shows and answers when made idle.\n").arg(className) +
             section(QStringLiteral("answers"), answerLines) + section(QStringLiteral("signals and slots"), methods) +
             section(QStringLiteral("translations"), windowTranslations) +
             section(QStringLiteral("trace log"), traceLines) + section(QStringLiteral("prompts"), asked) +
             section(QStringLiteral("settings written after reading an empty store"), defaults.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) +
             section(QStringLiteral("settings written after reading settings.ini"), written.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) +
             (counts.isEmpty() ? QString() : section(QStringLiteral("counts typed"), counts)) + trees + dialogs;
    return c;
}

// Stops at the first file that cannot be written and names it in error, which must not be null.
// Files written before that stay in place.
bool writeCensus(const WindowCensus& c, const QString& folder, QString* error)
{
    // The result needs no check: without the folder, the first put() fails and reports it.
    QDir().mkpath(folder);
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves
        // an earlier census file as it was.
        QSaveFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
            return true;
        *error = QStringLiteral("cannot write %1/%2").arg(folder, name);
        return false;
    };
    if (!put(c.className + QStringLiteral(".txt"), c.text.toUtf8()))
        return false;
    for (const Picture& p : c.pictures) {
        // For PNG the quality sets the compression alone: 0 gives the smallest file, and no pixel
        // is changed.
        if (!p.image.save(folder + QLatin1Char('/') + p.name, "PNG", 0)) {
            *error = QStringLiteral("cannot write %1/%2").arg(folder, p.name);
            return false;
        }
        // The name keeps its ending, so "X.window.png" gets "X.window.png.places" beside it.
        if (!put(p.name + QStringLiteral(".places"), (p.places.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
            return false;
    }
    return true;
}

} // namespace census
