#include "foundation/iconcachingstyle.h"

#include <gtest/gtest.h>

#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

// The cached icon is the one the base style makes, made once; icons that an
// option or a right-to-left widget can change are made each time.
TEST(IconCachingStyleTest, StandardIconsAreMadeOnceUnlessOptionOrDirectionMatter)
{
    IconCachingStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QScopedPointer<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap sp :
         {QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarMinButton, QStyle::SP_MessageBoxWarning}) {
        const QIcon first = style.standardIcon(sp);
        EXPECT_EQ(style.standardIcon(sp).cacheKey(), first.cacheKey()) << sp;
        EXPECT_EQ(first.pixmap(16).toImage(), plain->standardIcon(sp).pixmap(16).toImage()) << sp;
    }

    const QIcon shared = style.standardIcon(QStyle::SP_ArrowBack);
    QStyleOption option;
    EXPECT_NE(style.standardIcon(QStyle::SP_ArrowBack, &option).cacheKey(), shared.cacheKey());
    QWidget rightToLeft;
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    EXPECT_NE(style.standardIcon(QStyle::SP_ArrowBack, nullptr, &rightToLeft).cacheKey(), shared.cacheKey());
    QWidget leftToRight;
    EXPECT_EQ(style.standardIcon(QStyle::SP_ArrowBack, nullptr, &leftToRight).cacheKey(), shared.cacheKey());
}
