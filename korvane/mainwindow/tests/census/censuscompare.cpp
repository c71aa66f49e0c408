/*
 * Finds what differs between two folders' census files of a window, and carries one set over the
 * other. compareWindow() sends the text through lineDifference(), which trims the equal ends,
 * aligns the rest and names the section of each change. Pictures go through comparePicture(),
 * which counts changed pixels and assigns them to the parts listed beside the actual picture.
 * updateWindow() picks its files with the same listing, censusFiles(). Nothing is kept in memory
 * between calls.
 */
#include "censuscompare.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSet>

#include <algorithm>
#include <vector>

namespace census {
namespace {

// Above this many cells the longest common run is not searched; the whole
// changed middle is shown as removed and added.
constexpr qint64 kMaxCells = 4000000;

enum class Op { Same, Removed, Added };

struct Step {
    Op op;
    int index; // into the expected lines (Same, Removed) or the actual ones (Added)
};

// The edit from a to b, by the longest common subsequence.
std::vector<Step> editSteps(const QStringList& a, const QStringList& b, int begin, int endA, int endB)
{
    std::vector<Step> steps;
    const int n = endA - begin;
    const int m = endB - begin;
    // The product is taken in 64 bits, as two long texts could overflow an int. 3000 by 2000
    // changed lines make 6,000,000 cells, over the limit, so they come out as 3000 removals, then
    // 2000 additions.
    if (qint64(n) * m > kMaxCells) {
        for (int i = begin; i < endA; ++i)
            steps.push_back({Op::Removed, i});
        for (int j = begin; j < endB; ++j)
            steps.push_back({Op::Added, j});
        return steps;
    }
    // lcs[i][j]: the common run of a[begin+i..] and b[begin+j..].
    std::vector<int> lcs(size_t(n + 1) * size_t(m + 1), 0);
    const auto at = [m, &lcs](int i, int j) -> int& { return lcs[size_t(i) * size_t(m + 1) + size_t(j)]; };
    // Filled from the end, since each cell needs the ones after it. The extra last row and column
    // stay 0 and stand for an exhausted text.
    for (int i = n - 1; i >= 0; --i) {
        for (int j = m - 1; j >= 0; --j)
            at(i, j) = a.at(begin + i) == b.at(begin + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    int i = 0, j = 0;
    // Equal lines are taken at once; otherwise the step goes to the side that keeps the longer
    // common run. A tie removes first, so a line changed from y to z reads as - y, then + z.
    // Testing j == m first keeps at(i, j + 1) from reading past its row.
    while (i < n || j < m) {
        if (i < n && j < m && a.at(begin + i) == b.at(begin + j)) {
            steps.push_back({Op::Same, begin + i});
            ++i;
            ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            steps.push_back({Op::Removed, begin + i});
            ++i;
        } else {
            steps.push_back({Op::Added, begin + j});
            ++j;
        }
    }
    return steps;
}

// For each line, the section heading ("[...]") it stands under.
QStringList sectionsOf(const QStringList& lines)
{
    QStringList sections;
    QString current;
    for (const QString& l : lines) {
        // A heading belongs to its own section; lines before the first heading get an empty name.
        if (l.startsWith(QLatin1Char('[')))
            current = l;
        sections << current;
    }
    return sections;
}

// A file that cannot be opened gives no lines and ok false; an empty file gives one empty line and
// ok true.
QStringList readLines(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// One fixed 32-bit format lets pixels be compared as QRgb whatever the PNG stores; an unreadable
// file stays a null image, which callers test for.
QImage readPicture(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

struct Place {
    QRect rect;
    QString path;
    qint64 changed = 0;
};

// Each line is "x y width height path". The path may hold spaces, so the fields from the fifth on
// are joined again. A missing file gives no places, and the picture is then reported without its
// parts.
QList<Place> readPlaces(const QString& path)
{
    QList<Place> places;
    bool ok = false;
    for (const QString& line : readLines(path, &ok)) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() >= 5)
            places.append({QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()),
                           f.mid(4).join(QLatin1Char(' '))});
    }
    return places;
}

// What changed in a picture, and where: the deepest parts that hold
// changed pixels, most changed first.
QStringList comparePicture(const QString& name, const QString& expectedPath, const QString& actualPath,
                           const QString& pictureFolder)
{
    const QImage expected = readPicture(expectedPath);
    const QImage actual = readPicture(actualPath);
    if (expected.isNull())
        return {QStringLiteral("%1: new picture").arg(name)};
    if (actual.isNull())
        return {QStringLiteral("%1: no longer taken").arg(name)};

    // Dropping ".png" turns W.a.png into the base W.a, so a kept copy is named W.a.expected.png.
    const QString base = pictureFolder + QLatin1Char('/') + QString(name).chopped(4);
    QDir().mkpath(pictureFolder);
    QStringList out;
    if (expected.size() != actual.size()) {
        expected.save(base + QStringLiteral(".expected.png"));
        actual.save(base + QStringLiteral(".actual.png"));
        out << QStringLiteral("%1: size %2x%3, was %4x%5 (see %6.*.png)")
                   .arg(name).arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height()).arg(base);
        return out;
    }
    const int w = actual.width();
    const int h = actual.height();
    // Changed pixels, and their running sums for counting them in a rectangle.
    std::vector<qint64> sums(size_t(w + 1) * size_t(h + 1), 0);
    // sum(x, y) counts the changed pixels left of x and above y; the extra row and column of zeros
    // spare the edges a special case.
    const auto sum = [&sums, w](int x, int y) -> qint64& { return sums[size_t(y) * size_t(w + 1) + size_t(x)]; };
    QImage diff(w, h, QImage::Format_ARGB32);
    QRect box;
    qint64 changed = 0;
    for (int y = 0; y < h; ++y) {
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
        qint64 row = 0;
        for (int x = 0; x < w; ++x) {
            const bool differs = e[x] != a[x];
            if (differs) {
                ++changed;
                box |= QRect(x, y, 1, 1);
                d[x] = qRgb(255, 0, 0);
            } else {
                // Grey 0 to 255 is squeezed into 160 to 255, so 128 becomes 207 and the red pixels
                // stand out.
                const int g = 160 + qGray(a[x]) * 95 / 255;
                d[x] = qRgb(g, g, g);
            }
            row += differs ? 1 : 0;
            sum(x + 1, y + 1) = sum(x + 1, y) + row;
        }
    }
    if (changed == 0)
        return out;
    expected.save(base + QStringLiteral(".expected.png"));
    actual.save(base + QStringLiteral(".actual.png"));
    diff.save(base + QStringLiteral(".diff.png"));
    out << QStringLiteral("%1: %2 pixels differ within %3,%4 %5x%6 (see %7.*.png)")
               .arg(name).arg(changed).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()).arg(base);

