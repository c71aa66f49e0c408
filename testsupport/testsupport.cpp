#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>

namespace kvntest {

QString binaryDir()
{
    return QCoreApplication::applicationDirPath();
}

QString buildDir()
{
    return QDir::cleanPath(binaryDir() + QStringLiteral("/.."));
}

} // namespace kvntest
