// The monitor server's password record.
#include "datasink/monitorpassword.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Hashing the same password twice gives two different strings, so a record can't be checked by
// hashing again and comparing; verify() has to work from what the record itself carries.
TEST(MonitorPassword, ASaltedRecordVerifiesOnlyItsPassword)
{
    const QString a = MonitorPassword::hash(QStringLiteral("s3cret"));
    const QString b = MonitorPassword::hash(QStringLiteral("s3cret"));
    ASSERT_TRUE(MonitorPassword::isRecord(a)) << a.toStdString();
    EXPECT_TRUE(a.startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_NE(a, b) << "every record has its own salt";
    EXPECT_FALSE(a.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("s3cret"), a));
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("s3cret"), b));
    // A missing last letter, a trailing space, another case and no text at all: the password is
    // compared exactly, without trimming or case folding.
    for (const char* wrong : {"s3cre", "s3cret ", "S3cret", ""})
        EXPECT_FALSE(MonitorPassword::verify(QLatin1String(wrong), a)) << wrong;
    // An empty password is a password like others and gets a record that verifies.
    EXPECT_TRUE(MonitorPassword::verify(QString(), MonitorPassword::hash(QString())));
    EXPECT_EQ(MonitorPassword::defaultPassword(), QStringLiteral("kelp"));
}

TEST(MonitorPassword, RecordsThatAreNotWellFormedVerifyNothing)
{
    const QString good = MonitorPassword::hash(QStringLiteral("kelp"));
    const QStringList parts = good.split(QLatin1Char('$'));
    // The bad records below are built from these four parts by index, so any other count must stop
    // the test.
    ASSERT_EQ(parts.size(), 4);
    // Apart from the first three, each entry spoils one thing in a good record: the scheme name,
    // the number (zero, negative, huge), the third field (junk or empty), the length of the
    // fourth, or the number of fields.
    const QStringList bad = {
        QString(),
        QStringLiteral("kelp"),
        QStringLiteral("pbkdf2-sha256$$$"),
        QStringLiteral("pbkdf2-sha1$%1$%2$%3").arg(parts[1], parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$-5$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$999999999$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(parts[1], QStringLiteral("!!"), parts[3]),
        QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(parts[1], parts[2], parts[3].left(8)),
        QStringLiteral("pbkdf2-sha256$%1$$%2").arg(parts[1], parts[3]),
        good + QStringLiteral("$x"),
    };
    for (const QString& r : bad) {
        // The password tried is the one the good record was made from, so only the damage to the
        // record can make it fail. The bare text "kelp" must not match itself either.
        EXPECT_FALSE(MonitorPassword::isRecord(r)) << r.toStdString();
        EXPECT_FALSE(MonitorPassword::verify(QStringLiteral("kelp"), r)) << r.toStdString();
    }
}

} // namespace