    QList<Place> places = readPlaces(actualPath + QStringLiteral(".places"));
    for (Place& p : places) {
        // The sums cover only the picture, so the place is clipped to it. QRect::right() is the
        // last column inside, hence the + 1: for 2,3 4x5 the count is sum(6,8) - sum(2,8) -
        // sum(6,3) + sum(2,3).
        const QRect r = p.rect.intersected(QRect(0, 0, w, h));
        if (!r.isEmpty())
            p.changed = sum(r.right() + 1, r.bottom() + 1) - sum(r.left(), r.bottom() + 1) - sum(r.right() + 1, r.top()) +
                        sum(r.left(), r.top());
    }
    QList<Place> deepest;
    for (const Place& p : places) {
        if (p.changed == 0)
            continue;
        // The slash keeps W/a from counting as the parent of W/ab. A place gives way to any
        // changed place below it, so ancestors do not repeat the same pixels.
        const QString prefix = p.path + QLatin1Char('/');
        const bool inner = std::any_of(places.begin(), places.end(), [&](const Place& q) {
            return q.changed > 0 && q.path.startsWith(prefix);
        });
        if (!inner)
            deepest << p;
    }
    std::stable_sort(deepest.begin(), deepest.end(), [](const Place& a, const Place& b) { return a.changed > b.changed; });
    for (int i = 0; i < deepest.size() && i < 8; ++i)
        out << QStringLiteral("    %1 pixels in %2").arg(deepest.at(i).changed).arg(deepest.at(i).path);
    if (deepest.size() > 8)
        out << QStringLiteral("    and %1 more parts").arg(deepest.size() - 8);
    return out;
}

bool samePixels(const QString& a, const QString& b)
{
    const QImage x = readPicture(a);
    const QImage y = readPicture(b);
    return !x.isNull() && x == y;
}

} // namespace

