#include "testsupport.h"

#include <QCoreApplication>

namespace kvntest {

QString binaryDir()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace kvntest