QStringList lineDifference(const QStringList& expected, const QStringList& actual, int maxLines)
{
    int begin = 0;
    while (begin < expected.size() && begin < actual.size() && expected.at(begin) == actual.at(begin))
        ++begin;
    int endA = expected.size();
    int endB = actual.size();
    // Stopping at begin keeps a line from being matched twice: for a, a against a, the head takes
    // one line and the other is left as removed.
    while (endA > begin && endB > begin && expected.at(endA - 1) == actual.at(endB - 1)) {
        --endA;
        --endB;
    }
    // Taken over the whole texts, because the heading of a changed line may lie in the trimmed
    // head.
    const QStringList sectionsA = sectionsOf(expected);
    const QStringList sectionsB = sectionsOf(actual);
    QStringList out;
    QString shownSection;
    int changed = 0;
    for (const Step& s : editSteps(expected, actual, begin, endA, endB)) {
        if (s.op == Op::Same)
            continue;
        ++changed;
        // Section lines count towards maxLines too, and changes past it still enter the closing
        // total. With maxLines 2 and three changes in one section, the section and the first
        // change are shown, then the total of 3.
        if (out.size() >= maxLines)
            continue;
        const QString& sectionName = s.op == Op::Added ? sectionsB.at(s.index) : sectionsA.at(s.index);
        if (sectionName != shownSection) {
            shownSection = sectionName;
            out << QStringLiteral("  in %1").arg(sectionName.isEmpty() ? QStringLiteral("the heading") : sectionName);
        }
        out << (s.op == Op::Added ? QStringLiteral("  + ") + actual.at(s.index) : QStringLiteral("  - ") + expected.at(s.index));
    }
    if (out.size() >= maxLines)
        out << QStringLiteral("  ... %1 changed lines in all").arg(changed);
    return out;
}

// The dot after the class name keeps out windows whose name merely starts the same. A picture has
// two dots, as in W.a.png; the kept W.a.diff.png has three and is dropped.
QStringList censusFiles(const QString& folder, const QString& className)
{
    QStringList files;
    if (QFile::exists(folder + QLatin1Char('/') + className + QStringLiteral(".txt")))
        files << className + QStringLiteral(".txt");
    QStringList pictures = QDir(folder).entryList({className + QStringLiteral(".*.png")}, QDir::Files, QDir::Name);
    // Pictures kept for a person to look at are not part of the census.
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [](const QString& p) { return p.count(QLatin1Char('.')) != 2; }),
                   pictures.end());
    return files + pictures;
}

QStringList windowsIn(const QString& folder)
{
    QSet<QString> names;
    for (const QString& f : QDir(folder).entryList({QStringLiteral("*.txt"), QStringLiteral("*.png")}, QDir::Files))
        names.insert(f.section(QLatin1Char('.'), 0, 0));
    QStringList sorted = names.values();
    sorted.sort();
    return sorted;
}

QStringList compareWindow(const QString& className, const QString& expectedFolder, const QString& actualFolder,
                          const QString& pictureFolder)
{
    QStringList out;
    const QString textName = className + QStringLiteral(".txt");
    bool haveExpected = false, haveActual = false;
    const QStringList expected = readLines(expectedFolder + QLatin1Char('/') + textName, &haveExpected);
    const QStringList actual = readLines(actualFolder + QLatin1Char('/') + textName, &haveActual);
    if (!haveExpected) {
        out << QStringLiteral("%1: not in %2").arg(textName, expectedFolder);
    } else if (!haveActual) {
        out << QStringLiteral("%1: not taken").arg(textName);
    } else {
        const QStringList d = lineDifference(expected, actual, 60);
        if (!d.isEmpty())
            out << textName + QLatin1Char(':') << d;
    }
    // Both folders are listed, so a picture on one side only is still reported as new or no longer
    // taken.
    QStringList pictures = censusFiles(expectedFolder, className) + censusFiles(actualFolder, className);
    pictures.removeAll(textName);
    pictures.removeDuplicates();
    pictures.sort();
    for (const QString& p : pictures)
        out << comparePicture(p, expectedFolder + QLatin1Char('/') + p, actualFolder + QLatin1Char('/') + p, pictureFolder);
    return out;
}

// The two folders must differ, as targets are removed before they are copied. If `from` holds
// nothing of the window, its files in `to` are all removed. A failure sets error and returns at
// once, leaving earlier changes in place.
bool updateWindow(const QString& className, const QString& from, const QString& to, QString* error)
{
    QDir().mkpath(to);
    const QStringList fresh = censusFiles(from, className);
    for (const QString& f : censusFiles(to, className)) {
        if (!fresh.contains(f) && !QFile::remove(to + QLatin1Char('/') + f)) {
            *error = QStringLiteral("cannot remove %1/%2").arg(to, f);
            return false;
        }
    }
    for (const QString& f : fresh) {
        const QString source = from + QLatin1Char('/') + f;
        const QString target = to + QLatin1Char('/') + f;
        if (f.endsWith(QLatin1String(".png")) && samePixels(source, target))
            continue;
        // QFile::copy() does not overwrite, so the old file goes first; if it cannot be removed,
        // the copy fails and reports it.
        QFile::remove(target);
        if (!QFile::copy(source, target)) {
            *error = QStringLiteral("cannot write %1").arg(target);
            return false;
        }
    }
    return true;
}

} // namespace census
